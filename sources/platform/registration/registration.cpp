/*
 * Does image work through a table of functions from a separately opened library, and registration
 * through elastix as a child process. Operations that make an image call one table function, which
 * gives new voxels or null with an error text, and pass the result to Adopt, which wraps it or
 * throws. Register joins the two sides through files: it writes both images, starts the program,
 * waits for it and reads the last stage's result. Meanwhile the Run object shares the child's
 * process id with a cancelling thread under a mutex.
 */
#include "platform/registration/registration.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "platform/enginemodule.h"
#include "platform/knownfolders.h"
#include "platform/modules/registration/registrationmodule.h"
#include "platform/processorcount.h"

extern char** environ;

namespace Platform::Registration {

namespace {

namespace Module = Platform::RegistrationModule;

// The image library, with the engine's log handed over; throws when it cannot be opened.
const Module::Table& Library() {
  const Module::Table* table =
      Platform::EngineModuleTable<Module::Table>(Module::kFileName, Module::kEntryName);
  if (!table)
    throw std::runtime_error(std::string("the image library ") + Module::kFileName +
                             " cannot be opened");
  return *table;
}

[[noreturn]] void Fail(const std::string& what, const std::string& error) {
  throw std::runtime_error(what + ": " + error);
}

// The two enumerations list the same pixel types in the same order.
static_assert(int(Module::PixelType::Other) == int(Image::PixelType::Other));

// A unique name beside `target` that keeps its extensions, so that writers still choose
// the format by them: "out.nii.gz" -> "out.part-1a2b3c.nii.gz".
std::string TemporaryBeside(const std::string& target) {
  const boost::filesystem::path path(target);
  const std::string name = path.filename().string();
  // Searching from index 1 keeps the leading dot of a hidden name in the stem: ".a.mha" splits
  // into ".a" and ".mha". Everything after the first later dot counts as extension, so
  // "scan.v2.mha" splits into "scan" and ".v2.mha".
  const size_t dot = name.find('.', 1);
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extensions = dot == std::string::npos ? std::string() : name.substr(dot);
  // One generator per thread, so concurrent writes need no lock here.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char tag[24];
  // Dropping 16 of the 64 bits leaves 48, which is 12 hex digits; with ".part-" and the terminator
  // that takes 19 of the 24 bytes.
  std::snprintf(tag, sizeof tag, ".part-%012llx", static_cast<unsigned long long>(random() >> 16));
  return (path.parent_path() / (stem + tag + extensions)).string();
}

}  // namespace

// The voxels are freed by the library's own release function. The pixel type is that of the source
// files and passes from image to image through the filters, so it can differ from the type the
// voxels are stored in.
struct Image::Impl {
  std::unique_ptr<Module::Voxels, void (*)(Module::Voxels*)> voxels;
  PixelType read = PixelType::Other;
};

namespace {

// An image of `voxels` (null: the failure `error` of `what`), now owned by the image.
Image Adopt(const Module::Table& library, Module::Voxels* voxels, Image::PixelType read,
            const std::string& what, const std::string& error) {
  if (!voxels) Fail(what, error);
  // Ownership is taken before the allocation below, so the voxels are released even if that
  // throws.
  std::unique_ptr<Module::Voxels, void (*)(Module::Voxels*)> owned(voxels, library.release);
  return Image(std::make_shared<Image::Impl>(Image::Impl{std::move(owned), read}));
}

// The voxels of an image; an empty image (made by the default constructor) has none.
const Module::Voxels* VoxelsOf(const Image& image) {
  if (!image.GetImpl()) throw std::runtime_error("the image is empty");
  return image.GetImpl()->voxels.get();
}

}  // namespace

Image::PixelType Image::GetPixelType() const {
  return m_impl ? m_impl->read : PixelType::Other;
}

bool Image::IsUInt16() const {
  // An empty image answers false before the library is needed, so this does not throw for it.
  return m_impl && Library().isUInt16(m_impl->voxels.get());
}

glm::ivec3 Image::GetSize() const {
  if (!m_impl) return glm::ivec3(0);
  int size[3] = {0, 0, 0};
  Library().size(m_impl->voxels.get(), size);
  return glm::ivec3(size[0], size[1], size[2]);
}

// Before the program starts there is no id to signal, and the flag alone makes Started refuse. The
// signal is sent with the mutex held, so Ended cannot finish, and the child cannot be reaped,
// between the check and the kill.
void Run::Cancel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cancelled = true;
  if (m_pid > 0) ::kill(m_pid, SIGTERM);
}

bool Run::Cancelled() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cancelled;
}

// Checking the flag and recording the id under one lock leaves no gap: either Cancel finds the id
// and signals it, or it came first and the caller, told false, must end the process itself.
bool Run::Started(pid_t pid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_cancelled) return false;
  m_pid = pid;
  return true;
}

void Run::Ended() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pid = 0;
}

