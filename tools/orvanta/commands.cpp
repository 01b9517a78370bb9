#include "commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "buildinfo.h"
#include "commandline.h"
#include "configsettings/configmanager.h"
#include "convertinputs.h"
#include "core.h"
#include "counts.h"
#include "datalibraries/volumelibrary.h"
#include "executiondriver.h"
#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/displaydefaults.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/readers/sourceformats.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "foundation/voxels/tiffwriter.h"
#include "interruption.h"
#include "lessons.h"
#include "meshes.h"
#include "molecule.h"
#include "narratedpresentation.h"
#include "ovapplication.h"
#include "platform/csharpcallback.h"
#include "platform/filechooser.h"
#include "present.h"
#include "presentationinfo.h"
#include "presentations/cardmanager.h"
#include "progress.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/stringconversions.h"
#include "render.h"
#include "reports.h"
#include "send.h"
#include "serve.h"
#include "taskmanager/taskmanager.h"
#include "video.h"
#include "windowsystem.h"

namespace OrvantaHost {

int Fail(const char* command, const std::string& text, int code) {
  std::fprintf(stderr, "orvanta %s: %s\n", command, text.c_str());
  return code;
}

int FailUsage(const char* command) {
  std::string text;
  if (const Command* c = FindCommand(command))
    for (const char* usage : c->usages)
      text += std::string(text.empty() ? "usage: " : " | ") + "orvanta " + usage;
  return Fail(command, text, 2);
}

void PrintVersion() {
  std::printf("Orvanta %s (%s, build %s)\n", Orvanta::GetVersion().c_str(),
              Orvanta::GetGitDescribe().c_str(), Orvanta::GetBuildNumber().c_str());
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

namespace {

int RunVersion(const Invocation&) {
  PrintVersion();
  return 0;
}

// orvanta help [COMMAND]
int RunHelp(const Invocation& call) {
  if (call.operands.empty()) {
    PrintProgramUsage(stdout);
    return 0;
  }
  const Command* command = FindCommand(call.operands[0]);
  if (!command)
    return Fail("help", "unknown command '" + call.operands[0] + "' (try 'orvanta --help')", 2);
  PrintCommandHelp(*command, stdout);
  return 0;
}

// Creates the project folder/name/name.ovg. A refusal (a folder holding other files, a name
// that is no path component, a project in use) or a file that could not be made gives one
// error line naming the folder and the engine's reason, in place of the engine's reports, and
// an empty project.
ProjectIO::Project CreateOrReport(const char* command, const boost::filesystem::path& folder,
                                  const std::string& name) {
  HeldReports held;
  ProjectIO::Project project = ProjectIO::CreateProject(folder, name);
  boost::system::error_code ec;
  const boost::filesystem::path ovg = project.GetPathToOvgFile();
  if (!ovg.empty() && boost::filesystem::is_regular_file(ovg, ec)) return project;
  project.Close();
  std::string reason = held.FirstReport();
  if (reason.empty()) reason = "cannot create '" + (folder / name).string() + "'";
  held.Discard();
  Fail(command, reason);
  return ProjectIO::Project(nullptr);
}

// What the person gave on the command line over what the source says.
struct VoxelOverride {
  std::optional<glm::vec3> size;
  std::string unit;          // in the project's form
  uint64_t memoryBytes = 0;  // the conversion's streaming budget; 0: the default
};

// While a conversion runs its project folder holds this file; one that is still there after
// the run marks what an interrupted run left.
const char kConvertingMark[] = ".converting";

// Why a conversion that did not finish failed, in one line for `command`: memory that ran
// out (a task could not allocate), a write that failed (the project says why), else the
// first thing the engine reported.
std::string ConversionFailure(const std::string& ovg, const HeldReports& held,
                              const VoxelOverride& given, uint64_t budget) {
  if (held.Contains("std::bad_alloc") || held.Contains("out of memory")) {
    if (given.memoryBytes != 0)
      return "ran out of memory converting into '" + ovg + "' with --memory " +
             std::to_string(given.memoryBytes >> 20) + ": give it a smaller budget, or free memory";
    return "ran out of memory converting into '" + ovg + "' (its budget was " +
           std::to_string(budget >> 20) + " MiB): free memory, or give --memory a smaller budget";
  }
  const std::string reason = held.FirstReport();
  return "the conversion of '" + ovg + "' failed" + (reason.empty() ? "" : ": " + reason);
}

// Converts `input` into the new project folder/name/name.ovg with a progress bar, then stores
// the source's voxel size and unit (`unit` when the source names none). Returns the exit
// code, after the one line of a failure; on success `ovg` is the file. `bar` shows the
// progress from the command's start on (reading the source's values counts as working); the
// conversion's planes move it. An interruption (interruption.h) stops the work at the next
// block. `made`, when given, is set to the project folder once this run made it: the caller
// removes it whenever this returns non-zero or throws.
int ConvertInto(const char* command, DataProvider input, const boost::filesystem::path& folder,
                const std::string& name, std::string& ovg, ProgressBar& bar,
                const std::string& unit = "", const VoxelOverride& given = VoxelOverride(),
                boost::filesystem::path* made = nullptr) {
  ProjectIO::Project project = CreateOrReport(command, folder, name);
  if (project.IsEmpty()) {
    bar.Abandon();
    return 1;
  }
  if (made) *made = folder / name;
  const boost::filesystem::path mark = folder / name / kConvertingMark;
  std::FILE* marking = std::fopen(mark.c_str(), "wb");
  if (marking) std::fclose(marking);
  ovg = project.GetPathToOvgFile().string();
  // The engine works on threads of its own: what any of them reports is held, so that a
  // failure is one line with its cause, and a conversion that succeeds shows it at its end.
  HeldReports held(HeldReports::kEveryThread);
  const auto interrupted = [] { return Interruption() != 0; };
  // The window the project first opens with comes from the values the source holds.
  const SourceValues values = ScanSourceValues(input, interrupted);
  bool failed = false;
  uint64_t budget = 0;
  {
    ConversionDriver driver;
    driver.SetInput(input);
    driver.SetOutput(project);
    if (given.memoryBytes != 0) driver.SetRAMLimit(given.memoryBytes);
    // The source's planes, every time point's: the rate the bar shows.
    const double planes = double(input.GetSize().z) * std::max(1, input.GetFrameCount());
    if (interrupted()) driver.Stop();
    driver.StartAsynchronous();
    while (driver.GetPercentage() < 100.0f) {
      if (interrupted()) driver.Stop();
      const double percent = driver.GetPercentage();
      // The elapsed time is the bar's own, from the command's start.
      bar.Update(percent, planes * percent / 100.0, -1.0, driver.GetRemainingTime());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failed = driver.HasFailed();
    if (!failed) bar.Update(100.0, planes, -1.0, 0.0);
    budget = driver.GetRAMLimit();
  }  // the last driver handle waits for the conversion thread
  const bool done = project.GetStatus() == ProjectIO::PS_CONVERSION_DONE;
  if (done) {
    StoreDisplayDefaults(project, input, values);
    project.SetVoxelSize(given.size ? *given.size : input.GetReader()->GetVoxelDimensions());
    const std::string sourceUnit = input.GetVoxelUnit();
    if (!given.unit.empty())
      project.SetVoxelUnit(given.unit);
    else if (!sourceUnit.empty())
      project.SetVoxelUnit(SourceUnitInProjectForm(sourceUnit));
    else if (!unit.empty())
      project.SetVoxelUnit(unit);
    // Samples stored shifted, widened or rescaled keep the way back to the file's values.
    StoreSampleMapping(project, input);
  }
  // Done once the records are in the project's database archive.
  std::string unsaved;
  if (done && !failed && !interrupted()) SaveProjectDatabase(project, unsaved);
  project.Close();
  ProjectIO::WaitForPendingClosings();
  if (unsaved.empty()) unsaved = ProjectIO::TakeFailedSave();
  if (interrupted()) {
    bar.Abandon();
    held.Discard();
    return FailInterrupted(command);
  }
  // The conversion's own failure first: its archive then fails too, for the same cause.
  if (failed || !done || !unsaved.empty()) {
    bar.Abandon();
    const std::string line =
        failed || !done ? ConversionFailure(ovg, held, given, budget) : unsaved;
    held.Discard();
    return Fail(command, line);
  }
  bar.Finish();
  boost::system::error_code ec;
  boost::filesystem::remove(mark, ec);
  return 0;
}

// The toolkit's JPEG decoders for compressed DICOM, registered for the command's lifetime.
struct DicomCodecs {
  DicomCodecs() { DICOMReader::RegisterDecoderCodecs(); }
  ~DicomCodecs() { DICOMReader::CleanupDecoderCodecs(); }
  DicomCodecs(const DicomCodecs&) = delete;
  DicomCodecs& operator=(const DicomCodecs&) = delete;
};

// A whole number from an option's argument; false for anything else.
bool ParseCount(const std::string& text, long long& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoll(text);
  return true;
}

// Removes the folders this run made (deepest first) as long as they are still empty.
void RemoveEmptyFolders(const std::vector<boost::filesystem::path>& made) {
  boost::system::error_code ec;
  for (const boost::filesystem::path& folder : made)
    if (!boost::filesystem::remove(folder, ec) || ec) return;
}

// One to four different channel numbers from 1, separated by commas ("1,2,3,5"), as the
// source's channels numbered from 0; false for anything else.
bool ParseChannelList(const std::string& text, std::vector<int>& channels) {
  channels.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    long long number = 0;
    if (!ParseCount(text.substr(start, comma - start), number) || number < 1 || number > 65536)
      return false;
    if (std::find(channels.begin(), channels.end(), int(number - 1)) != channels.end())
      return false;
    channels.push_back(int(number - 1));
    start = comma + 1;
  }
  return !channels.empty() && channels.size() <= 4;
}

// What a command made, removed when it goes unless kept: a conversion that is refused,
// fails in any way, is interrupted or throws leaves no project folder (none is ever called
// the leftover of an interrupted run), no live database of it and none of the folders it
// made for it.
struct MadeLeftovers {
  boost::filesystem::path project;  // the project (or staging) folder, once this run made it
  std::vector<boost::filesystem::path> made;  // deepest first
  bool keep = false;

  MadeLeftovers() = default;
  MadeLeftovers(const MadeLeftovers&) = delete;
  MadeLeftovers& operator=(const MadeLeftovers&) = delete;
  ~MadeLeftovers() {
    if (keep) return;
    boost::system::error_code ec;
    if (!project.empty()) {
      // With the project's live database in the user's store (named after the folder's
      // path, which is taken while it exists), once its closing has ended.
      ProjectIO::WaitForPendingClosings();
      const boost::filesystem::path live =
          ProjectIO::GetLiveDatabaseFolder(project, project.filename().string());
      boost::filesystem::remove_all(project, ec);
      boost::filesystem::remove_all(live, ec);
    }
    RemoveEmptyFolders(made);
  }
};

// Three positive finite numbers separated by commas ("0.5,0.5,2"); false for anything else.
bool ParseVoxelSize(const std::string& text, glm::vec3& size) {
  size_t start = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const size_t comma = axis < 2 ? text.find(',', start) : text.size();
    if (comma == std::string::npos || comma == start) return false;
    const std::string field = text.substr(start, comma - start);
    char* end = nullptr;
    const float value = std::strtof(field.c_str(), &end);
    if (end != field.c_str() + field.size() || !std::isfinite(value) || value <= 0.0f) return false;
    size[axis] = value;
    start = comma + 1;
  }
  return true;
}

// A unit as the person writes it, in the project's form: the micrometre as "μm" however it
// is spelt; other names as they stand.
std::string GivenUnit(const std::string& text) {
  if (text == "um" || text == "micron" || text == "microns" || text == "\xC2\xB5m" ||
      text == "\xCE\xBCm")
    return "\xCE\xBCm";
  return text;
}

int RunConvert(const Invocation& call) {
  ConvertOptions options;
  VoxelOverride given;
  for (const char* counted : {"series", "key-pos"}) {
    if (!call.Has(counted)) continue;
    long long count = 0;
    const std::string value = call.Value(counted);
    if (!ParseCount(value, count))
      return Fail("convert",
                  "--" + std::string(counted) + " takes a whole number, not '" + value +
                      "'; usage: orvanta convert [--series N] [--key-pos K] [--channels LIST] "
                      "[--voxel-size X,Y,Z [--unit U]] [--memory MIB] INPUT... OUTPUT.ovg",
                  2);
    if (std::string(counted) == "series")
      options.series = uint32_t(count);
    else
      options.keyPos = int(count);
  }
  if (call.Has("channels")) {
    const std::string value = call.Value("channels");
    if (!ParseChannelList(value, options.channels))
      return Fail("convert",
                  "--channels takes one to four different channel numbers from 1, separated by "
                  "commas (1,2,3,5): '" +
                      value + "'",
                  2);
  }
  if (call.Has("voxel-size")) {
    const std::string value = call.Value("voxel-size");
    glm::vec3 size(1.0f);
    if (!ParseVoxelSize(value, size))
      return Fail("convert", "--voxel-size takes three positive numbers X,Y,Z: '" + value + "'", 2);
    given.size = size;
  }
  if (call.Has("unit")) {
    const std::string value = call.Value("unit");
    if (value.empty() || value.find_first_of("\n\r") != std::string::npos)
      return Fail("convert", "--unit takes a unit's name: '" + value + "'", 2);
    given.unit = GivenUnit(value);
  }
  if (call.Has("memory")) {
    const std::string value = call.Value("memory");
    long long mebibytes = 0;
    if (!ParseCount(value, mebibytes) || mebibytes < 16)
      return Fail("convert", "--memory takes a whole number of MiB, at least 16: '" + value + "'",
                  2);
    given.memoryBytes = uint64_t(mebibytes) << 20;
  }
  if (!given.unit.empty() && !given.size)
    return Fail("convert", "--unit goes with --voxel-size", 2);
  const std::vector<std::string>& args = call.operands;
  const boost::filesystem::path out = boost::filesystem::absolute(args.back());
  if (out.extension() != ".ovg" || out.stem().empty() || out.stem() == "." || out.stem() == "..")
    return Fail("convert", "the output must be a path ending in .ovg: '" + args.back() + "'", 2);
  const std::vector<std::string> inputs(args.begin(), args.end() - 1);
  const boost::filesystem::path folder = out.parent_path();
  const std::string name = out.stem().string();
  boost::system::error_code ec;
  // An existing project folder is never replaced; one an interrupted run left is named so.
  if (boost::filesystem::exists(folder / name / kConvertingMark, ec))
    return Fail("convert",
                "'" + (folder / name).string() +
                    "' is the leftover of an interrupted conversion: remove it (rm -r '" +
                    (folder / name).string() + "') and convert again");
  if (boost::filesystem::exists(folder / name, ec) ||
      boost::filesystem::is_symlink(folder / name, ec))
    return Fail("convert", "'" + (folder / name).string() + "' already exists");
  // Ctrl-C and SIGTERM from here on stop the work at its next safe point (interruption.h).
  CatchInterruptions();
  // Missing folders of the output are made, as `sample` makes them; something in the way
  // that is not a folder is refused.
  MadeLeftovers leftovers;
  std::vector<boost::filesystem::path>& made = leftovers.made;
  for (boost::filesystem::path p = folder; !p.empty() && !boost::filesystem::exists(p, ec);
       p = p.parent_path())
    made.push_back(p);
  boost::system::error_code makeError;
  if (!made.empty()) boost::filesystem::create_directories(folder, makeError);
  if (!boost::filesystem::is_directory(folder, ec)) {
    // A folder that could not be made says why (a read-only file system, no permission);
    // only something in the way that is not a folder is called so.
    if (makeError && makeError != boost::system::errc::file_exists &&
        makeError != boost::system::errc::not_a_directory)
      return Fail("convert",
                  "cannot create the folder '" + folder.string() + "': " + makeError.message());
    return Fail("convert", "'" + folder.string() + "' is not a folder");
  }
  // The project folder is made in it: one that cannot be written is refused before any input
  // is read.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return Fail("convert",
                "the folder '" + folder.string() + "' cannot be written: " + std::strerror(errno));
  DicomCodecs codecs;
  // Opening the inputs (every slice of a PNG or JPEG series is decoded once) is part of the
  // work the person waits for.
  ProgressBar bar("convert", "planes");
  bar.Update(-1.0);
  std::string error;
  int failure = 1;
  DataProvider input;
  {
    // What the readers say about files they could not use is shown when a conversion goes
    // ahead without them (or with --verbose); a refusal is the command's one line, which
    // names the cause.
    HeldReports held;
    input = OpenConvertInputs(inputs, options, error, failure);
    if (!input.Valid() && !ReportsAreVerbose()) held.Discard();
  }
  if (Interruption() != 0) {
    bar.Abandon();
    return FailInterrupted("convert");
  }
  if (!input.Valid()) {
    bar.Abandon();
    return Fail("convert", error, failure);
  }
  std::string ovg;
  int code = 1;
  try {
    code = ConvertInto("convert", input, folder, name, ovg, bar, "", given, &leftovers.project);
  } catch (const std::bad_alloc&) {
    bar.Abandon();
    code = Fail("convert", "ran out of memory converting into '" + (folder / name).string() +
                               "': free memory, or give --memory a smaller budget");
  } catch (const std::exception& e) {
    bar.Abandon();
    code = Fail("convert",
                "the conversion into '" + (folder / name).string() + "' failed: " + e.what());
  }
  if (code == 0) {
    leftovers.keep = true;
    std::printf("%s\n", ovg.c_str());
  }
  return code;
}

// `info`'s lines on how the project's voxels stand for the file's values, one per part of
// the mapping that is not neutral.
void PrintSampleMapping(const IReader::SampleMapping& mapping) {
  const long long shift = mapping.signedShift;
  if (shift != 0)
    std::printf("signed shift: %lld (project value = file value %c %lld)\n", shift,
                shift > 0 ? '+' : '-', std::llabs(shift));
  if (mapping.widening != 1.0) {
    if (shift != 0)
      std::printf(
          "widening: %.9g (project value = (file value %c %lld) x %.9g, cut to a whole number)\n",
          mapping.widening, shift > 0 ? '+' : '-', std::llabs(shift), mapping.widening);
    else
      std::printf("widening: %.9g (project value = file value x %.9g, cut to a whole number)\n",
                  mapping.widening, mapping.widening);
  }
  if (mapping.slope != 1.0 || mapping.intercept != 0.0)
    std::printf("rescale: slope %.9g, intercept %.9g (real value = file value x %.9g %c %.9g)\n",
                mapping.slope, mapping.intercept, mapping.slope, mapping.intercept < 0 ? '-' : '+',
                std::fabs(mapping.intercept));
}

int RunInfo(const Invocation& call);

// The demo: a seeded 512 x 512 x 260 8-bit series of single-page TIFF files (soft blobs
// over noise) in a new temporary folder, converted into a project of height 1 whose info is
// printed. The files are kept.
int RunDemo(const Invocation&) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvanta-demo-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    return Fail("demo",
                "cannot create a folder in '" + std::string(tmp && *tmp ? tmp : "/tmp") + "'");
  const std::string folder = buffer.data();

