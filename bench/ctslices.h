// CT slices for the DICOM benchmarks: 16-bit unsigned images and the attributes that make a
// slice of a series, written with the DICOM toolkit.
#pragma once

// clang-format off
#include <dcmtk/config/osconfig.h>
// clang-format on
#include <dcmtk/dcmdata/dctk.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace OvBench {

// A smooth `side` x `side` image with noise: realistic for the compressors.
inline std::vector<uint16_t> CTSlicePixels(int seed, int side) {
  std::mt19937 random{uint32_t(seed)};
  std::vector<uint16_t> pixels(size_t(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      pixels[size_t(y) * side + x] =
          uint16_t(1000 + 800 * std::sin(x * 0.02 + seed) * std::cos(y * 0.03) + random() % 64);
  return pixels;
}

// Slice `index` of a CT series of `side` x `side` 16-bit images, 0.5 mm apart, with a fresh
// SOP Instance UID; no pixel data.
inline void DescribeCTSlice(DcmDataset* ds, int index, int side) {
  char uid[100];
  ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
  ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
  ds->putAndInsertString(DCM_Modality, "CT");
  ds->putAndInsertString(DCM_StudyID, "B1");
  ds->putAndInsertString(DCM_SeriesNumber, "1");
  ds->putAndInsertString(DCM_InstanceNumber, std::to_string(index + 1).c_str());
  ds->putAndInsertString(DCM_ImagePositionPatient,
                         ("0\\0\\" + std::to_string(index * 0.5)).c_str());
  ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
  ds->putAndInsertString(DCM_SliceThickness, "0.5");
  ds->putAndInsertString(DCM_WindowCenter, "1000");
  ds->putAndInsertString(DCM_WindowWidth, "1600");
  ds->putAndInsertUint16(DCM_Rows, Uint16(side));
  ds->putAndInsertUint16(DCM_Columns, Uint16(side));
  ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds->putAndInsertUint16(DCM_BitsAllocated, 16);
  ds->putAndInsertUint16(DCM_BitsStored, 16);
  ds->putAndInsertUint16(DCM_HighBit, 15);
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
}

}  // namespace OvBench
