/*
 * Loads the registration module's table of functions through the engine's module loader and checks
 * that it is complete and comes from the right file. The table must not be null, its listed
 * entries must be set, and one of them is traced back to the shared library that holds it.
 */
#include "platform/modules/registration/registrationmodule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/enginemodule.h"

namespace {

TEST(RegistrationModule, TheTableLoadsFromTheBuildsLibraryFolder) {
  namespace Module = Platform::RegistrationModule;
  const Module::Table* table =
      Platform::EngineModuleTable<Module::Table>(Module::kFileName, Module::kEntryName);
  ASSERT_NE(table, nullptr);
  // Cast to plain pointers so that one loop can check functions of different signatures.
  const void* entries[] = {reinterpret_cast<const void*>(table->setLog),
                           reinterpret_cast<const void*>(table->release),
                           reinterpret_cast<const void*>(table->readSeries),
                           reinterpret_cast<const void*>(table->read),
                           reinterpret_cast<const void*>(table->write),
                           reinterpret_cast<const void*>(table->isUInt16),
                           reinterpret_cast<const void*>(table->size),
                           reinterpret_cast<const void*>(table->shiftSigned),
                           reinterpret_cast<const void*>(table->cast),
                           reinterpret_cast<const void*>(table->rescale)};
  for (const void* entry : entries) EXPECT_NE(entry, nullptr);

  // The entries are the module's own code, not a copy linked into this program.
  Dl_info info{};
  // dladdr returns 0 when no loaded object holds the address; otherwise dli_fname names the object
  // that does.
  ASSERT_NE(dladdr(entries[2], &info), 0);
  // Both sides are made canonical because the expected path goes through "..", and either may
  // contain links.
  EXPECT_EQ(std::filesystem::canonical(info.dli_fname),
            std::filesystem::canonical(std::filesystem::path(OV_TEST_BINARY_DIR) / "../lib" /
                                       Module::kFileName));
}

}  // namespace
