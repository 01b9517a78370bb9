// The mesh manager's file jobs: OBJ export of stored meshes and model import by extension,
// one job at a time on the manager's IO thread, with progress a host can poll and a cancel
// request it can raise.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>

#include <boost/filesystem.hpp>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/surfacemesh.h"
#include "platform/filereplace.h"
#include "printfunc.h"

namespace {

// A trailing component with its extension is kept, so "/data/a.obj" gives "a.obj"; import uses
// this as the mesh name, export only as the name shown to the host.
std::string LastComponent(const std::string& path) {
  return boost::filesystem::path(path).filename().string();
}

// Lines are formatted into one buffer that goes to the file whenever it fills.
class LineWriter {
 public:
  // The buffer is 1 MiB and the file is held by reference, so the file must outlive the writer.
  // There is no destructor that writes the rest: the owner has to call Flush before committing.
  explicit LineWriter(Platform::ReplacementFile& file) : m_file(file) { m_buffer.resize(1 << 20); }
  template <typename... Args>
  bool Line(const char* format, Args... args) {
    // Keeping at least 256 bytes free lets ordinary lines be formatted straight into the buffer at
    // the first attempt.
    if (m_buffer.size() - m_used < 256 && !Flush()) return false;
    const int n =
        std::snprintf(m_buffer.data() + m_used, m_buffer.size() - m_used, format, args...);
    if (n < 0) return false;
    // snprintf returns the length without the terminator, so a result equal to the room left
    // already means that the last character was cut. The partial text lies beyond m_used and is
    // therefore not written.
    if (static_cast<size_t>(n) >= m_buffer.size() - m_used) {
      // A line longer than the room left (a huge float): flush and format again.
      if (!Flush()) return false;
      std::string line(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(line.data(), line.size(), format, args...);
      return m_file.WriteAll(line.data(), static_cast<size_t>(n));
    }
    // The terminator is not counted, so the next line overwrites it and the file holds no zero
    // bytes.
    m_used += static_cast<size_t>(n);
    return true;
  }
  // An empty buffer counts as success without touching the file. The buffer is emptied even when
  // the write fails, so the caller must act on the result.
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

// The comment line that begins an exported file and names its frame.
const char kFramePhysical[] = "# frame: physical";
// Export writes these texts and import looks for them, so changing one means that files exported
// before are no longer recognised.
const char kFrameVoxels[] = "# frame: voxels";

// The frame an OBJ file names in its leading comment lines, if it names one.
bool NamedFileFrame(const std::string& path, MeshManager::FileFrame& frame) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // Only the comment lines before the first statement are looked at.
  for (int n = 0; n < 64 && std::getline(in, line); ++n) {
    if (line.empty() || line == "\r") continue;
    if (line[0] != '#') return false;
    // Only the prefix is compared, since the exporter lets the unit and voxel size follow it on
    // the same line; sizeof less one leaves out the terminator.
    if (line.compare(0, sizeof kFramePhysical - 1, kFramePhysical) == 0) {
      frame = MeshManager::FileFrame::Physical;
      return true;
    }
    if (line.compare(0, sizeof kFrameVoxels - 1, kFrameVoxels) == 0) {
      frame = MeshManager::FileFrame::Voxels;
      return true;
    }
  }
  // On false the frame is untouched, so the caller's default stays in force.
  return false;
}

}  // namespace

// Export computes file = (stored - offset) * scale and FileToStored inverts it. With a voxel size
// of 2, the centre of voxel 3 is stored at 3.5, written as (3.5 - 0.5) * 2 = 6 and read back as 6
// / 2 + 0.5 = 3.5. The voxel frame uses the defaults of FileMapping.
MeshManager::FileMapping MeshManager::GetFileMapping(FileFrame frame) const {
  FileMapping mapping;
  if (frame == FileFrame::Voxels) return mapping;
  glm::vec3 size(1.0f);
  try {
    size = GetDB().ReadVec3("voxelSize", glm::vec3(1.0f));
  } catch (const std::exception& e) {
    PrintFunc(1, "Mesh files: the voxel size cannot be read (%s); 1 1 1 is taken", e.what());
  }
  // The negated comparison also catches NaN. Each axis is replaced on its own, because
  // FileToStored divides by the scale and a zero would give infinite positions.
  for (int a = 0; a < 3; ++a)
    if (!(size[a] > 0.0f) || !std::isfinite(size[a])) size[a] = 1.0f;
  mapping.scale = size;
  // Voxel i's centre stands at i + 0.5 in the stored frame and at i times its size in files.
  mapping.offset = glm::vec3(0.5f);
  return mapping;
}

// Uses the mapping of the file being imported, which ImportMeshFiles sets before it runs an
// importer; positions passed in at another time would get the mapping of the last file.
void MeshManager::FileToStored(std::vector<glm::vec3>& positions) const {
  const FileMapping m = m_importMapping;
  for (glm::vec3& p : positions) p = p / m.scale + m.offset;
}

// Returns a copy under the lock, because the IO thread replaces the string while a host polls it.
std::string MeshManager::GetMeshIOName() const {
  std::lock_guard<std::mutex> lock(m_ioNameMutex);
  return m_ioName;
}

// Blocks the caller until the previous job has ended, which is what keeps jobs from overlapping on
// the shared progress fields. The join must come before the assignment, as destroying a joinable
// std::thread ends the process. A job must not call this itself, since it would join its own
// thread.
void MeshManager::StartIOJob(std::function<void()> job) {
  if (m_ioThread && m_ioThread->joinable()) m_ioThread->join();
  m_ioThread = std::make_shared<std::thread>([job = std::move(job)] {
    // An exception that left the thread function would terminate the program.
    try {
      job();
    } catch (const std::exception& e) {
      PRINTFUNC_LOCATED(2, "Mesh file job failed: %s", e.what());
    }
  });
}

// The job owns its lists, so the caller may drop its own at once, but it holds a bare this: the
// manager has to outlive the thread.
void MeshManager::ExportMeshOBJs(std::vector<std::string> names, std::vector<std::string> paths) {
  StartIOJob(
      [this, names = std::move(names), paths = std::move(paths)] { WriteMeshOBJs(names, paths); });
}

void MeshManager::ImportMeshOBJs(std::vector<std::string> paths) {
  StartIOJob([this, paths = std::move(paths)] { ImportMeshFiles(paths); });
}

// Writes one file per name and path pair. The first failure or a cancel ends the whole job with
// false, while files committed before it stay.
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
      // Work is counted in output lines, one per vertex and one per triangle: a meta of (100, 196)
      // adds 296. Negative counts add nothing.
      total += std::max(0, meta.x) + std::max(0, meta.y);
    } catch (const std::exception&) {
      // A damaged meta adds nothing; the percentage still ends at 100.
    }
  }
  m_ioWorkTotal = total;
  // The frame is read once, so a change of the setting during the job cannot mix frames between
  // files or between a header and its vertices.
  const FileFrame frame = m_fileFrame;
  const FileMapping mapping = GetFileMapping(frame);
  std::string frameLine;
  if (frame == FileFrame::Voxels) {
    frameLine = std::string(kFrameVoxels) + ", the volume's voxels from its corner\n";
  } else {
    std::string unit = "??";
    try {
      unit = db.GetSerialised("voxelUnit", "??");
    } catch (const std::exception&) {
      // The unit only names the frame; the numbers are right without it.
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s, unit %s, origin at the first voxel's centre, voxel size %g %g %g\n",
                  kFramePhysical, unit.c_str(), double(mapping.scale.x), double(mapping.scale.y),
                  double(mapping.scale.z));
    frameLine = text;
  }
  // Ends the job for a polling host too: the percentage goes to 100 and a pending cancel is
  // dropped, so that it does not hit the next job.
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
    // A path such as "a.stl" becomes "a.obj"; one without an extension is used as given.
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
    bool ok = out.Line("%s", frameLine.c_str());
    // Counting goes on from the meshes before, since the total covers the whole job.
    int64_t done = m_ioWorkDone;
    // Progress moves in steps of a few thousand lines; cancel is seen after every line.
    auto advance = [&]() {
      ++done;
      if ((done & 4095) == 0 || done == total) {
        m_ioWorkDone = done;
        // Capped at 99.9 so that 100 is reported only when the job has ended, even if the metas
        // gave too small a total.
        m_ioPercentage =
            total > 0 ? std::min(float(double(done) / double(total) * 100.0), 99.9f) : 0.0f;
      }
      return !m_ioCancel.load(std::memory_order_relaxed);
    };
    bool cancelled = false;
    const size_t vertexCount = vertices.size() / static_cast<size_t>(stride);
    for (size_t v = 0; v < vertexCount && ok && !cancelled; ++v) {
      const float* p = &vertices[v * static_cast<size_t>(stride)];
      const glm::vec3 q = (glm::vec3(p[0], p[1], p[2]) - mapping.offset) * mapping.scale;
      ok = out.Line("v %f %f %f\n", double(q.x), double(q.y), double(q.z));
      cancelled = !advance();
    }
    const size_t indexCount = record.indexSize == 2 ? indices.size() / 2 : indices.size() / 4;
    // The index bytes have no guaranteed alignment for wider integers, so each value is copied out
    // instead of being read through a cast pointer.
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
    // OBJ counts vertices from 1, so the triangle 0, 1, 2 is written as "f 1 2 3". An incomplete
    // triple at the end is left out.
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
    // The order matters: the buffered tail must reach the file before Commit, and a failed line or
    // flush keeps Commit from running.
    if (!ok || !out.Flush() || !file.Commit(false)) return fail("cannot write " + target.string());
  }
  m_ioPercentage = 100.0f;
  return true;
}

