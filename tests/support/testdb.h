// Test helper: a project database created empty in a folder of the test's own.
#pragma once

#include <filesystem>

#include "projectfileio/dbaccessor.h"

namespace OvTest {

// Points `db` at `folder` and opens it, creating the database when it is missing; true when
// it is open.
bool OpenNewDB(ProjectIO::DBAccessor& db, const std::filesystem::path& folder);

}  // namespace OvTest
