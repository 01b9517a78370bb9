// JPEGReader: the volume source over a series of JPEG files, one z-slice per file, decoded
// with libjpeg (8-bit samples; 12-bit files do not decode with the installed library).
//
// The list is taken as given. The first file describes the series (size, channels); every
// plane read decodes one file straight into the plane. A file that cannot be opened or
// decoded, has more than four components or differs from the first (that one with the
// assertion "JPEG file %s is inconsistent") gives a zero plane; rows decoded before an
// error are kept. When the first file fails the reader is empty: size (0, 0, files).
// libjpeg's own messages of plane reads go to the standard error stream; describing the
// first file is quiet. A header declaring more pixels than the file's bytes can decode to is
// no header: nothing is sized from it, and `FindIncompleteFile` names it.
// Thread safety: no lock; plane reads may run on many threads at once, each with its own
// decoder. OpenFiles runs before reads start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/readersupport.h"

class JPEGReader : public IReader {
 public:
  // One decoded file; the reader's own copy never holds pixels.
  struct Description {
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_bitDepth = 0;
    uint16_t m_colorchannels = 0;
    uint8_t* m_pData = nullptr;
  };

  JPEGReader() = default;
  ~JPEGReader() override;
  // Copies the description (without pixels) and the file list.
  JPEGReader(const JPEGReader& other);
  JPEGReader& operator=(const JPEGReader& other);

  // Stores the list and describes the series from its first file.
  void OpenFiles(const std::vector<std::string>& paths);
  // What keeps the files from being read whole: the first that cannot be opened, does not
  // decode, decodes only with libjpeg's warning of corrupt data (a file cut short ends in
  // grey rows) or differs from the first file, as one line naming it and libjpeg's reason.
  // Empty when nothing does. Decodes every file once; prints nothing.
  std::string FindIncompleteFile() const;

  // Only a whole plane (offset x, y 0, size width x height x 1); plane z is file z mod
  // files. Anything else asserts and returns an empty raster.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  using IReader::ReadBlock;
  // Plane z into the caller's raster of the series' type and size (width, height, 1);
  // false, the raster untouched, for another raster or an empty reader.
  bool ReadPlaneInto(Raster& target, int z) const;

  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override { return 1; }
  ProjectIO::DataType GetDataType() const override { return m_description.m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override { return m_description.m_channels; }
  bool HasSupportOfArbitraryReads() const override { return false; }

 private:
  // The series as the first file described it, for the shared whole-plane reads.
  PlaneSeries Series() const;
  // Decodes `path`: the description, and with `target` set the pixels into its rows.
  // False when the file cannot be opened or decoded (rows decoded before an error stay).
  static bool ReadJPEG(const std::string& path, Description& description, Raster* target);
  // Writes plane z into `target`, zeros where it cannot be delivered.
  void Read(Raster& target, int z) const;
  void Cleanup();

  Description m_description;
  std::vector<std::string> m_fileNames;
};

// A shared reader over the files, opened with OpenFiles.
DataProvider OpenJPEGs(std::vector<std::string> paths);
