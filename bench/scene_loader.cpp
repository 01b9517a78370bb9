// Model loading against reading the file's bytes: a ".bdae" with one geometry of 10^6
// vertices (32-byte stride, 32-bit indices) loaded into a mesh tree, against one read of the
// same file into memory. The arrays go straight into the upload buffers, so the ratio stays
// near 1.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfsceneloader.h"

namespace {

constexpr int32_t kVertices = 1000000;
constexpr int32_t kStride = 32;
constexpr int32_t kIndices = 3 * (kVertices - 2);

void Int(std::string& out, int32_t v) {
  out.append(reinterpret_cast<const char*>(&v), 4);
}
void Text(std::string& out, const std::string& s) {
  Int(out, int32_t(s.size()));
  out += s;
}

// The file as the format's tables lay it out: no strings, effects or materials; one
// geometry "g" of one part; one node using it.
std::string ModelBytes() {
  std::string out;
  Int(out, 0);
  Int(out, 0);
  Int(out, 0);
  Int(out, 1);
  Text(out, "g");
  Int(out, 1);
  for (int32_t offset : {0, -1, -1, 12, 16, 24}) Int(out, offset);
  Int(out, kVertices);
  Int(out, kIndices);
  Int(out, kStride);
  std::vector<uint32_t> indices(static_cast<size_t>(kIndices));
  for (int32_t t = 0; t < kVertices - 2; ++t)
    for (int32_t k = 0; k < 3; ++k) indices[size_t(3 * t + k)] = uint32_t(t + k);
  out.append(reinterpret_cast<const char*>(indices.data()), indices.size() * 4);
  std::vector<float> vertices(size_t(kVertices) * kStride / 4);
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = float(i % 977) * 0.001f;
  out.append(reinterpret_cast<const char*>(vertices.data()), vertices.size() * 4);
  Text(out, "");  // the symbol
  Text(out,
       "<COLLADA><library_visual_scenes><visual_scene><node name=\"n\">"
       "<instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes></COLLADA>");
  return out;
}

struct ModelFile {
  ModelFile() {
    char name[] = "/tmp/orvanta-sceneloader-XXXXXX.bdae";
    const int fd = ::mkstemps(name, 5);
    path = name;
    if (fd >= 0) ::close(fd);
    const std::string bytes = ModelBytes();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  ~ModelFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::string path;
};

void BM_LoadModel(benchmark::State& state) {
  static ModelFile file;
  size_t sink = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        QF::SceneLoader loader;
        std::unique_ptr<QF::Mesh> root(loader.LoadScene(file.path, false));
        sink += size_t(root->GetChild(0)->m_proxies[0].GetMeshGeometry()->m_verticesCount);
      },
      [&] {
        std::FILE* f = std::fopen(file.path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        std::unique_ptr<char[]> bytes(new char[size_t(size)]);
        sink += std::fread(bytes.get(), 1, size_t(size), f);
        std::fclose(f);
      });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
