// IIIReader: the volume source over a SlideBook file, through the SlideBook reading library
// (platform/slidebook/slidebookfile.h).
//
// A file holds several captures; each is one volume, and `SetSelectedVolume` chooses the one
// the reader serves (capture 0 at first). Samples are always 16-bit; planes are read whole,
// one channel at a time, once per pass of the capture (the last pass wins), and up to four
// channel slots are interleaved (readersupport.h). Boxes are clipped to the capture's
// planes; planes outside the capture stay zero. Selecting a capture also builds the window
// and contrast strings from the capture's display settings: per channel the two display
// limits mapped to [-4, 0] by ln(v / 65535 * (1 - e^-4) + e^-4), and the contrast.
//
// A file the library does not open leaves the reader unopened (size 0, no channels, no
// volumes) with one error line.
// Ownership: the reader owns the library's file object: closed, then released when the
// close succeeded, at destruction. Readers live in a `DataProvider`.
// Thread safety: every call into the library runs under the reader's mutex, so reads from
// several threads take turns.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"

namespace Platform {
class SlideBookFile;
}

class IIIReader : public IReader {
 public:
  IIIReader() = default;
  ~IIIReader() override;
  IIIReader(const IIIReader&) = delete;
  IIIReader& operator=(const IIIReader&) = delete;

  // REQUIRES: called once, before any other operation.
  void OpenFile(const std::string& path);

  using IReader::ReadBlock;
  // Throws std::runtime_error("ReadImagePlaneBuf unexpectedly failed.") when the library
  // fails a plane.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
  // The number of channel slots a read fills (at most 4).
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  // Every channel of the selected capture.
  std::vector<std::string> GetChannelNames() override;
  int GetVolumeCount() const override;
  std::vector<VolumeInfo> GetVolumeInfo() const override;
  // A capture that does not exist is ignored with a warning.
  void SetSelectedVolume(int volume) override;
  std::string GetWindowString() const override;
  std::string GetContrastString() const override;
  OpticalModel GetDefaultOpticalModel() const override { return MIP; }

 private:
  mutable std::mutex m_mutex;
  Platform::SlideBookFile* m_file = nullptr;
  int m_capture = 0;
  std::string m_window;
  std::string m_contrast;
};

// A provider over a new reader opened on `path`.
DataProvider Open3i(std::string path);
