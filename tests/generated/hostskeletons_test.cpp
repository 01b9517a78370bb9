// Neuron skeletons at the managed host's boundary: the graph records, the SWC reader and
// writer and the skeleton manager, called as flat exports with the host's callbacks recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcp.h"
#include "generated/hostrecorder.h"
#include "projectfileio/coordinateframe.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_new_Vertex__SWIG_0(int64_t id, int type, double x, double y, double z, float radius);
void* CSharp_new_Vertex__SWIG_1();
void CSharp_delete_Vertex(void* vertex);
int64_t CSharp_Vertex_id_get(void* vertex);
int CSharp_Vertex_type_get(void* vertex);
double CSharp_Vertex_x_get(void* vertex);
double CSharp_Vertex_y_get(void* vertex);
double CSharp_Vertex_z_get(void* vertex);
float CSharp_Vertex_radius_get(void* vertex);
unsigned int CSharp_Vertex_visited_get(void* vertex);
void* CSharp_new_Edge__SWIG_0(int64_t parent, int64_t child);
void* CSharp_new_Edge__SWIG_1();
int64_t CSharp_Edge_idParent_get(void* edge);
int64_t CSharp_Edge_idChild_get(void* edge);
void CSharp_delete_Edge(void* edge);
void* CSharp_new_Graph();
void CSharp_delete_Graph(void* graph);
void* CSharp_Graph_vertices_get(void* graph);
void CSharp_Graph_vertices_set(void* graph, void* vertices);
void* CSharp_Graph_meta_get(void* graph);
unsigned int CSharp_StringList_size(void* list);
void* CSharp_new_Parser();
void CSharp_delete_Parser(void* parser);
unsigned int CSharp_Parser_ReadSWC__SWIG_1(void* parser, const char* text, void* graph);
unsigned int CSharp_Parser_ReadSWCFromFile(void* parser, const char* path, void* graph);
const char* CSharp_Parser_GetErrorMessage(void* parser);
void* CSharp_new_Generator();
void CSharp_delete_Generator(void* generator);
unsigned int CSharp_Generator_WriteToFile(void* generator, const char* path, void* graph);
unsigned int CSharp_Generator_Write__SWIG_1(void* generator, void* text, void* graph);
const char* CSharp_Generator_GetErrorMessage(void* generator);

void* CSharp_new_SWCManager();
void CSharp_delete_SWCManager(void* manager);
int64_t CSharp_SWCManager_InsertPoint(void* manager, void* position, float radius, int type);
void CSharp_SWCManager_InsertEdge(void* manager, int64_t parent, int64_t child);
void* CSharp_SWCManager_GetNearestPoint__SWIG_0(void* manager, void* position, unsigned int flag);
void* CSharp_SWCManager_GetNearestPoint__SWIG_1(void* manager, void* position);
void* CSharp_SWCManager_GetVertex__SWIG_0(void* manager, int64_t id, unsigned int transformed);
void* CSharp_SWCManager_GetVertex__SWIG_1(void* manager, int64_t id);
void* CSharp_SWCManager_RotationBetweenVectors(void* manager, void* from, void* to);
void CSharp_SWCManager_SetTransform(void* manager, void* transform);
void* CSharp_SWCManager_GetTransform(void* manager);
void CSharp_SWCManager_Dfs(void* manager, void* vertex, void* visited, int64_t parent);
unsigned int CSharp_SWCManager_DumpSWC(void* manager, void* path, void* frame, const char* name);
unsigned int CSharp_SWCManager_IngestSWCGraph(void* manager, void* graph, void* frame);
int64_t CSharp_SWCManager_GetHelperNodeIndex(void* manager, void* point);
void CSharp_SWCManager_SetHelperNodes(void* manager, void* nodes);
unsigned int CSharp_SWCManager_GetHelperNodeCount(void* manager);
void CSharp_delete_SWCManager_NearestResult(void* result);
void CSharp_delete_FloatVec3Pair(void* pair);
void CSharp_delete_quat(void* rotation);
void CSharp_delete_mat4(void* matrix);
void* CSharp_new_vec3(float x, float y, float z);
void CSharp_delete_vec3(void* v);
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
}