Image ReadSeries(const std::vector<std::string>& files) {
  const Module::Table& library = Library();
  if (files.empty()) throw std::runtime_error("no files to read");
  Module::PixelType read = Module::PixelType::Other;
  std::string error;
  Module::Voxels* voxels = library.readSeries(files, &read, &error);
  return Adopt(library, voxels, Image::PixelType(read), "cannot read " + files.front(), error);
}

Image ShiftSigned(const Image& image) {
  const Module::Table& library = Library();
  std::string error;
  Module::Voxels* voxels = library.shiftSigned(VoxelsOf(image), &error);
  return Adopt(library, voxels, image.GetPixelType(), "cannot shift the image", error);
}

// The result still reports the source files' pixel type; IsUInt16 is what tells the new storage.
Image Cast(const Image& image) {
  const Module::Table& library = Library();
  std::string error;
  Module::Voxels* voxels = library.cast(VoxelsOf(image), &error);
  return Adopt(library, voxels, image.GetPixelType(), "cannot cast the image", error);
}

Image Rescale(const Image& image, double minimum, double maximum) {
  const Module::Table& library = Library();
  std::string error;
  Module::Voxels* voxels = library.rescale(VoxelsOf(image), minimum, maximum, &error);
  return Adopt(library, voxels, image.GetPixelType(), "cannot rescale the image", error);
}

// The data goes to a temporary file in the same folder, which is then renamed over the target. A
// failed write therefore leaves an existing file as it was, and the rename stays within one
// folder, as it cannot move a file between file systems.
void Write(const Image& image, const std::string& path) {
  const Module::Table& library = Library();
  const std::string temporary = TemporaryBeside(path);
  std::string error;
  if (!library.write(VoxelsOf(image), temporary, &error)) {
    ::unlink(temporary.c_str());
    Fail("cannot write " + path, error);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first because unlink may overwrite errno.
    const int code = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(code));
  }
}

namespace {

// elastix's default maps for a translation, an affine and a B-spline stage, applied one
// after another; the images are handed over and read back as MetaImage files.
const char* const kParameterMaps[3] = {
    "(Registration \"MultiResolutionRegistration\")\n"
    "(Transform \"TranslationTransform\")\n"
    "(Metric \"AdvancedMattesMutualInformation\")\n"
    "(AutomaticTransformInitialization \"true\")\n",

    "(Registration \"MultiResolutionRegistration\")\n"
    "(Transform \"AffineTransform\")\n"
    "(Metric \"AdvancedMattesMutualInformation\")\n"
    "(AutomaticScalesEstimation \"true\")\n",

    "(Registration \"MultiMetricMultiResolutionRegistration\")\n"
    "(Transform \"BSplineTransform\")\n"
    "(Metric \"AdvancedMattesMutualInformation\" \"TransformBendingEnergyPenalty\")\n"
    "(Metric0Weight 1.0)\n"
    "(Metric1Weight 1.0)\n"
    "(GridSpacingSchedule 2.803221 1.988100 1.410000 1.000000)\n"
    "(FinalGridSpacingInPhysicalUnits 10.000000)\n",
};

// Appended to each of the maps above. Register depends on the last two entries: without a result
// image in the "mha" format it would not find the file it reads back.
const char* const kCommonParameters =
    "(FixedImageDimension 3)\n"
    "(MovingImageDimension 3)\n"
    "(FixedInternalImagePixelType \"float\")\n"
    "(MovingInternalImagePixelType \"float\")\n"
    "(FixedImagePyramid \"FixedSmoothingImagePyramid\")\n"
    "(MovingImagePyramid \"MovingSmoothingImagePyramid\")\n"
    "(Interpolator \"LinearInterpolator\")\n"
    "(Optimizer \"AdaptiveStochasticGradientDescent\")\n"
    "(Resampler \"DefaultResampler\")\n"
    "(ResampleInterpolator \"FinalBSplineInterpolator\")\n"
    "(FinalBSplineInterpolationOrder 3)\n"
    "(NumberOfResolutions 4)\n"
    "(WriteIterationInfo \"false\")\n"
    "(ImageSampler \"RandomCoordinate\")\n"
    "(NumberOfSpatialSamples 2048)\n"
    "(CheckNumberOfSamples \"true\")\n"
    "(MaximumNumberOfSamplingAttempts 8)\n"
    "(NewSamplesEveryIteration \"true\")\n"
    "(NumberOfSamplesForExactGradient 4096)\n"
    "(DefaultPixelValue 0)\n"
    "(AutomaticParameterEstimation \"true\")\n"
    "(WriteResultImage \"true\")\n"
    "(ResultImageFormat \"mha\")\n";

// elastix's default number of iterations per resolution.
constexpr int kDefaultIterations = 256;
// 0 means no cap, in which case the default above is written out.
std::atomic<int> g_maximumIterations{0};

// The executable `name` on PATH, or "".
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty entry would otherwise give "/" plus the name, a file in the root folder.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    // Folders can carry the execute permission too, so the regular file test is needed beside
    // access.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::string();
}

