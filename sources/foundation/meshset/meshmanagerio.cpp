// The mesh manager's file jobs: OBJ export of stored meshes and model import by extension,
// one job at a time on the manager's IO thread, with progress a host can poll and a cancel
// request it can raise.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include <boost/filesystem.hpp>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/surfacemesh.h"
#include "platform/filereplace.h"
#include "printfunc.h"

namespace {

std::string LastComponent(const std::string& path) {
  return boost::filesystem::path(path).filename().string();
}

// Lines are formatted into one buffer that goes to the file whenever it fills.
class LineWriter {
 public:
  explicit LineWriter(Platform::ReplacementFile& file) : m_file(file) { m_buffer.resize(1 << 20); }
  template <typename... Args>
  bool Line(const char* format, Args... args) {
    if (m_buffer.size() - m_used < 256 && !Flush()) return false;
    const int n =
        std::snprintf(m_buffer.data() + m_used, m_buffer.size() - m_used, format, args...);
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= m_buffer.size() - m_used) {
      // A line longer than the room left (a huge float): flush and format again.
      if (!Flush()) return false;
      std::string line(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(line.data(), line.size(), format, args...);
      return m_file.WriteAll(line.data(), static_cast<size_t>(n));
    }
    m_used += static_cast<size_t>(n);
    return true;
  }
  bool Flush() {
    const bool ok = m_used == 0 || m_file.WriteAll(m_buffer.data(), m_used);
    m_used = 0;
    return ok;
  }

 private:
  Platform::ReplacementFile& m_file;
  std::vector<char> m_buffer;
  size_t m_used = 0;
};

}  // namespace

std::string MeshManager::GetMeshIOName() const {
  std::lock_guard<std::mutex> lock(m_ioNameMutex);
  return m_ioName;
}

void MeshManager::StartIOJob(std::function<void()> job) {
  if (m_ioThread && m_ioThread->joinable()) m_ioThread->join();
  m_ioThread = std::make_shared<std::thread>([job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      PRINTFUNC_LOCATED(2, "Mesh file job failed: %s", e.what());
    }
  });
}

void MeshManager::ExportMeshOBJs(std::vector<std::string> names, std::vector<std::string> paths) {
  StartIOJob(
      [this, names = std::move(names), paths = std::move(paths)] { WriteMeshOBJs(names, paths); });
}

void MeshManager::ImportMeshOBJs(std::vector<std::string> paths) {
  StartIOJob([this, paths = std::move(paths)] { ImportMeshFiles(paths); });
}

