// Image series in memory, their filters and files, and their registration.
//
// The images come from ITK (series of DICOM files through GDCM with private tags, TIFF and
// the other formats ITK reads, in the order of the given names); registration runs Debian's
// elastix program, whose translation, affine and B-spline default parameter maps are
// applied one after another. ITK is called in the image library libOrvantaRegistration.so
// (platform/modules/registration), which the first image operation opens; its warnings go
// to the engine's log.
//
// Images are stored as 32-bit floats (every 16-bit and smaller integer value exactly), or
// as 16-bit unsigned integers after `Cast`, and remember the pixel type their files had.
// Copies of an `Image` share the voxels; every operation returns a new image.
// Failures of reading, filtering, writing and registering are thrown as std::runtime_error
// with the library's or the program's message (an empty image: "the image is empty"); a
// missing elastix program as `Unavailable`. While the image library cannot be opened, every
// operation that reads, filters, writes or registers throws std::runtime_error saying so.
// Thread safety: distinct images may be processed on distinct threads; `Run::Cancel` may
// be called from any thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace Platform::Registration {

class Image {
 public:
  // The pixel type of the files an image was read from.
  enum class PixelType { UInt8, Int8, UInt16, Int16, UInt32, Int32, Float32, Float64, Other };

  Image() = default;
  bool Empty() const { return m_impl == nullptr; }
  PixelType GetPixelType() const;
  // True for images stored as 16-bit unsigned integers (made by `Cast`).
  bool IsUInt16() const;
  glm::ivec3 GetSize() const;

  struct Impl;
  explicit Image(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
  const std::shared_ptr<Impl>& GetImpl() const { return m_impl; }

 private:
  std::shared_ptr<Impl> m_impl;
};

class Unavailable : public std::runtime_error {
 public:
  Unavailable() : std::runtime_error("the elastix program is missing") {}
};

// The elastix process of one registration, which another thread may end.
class Run {
 public:
  // Ends the program started for this run (signalled by its process id) and makes every
  // later start refuse.
  void Cancel();
  bool Cancelled();

  // Used by `Register`: records the started program; false (nothing recorded) after Cancel.
  bool Started(pid_t pid);
  // The program has ended; `pid` is no longer signalled.
  void Ended();

 private:
  std::mutex m_mutex;
  pid_t m_pid = 0;
  bool m_cancelled = false;
};

// Reads the files, in the given order, as one 3-D image.
// REQUIRES: `files` is not empty.
Image ReadSeries(const std::vector<std::string>& files);
// A copy with 32768 added to every value: a signed 16-bit image moved into 0 ... 65535.
Image ShiftSigned(const Image& image);
// A copy stored as 16-bit unsigned integers (values truncated toward zero).
Image Cast(const Image& image);
// A copy whose values are mapped linearly from their minimum and maximum onto
// `minimum` ... `maximum`, of the same storage type.
Image Rescale(const Image& image, double minimum, double maximum);
// Writes the image in the format of the path's extension (".tif", ".mha", ".nii", ".nrrd",
// ".dcm", ".png" ...), replacing an existing file.
void Write(const Image& image, const std::string& path);
// Caps the iterations of every resolution of every map at `iterations` for the whole process
// (0, the start, keeps elastix's default of 256): the registration tests align their small
// volumes in a fraction of the time. Any thread; registrations started later see it.
void SetMaximumIterations(int iterations);
// The three parameter files `Register` hands to elastix, in order (translation, affine,
// B-spline), as their text.
std::vector<std::string> ParameterFiles();
// `moving` resampled onto `fixed` after registration with the three default maps. Runs
// elastix (found on PATH) in a private temporary folder that is removed afterwards.
Image Register(const Image& fixed, const Image& moving, Run& run);

}  // namespace Platform::Registration
