// Surface meshes of a project: opening, saving and the per-frame update.
//
//   - BM_ProjectOpen: the load constructors (checks, decoding, index checks) of 200 stored
//     meshes of 50,000 vertices with colours (five words), against plain
//     LZ4_decompress_safe of the same blocks into buffers allocated beforehand.
//     Target: ratio <= 1.3.
//   - BM_Save: `SurfaceMesh::Save` of one mesh of 1,000,000 vertices into a project
//     database, against LZ4_compress_HC at level 9 of the same vertex and index bytes.
//     Target: ratio <= 1.15.
//   - BM_Update: `MeshSet::Update` over 5,000 meshes (no shared section, no brush), against
//     a loop computing the same world boxes and distances and sorting 5,000 (opacity,
//     distance) keys. Target: ratio <= 3.
// Meshes are made once, untimed; the database lives in $TMPDIR and is removed at the end.
#include <benchmark/benchmark.h>

#include <lz4.h>
#include <lz4hc.h>
#include <leveldb/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "benchutil.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"

namespace {

// A wavy sheet of `vertices` vertices on a grid, `f` words each, with triangles between rows.
std::shared_ptr<SurfaceMesh> Sheet(const std::string& name, int vertices, int f, int seed) {
  // The sheet is as square as whole numbers allow. 50,000 vertices give side 223 and 224 full
  // rows; the 48 left over form a partial row that no triangle uses. The count must be at least 1,
  // since side is a divisor.
  const int side = static_cast<int>(std::sqrt(double(vertices)));
  const int rows = vertices / side;
  std::vector<float> words(size_t(vertices) * size_t(f));
  for (int v = 0; v < vertices; ++v) {
    const float x = float(v % side), y = float(v / side);
    // The seed shifts the wave, so meshes of different seeds hold different bytes. The height
    // stays within -10 to 10, which the bounds set at the end rely on.
    const float z = std::sin(x * 0.05f + float(seed)) * std::cos(y * 0.07f) * 10.0f;
    float* w = &words[size_t(v) * size_t(f)];
    w[0] = x;
    w[1] = y;
    w[2] = z;
    // The normal is packed as four signed bytes into word 3, so f must be at least 4.
    const int8_t normal[4] = {int8_t(std::lround(std::sin(x * 0.05f) * 60)), 20, 100, 0};
    std::memcpy(&w[3], normal, 4);
    // The colour takes word 4 and exists only in layouts of five or more words.
    if (f >= 5) {
      const uint8_t colour[4] = {uint8_t(v & 255), 128, uint8_t(seed), 0};
      std::memcpy(&w[4], colour, 4);
    }
    for (int k = 5; k < f; ++k) w[k] = x / float(side);
  }
  auto mesh = std::make_shared<SurfaceMesh>(name);
  mesh->SetVertices(words, f);
  std::vector<uint32_t> indices;
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < side; ++c) {
      // The corners of a cell, with d and e one row further. For side = 1000, r = 1, c = 2 they
      // are 1002, 1003, 2002 and 2003, giving (1002, 1003, 2003) and (1002, 2003, 2002).
      const uint32_t a = uint32_t(r * side + c), b = a + 1, d = a + uint32_t(side), e = d + 1;
      indices.insert(indices.end(), {a, b, e, a, e, d});
    }
  // Up to 65,535 vertices each index fits in 16 bits. The 50,000-vertex meshes of the open
  // benchmark therefore take the short form, and the 1,000,000-vertex mesh of the save benchmark
  // the 32-bit one.
  if (vertices <= 0xFFFF) {
    std::vector<uint16_t> shorts(indices.begin(), indices.end());
    mesh->SetIndices16(shorts);
  } else {
    mesh->SetIndices32(indices);
  }
  mesh->SetLocalBounds(glm::vec3(0, 0, -10), glm::vec3(float(side), float(rows), 10));
  return mesh;
}

