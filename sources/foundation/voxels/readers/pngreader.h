// PNGReader: the volume source over a series of PNG files, one z-slice per file, decoded
// with libpng.
//
// The list is taken as given; the first file describes the series and every plane read
// decodes one file straight into the plane. Samples are delivered as stored, 16-bit ones in
// the machine's byte order (the file holds them most significant byte first). Palette images
// give three channels of palette colours (an index past the palette gives black); grey at 1,
// 2 or 4 bits becomes 8-bit, spread over 0..255 (the widening GetSampleMapping reports).
// A file that cannot be opened or decoded, or differs from the first (with the assertion
// "PNG file %s is inconsistent"), gives a zero plane; when the first fails the reader is
// empty: size (0, 0, files). libpng's messages of plane reads go to the standard error stream;
// describing the first file is quiet. A header declaring more rows than the file's bytes can
// inflate to is no header: nothing is sized from it, and `FindIncompleteFile` names it. Thread
// safety: no lock; plane reads may run on many threads at once, each decoding with its own
// structures into its own buffers. OpenFiles runs before reads start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/readersupport.h"

typedef struct png_struct_def png_struct;
typedef struct png_info_def png_info;
typedef struct png_color_struct png_color;

class PNGReader : public IReader {
 public:
  // One decoded file. The reader's own copy holds no libpng structures and no palette.
  struct Description {
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
    png_info* m_pngInfo = nullptr;
    png_struct* m_pngStruct = nullptr;
    uint16_t m_colorchannels = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_bitDepth = 0;
    int32_t m_colorType = 0;
    png_color* m_palette = nullptr;
    int m_paletteSize = 0;
  };

  PNGReader() = default;
  ~PNGReader() override = default;
  PNGReader(const PNGReader& other) = default;
  PNGReader& operator=(const PNGReader& other) = default;

  // Stores the list and describes the series from its first file.
  void OpenFiles(const std::vector<std::string>& paths);
  // What keeps the files from being read whole: the first that cannot be opened, is no PNG
  // file, does not decode to its end (libpng's reason named) or differs from the first file,
  // as one line naming it. Empty when nothing does. Decodes every file once; prints nothing.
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
  // Grey of 1, 2 or 4 bits: widened by 255, 85 or 17; otherwise neutral.
  SampleMapping GetSampleMapping() const override;

 private:
  // The series as the first file described it, for the shared whole-plane reads.
  PlaneSeries Series() const;
  // Decodes `path`: the description, and with `target` set the pixels into its rows. False
  // when the file cannot be opened or decoded.
  static bool ReadPNG(const std::string& path, Description& description, Raster* target);
  // Writes plane z into `target`, zeros where it cannot be delivered.
  void Read(Raster& target, int z) const;

  Description m_description;
  std::vector<std::string> m_fileNames;
};

// A shared reader over the files, opened with OpenFiles.
DataProvider OpenPNGs(std::vector<std::string> paths);