  constexpr int kWidth = 512, kHeight = 512, kDepth = 260;
  std::mt19937 random(20261217u);
  struct Blob {
    double x, y, z, r;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 12; ++i)
    blobs.push_back({double(random() % kWidth), double(random() % kHeight),
                     double(random() % kDepth), 20.0 + random() % 60});
  std::vector<uint8_t> page(size_t(kWidth) * kHeight);
  std::vector<std::string> files;
  ProgressBar bar("demo", "planes");
  for (int z = 0; z < kDepth; ++z) {
    std::vector<double> value(page.size());
    for (double& v : value) v = double(random() % 32);
    for (const Blob& b : blobs) {
      if (std::abs(z - b.z) >= b.r) continue;
      const int x0 = std::max(0, int(b.x - b.r)), x1 = std::min(kWidth - 1, int(b.x + b.r));
      const int y0 = std::max(0, int(b.y - b.r)), y1 = std::min(kHeight - 1, int(b.y + b.r));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const double d = std::hypot(x - b.x, y - b.y, z - b.z) / b.r;
          if (d < 1.0) value[size_t(y) * kWidth + x] += 200.0 * (1.0 - d * d);
        }
    }
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(std::min(255.0, value[i]));
    char name[32];
    std::snprintf(name, sizeof name, "/slice_%03d.tif", z);
    files.push_back(folder + name);
    const std::wstring wide = UTF8ToWString(files.back());
    if (WriteTiffPage(page.data(), kWidth, kHeight, 1, 1, wide.c_str()) != 0)
      return Fail("demo", "cannot write '" + files.back() + "'");
    bar.Update(50.0 * (z + 1) / kDepth, z + 1);
  }
  bar.Finish();
  std::string error;
  int failure = 1;
  DataProvider input = OpenConvertInputs(files, ConvertOptions(), error, failure);
  if (!input.Valid()) return Fail("demo", error, failure);
  std::string ovg;
  // The generated pages carry no resolution: their voxels are one micrometre each way.
  ProgressBar converting("demo", "planes");
  const int code = ConvertInto("demo", input, folder, "demo", ovg, converting, "\xCE\xBCm");
  if (code != 0) return code;
  std::printf("demo folder: %s\n", folder.c_str());
  std::fflush(stdout);
  Invocation described;
  described.operands = {ovg};
  const int info = RunInfo(described);
  std::printf("demo finished\n");
  return info;
}