struct Database {
  Database() {
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps runs going on at the same time out of each other's database.
    folder = std::filesystem::path(tmp ? tmp : "/tmp") /
             ("ov_bench_meshset_" + std::to_string(::getpid()));
    db.SetPath(folder.string());
    leveldb::Options options;
    options.create_if_missing = true;
    db.Open(options);
  }
  ~Database() {
    // The database has to release its files before the folder is deleted.
    db.Close();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  ProjectIO::DBAccessor db;
};

void BM_ProjectOpen(benchmark::State& state) {
  constexpr int kMeshes = 200, kVertices = 50000, kWords = 5;
  std::vector<MeshRecord> records;
  {
    // The records are read into memory and the database is closed and deleted at the end of this
    // scope, so no disk access falls into the timed part.
    Database store;
    for (int i = 0; i < kMeshes; ++i) {
      const std::string name = "m" + std::to_string(i);
      Sheet(name, kVertices, kWords, i)->SaveWithBounds(store.db, glm::vec3(100), glm::mat4(1));
      MeshRecord record;
      std::string why;
      MeshRecords::Read(store.db, name, record, why);
      records.push_back(std::move(record));
    }
  }
  // Sized from the uncompressed lengths in the records, so the peer measures decompression alone,
  // while our constructors also allocate their arrays.
  std::vector<std::vector<char>> vertexOut, indexOut;
  for (const MeshRecord& r : records) {
    vertexOut.emplace_back(size_t(r.vertexBytes));
    indexOut.emplace_back(size_t(r.indexBytes));
  }
  // Stays false, so no load is asked to stop early.
  const bool cancel = false;
  std::vector<std::shared_ptr<SurfaceMesh>> loaded(records.size());
  OvBench::CompareWithPeer(
      state,
      [&] {
        for (size_t i = 0; i < records.size(); ++i) {
          loaded[i] = std::make_shared<SurfaceMesh>(records[i], "m", cancel);
          // Dropped at once, so a single loaded mesh is alive at a time and our time includes
          // freeing it.
          loaded[i].reset();
        }
      },
      [&] {
        for (size_t i = 0; i < records.size(); ++i) {
          const MeshRecord& r = records[i];
          LZ4_decompress_safe(r.vertexData.data(), vertexOut[i].data(), int(r.vertexData.size()),
                              r.vertexBytes);
          LZ4_decompress_safe(r.indexData.data(), indexOut[i].data(), int(r.indexData.size()),
                              r.indexBytes);
        }
      });
}
BENCHMARK(BM_ProjectOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Our side compresses and also writes to the database, while the peer only compresses, so some
// excess over a ratio of 1 is expected.
void BM_Save(benchmark::State& state) {
  auto mesh = Sheet("big", 1000000, 4, 1);
  Database store;
  // References to the mesh's own arrays, so the peer compresses exactly the data being saved and
  // the mesh has to outlive both sides.
  const std::vector<float>& words = mesh->GetVertices();
  const std::vector<uint32_t>& indices = mesh->GetIndices32();
  std::string out(size_t(LZ4_compressBound(int(words.size() * 4))), '\0');
  OvBench::CompareWithPeer(
      state,
      [&] {
        mesh->Save(store.db, glm::vec3(0), glm::vec3(1), glm::vec3(100), glm::mat4(1.0f));
      },
      [&] {
        LZ4_compress_HC(reinterpret_cast<const char*>(words.data()), out.data(),
                        int(words.size() * 4), int(out.size()), 9);
        LZ4_compress_HC(reinterpret_cast<const char*>(indices.data()), out.data(),
                        int(indices.size() * 4), int(out.size()), 9);
      });
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Update(benchmark::State& state) {
  constexpr int kMeshes = 5000;
  MeshSet set;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> place(-500.0f, 500.0f);
  const float opacities[3] = {0.0f, 0.5f, 1.0f};
  std::vector<std::shared_ptr<SurfaceMesh>> meshes;
  for (int i = 0; i < kMeshes; ++i) {
    auto mesh = std::make_shared<SurfaceMesh>("m" + std::to_string(i));
    mesh->SetUnsaved(false);
    const glm::vec3 c(place(random), place(random), place(random));
    // Each box is 10 units wide around a random centre.
    mesh->SetLocalBounds(c - glm::vec3(5.0f), c + glm::vec3(5.0f));
    set.AddMesh(mesh);
    // Cycles through the three values, so about a third of the meshes (1,666 of 5,000) are fully
    // opaque and both sort groups are well filled.
    mesh->SetOpacity(opacities[i % 3]);
    meshes.push_back(mesh);
  }
  // The group decides first and the distance second; index leads back to the mesh after sorting.
  struct Key {
    float group, distance;
    size_t index;
  };
  std::vector<Key> keys(kMeshes);
  std::vector<glm::vec3> boxes(2 * kMeshes);
  glm::vec3 viewer(0.0f);
  // Both sides advance the same counter, so the viewer has moved at each call, with x running
  // through 0 to 99, and the distances are never those of the call before.
  int frame = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        viewer.x = float(++frame % 100);
        set.Update(nullptr, viewer, 0.016f);
      },
      [&] {
        viewer.x = float(++frame % 100);
        const glm::mat4 world = set.GetTransform() * set.GetBaseTransform();
        for (size_t i = 0; i < meshes.size(); ++i) {
          const SurfaceMesh& mesh = *meshes[i];
          glm::vec3 lo, hi;
          mesh.GetLocalBounds(lo, hi);
          const glm::mat4 m = world * mesh.GetTransform() * set.GetBaseTransform();
          const glm::vec3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
          // The centre goes through the whole matrix, while the loop below turns the half sizes
          // with the absolute values of its axes. That gives the enclosing world box without
          // transforming eight corners: a quarter turn about z makes half sizes (5, 2, 1) into (2,
          // 5, 1).
          const glm::vec3 c = glm::vec3(m * glm::vec4(centre, 1.0f));
          glm::vec3 e;
          for (int k = 0; k < 3; ++k)
            e[k] = std::abs(m[0][k]) * half.x + std::abs(m[1][k]) * half.y +
                   std::abs(m[2][k]) * half.z;
          boxes[2 * i] = c - e;
          boxes[2 * i + 1] = c + e;
          const glm::vec3 d = viewer - centre;
          // The squared distance sorts in the same order as the distance and saves a root. All
          // keys are rewritten in each round, so the order left by the last sort has no effect.
          keys[i] = {mesh.GetOpacity() == 1.0f ? 0.0f : 1.0f, glm::dot(d, d), i};
        }
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
          // Opaque meshes come first and, within a group, the farthest: (0, 4), (0, 9), (1, 100)
          // becomes (0, 9), (0, 4), (1, 100).
          return a.group != b.group ? a.group < b.group : a.distance > b.distance;
        });
        benchmark::DoNotOptimize(boxes.data());
      });
}
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
