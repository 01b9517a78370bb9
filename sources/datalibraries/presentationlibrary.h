// The presentation library lists the presentations of the "presentation" folder. So far
// only its entry record exists, as the host sees it in lists.
#pragma once

#include <string>

class PresentationLibrary {
 public:
  // One presentation; a plain value.
  struct PresentationEntry {
    std::string fileName;
    std::string thumbnailString;
  };
};
