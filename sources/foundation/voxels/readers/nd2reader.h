// Nd2Reader: the volume source over ND2 files, read through the ND2 library layer
// (platform/nd2/nd2sdk.h).
//
// Size, channels and sample size come from the file's attributes, the voxel size from its
// metadata ("channels"[0]."volume"."axesCalibration"), slices and time points from its
// coordinate loops. A plane's sequence index runs row-major over all loops, outermost first,
// with loops other than time and z at 0. Reads deliver any box: the parts outside the
// picture, slices of a file that is not open and slices the library fails to deliver are
// zero (the last with one warning per reader).
// In this build the default library layer opens nothing, so no file opens; see nd2sdk.h.
// Thread safety: reads hold the reader's mutex; OpenFile runs before reads start.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>
#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/readersupport.h"
#include "platform/nd2/nd2sdk.h"

class Nd2Reader : public IReader {
 public:
  Nd2Reader() = default;
  ~Nd2Reader() override;
  Nd2Reader(const Nd2Reader&) = delete;
  Nd2Reader& operator=(const Nd2Reader&) = delete;

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  using IReader::ReadBlock;
  glm::ivec3 GetSize() const override { return glm::ivec3(m_width, m_height, m_zCount); }
  int GetFrameCount() const override { return m_frameCount; }
  glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
  // 8 bits in memory: "8-Bit"; 32: "Float"; any other: "16-Bit".
  ProjectIO::DataType GetDataType() const override;
  // The component count when it is 2, 3 or 4, else 1 (more than 4 deliver component 0).
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }

  // Closes an open file, then opens `path` (UTF-8). A file whose attributes are missing or
  // unreadable, or give a width, height, component count or sample size below 1, is closed
  // again; the reader then keeps its earlier size and reads zeros.
  virtual void OpenFile(const std::string& path);
  bool LastOpenFileSucceeded() const { return m_file != nullptr; }

 private:
  void Close();
  uint32_t SequenceIndex(int z, int frame) const;

  Nd2File m_file = nullptr;
  Json::Value m_attributes;
  Json::Value m_metadata;
  glm::vec3 m_voxelSize{1.0f};
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_zCount = 0;
  int m_frameCount = 1;
  bool m_timeIsOuterLoop = true;
  std::mutex m_mutex;

  // The back end the file was opened with, and what the attributes and loops say.
  std::shared_ptr<Nd2Sdk> m_sdk;
  std::string m_path;
  int32_t m_bits = 0;
  int32_t m_components = 0;
  std::vector<uint32_t> m_loopSizes;
  int m_zLoop = -1;
  int m_timeLoop = -1;
  // The library's picture, kept for every read.
  Nd2Picture m_picture;
  bool m_hasPicture = false;
  WarnOnce m_warnFailedRead;
};

// A shared reader that has opened `path`; ask the reader whether it succeeded.
DataProvider OpenNd2(std::string path);
