// The library of supplemental files (images, saved-view cards, slide folders). So far only
// the format by which it groups its files exists; the host keys its file map with it.
#pragma once

#include <cstdint>

class SupplementalLibrary {
 public:
  // Decided by a file's extension alone.
  enum SupplementalFileFormat : int32_t {
    Unknown = 0,  // any other extension
    PNG = 1,
    OVC = 2,
    Folder = 3,  // no extension at all
  };
};
