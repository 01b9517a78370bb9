// The library of supplemental files (images, saved-view cards, slide folders). So far the
// format by which it groups its files (the host keys its file map with it), and a library
// that is created and reloaded in Core's order and lists nothing; its file comes with the
// data libraries.
#pragma once

#include <cstdint>

class SupplementalLibrary {
 public:
  SupplementalLibrary() = default;
  SupplementalLibrary(const SupplementalLibrary&) = delete;
  SupplementalLibrary& operator=(const SupplementalLibrary&) = delete;

  // Reads "supplementalLibrary.json".
  void ReloadLibrary() {}

  // Decided by a file's extension alone.
  enum SupplementalFileFormat : int32_t {
    Unknown = 0,  // any other extension
    PNG = 1,
    OVC = 2,
    Folder = 3,  // no extension at all
  };
};
