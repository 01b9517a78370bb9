// The inputs of `orvanta convert`: a folder of images (inspected from a reference file), or
// a list of files whose first extension decides the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"

namespace OrvantaHost {

struct ConvertOptions {
  std::optional<uint32_t> series;  // --series N: the DICOM series of a folder
  std::optional<int> keyPos;       // --key-pos K: the varying number of a numbered series
  std::vector<int> channels;       // --channels LIST: the stored channels chosen, from 0
};

// The opened source. On failure the provider is empty, `error` says why in one line and
// `code` is the exit code (1 a source that cannot be used, 2 wrong usage).
DataProvider OpenConvertInputs(const std::vector<std::string>& inputs,
                               const ConvertOptions& options, std::string& error, int& code);

}  // namespace OrvantaHost
