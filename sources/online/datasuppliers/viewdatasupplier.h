// The supplier of published projects. So far only the record of one published project
// exists, as the host lists them.
#pragma once

#include <cstdint>
#include <string>

// One published project; a plain value. The default is what a lookup that finds nothing
// usable answers.
struct ViewProject {
  int32_t id = 0;
  std::string projectName;
  std::string dataURL;
  std::string thumbnailURL;
  std::string thumbnailData;
  std::string citation;
  float dataSizeMB = 0.0f;
  bool published = false;
};
