// The embedding library in a program that embeds libpython, as a host with Python does: the
// `logger` module captures what Python prints, and the host's numpy exports reach the library
// beside libOrvanta.so, which starts the interpreter when the program has none running.
// Each test runs in a process of its own, so each finds Python as its first lines leave it.
#include <Python.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"
#include "ovpy/logger.h"
#include "ovpy/pythonlibrary.h"
#include "support/logcapture.h"

extern "C" {
void* CSharp_GetRasterAsNumpyArray__SWIG_0(void* raster, unsigned int channelAxis);
void* CSharp_GetRasterAsNumpyArray__SWIG_1(void* raster);
void* CSharp_GetRasterFromNumpyArray(void* array);
}

namespace {

// Runs `code` with `array` bound to the name "a" (when given) and answers the text the code
// left in the name "result", or the error it raised. Takes the interpreter's lock itself.
std::string RunPython(const std::string& code, PyObject* array = nullptr) {
  const PyGILState_STATE lock = PyGILState_Ensure();
  std::string answer;
  PyObject* names = PyDict_New();
  PyDict_SetItemString(names, "__builtins__", PyEval_GetBuiltins());
  if (array) PyDict_SetItemString(names, "a", array);
  PyObject* ran = PyRun_String(code.c_str(), Py_file_input, names, names);
  if (!ran) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* text = PyObject_Str(value);
    answer = std::string("error: ") + PyUnicode_AsUTF8(text);
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  } else if (PyObject* result = PyDict_GetItemString(names, "result")) {
    PyObject* text = PyObject_Str(result);
    answer = PyUnicode_AsUTF8(text);
    Py_DECREF(text);
  }
  Py_XDECREF(ran);
  Py_DECREF(names);
  PyGILState_Release(lock);
  return answer;
}

void Release(PyObject* object) {
  const PyGILState_STATE lock = PyGILState_Ensure();
  Py_DECREF(object);
  PyGILState_Release(lock);
}

std::vector<std::string> ErrorLines(const OvTest::LogCapture& log) {
  std::vector<std::string> errors;
  for (const std::string& line : log.Lines())
    if (line.rfind("E: ", 0) == 0) errors.push_back(line);
  return errors;
}

TEST(EmbeddedLogger, PrintAndErrorOutputAreAppendedToTheCapturedText) {
  Py_InitializeEx(0);
  PyObject* logger = PyInit_logger();
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(RunPython("import sys\nresult = (sys.stdout.__name__, sys.stdout.__doc__, "
                      "sys.stdout is sys.stderr, sys.stdout.write.__doc__, "
                      "sys.stdout.flush.__doc__)"),
            "('logger', 'doc for logger', True, 'doc for write', 'doc for flush')");
  const std::string before = Ovpy::CapturedOutput();
  EXPECT_EQ(RunPython("print(\"a\")"), "");
  EXPECT_EQ(Ovpy::CapturedOutput(), before + "a\n");
  EXPECT_EQ(RunPython("import sys\nsys.stderr.write('oops')\nresult = sys.stdout.flush()"),
            "None");
  EXPECT_EQ(Ovpy::CapturedOutput(), before + "a\noops");
  // The usual argument errors; nothing is captured for them.
  for (const char* call : {"sys.stdout.write(1)", "sys.stdout.write()",
                           "sys.stdout.write('x', 'y')"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(RunPython(std::string("import sys\n") + call).rfind("error: ", 0), 0u);
  }
  EXPECT_EQ(Ovpy::CapturedOutput(), before + "a\noops");
  Py_DECREF(logger);
}

TEST(EmbeddedHostNumpy, TheLibraryStartsPythonAndTheArraysAreRealCopies) {
  ASSERT_FALSE(Py_IsInitialized());
  Raster raster = Raster::ConstructEmpty(Raster::RG16, glm::ivec3(4, 3, 2));
  uint16_t* samples = reinterpret_cast<uint16_t*>(raster.GetScanLinePtr(0, 0));
  for (int i = 0; i < 4 * 3 * 2 * 2; ++i) samples[i] = uint16_t(i * 3);

  PyObject* withChannels = static_cast<PyObject*>(CSharp_GetRasterAsNumpyArray__SWIG_0(&raster, 1));
  ASSERT_NE(withChannels, nullptr);
  EXPECT_TRUE(Py_IsInitialized());
  // Debian's interpreter, whatever "python3" the path finds first.
  EXPECT_EQ(RunPython("import sys\nresult = (sys.executable, sys.prefix)"),
            "('" OV_PYTHON_PROGRAM "', '/usr')");
  EXPECT_EQ(RunPython("result = (a.shape, a.dtype.name, int(a[1, 2, 3, 1]), a.flags.owndata)",
                      withChannels),
            "((2, 3, 4, 2), 'uint16', " + std::to_string(3 * (((1 * 3 + 2) * 4 + 3) * 2 + 1)) +
                ", False)");
  PyObject* flat = static_cast<PyObject*>(CSharp_GetRasterAsNumpyArray__SWIG_0(&raster, 0));
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(RunPython("result = a.shape", flat), "(2, 3, 4)");
  PyObject* defaulted = static_cast<PyObject*>(CSharp_GetRasterAsNumpyArray__SWIG_1(&raster));
  ASSERT_NE(defaulted, nullptr);
  EXPECT_EQ(RunPython("result = a.shape", defaulted), "(2, 3, 4, 2)");

  // Changing the array leaves the raster alone; the array comes back as a new raster.
  EXPECT_EQ(RunPython("a[0, 0, 0, 0] = 999", withChannels), "");
  EXPECT_EQ(samples[0], 0);
  Raster* back = static_cast<Raster*>(CSharp_GetRasterFromNumpyArray(withChannels));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetDataType(), Raster::RG16);
  EXPECT_EQ(back->GetSize(), glm::ivec3(4, 3, 2));
  const uint16_t* copied = reinterpret_cast<const uint16_t*>(back->GetScanLinePtr(0, 0));
  EXPECT_EQ(copied[0], 999);
  for (int i = 1; i < 4 * 3 * 2 * 2; ++i) ASSERT_EQ(copied[i], samples[i]) << i;
  delete back;
  for (PyObject* array : {withChannels, flat, defaulted}) Release(array);
}

