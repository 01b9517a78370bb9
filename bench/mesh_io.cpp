// Mesh file work against plain peers: OBJ export against snprintf of the same lines plus
// fwrite; OBJ reading against Assimp's importer without post-processing (its C entry points,
// loaded from the installed library at run time); GLB import against tinygltf's loader plus
// LZ4 HC level 9 of the loaded vertex and index bytes.
#include <dlfcn.h>
#include <leveldb/options.h>
#include <lz4hc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// As the engine builds the loader: without image writing.
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include "benchutil.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/objreader.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"

namespace {

// A scratch folder with a project database, removed afterwards.
struct Scratch {
  Scratch() {
    char name[] = "/tmp/orvanta-meshio-XXXXXX";
    dir = ::mkdtemp(name) ? name : "/tmp";
    db.SetPath(dir + "/db");
    leveldb::Options options;
    // The database path is new, and leveldb refuses to open a database that doesn't exist unless
    // this is set.
    options.create_if_missing = true;
    db.Open(options);
  }
  ~Scratch() {
    // Closed first, so that leveldb has let go of its files before they are deleted.
    db.Close();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
  ProjectIO::DBAccessor db;
};

// An n x n grid of vertices: 2 (n - 1)^2 triangles.
void Grid(int n, std::vector<float>& positions, std::vector<uint32_t>& indices) {
  // Both outputs are emptied first, so the caller's vectors can hold anything on entry.
  positions.clear();
  indices.clear();
  // Vertices go row by row, so (x, y) has index y * n + x, which the triangle loop relies on. The
  // height cycles through eleven steps from 0 to 1: x = 3, y = 2 gives 27 % 11 = 5, so z = 0.5.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      positions.insert(positions.end(), {x * 0.37f, y * 0.53f, float((x * 7 + y * 3) % 11) * 0.1f});
  // Stops one row and one column early, since each cell reaches to the next ones. A grid of one
  // vertex gets no triangles.
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x + 1 < n; ++x) {
      // The corners of a cell: a and b on this row, c and d below them. With n = 4 the cell at x =
      // 1, y = 0 has a = 1, b = 2, c = 5, d = 6 and gives (1, 2, 6) and (1, 6, 5).
      const uint32_t a = uint32_t(y * n + x), b = a + 1, c = a + uint32_t(n), d = c + 1;
      indices.insert(indices.end(), {a, b, d, a, d, c});
    }
}

void BM_ObjExport(benchmark::State& state) {
  Scratch scratch;
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  Grid(1001, positions, indices);  // 2,000,000 triangles
  {
    // The mesh lives only in this scope. It is saved to the scratch database and destroyed, so the
    // export below has to start from the stored record, not from arrays still in memory.
    SurfaceMesh mesh("big", SurfaceMesh::ImportTag{});
    std::vector<glm::vec3> p(positions.size() / 3);
    std::memcpy(static_cast<void*>(p.data()), positions.data(), positions.size() * 4);
    std::vector<float> words;
    // Widens each position to the four-word vertex passed to SetVertices, with the last word zero.
    for (const glm::vec3& v : p) words.insert(words.end(), {v.x, v.y, v.z, 0.0f});
    mesh.SetVertices(words, 4);
    // The peer still formats the original indices, so the mesh gets its own copy.
    std::vector<uint32_t> copy = indices;
    mesh.SetIndices32(copy);
    mesh.SetLocalBounds(glm::vec3(0), glm::vec3(1));
    mesh.Save(scratch.db, glm::vec3(0), glm::vec3(1), glm::vec3(1), glm::mat4(1.0f));
  }
  MeshManager manager;
  manager.InjectDB(scratch.db);
  const std::string ours = scratch.dir + "/ours.obj", peer = scratch.dir + "/peer.obj";
  std::vector<char> buffer(1 << 20);
  OvBench::CompareWithPeer(
      state, [&] { manager.WriteMeshOBJs({"big"}, {ours}); },
      [&] {
        FILE* out = std::fopen(peer.c_str(), "wb");
        size_t used = 0;
        // Called with the length snprintf returned, which leaves out the terminating zero, so the
        // next line overwrites that zero and the file has none.
        auto line = [&](int n) {
          used += size_t(n);
          // Flushing once fewer than 256 bytes are left guarantees room for the next line. The
          // longest ones here are about 33 characters, so snprintf never truncates and its return
          // value is the number of bytes written.
          if (buffer.size() - used < 256) {
            std::fwrite(buffer.data(), 1, used, out);
            used = 0;
          }
        };
        for (size_t v = 0; v < positions.size(); v += 3)
          line(std::snprintf(buffer.data() + used, buffer.size() - used, "v %f %f %f\n",
                             double(positions[v]), double(positions[v + 1]),
                             double(positions[v + 2])));
        // OBJ counts vertices from 1, hence the + 1 on each index.
        for (size_t t = 0; t < indices.size(); t += 3)
          line(std::snprintf(buffer.data() + used, buffer.size() - used, "f %d %d %d\n",
                             int(indices[t] + 1), int(indices[t + 1] + 1),
                             int(indices[t + 2] + 1)));
        // Writes the tail that never reached the flush limit; without it the last lines would be
        // lost.
        std::fwrite(buffer.data(), 1, used, out);
        std::fclose(out);
      });
}
BENCHMARK(BM_ObjExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Assimp's C entry points (libassimp.so.5): import without post-processing and release.
struct Assimp {
  Assimp() {
    handle = ::dlopen("libassimp.so.5", RTLD_NOW);
    // Leaves both function pointers null, which the benchmark checks. Going on would be
    // misleading: a null handle makes dlsym search the libraries already loaded in the process.
    if (!handle) return;
    import =
        reinterpret_cast<const void* (*)(const char*, unsigned)>(::dlsym(handle, "aiImportFile"));
    release = reinterpret_cast<void (*)(const void*)>(::dlsym(handle, "aiReleaseImport"));
  }
  // The function pointers are valid only while the library stays loaded, so the object must
  // outlive the last call through them.
  ~Assimp() {
    if (handle) ::dlclose(handle);
  }
  void* handle = nullptr;
  const void* (*import)(const char*, unsigned) = nullptr;
  void (*release)(const void*) = nullptr;
};

void BM_ObjRead(benchmark::State& state) {
  Assimp assimp;
  // Checked before the grid is built and written, so a machine without the library skips at once.
  if (!assimp.import || !assimp.release) {
    state.SkipWithError("libassimp.so.5 is not installed (assimp-utils)");
    return;
  }
  Scratch scratch;
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  Grid(708, positions, indices);  // 999,698 triangles
  const std::string path = scratch.dir + "/grid.obj";
  {
    // The scope closes the file, so both readers find it complete.
    std::ofstream out(path);
    char line[128];
    for (size_t v = 0; v < positions.size(); v += 3) {
      std::snprintf(line, sizeof line, "v %f %f %f\n", double(positions[v]),
                    double(positions[v + 1]), double(positions[v + 2]));
      out << line;
    }
    for (size_t t = 0; t < indices.size(); t += 3)
      out << "f " << indices[t] + 1 << ' ' << indices[t + 1] + 1 << ' ' << indices[t + 2] + 1
          << '\n';
  }
  std::vector<ObjShape> shapes;
  std::vector<ObjMaterial> materials;
  std::string error;
  // The peer's round frees the scene it imported, while ours leaves the shapes in a vector that
  // outlives the round. The 0 given to Assimp asks for no post-processing steps.
  OvBench::CompareWithPeer(
      state,
      [&] {
        ObjReader reader;
        materials.clear();
        reader.ReadFile(shapes, materials, error, path, scratch.dir + "/");
        benchmark::DoNotOptimize(shapes.data());
      },
      [&] { assimp.release(assimp.import(path.c_str(), 0)); });
}
BENCHMARK(BM_ObjRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A GLB of the grid: positions and 32-bit indices in one buffer.
void WriteGlb(const std::string& path, const std::vector<float>& positions,
              const std::vector<uint32_t>& indices) {
  // Positions come first and the indices follow directly. Both consist of four-byte values, so the
  // second view starts aligned without padding between them.
  std::string bin(reinterpret_cast<const char*>(positions.data()), positions.size() * 4);
  bin.append(reinterpret_cast<const char*>(indices.data()), indices.size() * 4);
  const size_t v = positions.size() / 3;
  // Two views share buffer 0: the positions at offset 0 and the indices right after them. For the
  // 708 grid that is 501,264 vertices * 12 = 6,015,168 bytes before the first index.
  std::string json =
      "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" +
      std::to_string(bin.size()) +
      "}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,"
      "\"byteLength\":" +
      std::to_string(positions.size() * 4) +
      "},{\"buffer\":0,\"byteOffset\":" + std::to_string(positions.size() * 4) +
      ",\"byteLength\":" + std::to_string(indices.size() * 4) +
      "}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(v) +
      ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,1]},"
      "{\"bufferView\":1,\"componentType\":5125,\"count\":" +
      std::to_string(indices.size()) +
      ",\"type\":\"SCALAR\"}],\"meshes\":[{"
      "\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}]}";
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin += '\0';
  // By now both chunks are padded to a multiple of four, as GLB requires, with spaces for the JSON
  // and zeros for the binary. The helper copies the host's byte order, which matches GLB on a
  // little-endian machine.
  auto u32 = [](uint32_t x) { return std::string(reinterpret_cast<const char*>(&x), 4); };
  // Each chunk is its length, its type and its data. The lengths are taken after the padding, so
  // they include it.
  const std::string body = u32(uint32_t(json.size())) + u32(0x4E4F534A) + json +
                           u32(uint32_t(bin.size())) + u32(0x004E4942) + bin;
  // The last header field is the size of the whole file: the 12 header bytes plus the body.
  std::ofstream(path, std::ios::binary)
      << u32(0x46546C67) << u32(2) << u32(uint32_t(12 + body.size())) << body;
}

void BM_GlbImport(benchmark::State& state) {
  Scratch scratch;
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  Grid(708, positions, indices);
  const std::string path = scratch.dir + "/grid.glb";
  WriteGlb(path, positions, indices);
  MeshManager manager;
  manager.InjectDB(scratch.db);
  std::string out;
  OvBench::CompareWithPeer(
      state,
      [&] {
        // A new mesh each round, so no import finds data left by the one before.
        SurfaceMesh mesh("grid.glb", SurfaceMesh::ImportTag{});
        mesh.ImportGLB(path, &manager);
      },
      [&] {
        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        std::string error, warning;
        loader.LoadBinaryFromFile(&model, &error, &warning, path);
        const std::vector<unsigned char>& data = model.buffers[0].data;
        // Splits the loaded buffer at the point where WriteGlb put the indices after the
        // positions.
        const int vertexBytes = int(positions.size() * 4), indexBytes = int(indices.size() * 4);
        // LZ4_compressBound is the worst case for this input size, so the compression can't run
        // out of room.
        out.resize(size_t(LZ4_compressBound(vertexBytes)));
        LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), out.data(), vertexBytes,
                        int(out.size()), 9);
        // The index block overwrites the vertex block; only the time counts, and the compressed
        // bytes are not kept.
        out.resize(size_t(LZ4_compressBound(indexBytes)));
        LZ4_compress_HC(reinterpret_cast<const char*>(data.data()) + vertexBytes, out.data(),
                        indexBytes, int(out.size()), 9);
      });
}
BENCHMARK(BM_GlbImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
