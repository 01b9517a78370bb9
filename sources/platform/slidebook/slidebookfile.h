// The SlideBook reading library, behind an interface of our own.
//
// The library has one entry point, `III_NewSBReadFile`, which makes a file object; the
// object answers the operations below, in the library's order. A SlideBook file holds
// captures (volumes); captures and channels are int indices. Texts are UTF-16.
//
// No such library exists on this platform: the default back end makes no file objects and
// says so in one error line. Tests and sites that have a library install their own with
// `SetSlideBookLibrary`.
// Ownership: a file object is freed by its own `Release`, called after `Close` succeeded.
// Thread safety: installing a library must not race its use. Whether one file object may be
// called from several threads is the library's affair; the reader serialises its calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Platform {

class SlideBookFile {
 public:
  // Frees the object. REQUIRES: `Close` returned true.
  virtual void Release() = 0;
  virtual bool Close() = 0;
  virtual int CaptureCount() = 0;
  // The values of a plane read's pass index.
  virtual int PassCount(int capture) = 0;
  virtual int ColumnCount(int capture) = 0;
  virtual int RowCount(int capture) = 0;
  virtual int PlaneCount(int capture) = 0;
  virtual int TimepointCount(int capture) = 0;
  virtual int ChannelCount(int capture) = 0;
  // Leaves the outputs as they are for what it does not know.
  virtual void VoxelSize(int capture, float& x, float& y, float& z) = 0;
  virtual std::u16string ChannelName(int capture, int channel) = 0;
  virtual uint16_t DisplayLimitFirst(int capture, int channel) = 0;
  virtual uint16_t DisplayLimitSecond(int capture, int channel) = 0;
  virtual float DisplayContrast(int capture, int channel) = 0;
  virtual std::u16string CaptureName(int capture) = 0;
  virtual std::u16string CaptureComments(int capture) = 0;
  virtual std::u16string CaptureDate(int capture) = 0;
  // One plane of ColumnCount x RowCount 16-bit samples, row after row, into `buffer`.
  virtual bool ReadImagePlaneBuf(uint16_t* buffer, int capture, int pass, int timepoint,
                                 uint16_t plane, int channel) = 0;

 protected:
  virtual ~SlideBookFile() = default;
};

class SlideBookLibrary {
 public:
  virtual ~SlideBookLibrary() = default;
  // A file object for `path` (UTF-8), or null when the file cannot be read.
  virtual SlideBookFile* NewSBReadFile(const std::string& path, int flags) = 0;
  // False for a back end without a library, whose factory reports that itself.
  virtual bool IsPresent() const = 0;
};

// The installed library's factory.
SlideBookFile* III_NewSBReadFile(const std::string& path, int flags);
bool IsSlideBookLibraryPresent();
// Installs a library; null restores the default back end.
void SetSlideBookLibrary(std::shared_ptr<SlideBookLibrary> library);

}  // namespace Platform
