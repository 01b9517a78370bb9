# Every outside library comes from a Debian 12 package. Each lookup names that package,
# so a missing one stops configuration with the line that says what to install.
# scripts/install-deps.sh installs all of them.

find_package(PkgConfig REQUIRED)

# ov_require_pkg(<target-name> <pkg-config module> <debian package>)
# Makes the imported target ov::<target-name>.
function(ov_require_pkg name module debian)
  pkg_check_modules(OV_PKG_${name} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT OV_PKG_${name}_FOUND)
    message(FATAL_ERROR "Orvanta needs ${module}: install the Debian package '${debian}' "
                        "(scripts/install-deps.sh installs every dependency).")
  endif()
  add_library(ov::${name} ALIAS PkgConfig::OV_PKG_${name})
endfunction()

# ov_require_package(<find_package name> <debian package> [find_package args...])
macro(ov_require_package pkg debian)
  find_package(${pkg} ${ARGN} QUIET)
  if(NOT ${pkg}_FOUND)
    message(FATAL_ERROR "Orvanta needs ${pkg}: install the Debian package '${debian}' "
                        "(scripts/install-deps.sh installs every dependency).")
  endif()
endmacro()

# ov_require_header(<header> <debian package>): header-only libraries without a pkg-config file.
function(ov_require_header header debian)
  string(MAKE_C_IDENTIFIER "${header}" var)
  find_path(OV_HDR_${var} NAMES ${header} PATHS /usr/include /usr/include/stb /usr/include/imgui)
  if(NOT OV_HDR_${var})
    message(FATAL_ERROR "Orvanta needs the header ${header}: install the Debian package '${debian}' "
                        "(scripts/install-deps.sh installs every dependency).")
  endif()
endfunction()

find_package(Threads REQUIRED)

# Libraries the engine links today. Add a line here when a Part starts calling a library.
ov_require_package(Boost libboost-filesystem-dev 1.74 COMPONENTS filesystem)
ov_require_package(Boost libboost-locale-dev 1.74 COMPONENTS locale)
# The host program's command line.
ov_require_package(Boost libboost-program-options-dev 1.74 COMPONENTS program_options)
ov_require_pkg(lz4 liblz4 liblz4-dev)
ov_require_pkg(zlib zlib zlib1g-dev)
ov_require_pkg(freetype freetype2 libfreetype-dev)
ov_require_pkg(xxhash libxxhash libxxhash-dev)
ov_require_pkg(pugixml pugixml libpugixml-dev)
ov_require_pkg(tiff libtiff-4 libtiff-dev)
ov_require_pkg(jsoncpp jsoncpp libjsoncpp-dev)
ov_require_pkg(openjp2 libopenjp2 libopenjp2-7-dev)
ov_require_pkg(png libpng16 libpng-dev)
ov_require_pkg(jpeg libjpeg libjpeg-dev)
# FFmpeg: MP4 muxing, H.264/HEVC and AAC encoding, RGB to YUV and 16-bit to float audio.
ov_require_pkg(avformat libavformat libavformat-dev)
ov_require_pkg(avcodec libavcodec libavcodec-dev)
ov_require_pkg(avutil libavutil libavutil-dev)
ov_require_pkg(swscale libswscale libswscale-dev)
ov_require_pkg(swresample libswresample libswresample-dev)
# Offline voice commands: the decoder, its front end and its microphone reader. Their headers
# are seen by the speech module alone (they define short macros and typedefs).
ov_require_pkg(pocketsphinx pocketsphinx libpocketsphinx-dev)
# Voice chat, tones and the microphone.
ov_require_pkg(openal openal libopenal-dev)
# stb_image_resize for the image writers' resizing.
ov_require_pkg(stb stb libstb-dev)
# The one-time import of the older notebook database.
ov_require_pkg(sqlite3 sqlite3 libsqlite3-dev)
# The registration fit uses Eigen's SVD, included as <eigen3/Eigen/...> (no include flag).
ov_require_header(eigen3/Eigen/SVD libeigen3-dev)
# Mesh import: STEP files through Open CASCADE, binary glTF through tinygltf (header only).
# Open CASCADE is found by its files: its CMake package adds compile definitions to every
# source of the tree.
find_path(OpenCASCADE_INCLUDE_DIR STEPControl_Reader.hxx PATH_SUFFIXES opencascade)
set(OV_OCCT_LIBS)
foreach(lib TKSTEP TKXSBase TKMesh TKBRep TKTopAlgo TKMath TKernel TKG3d TKG2d TKPrim)
  find_library(OV_OCCT_${lib} ${lib})
  if(NOT OpenCASCADE_INCLUDE_DIR OR NOT OV_OCCT_${lib})
    message(FATAL_ERROR "Orvanta needs Open CASCADE (${lib}): install the Debian packages "
                        "'libocct-data-exchange-dev' and 'libocct-modeling-algorithms-dev' "
                        "(scripts/install-deps.sh installs every dependency).")
  endif()
  if(NOT lib STREQUAL "TKPrim")
    list(APPEND OV_OCCT_LIBS "${OV_OCCT_${lib}}")
  endif()