bool MeshManager::WriteMeshOBJs(const std::vector<std::string>& names,
                                const std::vector<std::string>& paths) {
  {
    std::lock_guard<std::mutex> lock(m_ioNameMutex);
    m_ioName.clear();
  }
  m_ioPercentage = 0.0f;
  m_ioItemCount = static_cast<uint32_t>(paths.size());
  m_ioItemIndex = 0;
  m_ioWorkTotal = 0;
  m_ioWorkDone = 0;
  const size_t count = std::min(names.size(), paths.size());
  ProjectIO::DBAccessor db = GetDB();
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    try {
      const glm::ivec2 meta =
          db.ReadIVec2(db.ExperimentKey(MeshRecords::kMeta + names[i]), glm::ivec2(0));
      total += std::max(0, meta.x) + std::max(0, meta.y);
    } catch (const std::exception&) {
      // A damaged meta adds nothing; the percentage still ends at 100.
    }
  }
  m_ioWorkTotal = total;
  auto fail = [this](const std::string& why) {
    PrintFunc(2, "Mesh export failed: %s", why.c_str());
    m_ioCancel = false;
    m_ioPercentage = 100.0f;
    return false;
  };
  for (size_t i = 0; i < count; ++i) {
    ++m_ioItemIndex;
    {
      std::lock_guard<std::mutex> lock(m_ioNameMutex);
      m_ioName = LastComponent(paths[i]);
    }
    boost::filesystem::path target(paths[i]);
    if (target.has_extension()) target.replace_extension(".obj");
    MeshRecord record;
    std::string why;
    if (!MeshRecords::Read(db, names[i], record, why)) return fail(names[i] + ": " + why);
    if (record.indexSize < 0) return fail("no mesh " + names[i]);
    const int32_t stride = record.floatsPerVertex;
    std::vector<float> vertices(static_cast<size_t>(record.vertexBytes) / 4);
    std::vector<uint8_t> indices(static_cast<size_t>(record.indexBytes));
    if (!MeshRecords::DecompressGeometry(record.vertexData, vertices.data(), record.vertexBytes) ||
        !MeshRecords::DecompressGeometry(record.indexData, indices.data(), record.indexBytes))
      return fail(names[i] + ": the stored geometry does not decode");
    Platform::ReplacementFile file(target.string(), Platform::kContentTag,
                                   Platform::ReplacementMode(target.string()));
    if (!file.Valid()) return fail("cannot write " + target.string());
    LineWriter out(file);
    bool ok = true;
    int64_t done = m_ioWorkDone;
    // Progress moves in steps of a few thousand lines; cancel is seen after every line.
    auto advance = [&]() {
      ++done;
      if ((done & 4095) == 0 || done == total) {
        m_ioWorkDone = done;
        m_ioPercentage =
            total > 0 ? std::min(float(double(done) / double(total) * 100.0), 99.9f) : 0.0f;
      }
      return !m_ioCancel.load(std::memory_order_relaxed);
    };
    bool cancelled = false;
    const size_t vertexCount = vertices.size() / static_cast<size_t>(stride);
    for (size_t v = 0; v < vertexCount && ok && !cancelled; ++v) {
      const float* p = &vertices[v * static_cast<size_t>(stride)];
      ok = out.Line("v %f %f %f\n", double(p[0]), double(p[1]), double(p[2]));
      cancelled = !advance();
    }
    const size_t indexCount = record.indexSize == 2 ? indices.size() / 2 : indices.size() / 4;
    auto index = [&](size_t k) -> long {
      if (record.indexSize == 2) {
        uint16_t value;
        std::memcpy(&value, &indices[2 * k], 2);
        return value;
      }
      uint32_t value;
      std::memcpy(&value, &indices[4 * k], 4);
      return long(value);
    };
    for (size_t t = 0; t + 2 < indexCount && ok && !cancelled; t += 3) {
      ok = out.Line("f %ld %ld %ld\n", index(t) + 1, index(t + 1) + 1, index(t + 2) + 1);
      cancelled = !advance();
    }
    m_ioWorkDone = done;
    if (cancelled) {
      // The replacement file goes with `file`: no partial OBJ is left behind.
      m_ioCancel = false;
      m_ioPercentage = 100.0f;
      return false;
    }
    if (!ok || !out.Flush() || !file.Commit(false)) return fail("cannot write " + target.string());
  }
  m_ioPercentage = 100.0f;
  return true;
}

bool MeshManager::ImportMeshFiles(const std::vector<std::string>& paths) {
  {
    std::lock_guard<std::mutex> lock(m_ioNameMutex);
    m_ioName.clear();
  }
  m_ioPercentage = 0.0f;
  m_ioItemCount = static_cast<uint32_t>(paths.size());
  m_ioItemIndex = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (m_ioCancel) {
      m_ioCancel = false;
      m_ioPercentage = 100.0f;
      return false;
    }
    const std::string& path = paths[i];
    std::string name = LastComponent(path);
    {
      std::lock_guard<std::mutex> lock(m_ioNameMutex);
      m_ioName = name;
    }
    ++m_ioItemIndex;
    PrintFunc(0, "%s", path.c_str());
    std::string extension = boost::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A ':' would cut the name when it is read back from its keys.
    std::replace(name.begin(), name.end(), ':', '_');
    try {
      SurfaceMesh mesh(name, SurfaceMesh::ImportTag{});
      if (extension == ".fbx")
        mesh.ImportFBX(path, this);
      else if (extension == ".obj")
        mesh.ImportOBJ(path, this);
      else if (extension == ".ng")
        mesh.ImportNgmesh(path, this);
      else if (extension == ".stp" || extension == ".step")
        mesh.ImportSTEP(path, this);
      else if (extension == ".glb")
        mesh.ImportGLB(path, this);
    } catch (const std::exception& e) {
      PRINTFUNC_LOCATED(1, "Mesh import of %s failed: %s", name.c_str(), e.what());
    }
    m_ioPercentage =
        i + 1 == paths.size() ? 100.0f : float(double(i + 1) / double(paths.size()) * 100.0);
  }
  m_ioPercentage = 100.0f;
  return true;
}
