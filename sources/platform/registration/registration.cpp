#include "platform/registration/registration.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// First: lets clang read ITK's compiler detection (see the header).
#include "platform/registration/itkcompiler.h"

#include <itkCastImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMImageIOFactory.h>
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageSeriesReader.h>
#include <itkMetaImageIOFactory.h>
#include <itkNiftiImageIOFactory.h>
#include <itkNrrdImageIOFactory.h>
#include <itkOutputWindow.h>
#include <itkPNGImageIOFactory.h>
#include <itkRescaleIntensityImageFilter.h>
#include <itkShiftScaleImageFilter.h>
#include <itkTIFFImageIOFactory.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "platform/knownfolders.h"
#include "printfunc.h"

extern char** environ;

namespace Platform::Registration {

namespace {

using FloatImage = itk::Image<float, 3>;
using UInt16Image = itk::Image<uint16_t, 3>;

// ITK's warnings and errors into the engine's log, without ITK's own window or console.
class LogWindow : public itk::OutputWindow {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(LogWindow);
  using Self = LogWindow;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  void DisplayText(const char* text) override { PrintFunc(0, "%s", text); }
  void DisplayErrorText(const char* text) override { PrintFunc(2, "%s", text); }
  void DisplayWarningText(const char* text) override { PrintFunc(1, "%s", text); }
  void DisplayGenericOutputText(const char* text) override { PrintFunc(0, "%s", text); }
  void DisplayDebugText(const char* text) override { PrintFunc(0, "%s", text); }

 protected:
  LogWindow() = default;
};

void SetUpOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    itk::OutputWindow::SetInstance(LogWindow::New());
    itk::Object::GlobalWarningDisplayOn();
    itk::GDCMImageIOFactory::RegisterOneFactory();
    itk::TIFFImageIOFactory::RegisterOneFactory();
    itk::MetaImageIOFactory::RegisterOneFactory();
    itk::NiftiImageIOFactory::RegisterOneFactory();
    itk::NrrdImageIOFactory::RegisterOneFactory();
    itk::PNGImageIOFactory::RegisterOneFactory();
  });
}

[[noreturn]] void Fail(const std::string& what, const itk::ExceptionObject& e) {
  throw std::runtime_error(what + ": " + e.GetDescription());
}

Image::PixelType PixelTypeOf(itk::IOComponentEnum component) {
  using P = Image::PixelType;
  switch (component) {
    case itk::IOComponentEnum::UCHAR:
      return P::UInt8;
    case itk::IOComponentEnum::CHAR:
      return P::Int8;
    case itk::IOComponentEnum::USHORT:
      return P::UInt16;
    case itk::IOComponentEnum::SHORT:
      return P::Int16;
    case itk::IOComponentEnum::UINT:
      return P::UInt32;
    case itk::IOComponentEnum::INT:
      return P::Int32;
    case itk::IOComponentEnum::FLOAT:
      return P::Float32;
    case itk::IOComponentEnum::DOUBLE:
      return P::Float64;
    default:
      return P::Other;
  }
}

// A unique name beside `target` that keeps its extensions, so that writers still choose
// the format by them: "out.nii.gz" -> "out.part-1a2b3c.nii.gz".
std::string TemporaryBeside(const std::string& target) {
  const boost::filesystem::path path(target);
  const std::string name = path.filename().string();
  const size_t dot = name.find('.', 1);
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extensions = dot == std::string::npos ? std::string() : name.substr(dot);
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char tag[24];
  std::snprintf(tag, sizeof tag, ".part-%012llx", static_cast<unsigned long long>(random() >> 16));
  return (path.parent_path() / (stem + tag + extensions)).string();
}

}  // namespace

struct Image::Impl {
  FloatImage::Pointer floats;
  UInt16Image::Pointer uint16s;
  PixelType read = PixelType::Other;

  itk::ImageBase<3>* Base() const {
    return floats ? static_cast<itk::ImageBase<3>*>(floats.GetPointer()) : uint16s.GetPointer();
  }
};

Image::PixelType Image::GetPixelType() const {
  return m_impl ? m_impl->read : PixelType::Other;
}

bool Image::IsUInt16() const {
  return m_impl && m_impl->uint16s;
}

glm::ivec3 Image::GetSize() const {
  if (!m_impl) return glm::ivec3(0);
  const auto size = m_impl->Base()->GetLargestPossibleRegion().GetSize();
  return glm::ivec3(int(size[0]), int(size[1]), int(size[2]));
}

void Run::Cancel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cancelled = true;
  if (m_pid > 0) ::kill(m_pid, SIGTERM);
}

bool Run::Cancelled() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cancelled;
}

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
  SetUpOnce();
  if (files.empty()) throw std::runtime_error("no files to read");
  auto impl = std::make_shared<Image::Impl>();
  try {
    auto reader = itk::ImageSeriesReader<FloatImage>::New();
    auto dicom = itk::GDCMImageIO::New();
    if (dicom->CanReadFile(files.front().c_str())) {
      dicom->LoadPrivateTagsOn();
      reader->SetImageIO(dicom);
    }
    reader->SetFileNames(files);
    reader->Update();
    impl->floats = reader->GetOutput();
    impl->floats->DisconnectPipeline();
    if (reader->GetImageIO() != nullptr)
      impl->read = PixelTypeOf(reader->GetImageIO()->GetComponentType());
  } catch (const itk::ExceptionObject& e) {
    Fail("cannot read " + files.front(), e);
  }
  return Image(impl);
}