endforeach()
ov_require_header(tiny_gltf.h libtinygltf-dev)
# DICOM toolkit: its pkg-config file names optional libraries Debian does not install, so
# its CMake package is used; the engine links the data, decoder and network libraries.
ov_require_package(DCMTK libdcmtk-dev CONFIG)
ov_require_pkg(curl libcurl libcurl4-openssl-dev)
# The cloud back end signs its requests with HMAC-SHA-256 (sources/platform/cloud).
ov_require_pkg(crypto libcrypto libssl-dev)
# nng: the pair socket of the local IPC channel (sources/ipc).
ov_require_package(nng libnng-dev CONFIG)
# ITK reads, filters and writes the images of the registration layer (platform/registration),
# the only unit that includes its headers. The registration itself is Debian's elastix
# program, found on PATH at run time.
ov_require_package(ITK libinsighttoolkit5-dev 5.2 CONFIG COMPONENTS
  ITKCommon ITKIOImageBase ITKIOGDCM ITKIOTIFF ITKIOMeta ITKIONIFTI ITKIONRRD ITKIOPNG
  ITKImageIntensity)
ov_require_pkg(glfw glfw3 libglfw3-dev)
# The window system under GLFW's window: re-parenting into a host's window.
ov_require_pkg(x11 x11 libx11-dev)
# Debian's default HDF5 is the serial build, compiled thread-safe.
ov_require_pkg(hdf5 hdf5 libhdf5-dev)
ov_require_pkg(blosc blosc libblosc-dev)
ov_require_header(glm/glm.hpp libglm-dev)
# The registration fit uses Eigen's SVD, included as <eigen3/Eigen/...> (no include flag).
ov_require_header(eigen3/Eigen/SVD libeigen3-dev)
# utfcpp's checked UTF-8 decoder for the text engine; its headers sit in their own folder.
ov_require_header(utf8cpp/utf8.h libutfcpp-dev)
# Dear ImGui for the profiler window; its GLFW and OpenGL 3 back ends ship as sources among
# the package's examples and are compiled into the engine.
ov_require_pkg(imgui imgui libimgui-dev)
find_path(OV_IMGUI_BACKEND_HEADERS NAMES imgui_impl_glfw.h PATHS /usr/include/imgui/backends)
set(OV_IMGUI_BACKEND_SOURCES
    /usr/share/doc/libimgui-dev/examples/backends/imgui_impl_glfw.cpp
    /usr/share/doc/libimgui-dev/examples/backends/imgui_impl_opengl3.cpp)
foreach(source IN LISTS OV_IMGUI_BACKEND_SOURCES)
  if(NOT OV_IMGUI_BACKEND_HEADERS OR NOT EXISTS "${source}")
    message(FATAL_ERROR "Orvanta needs Dear ImGui's GLFW and OpenGL 3 back ends: install the "
                        "Debian package 'libimgui-dev' (scripts/install-deps.sh installs every dependency).")
  endif()
endforeach()
ov_require_package(OpenGL libgl-dev)

# The OpenGL loader is generated at build time by glad 2 under Debian's own Python.
set(OV_PYTHON3 /usr/bin/python3)
execute_process(COMMAND "${OV_PYTHON3}" -c "import glad; print(glad.__version__)"
                OUTPUT_VARIABLE OV_GLAD_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE OV_GLAD_RESULT ERROR_QUIET)
if(NOT OV_GLAD_RESULT EQUAL 0 OR NOT OV_GLAD_VERSION MATCHES "^2\\.")
  message(FATAL_ERROR "Orvanta needs glad 2 to generate its OpenGL loader: install the Debian "
                      "package 'python3-glad' (scripts/install-deps.sh installs every dependency).")
endif()

# LevelDB ships no pkg-config file on Debian 12: find the header and library directly.
find_path(OV_LEVELDB_INCLUDE_DIR NAMES leveldb/db.h)
find_library(OV_LEVELDB_LIBRARY NAMES leveldb)
if(NOT OV_LEVELDB_INCLUDE_DIR OR NOT OV_LEVELDB_LIBRARY)
  message(FATAL_ERROR "Orvanta needs LevelDB: install the Debian package 'libleveldb-dev' "
                      "(scripts/install-deps.sh installs every dependency).")
endif()
add_library(ov::leveldb UNKNOWN IMPORTED GLOBAL)
set_target_properties(ov::leveldb PROPERTIES
  IMPORTED_LOCATION "${OV_LEVELDB_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${OV_LEVELDB_INCLUDE_DIR}")

# The managed host's exports and proxies, and the Python module, are generated from our
# interface files.
ov_require_package(SWIG swig 4.1 COMPONENTS csharp python)

# The Python module is built with the headers of, and tested (and benchmarked, embedded)
# with, Debian's own interpreter: another python3 earlier on PATH is not looked at.
set(Python3_EXECUTABLE /usr/bin/python3)
ov_require_package(Python3 python3-dev 3.11 EXACT COMPONENTS Interpreter Development.Module Development.Embed)
# The Python module uses only the stable ABI of this release and later ones (Py_LIMITED_API).
set(OV_PYTHON_LIMITED_API 0x030A0000)

# memcheck's client requests: secret-derived values that are declassified on purpose.
ov_require_header(valgrind/memcheck.h valgrind)