namespace {

using OvTest::HostRecorder;

class HostSkeletons : public OvTest::TempHomeTest {
 protected:
  HostRecorder m_recorder;
};

TEST_F(HostSkeletons, VerticesAndEdgesKeepTheirFieldsAndStartAtZero) {
  void* vertex = CSharp_new_Vertex__SWIG_0(7, 3, 1.5, 2.5, 3.5, 0.25f);
  EXPECT_EQ(CSharp_Vertex_id_get(vertex), 7);
  EXPECT_EQ(CSharp_Vertex_type_get(vertex), 3);
  EXPECT_EQ(CSharp_Vertex_x_get(vertex), 1.5);
  EXPECT_EQ(CSharp_Vertex_y_get(vertex), 2.5);
  EXPECT_EQ(CSharp_Vertex_z_get(vertex), 3.5);
  EXPECT_EQ(CSharp_Vertex_radius_get(vertex), 0.25f);
  EXPECT_EQ(CSharp_Vertex_visited_get(vertex), 0u);
  CSharp_delete_Vertex(vertex);

  // The host's empty records read zero, whatever the heap held before.
  for (int round = 0; round < 4; ++round) {
    void* dirty = CSharp_new_Vertex__SWIG_0(-1, -1, 9, 9, 9, 9);
    static_cast<SWCP::Vertex*>(dirty)->visited = true;
    CSharp_delete_Vertex(dirty);
    void* empty = CSharp_new_Vertex__SWIG_1();
    EXPECT_EQ(CSharp_Vertex_id_get(empty), 0);
    EXPECT_EQ(CSharp_Vertex_type_get(empty), 0);
    EXPECT_EQ(CSharp_Vertex_x_get(empty) + CSharp_Vertex_y_get(empty) + CSharp_Vertex_z_get(empty),
              0.0);
    EXPECT_EQ(CSharp_Vertex_radius_get(empty), 0.0f);
    EXPECT_EQ(CSharp_Vertex_visited_get(empty), 0u);
    CSharp_delete_Vertex(empty);
  }

  void* edge = CSharp_new_Edge__SWIG_0(4, 9);
  EXPECT_EQ(CSharp_Edge_idParent_get(edge), 4);
  EXPECT_EQ(CSharp_Edge_idChild_get(edge), 9);
  CSharp_delete_Edge(edge);
  void* blank = CSharp_new_Edge__SWIG_1();
  EXPECT_EQ(CSharp_Edge_idParent_get(blank), 0);
  EXPECT_EQ(CSharp_Edge_idChild_get(blank), 0);
  CSharp_delete_Edge(blank);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostSkeletons, GraphListsAreTheGraphsOwn) {
  void* graph = CSharp_new_Graph();
  auto* native = static_cast<SWCP::Graph*>(graph);
  native->vertices = {SWCP::Vertex(1, 1, 0, 0, 0, 1), SWCP::Vertex(2, 3, 1, 0, 0, 0.5f)};
  CSharp_Graph_vertices_set(graph, CSharp_Graph_vertices_get(graph));
  ASSERT_EQ(native->vertices.size(), 2u);
  EXPECT_EQ(native->vertices[1].id, 2);
  EXPECT_EQ(native->vertices[1].type, 3);

  void* other = CSharp_new_Graph();
  CSharp_Graph_vertices_set(other, CSharp_Graph_vertices_get(graph));
  native->vertices.clear();
  ASSERT_EQ(static_cast<SWCP::Graph*>(other)->vertices.size(), 2u);

  void* meta = CSharp_Graph_meta_get(graph);
  EXPECT_EQ(meta, &native->meta);
  EXPECT_EQ(CSharp_StringList_size(meta), 0u);
  CSharp_delete_Graph(other);
  CSharp_delete_Graph(graph);
  CSharp_delete_Graph(nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostSkeletons, ParserMessagesAccumulate) {
  void* parser = CSharp_new_Parser();
  void* graph = CSharp_new_Graph();
  EXPECT_STREQ(CSharp_Parser_GetErrorMessage(parser), "");
  EXPECT_EQ(CSharp_Parser_ReadSWC__SWIG_1(parser, "1 1 0 0 0 1 -1\n2 x 0 0 0 1 1\n", graph), 0u);
  const std::string first = CSharp_Parser_GetErrorMessage(parser);
  EXPECT_NE(first, "");
  const std::string missing = (Home() / "missing.swc").string();
  EXPECT_EQ(CSharp_Parser_ReadSWCFromFile(parser, missing.c_str(), graph), 0u);
  const std::string both = CSharp_Parser_GetErrorMessage(parser);
  EXPECT_EQ(both.rfind(first, 0), 0u) << both;
  EXPECT_NE(both.find("Error: Can not open file: "), std::string::npos) << both;

  EXPECT_EQ(CSharp_Parser_ReadSWC__SWIG_1(parser, "1 1 0 0 0 1 -1\n", nullptr), 0u);
  EXPECT_EQ(HostRecorder::RaisedNull(), "SWCP::Graph & type is null");
  CSharp_delete_Graph(graph);
  CSharp_delete_Parser(parser);
}

TEST_F(HostSkeletons, WrittenFileReadsBackEqual) {
  SWCP::Graph graph;
  graph.vertices = {SWCP::Vertex(1, 1, 0.5, -2.25, 3, 1.5f), SWCP::Vertex(2, 3, 1, 2, 3, 0.75f),
                    SWCP::Vertex(3, 3, 4, 5, 6, 0.125f)};
  graph.rootIDs = {1};
  graph.edges = {SWCP::Edge(1, 2), SWCP::Edge(2, 3)};
  void* generator = CSharp_new_Generator();
  const std::string file = (Home() / "tree.swc").string();
  ASSERT_EQ(CSharp_Generator_WriteToFile(generator, file.c_str(), &graph), 1u);
  EXPECT_STREQ(CSharp_Generator_GetErrorMessage(generator), "");
  std::string text;
  ASSERT_EQ(CSharp_Generator_Write__SWIG_1(generator, &text, &graph), 1u);
  EXPECT_EQ(CSharp_Generator_Write__SWIG_1(generator, nullptr, &graph), 0u);
  EXPECT_EQ(HostRecorder::RaisedNull(), "std::string & type is null");
  HostRecorder::Clear();

  void* parser = CSharp_new_Parser();
  SWCP::Graph back;
  ASSERT_EQ(CSharp_Parser_ReadSWCFromFile(parser, file.c_str(), &back), 1u)
      << CSharp_Parser_GetErrorMessage(parser);
  ASSERT_EQ(back.vertices.size(), graph.vertices.size());
  for (size_t i = 0; i < graph.vertices.size(); ++i) {
    const SWCP::Vertex& a = graph.vertices[i];
    const SWCP::Vertex& b = back.vertices[i];
    EXPECT_EQ(std::make_tuple(a.id, a.type, a.x, a.y, a.z, a.radius),
              std::make_tuple(b.id, b.type, b.x, b.y, b.z, b.radius));
  }
  EXPECT_EQ(back.rootIDs, graph.rootIDs);
  ASSERT_EQ(back.edges.size(), 2u);
  EXPECT_EQ(back.edges[1].idParent, 2);
  EXPECT_EQ(back.edges[1].idChild, 3);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  CSharp_delete_Parser(parser);
  CSharp_delete_Generator(generator);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostSkeletons, DumpSwcWithoutAProjectNameWritesNothing) {
  void* manager = CSharp_new_SWCManager();
  void* at = CSharp_new_vec3(0, 0, 0);
  void* next = CSharp_new_vec3(1, 0, 0);
  CSharp_SWCManager_InsertEdge(manager, CSharp_SWCManager_InsertPoint(manager, next, 1.0f, 1),
                               CSharp_SWCManager_InsertPoint(manager, at, 1.0f, 1));
  // One file a tree (a linked pair here), numbered after the given name.
  const std::string file = (Home() / "dump.swc").string();
  const std::filesystem::path written = Home() / "dump00000.swc";
  void* path = CSharp_new_path(file.c_str());
  ProjectIO::CoordinateFrame frame;
  EXPECT_EQ(CSharp_SWCManager_DumpSWC(manager, path, &frame, nullptr), 0u);
  EXPECT_EQ(HostRecorder::RaisedNull(), "null string");
  EXPECT_FALSE(std::filesystem::exists(written));
  HostRecorder::Clear();
  EXPECT_EQ(CSharp_SWCManager_DumpSWC(manager, path, nullptr, "p"), 0u);
  EXPECT_EQ(HostRecorder::RaisedNull(), "ProjectIO::CoordinateFrame const & type is null");
  HostRecorder::Clear();
  EXPECT_EQ(CSharp_SWCManager_DumpSWC(manager, path, &frame, "p"), 1u);
  EXPECT_TRUE(std::filesystem::exists(written));
  CSharp_delete_path(path);
  CSharp_delete_vec3(at);
  CSharp_delete_vec3(next);
  CSharp_delete_SWCManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostSkeletons, DefaultFormsPassTrueAndAnswersAreCopies) {
  void* manager = CSharp_new_SWCManager();
  void* a = CSharp_new_vec3(0, 0, 0);
  void* b = CSharp_new_vec3(10, 0, 0);
  const int64_t first = CSharp_SWCManager_InsertPoint(manager, a, 1.0f, 1);
  const int64_t second = CSharp_SWCManager_InsertPoint(manager, b, 2.0f, 3);
  CSharp_SWCManager_InsertEdge(manager, first, second);
  glm::mat4 shift(1.0f);
  shift[3] = glm::vec4(5, 0, 0, 1);
  CSharp_SWCManager_SetTransform(manager, &shift);
  CSharp_SWCManager_SetTransform(manager, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::mat4 const");
  HostRecorder::Clear();
  void* transform = CSharp_SWCManager_GetTransform(manager);
  EXPECT_EQ(*static_cast<glm::mat4*>(transform), shift);
  CSharp_delete_mat4(transform);

  void* probe = CSharp_new_vec3(14, 0, 0);
  using Nearest = SWCManager::NearestResult;
  void* full = CSharp_SWCManager_GetNearestPoint__SWIG_0(manager, probe, 1);
  void* short_ = CSharp_SWCManager_GetNearestPoint__SWIG_1(manager, probe);
  ASSERT_TRUE(full && short_);
  EXPECT_EQ(static_cast<Nearest*>(full)->id, static_cast<Nearest*>(short_)->id);
  EXPECT_EQ(static_cast<Nearest*>(full)->position, static_cast<Nearest*>(short_)->position);
  CSharp_delete_SWCManager_NearestResult(full);
  CSharp_delete_SWCManager_NearestResult(short_);

  using Place = std::pair<float, glm::vec3>;
  void* placed = CSharp_SWCManager_GetVertex__SWIG_0(manager, second, 1);
  void* placedShort = CSharp_SWCManager_GetVertex__SWIG_1(manager, second);
  void* unknown = CSharp_SWCManager_GetVertex__SWIG_1(manager, 999);
  EXPECT_EQ(*static_cast<Place*>(placed), *static_cast<Place*>(placedShort));
  EXPECT_EQ(static_cast<Place*>(unknown)->first, 0.000001f);
  for (void* p : {placed, placedShort, unknown}) CSharp_delete_FloatVec3Pair(p);

  void* rotation = CSharp_SWCManager_RotationBetweenVectors(manager, a, nullptr);
  EXPECT_EQ(rotation, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::vec3");
  HostRecorder::Clear();
  void* x = CSharp_new_vec3(1, 0, 0);
  void* y = CSharp_new_vec3(0, 1, 0);
  rotation = CSharp_SWCManager_RotationBetweenVectors(manager, x, y);
  const glm::vec3 turned = *static_cast<glm::quat*>(rotation) * glm::vec3(1, 0, 0);
  EXPECT_NEAR(turned.y, 1.0f, 1e-5f);
  CSharp_delete_quat(rotation);
  for (void* v : {a, b, probe, x, y}) CSharp_delete_vec3(v);
  CSharp_delete_SWCManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostSkeletons, WalksAndHelperNodesCheckTheirArguments) {
  void* manager = CSharp_new_SWCManager();
  SWCP::Vertex start(1, 1, 0, 0, 0, 1);
  std::map<int64_t, bool> visited;
  CSharp_SWCManager_Dfs(manager, &start, nullptr, -1);
  EXPECT_EQ(HostRecorder::RaisedNull(), "std::map< int64_t,bool,std::less< int64_t > > & type is null");
  HostRecorder::Clear();
  CSharp_SWCManager_Dfs(manager, nullptr, &visited, -1);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null SWCP::Vertex");
  HostRecorder::Clear();

  pointVec nodes = {{1, 2, 3}, {4, 5, 6}};
  CSharp_SWCManager_SetHelperNodes(manager, &nodes);
  EXPECT_EQ(CSharp_SWCManager_GetHelperNodeCount(manager), 2u);
  point_t second = {4, 5, 6};
  point_t absent = {7, 7, 7};
  EXPECT_EQ(CSharp_SWCManager_GetHelperNodeIndex(manager, &second), 1);
  EXPECT_EQ(CSharp_SWCManager_GetHelperNodeIndex(manager, &absent), 2);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  CSharp_SWCManager_GetHelperNodeIndex(manager, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null point_t");
  HostRecorder::Clear();
  CSharp_SWCManager_SetHelperNodes(manager, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "pointVec & type is null");
  HostRecorder::Clear();

  SWCP::Graph graph;
  graph.vertices = {SWCP::Vertex(5, 1, 0, 0, 0, 1)};
  graph.rootIDs = {5};
  ProjectIO::CoordinateFrame frame;
  EXPECT_EQ(CSharp_SWCManager_IngestSWCGraph(manager, nullptr, &frame), 0u);
  EXPECT_EQ(HostRecorder::RaisedNull(), "SWCP::Graph const & type is null");
  CSharp_delete_SWCManager(manager);
}

}  // namespace
