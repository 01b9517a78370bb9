# The tests' common ground, included by tests/CMakeLists.txt, and by the top folder when the
# tests are left out but the benchmarks are built (they use the support library's fixtures,
# peers and folders): GoogleTest, the test files' flags and precompiled header, and the test
# support library orvanta_testsupport (tests/support/).
set(OV_TESTS_DIR "${PROJECT_SOURCE_DIR}/tests")

ov_require_package(GTest googletest CONFIG)

# Test files are compiled with -Og (debug information kept; the engine and the test support
# library keep the build's flags, the support's helpers run in hot loops): a fifth less
# compile time than -O2, and the tests' build is most of a cold CI run. Its common
# headers (GoogleTest, the standard library's widest, Boost's paths, glm) are parsed once
# per build into a precompiled header that every test program reuses; OV_PCH_LAUNCHER sets
# the ccache sloppiness this needs. Only outside headers go in, so that a change to an engine header
# still recompiles only the tests that include it.
set(OV_TEST_COMPILE_OPTIONS)
if(NOT ORVANTA_FUZZ)
  set(OV_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
endif()
set(OV_TEST_PRECOMPILED_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstring> <deque>
  <filesystem> <fstream> <functional> <list> <map> <memory> <mutex> <random> <set> <sstream>
  <string> <thread> <unordered_map> <vector>
  <boost/filesystem/path.hpp> <glm/glm.hpp> <glm/gtc/matrix_transform.hpp>
  <glm/gtc/quaternion.hpp> <gtest/gtest.h>)
# The launcher for compiles with a precompiled header (CMakeLists.txt).
set(OV_TEST_LAUNCHER ${OV_PCH_LAUNCHER})

file(GLOB OV_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS "${OV_TESTS_DIR}/support/*.cpp")
add_library(orvanta_testsupport STATIC ${OV_TEST_SUPPORT_SOURCES})
target_precompile_headers(orvanta_testsupport PRIVATE ${OV_TEST_PRECOMPILED_HEADERS})
set_target_properties(orvanta_testsupport PROPERTIES CXX_COMPILER_LAUNCHER "${OV_TEST_LAUNCHER}")
target_include_directories(orvanta_testsupport PUBLIC "${OV_TESTS_DIR}")
target_link_libraries(orvanta_testsupport PUBLIC orvanta_internal GTest::gtest GTest::gmock)
target_compile_definitions(orvanta_testsupport PUBLIC
  OV_TEST_SOURCE_DIR="${OV_TESTS_DIR}"
  OV_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}/tests"
  OV_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
  OV_GENERATED_RESOURCES_DIR="${OV_SHIPDATA_DIR}"
  OV_HOST_PROGRAM="$<TARGET_FILE:orvanta>"
  OV_ENGINE_LIBRARY="$<TARGET_FILE:Orvanta>")

# X11's headers define macros over common words (None, Status, Bool): compiled alone
# (cmake/OrvantaUnity.cmake).
set_source_files_properties("${OV_TESTS_DIR}/support/enginerun.cpp"
  "${OV_TESTS_DIR}/support/windowshot.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
ov_unity_build(orvanta_testsupport "${OV_TESTS_DIR}")
