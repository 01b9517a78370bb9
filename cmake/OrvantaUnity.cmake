# Unity builds: the engine, the host program and the test programs (the fuzz replay too)
# compile their .cpp files in batches, each batch one compiler run over a generated file that
# includes its members, so that the common headers are parsed once per batch rather than once
# per file (most of a cold build on two cores). Developers' builds and CI build the same way,
# so a clash shows in everyone's build.
#
# Batches are made per top folder (sources/foundation, tests/qfframework...), in name order,
# ORVANTA_UNITY_BATCH files each: a file added to one folder moves only that folder's batches,
# so a rebuild after it (and the compiler cache) keeps the rest. An error names the member file
# and line as usual.
#
# Members of a batch share one translation unit: names local to a file (unnamed namespace,
# static), `using namespace` at file scope and macros carry over to the files after it. A file
# that cannot share (it includes headers that define macros over common words, like X11's)
# gets SKIP_UNITY_BUILD_INCLUSION with a comment saying why. Files with their own compile
# options, definitions or include folders are compiled alone anyway (CMake leaves them out).
option(ORVANTA_UNITY_BUILD "Compile the engine and the tests in unity batches" ON)
set(ORVANTA_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")

# ov_unity_build(<target> <base folder>): batches the target's C++ sources by their first
# folder below <base folder>. Call it after the sources' own properties are set.
function(ov_unity_build target base)
  if(NOT ORVANTA_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(sourceDir ${target} SOURCE_DIR)
  set(keys)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cxx|cc)$")
      continue()
    endif()
    set(alone FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES)
      get_source_file_property(value "${source}" ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${sourceDir}")
    file(RELATIVE_PATH path "${base}" "${path}")
    if(path MATCHES "/")
      string(REGEX REPLACE "/.*" "" key "${path}")
    else()
      set(key "top")
    endif()
    string(MAKE_C_IDENTIFIER "${key}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${ORVANTA_UNITY_BATCH}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes every file a batch includes for a header, and warns of a class there that holds
  # or derives from a type of the unnamed namespace (a test's fixture, a file's own helper):
  # in a header that would be a type of its own in every file that includes it, but a
  # batch's member is compiled once, in that batch.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
