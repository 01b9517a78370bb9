/*
 * Packs the given files into an archive in memory, then mounts a reader over the same handle until
 * destruction.
 */
#include "support/mountedarchive.h"

#include <memory>
#include <set>

#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipwriter.h"

namespace OvTest {

MountedArchive::MountedArchive(const std::map<std::string, std::string>& files, const char* key) {
  QF::FileHandle out(new QF::MemoryFileAppenable(), "test.qf");
  {
    const bool scramble = key && *key;
    QF::ZipWriter writer(out, key);
    std::set<std::string> folders;
    for (const auto& [name, bytes] : files) {
      // Adds each parent folder once, outermost first: `a/b/c.txt` yields `a/` and `a/b/` ahead of
      // the file itself.
      for (size_t slash = name.find('/'); slash != std::string::npos;
           slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash + 1);
        if (folders.insert(folder).second) writer.AddDirectory(folder, scramble);
      }
      QF::FileHandle source(new QF::MemoryFile(bytes.data(), bytes.size()), name);
      writer.AddFile(name, source, 0, scramble);
    }
  }
  // The writer's scope has ended, so its destructor has run before the archive is read from the
  // start.
  out.Seek(0);
  m_reader = std::make_shared<QF::ZipReader>(out, key);
  QF::FileSystem::AddArchive(m_reader);
}

MountedArchive::~MountedArchive() {
  QF::FileSystem::RemoveArchive(m_reader);
}

}  // namespace OvTest