// The sample project: 8-bit, one channel, blocks of 64^3, height 2 (256^3 voxels), one
// time point; every level is drawn from its own smooth formula of the full-resolution
// position, so neighbouring levels differ visibly.
// Writes the sample into the new project folder/name/name.ovg (its database packed into its
// archive): "" on success, else the one line of the failure.
std::string WriteSampleProject(const boost::filesystem::path& folder, const std::string& name) {
  constexpr int kBlock = 64, kHeight = 2;
  ProjectIO::Project project = CreateOrReport("sample", folder, name);
  if (project.IsEmpty()) return "cannot create '" + (folder / name).string() + "'";
  const std::string file = project.GetPathToOvgFile().string();
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(kBlock), 1, kHeight);
  if (project.GetStatus() != ProjectIO::PS_CONVERTING) {
    project.Close();
    return "could not write " + file;
  }
  const int blocks = ProjectIO::BlocksPerFrame(8, kHeight);
  ProgressBar bar("sample", "blocks");
  int path = 0;
  for (int level = 0; level <= kHeight; ++level) {
    const int scale = 1 << (kHeight - level);
    const int count = 1 << (3 * level);
    for (int u = 0; u < count; ++u, ++path) {
      glm::ivec3 origin(0);
      for (int t = 0; t < level; ++t) {
        const int digit = (u >> (3 * t)) & 7;
        const int extent = kBlock * scale << t;
        if (digit & 1) origin.x += extent;
        if (digit & 2) origin.y += extent;
        if (digit & 4) origin.z += extent;
      }
      // Each of the formula's three factors depends on one axis only: they are taken once per
      // row, column and plane of the block rather than once per voxel (the same values, so the
      // same bytes, at a small part of the cost).
      std::array<double, kBlock> alongX{}, alongY{}, alongZ{};
      for (int i = 0; i < kBlock; ++i) {
        const double px = origin.x + i * scale, py = origin.y + i * scale,
                     pz = origin.z + i * scale;
        alongX[size_t(i)] = std::sin(px / (30.0 + 10 * level));
        alongY[size_t(i)] = std::cos(py / 45.0);
        alongZ[size_t(i)] = std::sin(pz / (50.0 - 10 * level));
      }
      Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(kBlock));
      for (int z = 0; z < kBlock; ++z)
        for (int y = 0; y < kBlock; ++y) {
          uint8_t* row = raster.GetScanLinePtr(y, z);
          for (int x = 0; x < kBlock; ++x) {
            const double v = alongX[size_t(x)] * alongY[size_t(y)] + alongZ[size_t(z)];
            row[x] = static_cast<uint8_t>(std::lround(127.5 + 63.75 * v));
          }
        }
      project.AddBlock(raster, 0, path, MemoryReservation(), false);
      bar.Update(90.0 * (path + 1) / blocks, path + 1);
    }
  }
  project.FinilizeConversion();
  project.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
  project.SetVoxelUnit("\xCE\xBCm");
  const bool done = project.GetStatus() == ProjectIO::PS_CONVERSION_DONE;
  std::string unsaved;
  if (done) SaveProjectDatabase(project, unsaved);
  project.Close();
  ProjectIO::WaitForPendingClosings();
  if (unsaved.empty()) unsaved = ProjectIO::TakeFailedSave();
  if (!unsaved.empty() || !done) {
    bar.Abandon();
    return unsaved.empty() ? "could not write " + file : unsaved;
  }
  bar.Update(100.0, blocks);
  bar.Finish();
  return "";
}

