// The PDB manager over a real project database and Core's object scene: which structures
// load (embedded, stored, skipped), colours, the information text, hover and selection in
// the drawn vertices, the large-structure limit, and two managers side by side.
#include "foundation/pdbmanager/pdbmanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/pdbmanager/pdb.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "moleculefixture.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

class PDBManagerTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    ConfigManager::ResetConfig();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    OvTest::WriteFile(m_dir / "x.pdb", OvMoleculeTest::SampleStructure());
    PDB reader;
    m_structure = *reader.Load((m_dir / "x.pdb").string());
  }
  void TearDown() override { ConfigManager::ResetConfig(); }
  void List(const std::string& name, bool empty = false) {
    const glm::mat4 identity(1.0f);
    m_db.Put(
        m_db.ExperimentKey("pdb::" + name),
        empty ? std::string() : std::string(reinterpret_cast<const char*>(&identity[0][0]), 64));
  }
  void Embed(const std::string& name, const std::string& bytes) {
    m_db.Put(m_db.ExperimentKey("embeddedPDBs::" + name), bytes);
  }
  static void Store(const std::string& name, const std::string& bytes) {
    OvTest::WriteFile(
        QF::FileSystem::GetAbsolutePath(name + ".bin", QF::Location::ProgramData).string(), bytes);
  }
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  MolecularStructure m_structure;
};

TEST_F(PDBManagerTest, LoadsEmbeddedAndStoredAndSkipsTheRest) {
  const std::string bytes = EncodeMolecularStructure(m_structure);
  List("embedded");
  Embed("embedded", bytes);
  List("stored");
  Store("stored", bytes);
  List("absent");
  List("listedEmpty", true);
  Store("listedEmpty", bytes);
  List("damaged");
  Embed("damaged", bytes.substr(0, 100));
  m_db.Put(m_db.GetCurrentExperiment() + "::pdb::../outside", std::string(64, '\0'));
  Store("../outside", bytes);

  OvTest::LogCapture log;
  PDBManager manager(nullptr);
  manager.InjectDB(m_db);
  ASSERT_EQ(manager.GetStructures().size(), 2u);
  EXPECT_TRUE(manager.HasPDBs());
  EXPECT_TRUE(log.Contains("Deserializing stored. File size is " + std::to_string(bytes.size())));
  EXPECT_FALSE(log.Contains("Deserializing embedded"));
  EXPECT_TRUE(log.Contains("E: Could not read structure damaged: IO Error. Failed on "));
  for (const auto& structure : manager.GetStructures())
    EXPECT_EQ(EncodeMolecularStructure(*structure), bytes);

  // A second hand-over drops what the first loaded.
  manager.InjectDB(m_db);
  EXPECT_EQ(manager.GetStructures().size(), 2u);
}

TEST_F(PDBManagerTest, ColoursAndInformationText) {
  PDBManager manager(nullptr);
  Atom atom;
  std::memcpy(atom.m_name, " CA ", 4);
  std::memcpy(atom.m_residueName, "ALA ", 4);
  atom.m_serial = 5;
  atom.m_residueNumber = 12;
  atom.m_chainID[0] = 'A';
  atom.m_color = {35, 35, 35};
  EXPECT_EQ(manager.GetAtomColor(atom), glm::ivec3(35));
  EXPECT_EQ(PDBManager::GetAtomInfoText(atom),
            "Atom:  CA \nSerial: 5\nResidue: ALA \nSequence: 12\nChain: A ");

  ConfigManager::SetBoolVariable("pdbChainColoring", true);
  GeometryRenderer renderer;
  manager.Update(&renderer, nullptr);  // reads the setting
  for (auto [chain, colour] : {std::pair<char, glm::ivec3>{'A', {220, 2, 213}},
                               {'B', {9, 183, 132}},
                               {'C', {151, 108, 51}}}) {
    atom.m_chainID[0] = chain;
    EXPECT_EQ(manager.GetAtomColor(atom), colour) << chain;
  }
}

