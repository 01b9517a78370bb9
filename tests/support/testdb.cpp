#include "support/testdb.h"

namespace OvTest {

bool OpenNewDB(ProjectIO::DBAccessor& db, const std::filesystem::path& folder) {
  db.SetPath(folder.string());
  leveldb::Options options;
  options.create_if_missing = true;
  return db.Open(options).ok();
}

}  // namespace OvTest