// orvanta sample [--force] DIR/NAME.ovg: the sample is written whole into a hidden folder of
// its own beside DIR/NAME and only then moved into its place, so a failure leaves whatever
// was at DIR/NAME as it was. An existing project there is refused, as `convert` refuses it,
// unless --force asks to replace it; it is replaced (with its records and backup) only once
// the sample is complete. The records a replaced project left in the user's store go too.
int RunSample(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  boost::filesystem::path out = boost::filesystem::absolute(args[0]);
  if (out.extension() != ".ovg" || out.stem().empty() || out.stem() == "." || out.stem() == "..")
    return Fail("sample", "the output must be a path ending in .ovg: '" + args[0] + "'", 2);
  const std::string name = out.stem().string();
  const boost::filesystem::path folder = out.parent_path();
  const boost::filesystem::path target = folder / name;
  const bool force = call.Has("force");
  boost::system::error_code ec;
  const boost::filesystem::file_status existing = boost::filesystem::symlink_status(target, ec);
  const bool replacing = boost::filesystem::exists(existing);
  if (replacing && !force)
    return Fail("sample", "'" + target.string() + "' already exists (--force replaces it)");
  if (replacing) {
    // Only a project folder (or an empty one) is replaced, and not while it is in use.
    if (!boost::filesystem::is_directory(existing))
      return Fail("sample", "'" + target.string() + "' is not a project folder");
    const boost::filesystem::path ovg = target / (name + ".ovg");
    if (!boost::filesystem::is_empty(target, ec) && !boost::filesystem::is_regular_file(ovg, ec))
      return Fail("sample", "'" + target.string() + "' holds files that are not a project");
    if (ProjectIO::WasProjectFileOpened(ovg))
      return Fail("sample",
                  "the project is open in another process (an Orvanta window or command); close "
                  "it there and try again: " +
                      ovg.string());
  }
  MadeLeftovers leftovers;
  for (boost::filesystem::path p = folder; !p.empty() && !boost::filesystem::exists(p, ec);
       p = p.parent_path())
    leftovers.made.push_back(p);
  boost::filesystem::create_directories(folder, ec);
  if (!boost::filesystem::is_directory(folder, ec))
    return Fail("sample", "cannot create the folder '" + folder.string() + "'");
  std::string pattern = (folder / ("." + name + ".sample-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    return Fail("sample", "cannot write in '" + folder.string() + "': " + std::strerror(errno));
  const boost::filesystem::path staging = pattern;
  // It goes however the command ends (after the move it holds at most the replaced project).
  leftovers.project = staging;
  // The live folders are named after the project folders' canonical paths: taken while both
  // exist as they are now.
  const boost::filesystem::path stagedLive = ProjectIO::GetLiveDatabaseFolder(staging / name, name);
  const boost::filesystem::path targetLive = ProjectIO::GetLiveDatabaseFolder(target, name);
  const std::string problem = WriteSampleProject(staging, name);
  boost::filesystem::remove_all(stagedLive, ec);
  if (!problem.empty()) return Fail("sample", problem);
  // The sample is whole: the earlier project goes aside, the sample takes its place, and the
  // earlier one (with the records of it in the user's store) goes.
  if (replacing) {
    boost::filesystem::rename(target, staging / (name + ".replaced"), ec);
    if (ec) return Fail("sample", "cannot replace '" + target.string() + "': " + ec.message());
  }
  boost::filesystem::rename(staging / name, target, ec);
  if (ec) {
    boost::system::error_code back;
    if (replacing) boost::filesystem::rename(staging / (name + ".replaced"), target, back);
    return Fail("sample", "cannot write '" + target.string() + "': " + ec.message());
  }
  boost::filesystem::remove_all(targetLive, ec);
  leftovers.made.clear();
  std::printf("%s\n", (target / (name + ".ovg")).string().c_str());
  return 0;
}

const char* StatusName(ProjectIO::ProjectStatus status) {
  switch (status) {
    case ProjectIO::PS_INVALID:
      return "PS_INVALID";
    case ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANTA:
      return "PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANTA";
    case ProjectIO::PS_CONVERSION_WAS_INTERRUPTED:
      return "PS_CONVERSION_WAS_INTERRUPTED";
    case ProjectIO::PS_CONVERTING:
      return "PS_CONVERTING";
    case ProjectIO::PS_CONVERSION_DONE:
      return "PS_CONVERSION_DONE";
    case ProjectIO::PS_VALID:
      return "PS_VALID";
  }
  return "unknown";
}

// Opens the project behind `path` (with `key` when given). A project file that ends within
// its headers, for which the engine throws, gives null after the command's one error line.
std::shared_ptr<ProjectIO::ProjectImplInterface> OpenForCommand(const char* command,
                                                                const std::string& path,
                                                                const std::string* key = nullptr) {
  try {
    return key ? ProjectIO::OpenProjectWithKeyImplementation(path, *key)
               : ProjectIO::OpenProjectImplementation(path);
  } catch (const ProjectIO::HeaderIOError& e) {
    Fail(command, "not a project: " + path + " (" + e.what() + ")");
    return nullptr;
  }
}

// Loads the user's settings for a command that does not start the engine. The shipped
// defaults are in the data archive, which the engine mounts at its start: without it a first run
// would save an empty settings file, and every later engine start would then find none of
// its settings and fall back to the defaults one warning at a time.
void LoadSettings() {
  [[maybe_unused]] static const bool mounted = ovApplication::MountDataArchive().Valid();
  ConfigManager::LoadConfig();
}

// The refusal of a path that holds no project, naming the file looked for: a folder's
// project file is the one named after it. `sample` and `convert` write DIR/NAME/NAME.ovg for
// DIR/NAME.ovg, so a person giving the latter is pointed at the former.
std::string NoProjectAt(const std::string& given) {
  const boost::filesystem::path path(given);
  boost::system::error_code ec;
  const bool folder = boost::filesystem::is_directory(path, ec);
  const boost::filesystem::path tried = folder ? path / (path.filename().string() + ".ovg") : path;
  std::string text = "no project at " + tried.string();
  if (!folder && path.extension() == ".ovg") {
    const boost::filesystem::path written =
        path.parent_path() / path.stem() / (path.stem().string() + ".ovg");
    if (boost::filesystem::is_regular_file(written, ec))
      text += "; `orvanta sample` wrote " + written.string();
  }
  return text;
}

int RunInfo(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  ProjectIO::SetReadingOnly(true);
  // Opening a file signed by an authority reads the "authorityPublicKey" setting.
  LoadSettings();
  if (!ProjectIO::IsAProjectFile(args[0])) return Fail("info", NoProjectAt(args[0]));
  // The voxel size, unit and image size are records of the project's database. While another
  // program (a window showing the project) holds it, it does not open here, and the figures
  // would be the defaults (voxels of 1, unit "??", the padded size) printed as the project's:
  // asked before opening, so that the refusal is its one line.
  if (ProjectIO::WasProjectFileOpened(args[0])) return Fail("info", OpenElsewhere(args[0]));
  // What the engine says of a file it finds broken becomes the command's own line, after the
  // description (an assertion's report is for faults of the engine).
  std::string opening;
  std::shared_ptr<ProjectIO::ProjectImplInterface> impl;
  {
    HeldReports held;
    impl = OpenForCommand("info", args[0]);
    if (impl && impl->GetStatus() != ProjectIO::PS_VALID) {
      opening = impl->GetStatus() == ProjectIO::PS_CONVERSION_WAS_INTERRUPTED
                    ? "the conversion that wrote it did not finish (it has no block index); "
                      "convert the images again"
                    : held.FirstReport();
      held.Discard();
    }
  }
  if (!impl) return 1;
  ProjectIO::Project project(impl);
  auto* standard = dynamic_cast<ProjectIO::ProjectImplStandard*>(impl.get());
  if (!standard) return Fail("info", NoProjectAt(args[0]));
  if (!project.GetDBAccessor().IsOpen() && ProjectIO::WasProjectFileOpened(args[0]))
    return Fail("info", OpenElsewhere(args[0]));
  const glm::ivec3 block = project.GetBlockSize();
  const int height = project.GetPyramidHeight();
  const glm::vec3 voxel = project.GetVoxelSize();
  std::printf("project: %s\n", project.GetPathToOvgFile().string().c_str());
  std::printf("format: ovg\n");
  std::printf("version: %u\n", standard->GetVersion());
  std::printf("flags: 0x%x\n", standard->GetFlags());
  std::printf("status: %s\n", StatusName(project.GetStatus()));
  std::printf("data type: %s\n", ProjectIO::GetDataTypeAsString(project.GetDataType()).c_str());
  std::printf("channels: %d\n", int(project.GetChannelCount()));
  std::printf("time points: %d\n", project.GetFrameCount());
  std::printf("block size: %d %d %d\n", block.x, block.y, block.z);
  std::printf("pyramid height: %d\n", height);
  std::printf("blocks per time point: %d\n", ProjectIO::BlocksPerFrame(8, height));
  // The image's size, voxel size and unit are records of the database: one that was not read
  // (a database that did not open, or lost with a damaged entry of its archive) is unknown,
  // never the default's.
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const bool partial = impl->IsDatabasePartial();
  const auto read = [&](const char* key) {
    std::string value;
    return db.IsOpen() && (!partial || db.Get(key, value));
  };
  const char* unknown = db.IsOpen() ? "unknown (not read: the database archive is damaged)"
                                    : "unknown (the project's database was not read)";
  // The image's own size; the block tree pads it to whole blocks at its far sides. A project
  // that did not record it (a majority-sampled mask project) has only the tree's.
  const glm::ivec3 padded(block.x << height, block.y << height, block.z << height);
  glm::ivec3 image = project.GetUnpaddedImageDimensions();
  if (glm::any(glm::lessThanEqual(image, glm::ivec3(0))) ||
      glm::any(glm::greaterThan(image, padded)))
    image = padded;
  if (read("originalImageDimensions"))
    std::printf("size: %d %d %d\n", image.x, image.y, image.z);
  else
    std::printf("size: %s\n", unknown);
  std::printf("padded size: %d %d %d\n", padded.x, padded.y, padded.z);
  if (read("voxelSize"))
    std::printf("voxel size: %g %g %g\n", voxel.x, voxel.y, voxel.z);
  else
    std::printf("voxel size: %s\n", unknown);
  if (read("voxelUnit"))
    std::printf("voxel unit: %s\n", project.GetVoxelUnit().c_str());
  else
    std::printf("voxel unit: %s\n", unknown);
  PrintSampleMapping(ReadSampleMapping(project));
  std::printf("project hash: %s\n", standard->GetProjectHashBase64().c_str());
  if (!opening.empty()) return Fail("info", opening);
  // The database archive: refused (its one line, exit 1) or read with a word to say.
  if (!impl->GetDatabaseProblem().empty()) return Fail("info", impl->GetDatabaseProblem());
  if (!impl->GetDatabaseNotice().empty())
    std::fprintf(stderr, "orvanta info: %s\n", impl->GetDatabaseNotice().c_str());
  return project.GetStatus() == ProjectIO::PS_VALID && !partial ? 0 : 1;
}

// Reads a key file whole (keys never come from the command line); false when unreadable or
// far larger than any key (a key is 32 bytes), so a wrong path cannot make us read a huge file.
bool ReadKeyFile(const std::string& path, std::string& key) {
  constexpr uint64_t kLargestKeyFile = 4096;
  QF::FileHandle file =
      QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  return file.Valid() && file.GetSize() <= kLargestKeyFile && file.ReadToString(key);
}

// Runs `step` with the engine's reports held: on failure (false) they stay in the engine's
// log (and on stderr with --verbose), and the first one is returned as the reason.
template <class Step>
bool HeldStep(Step step, std::string& reason) {
  HeldReports held;
  if (step()) return true;
  reason = held.FirstReport();
  if (!ReportsAreVerbose()) held.Discard();
  return false;
}

// The one line of a refusal: `what`, with the engine's reason when it gave one.
std::string WithReason(const std::string& what, const std::string& reason) {
  return reason.empty() ? what : what + ": " + reason;
}

// A project path that names nothing is refused before the engine tries to open it.
bool ProjectPathExists(const char* command, const std::string& path) {
  boost::system::error_code ec;
  if (boost::filesystem::exists(path, ec)) return true;
  Fail(command, "no such project: " + path);
  return false;
}

int RunRequest(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  if (!ProjectPathExists("request", args[0])) return 1;
  LoadSettings();
  boost::filesystem::path folder =
      args.size() == 2 ? boost::filesystem::path(args[1]) : boost::filesystem::current_path();
  std::string line, reason;
  if (!HeldStep([&] { return !(line = ProjectIO::GenerateKey(args[0], folder)).empty(); }, reason))
    return Fail("request", WithReason("no request written for " + args[0], reason));
  std::printf("%s\n", line.c_str());
  return 0;
}

int RunSign(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  if (call.Has("custom-key") && args.size() != 1) return FailUsage("sign");
  LoadSettings();
  std::string reason;
  if (call.Has("custom-key")) {
    if (!ProjectPathExists("sign", args[0])) return 1;
    if (!HeldStep([&] { return ProjectIO::SignWithCustomKey(args[0]); }, reason))
      return Fail("sign", WithReason("not sealed: " + args[0], reason));
    std::printf("sealed with the custom key: %s\n", args[0].c_str());
    return 0;
  }
  if (!ProjectPathExists("sign", args[0])) return 1;
  const bool selfSign = args.size() == 1;
  // The file named is the one that is missing, not the project.
  boost::system::error_code ec;
  if (!selfSign && !boost::filesystem::is_regular_file(args[1], ec))
    return Fail("sign", (boost::filesystem::exists(args[1], ec) ? "not a signature file: "
                                                                : "no such signature file: ") +
                            args[1]);
  if (!HeldStep(
          [&] { return ProjectIO::Sign(args[0], selfSign ? boost::filesystem::path() : args[1]); },
          reason))
    return Fail("sign", WithReason("not signed: " + args[0], reason));
  std::printf("%s: %s\n", selfSign ? "self-signed" : "authority-signed", args[0].c_str());
  return 0;
}

int RunVerify(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  ProjectIO::SetReadingOnly(true);
  LoadSettings();
  std::string key;
  const bool keyed = call.Has("key-file");
  if (keyed && !ReadKeyFile(call.Value("key-file"), key))
    return Fail("verify", "cannot read the key file " + call.Value("key-file"));
  std::shared_ptr<ProjectIO::ProjectImplInterface> impl =
      OpenForCommand("verify", args[0], keyed ? &key : nullptr);
  std::fill(key.begin(), key.end(), '\0');
  if (!impl) return 1;
  ProjectIO::Project project(impl);
  auto* standard = dynamic_cast<ProjectIO::ProjectImplStandard*>(impl.get());
  if (!standard) return Fail("verify", "not a project: " + args[0]);
  // The kind comes from the file itself: a custom-keyed file opened without its key has
  // nothing read.
  uint32_t flags = 0;
  try {
    ProjectIO::FirstHeader first;
    QF::FileHandle file = QF::FileSystem::OpenFile(standard->GetPathToOvgFile(),
                                                   QF::IFile::FILE_READ, QF::Location::WorkingDir);
    if (!file.Valid()) return Fail("verify", "not a project: " + args[0]);
    first.Read(file);
    flags = first.Flags();
  } catch (const ProjectIO::HeaderIOError&) {
    return Fail("verify", "not a project: " + args[0]);
  }
  const ProjectIO::ProjectStatus status = project.GetStatus();
  // The kinds in the order a reader tells them apart. Only the authority's signature is
  // checked against a key, and it covers the headers, the index and the root block only.
  if (flags & ProjectIO::IO_SELF_SIGNED)
    std::printf("self-signed: %s (not verified)\n", StatusName(status));
  else if (flags & ProjectIO::IO_SIGNED_CUSTOM_KEY)
    std::printf("custom-key: %s\n", StatusName(status));
  else if (flags & ProjectIO::IO_SIGNED)
    std::printf("authority-signed: %s (signature covers headers, index and root block)\n",
                StatusName(status));
  else
    std::printf("unsigned: %s\n", StatusName(status));
  return status == ProjectIO::PS_VALID ? 0 : 1;
}

// Runs the engine's window on PROJECT: Manual (the host's frames), async (one requested
// frame at a time) or auto (the worker's own frames). Without --frames it runs until the
// window is closed.
// A project the library has no picture of gets one once two frames in a row found every block
// its view needs: the main menu's grid shows it from then on. The engine's thumbnail capture
// frames the project alone, as `render` does. Runs on the frame thread, once a frame.
struct LibraryThumbnail {
  ExecutionDriver* engine;
  int settled = 0;
  long framesLeft = 3600;
  void operator()() {
    Core* core = engine->GetApp()->GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    VolumeLibrary* library = core ? core->GetVolumeLibrary() : nullptr;
    if (--framesLeft <= 0 || engine->IsGoingToExit()) return;
    settled = project && project->GetOctree()->GetCountOfMissingBlock() == 0 ? settled + 1 : 0;
    if (settled >= 2 && library) {
      if (library->GetEntry(project->GetProjectName()).thumbnail.empty())
        project->SetAutoThumbnail();
      return;
    }
    TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>(*this));
  }
};

int RunView(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  const std::string driverName = call.Value("driver", "manual");
  long frames = -1;
  if (call.Has("frames")) {
    long long count = 0;
    if (!ParseCount(call.Value("frames"), count))
      return Fail("view", "--frames takes a count: '" + call.Value("frames") + "'", 2);
    frames = long(count);
  }
  if (driverName != "manual" && driverName != "async" && driverName != "auto")
    return Fail("view",
                "--driver takes manual, async or auto, not '" + driverName +
                    "'; usage: orvanta view PROJECT [--driver manual|async|auto] [--frames N]",
                2);
  boost::system::error_code missing;
  if (!boost::filesystem::exists(args[0], missing))
    return Fail("view", "the file does not exist: " + args[0]);
  if (!ProjectIO::IsAProjectFile(args[0])) return Fail("view", "not a project: " + args[0]);

  const std::string windowProblem = WindowSystemProblem();
  if (!windowProblem.empty()) return Fail("view", "no window can be opened: " + windowProblem);
  const std::string dataProblem = EngineDataProblem();
  if (!dataProblem.empty()) return Fail("view", dataProblem);
  // The engine's own file dialogs (picking a project from the menus) use the desktop's.
  if (!Platform::FindOnPath("zenity").empty())
    Platform::SetFileChooser(Platform::ZenityFileChooser);

  // Asked to close (command 10 of the IPC, the menus' quit), the engine ends as at the end
  // of its frames. Declared before the driver so that it outlives the engine holding it.
  struct CloseOnRequest : CSharpCallback {
    ExecutionDriver* engine = nullptr;
    void PerformVoidCallback() override {
      if (engine) engine->Close();
    }
  } closer;
  ExecutionDriver driver;
  const bool manual = driverName == "manual";
  int started = 1;
  std::string reason;
  {
    HeldReports held;
    started =
        manual ? driver.Initialize(false) : driver.RunAsync(false, driverName == "auto", false);
    if (started != 0) {
      reason = held.FirstReport();
      held.Discard();
    }
  }
  if (started != 0)
    return Fail("view", "the engine could not start" + (reason.empty() ? "" : ": " + reason));
  if (!driver.GetApp()->GetHasGlfw()) return Fail("view", "the engine could not open a window");
  closer.engine = &driver;
  if (Core* core = driver.GetApp()->GetCore())
    core->SetCloseOrvantaFromLayoutManagerCallback(&closer);
  driver.BringForeground();
  // The application belongs to the frame thread (the worker in the asynchronous modes):
  // the project is opened there, by a function on its queue, and the frames are counted
  // there too, by a function that puts itself back for the next frame.
  ExecutionDriver* engine = &driver;
  const std::string project = args[0];
  TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([engine, project] {
    ovApplication* app = engine->GetApp();
    try {
      app->OpenProjectByPath(project, "", false);
    } catch (const std::exception& error) {
      // The menus go back to the empty base rather than a half-built project.
      if (Core* core = app->GetCore())
        core->GetCardManager()->AbandonOpening(project, error.what());
    }
  }));
  TaskManager::GetInstance()->AddMainThreadTask(
      new std::function<void()>(LibraryThumbnail{engine}));
  if (frames == 0) driver.Close();
  if (frames > 0) {
    struct FrameCounter {
      ExecutionDriver* engine;
      long remaining;
      void operator()() {
        if (--remaining <= 0) {
          engine->Close();
          return;
        }
        TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>(*this));
      }
    };
    TaskManager::GetInstance()->AddMainThreadTask(
        new std::function<void()>(FrameCounter{engine, frames}));
  }
  while (!driver.IsGoingToExit()) {
    if (manual) {
      driver.Update();
    } else if (driverName == "async") {
      driver.RequestUpdate();
      driver.Wait();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A project that could not be opened (its reason is in the log) ends the run with 1, unless
  // one was opened from the menus afterwards.
  Core* core = driver.GetApp()->GetCore();
  CardManager* cards = core ? core->GetCardManager() : nullptr;
  if (cards && cards->GetAbandonedOpenings() > 0 && !core->GetProject())
    return Fail("view", "the project could not be opened: " + project +
                            (cards->GetLastAbandonReason().empty()
                                 ? std::string()
                                 : " (" + cards->GetLastAbandonReason() + ")"));
  // The projects close with the engine: a database that could not be packed back into its
  // archive then (a full disk, a folder that cannot be written) ends the run with its line
  // and 1; its records stay in the live database, which the next opening reads.
  driver.Terminate();
  ProjectIO::WaitForPendingClosings();
  const std::string unsaved = ProjectIO::TakeFailedSave();
  if (!unsaved.empty()) return Fail("view", unsaved);
  return 0;
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"version",
       {"version"},
       "print the engine's version",
       {},
       0,
       0,
       "orvanta version",
       RunVersion},
      {"help",
       {"help [COMMAND]"},
       "print the commands, or one command's help",
       {},
       0,
       1,
       "orvanta help convert",
       RunHelp},
      {"demo",
       {"demo"},
       "convert a generated TIFF series and describe the project",
       {},
       0,
       0,
       "orvanta demo",
       RunDemo,
       true},
      {"convert",
       {"convert [--series N] [--key-pos K] [--channels LIST] [--voxel-size X,Y,Z [--unit U]] "
        "[--memory MIB] INPUT... OUTPUT.ovg"},
       "convert images (TIFF, DICOM, PNG, JPEG, Imaris, OME-Zarr, CZI, LIF; files or a folder) "
       "into "
       "a project",
       {{"series", 0, "N", "the DICOM series N of the folder's study"},
        {"key-pos", 0, "K", "which number of a numbered series' names varies first"},
        {"channels", 0, "LIST",
         "the channels to convert, one to four numbers from 1 (\"1,2,3,5\"); needed for a "
         "source of more than four"},
        {"voxel-size", 0, "X,Y,Z", "the voxel size, three positive numbers"},
        {"unit", 0, "U", "the voxel size's unit (with --voxel-size; \"um\" gives \"\xCE\xBCm\")"},
        {"memory", 0, "MIB", "the conversion's memory budget in MiB (at least 16)"}},
       2,
       kAnyCount,
       "orvanta convert --voxel-size 0.5,0.5,2 --unit um stack.tif out/stack.ovg",
       RunConvert,
       true},
      {"sample",
       {"sample [--force] DIR/NAME.ovg"},
       "write the sample project",
       {{"force", 0, nullptr, "replace a project that is at DIR/NAME (refused without it)"}},
       1,
       1,
       "orvanta sample demo/s.ovg",
       RunSample,
       true},
      {"info",
       {"info PROJECT"},
       "describe a project file",
       {},
       1,
       1,
       "orvanta info demo/s",
       RunInfo},
      {"request",
       {"request PROJECT [FOLDER]"},
       "write the signing request of a project",
       {},
       1,
       2,
       "orvanta request demo/s/s.ovg requests",
       RunRequest},
      {"sign",
       {"sign PROJECT [SIGNATURE_FILE]", "sign --custom-key PROJECT"},
       "self-sign, sign with an authority's file, or seal with the site's key file",
       {{"custom-key", 0, nullptr, "seal with the site's key file"}},
       1,
       2,
       "orvanta sign demo/s/s.ovg",
       RunSign},
      {"verify",
       {"verify PROJECT [--key-file FILE]"},
       "tell how a project is sealed and opens",
       {{"key-file", 0, "FILE", "the key a custom-keyed project opens with"}},
       1,
       1,
       "orvanta verify demo/s/s.ovg",
       RunVerify},
      {"view",
       {"view PROJECT [--driver manual|async|auto] [--frames N]"},
       "show the engine's window on a project",
       {{"driver", 0, "manual|async|auto", "who runs the frames (default manual)"},
        {"frames", 0, "N", "close after N frames (default: when the window is closed)"}},
       1,
       1,
       "orvanta view demo/s/s.ovg",
       RunView},
      {"render",
       {"render PROJECT OUT.png|.jpg|.tif [--size WxH] [--view auto|x|y|z]"},
       "render a picture of a project's volume",
       {{"size", 0, "WxH", "the picture's size, each side 1 to 8192 (default 1024x768)"},
        {"view", 0, "auto|x|y|z", "the axis looked along (default auto: the thinnest)"}},
       2,
       2,
       "orvanta render demo/s/s.ovg s.png --size 800x600",
       RunRender,
       true},
      {"video",
       {"video PROJECT OUT.mp4 [--size WxH]"},
       "record a project's key frames as an MP4 video",
       {{"size", 0, "WxH", "the film's size, each side 2 to 8192 (default: the capture size)"}},
       2,
       2,
       "orvanta video demo/s/s.ovg tour.mp4 --size 1280x720",
       RunVideo,
       true},
      {"counts",
       {"counts PROJECT --export F.csv|.json | --import F.csv|.json | --import-vaa3d F"},
       "export or import a project's counting points",
       {{"export", 0, "F", "write the points to F (.csv or .json)"},
        {"import", 0, "F", "replace the points by those of F (.csv or .json)"},
        {"import-vaa3d", 0, "F", "replace the points by those of a Vaa3D point list"}},
       1,
       1,
       "orvanta counts demo/s/s.ovg --export points.csv",
       RunCounts,
       true},
      {"presentation",
       {"presentation FILE.ovp [--key-file KEY]"},
       "describe a presentation file, deciphering it with the key file",
       {{"key-file", 0, "KEY", "the key an enciphered file opens with"}},
       1,
       1,
       "orvanta presentation talk.ovp",
       RunPresentation},
      {"present",
       {"present FILE.ovp [--key-file KEY]"},
       "play a presentation file and record it as an MP4 video",
       {{"key-file", 0, "KEY", "the key an enciphered file opens with"}},
       1,
       1,
       "orvanta present talk.ovp",
       RunPresent,
       true},
      {"make-presentation",
       {"make-presentation TITLE NARRATION [NARRATION...]"},
       "make a presentation of narrations of the narration library",
       {},
       2,
       kAnyCount,
       "orvanta make-presentation Tour intro details",
       RunMakePresentation},
      {"lessons",
       {"lessons FILE.xml"},
       "list the learning modules of a file and their exercises",
       {},
       1,
       1,
       "orvanta lessons modules.xml",
       RunLessons},
      {"model",
       {"model FILE.bdae"},
       "print the node tree of a model file with its geometries",
       {},
       1,
       1,
       "orvanta model scene.bdae",
       RunModel},
      {"meshes",
       {"meshes PROJECT list | import [--voxel-units] FILE... | export [--voxel-units] NAME "
        "OUT.obj"},
       "list a project's meshes, import model files into them, or export one as OBJ",
       {{"voxel-units", 0, nullptr,
         "files in the volume's voxels from its corner (earlier builds), not the project's "
         "unit from the first voxel's centre"}},
       2,
       kAnyCount,
       "orvanta meshes demo/s/s.ovg import cell.obj",
       RunMeshes,
       true},
      {"molecule",
       {"molecule FILE"},
       "read a protein structure, store it and count its chains, residues and bonds",
       {},
       1,
       1,
       "orvanta molecule 1crn.pdb",
       RunMolecule},
      {"serve",
       {"serve [NAME]"},
       "host a multi-user session until SIGINT or SIGTERM",
       {},
       0,
       1,
       "orvanta serve lab",
       RunServe},
      {"send",
       {"send TYPE [TEXT]"},
       "send one command to the running engine and print its replies",
       {},
       1,
       2,
       "orvanta send 6 CODE",
       RunSend},
  };
  return commands;
}