Image ShiftSigned(const Image& image) {
  auto impl = std::make_shared<Image::Impl>(*image.GetImpl());
  try {
    auto shift = itk::ShiftScaleImageFilter<FloatImage, FloatImage>::New();
    shift->SetInput(image.GetImpl()->floats);
    shift->SetShift(32768.0);
    shift->SetScale(1.0);
    shift->Update();
    impl->floats = shift->GetOutput();
    impl->floats->DisconnectPipeline();
  } catch (const itk::ExceptionObject& e) {
    Fail("cannot shift the image", e);
  }
  return Image(impl);
}

Image Cast(const Image& image) {
  auto impl = std::make_shared<Image::Impl>(*image.GetImpl());
  if (image.IsUInt16()) return Image(impl);
  try {
    auto cast = itk::CastImageFilter<FloatImage, UInt16Image>::New();
    cast->SetInput(image.GetImpl()->floats);
    cast->Update();
    impl->uint16s = cast->GetOutput();
    impl->uint16s->DisconnectPipeline();
    impl->floats = nullptr;
  } catch (const itk::ExceptionObject& e) {
    Fail("cannot cast the image", e);
  }
  return Image(impl);
}

namespace {
template <typename ImageType>
typename ImageType::Pointer RescaleImage(ImageType* input, double minimum, double maximum) {
  using PixelType = typename ImageType::PixelType;
  auto rescale = itk::RescaleIntensityImageFilter<ImageType, ImageType>::New();
  rescale->SetInput(input);
  rescale->SetOutputMinimum(PixelType(minimum));
  rescale->SetOutputMaximum(PixelType(maximum));
  rescale->Update();
  typename ImageType::Pointer output = rescale->GetOutput();
  output->DisconnectPipeline();
  return output;
}
}  // namespace

Image Rescale(const Image& image, double minimum, double maximum) {
  auto impl = std::make_shared<Image::Impl>(*image.GetImpl());
  try {
    if (image.IsUInt16()) {
      impl->uint16s = RescaleImage(image.GetImpl()->uint16s.GetPointer(), minimum, maximum);
    } else {
      impl->floats = RescaleImage(image.GetImpl()->floats.GetPointer(), minimum, maximum);
    }
  } catch (const itk::ExceptionObject& e) {
    Fail("cannot rescale the image", e);
  }
  return Image(impl);
}

void Write(const Image& image, const std::string& path) {
  SetUpOnce();
  const std::string temporary = TemporaryBeside(path);
  try {
    if (image.IsUInt16()) {
      auto writer = itk::ImageFileWriter<UInt16Image>::New();
      writer->SetInput(image.GetImpl()->uint16s);
      writer->SetFileName(temporary);
      writer->Update();
    } else {
      auto writer = itk::ImageFileWriter<FloatImage>::New();
      writer->SetInput(image.GetImpl()->floats);
      writer->SetFileName(temporary);
      writer->Update();
    }
  } catch (const itk::ExceptionObject& e) {
    ::unlink(temporary.c_str());
    Fail("cannot write " + path, e);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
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
    "(MaximumNumberOfIterations 256)\n"
    "(WriteResultImage \"true\")\n"
    "(ResultImageFormat \"mha\")\n";

// The executable `name` on PATH, or "".
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    struct stat info {};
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
    std::string pattern = GetKnownFolder(KnownFolder::Temp) + "/ov-registration-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary folder: " +
                               std::string(std::strerror(errno)));
    m_path = pattern;
  }
  ~PrivateFolder() {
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
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  return last;
}

}  // namespace

std::vector<std::string> ParameterFiles() {
  std::vector<std::string> files;
  for (const char* map : kParameterMaps) files.push_back(std::string(map) + kCommonParameters);
  return files;
}

Image Register(const Image& fixed, const Image& moving, Run& run) {
  SetUpOnce();
  const std::string program = FindProgram("elastix");
  if (program.empty()) throw Unavailable();

  PrivateFolder folder;
  Write(fixed, folder / "fixed.mha");
  Write(moving, folder / "moving.mha");
  std::vector<std::string> arguments = {
      program, "-f", folder / "fixed.mha", "-m", folder / "moving.mha", "-out", folder.Path()};
  const std::vector<std::string> parameters = ParameterFiles();
  for (size_t i = 0; i < parameters.size(); ++i) {
    const std::string file = folder / ("parameters." + std::to_string(i) + ".txt");
    std::ofstream out(file);
    out << parameters[i];
    if (!out.flush()) throw std::runtime_error("cannot write " + file);
    arguments.push_back("-p");
    arguments.push_back(file);
  }

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string console = folder / "console.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, console.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  if (run.Cancelled()) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("the registration was cancelled");
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    throw std::runtime_error("cannot start elastix: " + std::string(std::strerror(spawned)));
  if (!run.Started(pid)) ::kill(pid, SIGTERM);

  // Wait without reaping first, so that a cancel never signals a reused process id.
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  run.Ended();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (run.Cancelled()) throw std::runtime_error("the registration was cancelled");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string detail = LastLine(folder / "elastix.log");
    if (detail.empty()) detail = LastLine(console);
    throw std::runtime_error("elastix failed" + (detail.empty() ? std::string() : ": " + detail));
  }

  auto impl = std::make_shared<Image::Impl>();
  try {
    auto reader = itk::ImageFileReader<FloatImage>::New();
    reader->SetFileName(folder / "result.2.mha");
    reader->Update();
    impl->floats = reader->GetOutput();
    impl->floats->DisconnectPipeline();
    impl->read = moving.GetPixelType();
  } catch (const itk::ExceptionObject& e) {
    Fail("cannot read the registered image", e);
  }
  return Image(impl);
}

}  // namespace Platform::Registration