TEST(EmbeddedHostNumpy, PythonStartedOnAWorkerThreadServesEveryThreadAfterIt) {
  ASSERT_FALSE(Py_IsInitialized());
  Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(3, 2, 1));
  PyObject* array = nullptr;
  std::thread worker([&] { array = static_cast<PyObject*>(CSharp_GetRasterAsNumpyArray__SWIG_1(&raster)); });
  worker.join();
  ASSERT_NE(array, nullptr);
  // The lock was let go: this thread takes it, and a second worker after it.
  EXPECT_EQ(RunPython("result = a.shape", array), "(1, 2, 3, 1)");
  PyObject* second = nullptr;
  std::thread(
      [&] { second = static_cast<PyObject*>(CSharp_GetRasterAsNumpyArray__SWIG_0(&raster, 0)); })
      .join();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(RunPython("result = a.dtype.name", second), "uint16");
  Release(array);
  Release(second);
}

TEST(EmbeddedHostNumpy, PaddedRowsRoundTripAndRefusalsAreLogged) {
  // Rows of 5 bytes are padded to 8 in the raster, not in the array.
  Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(5, 3, 2));
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) raster.GetScanLinePtr(y, z)[x] = uint8_t(100 * z + 10 * y + x);
  PyObject* array = static_cast<PyObject*>(CSharp_GetRasterAsNumpyArray__SWIG_1(&raster));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(RunPython("result = a[1, 2, :, 0].tolist()", array), "[120, 121, 122, 123, 124]");
  Raster* back = static_cast<Raster*>(CSharp_GetRasterFromNumpyArray(array));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetSize(), glm::ivec3(5, 3, 2));
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(back->GetScanLinePtr(y, z)[x], raster.GetScanLinePtr(y, z)[x]) << x << y << z;
  delete back;
  Release(array);

  // A 2-D array: null, one error line, and no Python error left behind.
  const PyGILState_STATE lock = PyGILState_Ensure();
  PyObject* names = PyDict_New();
  PyObject* ran = PyRun_String("import numpy\nflat = numpy.zeros((3, 4), numpy.uint8)",
                               Py_file_input, names, names);
  ASSERT_NE(ran, nullptr);
  Py_DECREF(ran);
  PyObject* flat = PyDict_GetItemString(names, "flat");
  Py_INCREF(flat);
  Py_DECREF(names);
  PyGILState_Release(lock);
  OvTest::HostRecorder recorder;
  OvTest::LogCapture log;
  EXPECT_EQ(CSharp_GetRasterFromNumpyArray(flat), nullptr);
  EXPECT_EQ(ErrorLines(log), std::vector<std::string>{
                                 "E: CSharp_GetRasterFromNumpyArray: array shape or type not supported"});
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
  EXPECT_EQ(RunPython("result = 'clear'"), "clear");
  Release(flat);
}

TEST(EmbeddedHostNumpy, WithoutNumpysTableTheHostGetsNullAndTheReasonIsPrintedOnce) {
  // The program's own interpreter, whose output the logger captures, and a numpy module that
  // lacks its table.
  Py_InitializeEx(0);
  PyObject* logger = PyInit_logger();
  ASSERT_NE(logger, nullptr);
  ASSERT_EQ(PyRun_SimpleString("import sys, types\n"
                               "for name in ('numpy', 'numpy.core', 'numpy.core.multiarray'):\n"
                               "    sys.modules[name] = types.ModuleType(name)\n"),
            0);
  OvTest::HostRecorder recorder;
  Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(2, 2, 2));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    OvTest::LogCapture log;
    EXPECT_EQ(CSharp_GetRasterAsNumpyArray__SWIG_1(&raster), nullptr);
    EXPECT_EQ(ErrorLines(log),
              std::vector<std::string>{
                  "E: CSharp_GetRasterAsNumpyArray__SWIG_1: numpy.core.multiarray failed to import"});
    EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
    EXPECT_FALSE(PyErr_Occurred());
  }
  const std::string& printed = Ovpy::CapturedOutput();
  EXPECT_NE(printed.find("AttributeError: _ARRAY_API not found"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("_ARRAY_API"), printed.rfind("_ARRAY_API")) << printed;
  Py_DECREF(logger);
}

TEST(EmbeddedHostNumpy, InitSkimageAppendsTheInstallationsPythonFolder) {
  const Ovpy::PythonEntryPoints* entries = Ovpy::PythonLibrary();
  ASSERT_NE(entries, nullptr);
  std::string error;
  ASSERT_TRUE(entries->initSkimage(&error)) << error;
  const std::string last = RunPython("import sys\nresult = sys.path[-1]");
  EXPECT_EQ(last.substr(last.size() - 7), "/python") << last;
  EXPECT_EQ(last.front(), '/') << last;
}

}  // namespace