std::vector<std::pair<std::string, std::string>> MeshManager::GetSkippedMeshFiles() const {
  std::lock_guard<std::mutex> lock(m_ioNameMutex);
  return m_ioSkipped;
}

// Files are handled independently: one that cannot be read is recorded as skipped and the next is
// tried. A cancel is looked at between files, not inside an importer.
bool MeshManager::ImportMeshFiles(const std::vector<std::string>& paths) {
  {
    std::lock_guard<std::mutex> lock(m_ioNameMutex);
    m_ioName.clear();
    m_ioSkipped.clear();
  }
  m_ioPercentage = 0.0f;
  m_ioItemCount = static_cast<uint32_t>(paths.size());
  m_ioItemIndex = 0;
  m_ioStored = 0;
  auto skip = [this](const std::string& path, const std::string& why) {
    PrintFunc(1, "Mesh file %s skipped: %s", path.c_str(), why.c_str());
    std::lock_guard<std::mutex> lock(m_ioNameMutex);
    m_ioSkipped.emplace_back(path, why);
  };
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
    // The cast to unsigned char matters, as tolower is undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A ':' would cut the name when it is read back from its keys.
    std::replace(name.begin(), name.end(), ':', '_');
    FileFrame frame = m_fileFrame;
    struct stat info {};
    // Remembered so that a rise in m_ioStored after the import shows whether this file gave a
    // mesh.
    const int stored = m_ioStored;
    if (extension != ".fbx" && extension != ".obj" && extension != ".ng" && extension != ".stp" &&
        extension != ".step" && extension != ".glb") {
      skip(path,
           "not a mesh format that is read (meshes are read from .obj, .fbx, .glb, .ng, .stp "
           "and .step files)");
    } else if (::stat(path.c_str(), &info) != 0) {
      skip(path, "there is no such file");
    } else if (!S_ISREG(info.st_mode)) {
      skip(path, "not a regular file");
    } else {
      // Only an OBJ can name its own frame; without such a line, and for the other formats, the
      // manager's setting applies.
      if (extension == ".obj") NamedFileFrame(path, frame);
      m_importMapping = GetFileMapping(frame);
      std::string failure;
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
        else
          mesh.ImportGLB(path, this);
      } catch (const std::exception& e) {
        failure = std::string(": ") + e.what();
      }
      // An importer can throw after storing something, so the counter decides, not the exception:
      // no rise means skipped, a rise with an error is only logged.
      if (m_ioStored == stored)
        skip(path, "no mesh could be read and stored from it" + failure);
      else if (!failure.empty())
        PrintFunc(1, "Mesh file %s was stored, but its import failed after that%s", path.c_str(),
                  failure.c_str());
    }
    m_ioPercentage =
        i + 1 == paths.size() ? 100.0f : float(double(i + 1) / double(paths.size()) * 100.0);
  }
  m_ioPercentage = 100.0f;
  // True as soon as one mesh was stored, even when other files were skipped; GetSkippedMeshFiles
  // tells which and why.
  return m_ioStored > 0;
}
