// The presentation library lists the presentations of the "presentation" folder. So far its
// entry record, as the host sees it in lists, and a library that is created and reloaded in
// Core's order and lists nothing; its file comes with the data libraries.
#pragma once

#include <string>

class PresentationLibrary {
 public:
  PresentationLibrary() = default;
  PresentationLibrary(const PresentationLibrary&) = delete;
  PresentationLibrary& operator=(const PresentationLibrary&) = delete;

  // Reads "presentationLibrary.json".
  void ReloadLibrary() {}

  // One presentation; a plain value.
  struct PresentationEntry {
    std::string fileName;
    std::string thumbnailString;
  };
};