// A private folder (mode 0700) under the temporary folder, removed with its content.
class PrivateFolder {
 public:
  PrivateFolder() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string; it
    // holds the real path afterwards.
    std::string pattern = GetKnownFolder(KnownFolder::Temp) + "/ov-registration-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary folder: " +
                               std::string(std::strerror(errno)));
    m_path = pattern;
  }
  ~PrivateFolder() {
    // With an error code remove_all reports failure without throwing, which matters in a
    // destructor that may run while another exception unwinds.
    boost::system::error_code error;
    boost::filesystem::remove_all(m_path, error);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The last line of a text file that says something, for error messages.
std::string LastLine(const std::string& path) {
  // A file that cannot be opened yields no lines and so an empty result, which Register takes as a
  // cue to try the next log.
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  return last;
}

}  // namespace

void SetMaximumIterations(int iterations) {
  g_maximumIterations = std::max(iterations, 0);
}

std::vector<std::string> ParameterFiles() {
  // Read once, so that all files of one call carry the same value even if another thread changes
  // the cap: 20 gives 20 in each, 0 gives 256.
  const int limit = g_maximumIterations;
  const std::string iterations = "(MaximumNumberOfIterations " +
                                 std::to_string(limit > 0 ? limit : kDefaultIterations) + ")\n";
  std::vector<std::string> files;
  for (const char* map : kParameterMaps)
    files.push_back(std::string(map) + kCommonParameters + iterations);
  return files;
}

// Blocks the calling thread until the program has ended. The program is looked up before anything
// is written, and an empty image throws from Write before any process starts.
Image Register(const Image& fixed, const Image& moving, Run& run) {
  const Module::Table& library = Library();
  const std::string program = FindProgram("elastix");
  if (program.empty()) throw Unavailable();

  // Lives until the function is left, so returning and throwing both remove the images, parameter
  // files and logs; the result must be read before that.
  PrivateFolder folder;
  Write(fixed, folder / "fixed.mha");
  Write(moving, folder / "moving.mha");
  std::vector<std::string> arguments = {
      program, "-f", folder / "fixed.mha", "-m", folder / "moving.mha", "-out", folder.Path()};
  // elastix starts a thread per processor of the machine; one held to fewer (taskset, a
  // container's cpuset) would share them out among too many.
  arguments.push_back("-threads");
  arguments.push_back(std::to_string(Platform::UsableProcessorCount()));
  const std::vector<std::string> parameters = ParameterFiles();
  for (size_t i = 0; i < parameters.size(); ++i) {
    const std::string file = folder / ("parameters." + std::to_string(i) + ".txt");
    std::ofstream out(file);
    out << parameters[i];
    // Flushing pushes the buffered text out, so that a full disk shows up here and not as a
    // puzzling elastix failure.
    if (!out.flush()) throw std::runtime_error("cannot write " + file);
    arguments.push_back("-p");
    arguments.push_back(file);
  }

  // The pointers refer to the strings' own buffers, so arguments must not change from here until
  // the spawn; the null entry ends the list.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string console = folder / "console.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, console.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Actions run in the order they were added, so standard error follows standard output into the
  // console file only if it is duplicated after that file is opened.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  // Catches a cancel that came while the images were being written, before a process is started
  // for nothing.
  if (run.Cancelled()) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("the registration was cancelled");
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0)
    throw std::runtime_error("cannot start elastix: " + std::string(std::strerror(spawned)));
  // A cancel between the check above and this point found no id to signal, so the child is
  // signalled here. The code still goes on to wait, so that the child is reaped.
  if (!run.Started(pid)) ::kill(pid, SIGTERM);

  // Wait without reaping first, so that a cancel never signals a reused process id.
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  // Must stay between the two waits: the ended child keeps its id until waitpid reaps it, and by
  // then Cancel no longer has that id.
  run.Ended();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the exit status, since a child ended by the cancel would otherwise be reported
  // as an elastix failure. A cancel that arrives after a successful end also discards the result.
  if (run.Cancelled()) throw std::runtime_error("the registration was cancelled");
  // A child killed by a signal has no exit status, so WIFEXITED is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string detail = LastLine(folder / "elastix.log");
    if (detail.empty()) detail = LastLine(console);
    throw std::runtime_error("elastix failed" + (detail.empty() ? std::string() : ": " + detail));
  }

  std::string error;
  // Results are numbered from 0 by parameter file, so the third and last stage leaves
  // result.2.mha; adding or removing a map changes this name.
  Module::Voxels* voxels = library.read(folder / "result.2.mha", &error);
  return Adopt(library, voxels, moving.GetPixelType(), "cannot read the registered image", error);
}

}  // namespace Platform::Registration
