// The supplier of published projects. So far the record of one published project, as the
// host lists them, and a supplier created in Core's order; fetching comes with the online
// services.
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

class ViewDataSupplier {
 public:
  ViewDataSupplier() = default;
  ViewDataSupplier(const ViewDataSupplier&) = delete;
  ViewDataSupplier& operator=(const ViewDataSupplier&) = delete;
};