TEST_F(PDBManagerTest, HoverShowsTheResidueAndSelectionHoldsIt) {
  ConfigManager::SetBoolVariable("enablePDBInteraction", true);
  List("x");
  Embed("x", EncodeMolecularStructure(m_structure));
  Core core(glm::ivec2(72, 72), true);
  PDBManager manager(&core);
  manager.InjectDB(m_db);
  ASSERT_EQ(manager.GetStructures().size(), 1u);
  const MolecularStructure& s = *manager.GetStructures()[0];
  EXPECT_EQ(core.GetObjectScene()->GetGroup(manager.GetObjectGroup()).size(), 14u);

  GeometryRenderer full;
  manager.Update(&full, nullptr);
  // 9 residue bonds and 2 CONECT bonds of two vertices each, and the 14 atoms.
  EXPECT_EQ(full.GetVertices().size(), 11u * 2u + 14u);
  const float s0 = glm::length(glm::vec3(0.57735f));
  // The placed object of the first atom sits at it, with 4 x its drawn radius.
  const Atom& first = s.m_chains[0].m_residues[0].m_atoms[0];
  EXPECT_EQ(first.m_interactiveObject->GetPosition(), first.m_position);
  EXPECT_FLOAT_EQ(first.m_interactiveObject->GetRadius(), first.m_radius * 4.0f * s0 * 0.3f);

  // Hover the CA of ALA 1 (residue of 5 atoms, bonds N-CA, CA-C, C-O, CA-CB).
  const Atom& ca = s.m_chains[0].m_residues[0].m_atoms[1];
  ca.m_interactiveObject->m_hoverEnterCallback(true);
  GeometryRenderer focus;
  manager.Update(&focus, nullptr);
  const auto& vertices = focus.GetVertices();
  // 4 bonds of two vertices, then 5 residue atoms x 1.5, then all 14 atoms x 0.25.
  ASSERT_EQ(vertices.size(), 8u + 5u + 14u);
  EXPECT_FLOAT_EQ(vertices[8 + 1].size, ca.m_radius * 0.3f * s0 * 1.5f);
  size_t i = 13;
  for (const Chain& chain : s.m_chains)
    for (const Atom& atom : chain.m_atoms) {
      EXPECT_EQ(vertices[i].colour, glm::u8vec4(100, 100, 100, 255));
      EXPECT_FLOAT_EQ(vertices[i].size, atom.m_radius * 0.3f * s0 * 0.25f);
      ++i;
    }
  EXPECT_EQ(s.m_atomInfo, PDBManager::GetAtomInfoText(ca));

  // A hover while another atom is selected changes nothing; focus lost frees it.
  const Atom& n = s.m_chains[0].m_residues[0].m_atoms[0];
  const Atom& ser = s.m_chains[1].m_residues[0].m_atoms[0];
  n.m_interactiveObject->m_grabEndCallback();
  ser.m_interactiveObject->m_hoverEnterCallback(false);
  EXPECT_EQ(s.m_highlightedAtom.m_serial, n.m_serial);
  n.m_interactiveObject->m_grabLostCallback();
  ser.m_interactiveObject->m_hoverEnterCallback(false);
  EXPECT_EQ(s.m_highlightedAtom.m_serial, ser.m_serial);
  ser.m_interactiveObject->m_hoverExitCallback(false);
  n.m_interactiveObject->m_hoverExitCallback(true);
  GeometryRenderer back;
  manager.Update(&back, nullptr);
  EXPECT_EQ(back.GetVertices().size(), full.GetVertices().size());

  // Turning interaction off takes the atoms out of the scene at the next update.
  ConfigManager::SetBoolVariable("enablePDBInteraction", false);
  manager.Update(&back, nullptr);
  EXPECT_TRUE(core.GetObjectScene()->GetGroup(manager.GetObjectGroup()).empty());
}

TEST_F(PDBManagerTest, TwoManagersKeepTheirOwnAtoms) {
  ConfigManager::SetBoolVariable("enablePDBInteraction", true);
  List("x");
  Embed("x", EncodeMolecularStructure(m_structure));
  Core core(glm::ivec2(72, 72), true);
  auto a = std::make_unique<PDBManager>(&core);
  PDBManager b(&core);
  a->InjectDB(m_db);
  b.InjectDB(m_db);
  ASSERT_NE(a->GetObjectGroup(), b.GetObjectGroup());
  a.reset();
  EXPECT_EQ(core.GetObjectScene()->GetGroup(b.GetObjectGroup()).size(), 14u);
}

// Counting by the chains' atoms: more than 1,000,000 in one load turns interaction off in
// the saved settings and tells the settings' listener.
TEST_F(PDBManagerTest, LargeStructureLimit) {
  for (size_t count : {size_t(1000000), size_t(1000001)}) {
    SCOPED_TRACE(count);
    ConfigManager::SetBoolVariable("enablePDBInteraction", true);
    int changes = 0;
    ConfigManager::SetVariableChangedCallback([&] { ++changes; });
    MolecularStructure large;
    large.m_chains.resize(1);
    large.m_chains[0].m_atoms.resize(count, m_structure.m_chains[0].m_atoms[0]);
    large.m_chains[0].m_residues.push_back(m_structure.m_chains[0].m_residues[0]);
    Store("large", EncodeMolecularStructure(large));
    large = MolecularStructure();
    List("large");
    PDBManager manager(nullptr);
    manager.InjectDB(m_db);
    ConfigManager::SetVariableChangedCallback(nullptr);
    ASSERT_EQ(manager.GetStructures().size(), 1u);
    const bool limit = count > 1000000;
    EXPECT_EQ(manager.IsLargeStructure(), limit);
    EXPECT_EQ(ConfigManager::GetBoolVariable("enablePDBInteraction"), !limit);
    EXPECT_EQ(changes, limit ? 1 : 0);
  }
}

}  // namespace