std::string OpenElsewhere(const std::string& path) {
  return "the project is open in another process (an Orvanta window or command); close it "
         "there and try again: " +
         path;
}

bool OpenProjectDatabaseFor(const char* command, const std::string& path,
                            ProjectIO::Project& project) {
  const auto refuse = [command](const std::string& line) {
    Fail(command, line);
    return false;
  };
  if (!ProjectIO::IsAProjectFile(path)) return refuse("not a project: " + path);
  // The database takes one process at a time: a window (or another command) that has the
  // project open keeps it until the project is closed there.
  if (ProjectIO::WasProjectFileOpened(path)) return refuse(OpenElsewhere(path));
  // The engine's reports of a refused opening stay in its log: the one line says why.
  HeldReports held;
  try {
    project = ProjectIO::Project(ProjectIO::OpenProjectImplementation(path));
  } catch (const std::exception& e) {
    held.Discard();
    return refuse("not a project: " + path + " (" + e.what() + ")");
  }
  if (project.IsEmpty() || project.GetStatus() != ProjectIO::PS_VALID) {
    held.Discard();
    return refuse("the project cannot be opened: " + path);
  }
  if (project.GetDBAccessor().IsOpen()) return true;
  held.Discard();
  const std::string& problem = project.GetImplementation()->GetDatabaseProblem();
  if (!problem.empty()) return refuse(problem);
  // Taken by another process since the check above.
  if (ProjectIO::WasProjectFileOpened(path)) return refuse(OpenElsewhere(path));
  return refuse("the project's database did not open: " + path);
}

bool SaveProjectDatabase(const ProjectIO::Project& project, std::string& problem) {
  auto* standard = dynamic_cast<ProjectIO::ProjectImplStandard*>(project.GetImplementation().get());
  return !standard || standard->SaveDatabase(problem);
}

}  // namespace OrvantaHost
