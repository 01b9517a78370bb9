// JPEG 2000 decoding of DICOM pixel data: a raw code stream (not the JP2 file format) is
// decoded from memory with OpenJPEG and delivered as interleaved 8-bit or 16-bit samples,
// with the same window rescaling, signed-data shift and widening as uncompressed DICOM data.
//
// Precision 1 to 8 is delivered as 8-bit samples as stored; 9 to 16 as 16-bit samples
// multiplied by 65535 / (2^precision - 1) (12 bits: 16.003662), saturating at 65535.
// Signed samples are shifted so that the smallest becomes 0 (the window centre moves with
// them). At most the first four components are delivered, packed per pixel.
// Every failure throws std::logic_error with OpenJPEG's message or a fixed text; OpenJPEG's
// information and warning lines go to the log, and nothing it allocates outlives the call.
// Thread safety: every call decodes with its own codec and stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/voxels/readers/dicomreader.h"

typedef struct opj_image opj_image_t;

// Decodes the whole image; adjusts the window fields of `info` into delivered units.
// The description's `m_pData` is new[]-allocated (null for an image without components).
DICOMReader::Description DecodeJ2k(const uint8_t* data, size_t length, DICOMFileInfo& info);

// The conversion after decoding, with the same results as DecodeJ2k.
DICOMReader::Description J2kImageToDescription(const opj_image_t* image, DICOMFileInfo& info);

namespace J2k {

// What a code stream holds, as its SIZ marker says.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  // The components delivered (at most four).
  uint32_t components = 0;
  uint32_t precision = 0;
  bool isSigned = false;
};

// The decoding the series reader builds on: the samples of the first four components,
// interleaved per pixel, as the code stream holds them (signed values for a signed stream),
// into `samples` (resized). Throws as DecodeJ2k, and for an image without components.
Image DecodeSamples(const uint8_t* data, size_t length, std::vector<int32_t>& samples);

}  // namespace J2k
