// Shared by the tracing store's tests: a temporary home with the shipped setting defaults, a
// real project database in it, readers of the database from outside (python3-plyvel and
// struct), and read access to the store's members.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/leveldbdump.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/testdb.h"

// The getters that return references expose the live members, so a result follows later changes
// and must not outlive the manager. None of them locks; a test that shares the manager between
// threads has to take Mutex() itself.
struct SWCManagerTestAccess {
  static const SWCP::Graph& Graph(const SWCManager& m) { return m.m_graph; }
  static const std::map<int64_t, std::vector<int64_t>>& Adjacency(const SWCManager& m) {
    return m.m_adjacency;
  }
  static const std::map<int64_t, int>& IdToIndex(const SWCManager& m) { return m.m_idToIndex; }
  static const std::vector<std::pair<int64_t, int64_t>>& IndexEdges(const SWCManager& m) {
    return m.m_indexEdges;
  }
  static int64_t LastComponentId(const SWCManager& m) { return m.m_lastComponentId; }
  static const std::map<int64_t, int64_t>& VertexComponents(const SWCManager& m) {
    return m.m_vertexComponents;
  }
  static const std::map<int64_t, std::vector<int64_t>>& Members(const SWCManager& m) {
    return m.m_componentMembers;
  }
  static const std::map<int64_t, int>& SectionMapping(const SWCManager& m) {
    return m.m_sectionMapping;
  }
  static const std::vector<std::map<int, float>>& VoltageFrames(const SWCManager& m) {
    return m.m_voltageFrames;
  }
  // The minimum comes first, the maximum second.
  static std::pair<float, float> VoltageRange(const SWCManager& m) {
    return {m.m_minVoltage, m.m_maxVoltage};
  }
  static bool HasVoltageData(const SWCManager& m) { return m.m_hasVoltageData; }
  // Changes the manager's own flag and leaves the "loopControl" setting as it is.
  static void SetLoopControl(SWCManager& m, bool on) { m.m_loopControl = on; }
  static std::mutex& Mutex(SWCManager& m) { return m.m_mutex; }
  // Writable, so that a test can lay out a contracted tree or copy one from another manager.
  static std::map<int64_t, SWCManager::ContractedNode>& ContractedNodes(SWCManager& m) {
    return m.m_contractedNodes;
  }
  // Clears the flags of the graph vertices only; isVisited in the contracted nodes stays and has
  // to be reset separately.
  static void ClearVisited(SWCManager& m) {
    for (SWCP::Vertex& v : m.m_graph.vertices) v.visited = false;
  }
  // Replaces the list of roots and nothing else: no component or contracted node is recomputed.
  static void SetRoots(SWCManager& m, std::vector<int64_t> roots) {
    m.m_graph.rootIDs = std::move(roots);
  }
  static void SetHelperNodes(SWCManager& m, const pointVec& nodes,
                             const std::vector<std::pair<int32_t, int32_t>>& edges) {
    m.m_helperNodes = nodes;
    m.m_helperGraphEdges = edges;
  }
  static void SetVisualizeHelperGraph(SWCManager& m, bool on, bool all) {
    m.m_visualizeHelperGraph = on;
    m.m_visualizeAllHelperGraphEdges = all;
  }
};

using Records = std::map<std::string, std::string>;
using Access = SWCManagerTestAccess;

class TracingTest : public OvTest::TempHomeTest {
 protected:
  // The base class has to run first, because Home() is used below. The settings are static and
  // shared by the whole process, so each test sets them anew.
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    SetSetting("demoMode", false);
    SetSetting("loopControl", false);
    SetSetting("componentColoring", false);
    SetText("swcTypes", "");
    SetText("voltageFolder", "");
    m_folder = Home() / "project.ovm";
    // A failure here returns from this function only; a derived SetUp goes on after its call,
    // although gtest then skips the test body.
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_folder));
  }
  void TearDown() override {
    m_db.Close();
    // Settings outlive the fixture, so these are put back for tests that use another one.
    SetSetting("demoMode", false);
    SetText("swcTypes", "");
    SetText("voltageFolder", "");
  }

  static void SetSetting(const char* name, bool value) {
    ConfigManager::m_variables.SetBoolVariable(name, value);
  }
  static void SetText(const char* name, const std::string& value) {
    ConfigManager::m_variables.SetStringVariable(name, value);
  }

  // Every record, read with plyvel from the closed database, which is then opened again.
  Records Dump() {
    // LevelDB locks an open database, so the Python process can read it only after this handle is
    // closed.
    m_db.Close();
    Records records = OvTest::DumpLevelDB(m_folder);
    // Default options do not create a missing database, so a lost folder shows as a failed Open
    // and not as an empty store.
    leveldb::Options options;
    EXPECT_TRUE(m_db.Open(options).ok());
    return records;
  }
  // The values under the keys unpacked with Python's struct in `format`, one repr per line.
  std::string Unpack(const std::vector<std::string>& keys, const std::string& format) {
    m_db.Close();
    // The format must match the length of the value exactly: with "<q", an 8-byte value holding 5
    // prints "8 (5,)". A missing key yields None, on which len() fails and the script exits with
    // an error.
    std::string script =
        "import struct, plyvel\n"
        "db = plyvel.DB('" +
        m_folder.string() +
        "')\n"
        "for k in " +
        PythonList(keys) +
        ":\n"
        "    v = db.get(k.encode())\n"
        "    print(len(v), struct.unpack('" +
        format + "', v))\n";
    std::string output;
    // A non-fatal check, so the database is opened again even when the script fails.
    EXPECT_EQ(OvTest::RunPython(script, &output), 0) << output;
    leveldb::Options options;
    EXPECT_TRUE(m_db.Open(options).ok());
    return output;
  }
  // Two items a and b give ['a','b',], where Python accepts the trailing comma; no items give [].
  // Items are not escaped, so they must not contain quotes or backslashes.
  static std::string PythonList(const std::vector<std::string>& items) {
    std::string list = "[";
    for (const std::string& item : items) list += "'" + item + "',";
    return list + "]";
  }

  // Stores one vertex record in stored space, as the store writes it.
  void PutVertex(int64_t id, double x, double y, double z, float radius = 1.0f, int type = 3,
                 const std::string& family = "swcVertices::") {
    // Goes straight to the database, past any manager. Id 7 lands under "default::swcVertices::7";
    // another family stores the same record under a different prefix.
    SWCP::Vertex v(id, type, x, y, z, radius);
    m_db.PutSerialised("default::" + family + std::to_string(id), v);
  }
  void PutEdge(int64_t parent, int64_t child) {
    // The parent comes first in the key: parent 0 and child 1 give "default::edge::0-1".
    m_db.PutSerialised("default::edge::" + std::to_string(parent) + "-" + std::to_string(child),
                       SWCP::Edge(parent, child));
  }

  std::filesystem::path m_folder;
  // Members of derived fixtures are destroyed before this one, so a manager declared there never
  // outlives the accessor, though TearDown has already closed it by then.
  ProjectIO::DBAccessor m_db;
};
