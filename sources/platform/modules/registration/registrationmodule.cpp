#include "platform/modules/registration/registrationmodule.h"

// First: lets clang read ITK's compiler detection (see the header).
#include "platform/modules/registration/itkcompiler.h"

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

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

namespace Platform::RegistrationModule {

using FloatImage = itk::Image<float, 3>;
using UInt16Image = itk::Image<uint16_t, 3>;

// Voxels are never changed once made, so copies share them.
struct Voxels {
  FloatImage::Pointer floats;
  UInt16Image::Pointer uint16s;

  itk::ImageBase<3>* Base() const {
    return floats ? static_cast<itk::ImageBase<3>*>(floats.GetPointer()) : uint16s.GetPointer();
  }
};

namespace {

using LogFunction = void (*)(int level, const char* text);
std::atomic<LogFunction> g_log{nullptr};

void Log(int level, const char* text) {
  if (const LogFunction log = g_log.load()) log(level, text);
}

// ITK's warnings and errors into the engine's log, without ITK's own window or console.
class LogWindow : public itk::OutputWindow {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(LogWindow);
  using Self = LogWindow;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  void DisplayText(const char* text) override { Log(0, text); }
  void DisplayErrorText(const char* text) override { Log(2, text); }
  void DisplayWarningText(const char* text) override { Log(1, text); }
  void DisplayGenericOutputText(const char* text) override { Log(0, text); }
  void DisplayDebugText(const char* text) override { Log(0, text); }

 protected:
  LogWindow() = default;
};

void SetLog(LogFunction log) {
  g_log = log;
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

// Runs `work`; false, with the failure's description in `*error`, when it throws. ITK
// reports through its exceptions; anything else (memory) must not leave the module either.
template <typename Work>
bool Try(std::string* error, Work&& work) {
  try {
    work();
    return true;
  } catch (const itk::ExceptionObject& e) {
    *error = e.GetDescription();
  } catch (const std::exception& e) {
    *error = e.what();
  } catch (...) {
    *error = "unknown failure";
  }
  return false;
}

// `make` fills a new image, empty or a copy of `from`; null when it fails.
template <typename Make>
Voxels* Made(std::string* error, const Voxels* from, Make&& make) {
  std::unique_ptr<Voxels> made;
  if (!Try(error, [&] {
        made = from ? std::make_unique<Voxels>(*from) : std::make_unique<Voxels>();
        make(*made);
      }))
    return nullptr;
  return made.release();
}

PixelType PixelTypeOf(itk::IOComponentEnum component) {
  switch (component) {
    case itk::IOComponentEnum::UCHAR:
      return PixelType::UInt8;
    case itk::IOComponentEnum::CHAR:
      return PixelType::Int8;
    case itk::IOComponentEnum::USHORT:
      return PixelType::UInt16;
    case itk::IOComponentEnum::SHORT:
      return PixelType::Int16;
    case itk::IOComponentEnum::UINT:
      return PixelType::UInt32;
    case itk::IOComponentEnum::INT:
      return PixelType::Int32;
    case itk::IOComponentEnum::FLOAT:
      return PixelType::Float32;
    case itk::IOComponentEnum::DOUBLE:
      return PixelType::Float64;
    default:
      return PixelType::Other;
  }
}

template <typename ImageType>
typename ImageType::Pointer RescaleImage(ImageType* input, double minimum, double maximum) {
  using Pixel = typename ImageType::PixelType;
  auto rescale = itk::RescaleIntensityImageFilter<ImageType, ImageType>::New();
  rescale->SetInput(input);
  rescale->SetOutputMinimum(Pixel(minimum));
  rescale->SetOutputMaximum(Pixel(maximum));
  rescale->Update();
  typename ImageType::Pointer output = rescale->GetOutput();
  output->DisconnectPipeline();
  return output;
}

template <typename ImageType>
void WriteImage(ImageType* image, const std::string& path) {
  auto writer = itk::ImageFileWriter<ImageType>::New();
  writer->SetInput(image);
  writer->SetFileName(path);
  writer->Update();
}

void Release(Voxels* image) {
  delete image;
}

Voxels* ReadSeries(const std::vector<std::string>& files, PixelType* read, std::string* error) {
  return Made(error, nullptr, [&](Voxels& voxels) {
    auto reader = itk::ImageSeriesReader<FloatImage>::New();
    auto dicom = itk::GDCMImageIO::New();
    if (dicom->CanReadFile(files.front().c_str())) {
      dicom->LoadPrivateTagsOn();
      reader->SetImageIO(dicom);
    }
    reader->SetFileNames(files);
    reader->Update();
    voxels.floats = reader->GetOutput();
    voxels.floats->DisconnectPipeline();
    *read = reader->GetImageIO() != nullptr ? PixelTypeOf(reader->GetImageIO()->GetComponentType())
                                            : PixelType::Other;
  });
}

Voxels* Read(const std::string& path, std::string* error) {
  return Made(error, nullptr, [&](Voxels& voxels) {
    auto reader = itk::ImageFileReader<FloatImage>::New();
    reader->SetFileName(path);
    reader->Update();
    voxels.floats = reader->GetOutput();
    voxels.floats->DisconnectPipeline();
  });
}

bool Write(const Voxels* image, const std::string& path, std::string* error) {
  return Try(error, [&] {
    if (image->uint16s) {
      WriteImage(image->uint16s.GetPointer(), path);
    } else {
      WriteImage(image->floats.GetPointer(), path);
    }
  });
}

bool IsUInt16(const Voxels* image) {
  return image->uint16s.IsNotNull();
}

void Size(const Voxels* image, int size[3]) {
  const auto extent = image->Base()->GetLargestPossibleRegion().GetSize();
  for (int i = 0; i < 3; ++i) size[i] = int(extent[i]);
}

Voxels* ShiftSigned(const Voxels* image, std::string* error) {
  return Made(error, image, [&](Voxels& voxels) {
    auto shift = itk::ShiftScaleImageFilter<FloatImage, FloatImage>::New();
    shift->SetInput(image->floats);
    shift->SetShift(32768.0);
    shift->SetScale(1.0);
    shift->Update();
    voxels.floats = shift->GetOutput();
    voxels.floats->DisconnectPipeline();
  });
}

Voxels* Cast(const Voxels* image, std::string* error) {
  return Made(error, image, [&](Voxels& voxels) {
    if (image->uint16s) return;
    auto cast = itk::CastImageFilter<FloatImage, UInt16Image>::New();
    cast->SetInput(image->floats);
    cast->Update();
    voxels.uint16s = cast->GetOutput();
    voxels.uint16s->DisconnectPipeline();
    voxels.floats = nullptr;
  });
}

Voxels* Rescale(const Voxels* image, double minimum, double maximum, std::string* error) {
  return Made(error, image, [&](Voxels& voxels) {
    if (image->uint16s) {
      voxels.uint16s = RescaleImage(image->uint16s.GetPointer(), minimum, maximum);
    } else {
      voxels.floats = RescaleImage(image->floats.GetPointer(), minimum, maximum);
    }
  });
}

const Table kTable = {
    SetLog, Release, ReadSeries, Read, Write, IsUInt16, Size, ShiftSigned, Cast, Rescale,
};

}  // namespace
}  // namespace Platform::RegistrationModule

const Platform::RegistrationModule::Table* OvRegistrationModuleTable() {
  return &Platform::RegistrationModule::kTable;
}
