/*
 * Clears the mask voxels whose data value falls outside the threshold range stored for the active
 * render. ThresholdMask finds the record, parses it into two bounds and picks the voxel type for
 * the clearing loop; when one of these steps fails, the mask comes back unchanged.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/roimanager/roimanager.h"
#include "printfunc.h"

namespace {

// The active render's "u_threshold" value; none when the render has no such record.
std::optional<std::string> RoiThresholdRecord(const ProjectIO::DBAccessor& db) {
  const std::string renderer = db.GetSerialised(db.ExperimentKey("activeRenderer"), "");
  std::vector<std::pair<std::string, std::string>> records;
  db.ListEntries(db.ExperimentKey("renders::" + renderer + "::"), records);
  for (const auto& [key, value] : records) {
    // Compares only the part after the last colon, so "renders::a::u_threshold" matches and
    // "renders::a::my_u_threshold" does not.
    const size_t colon = key.find_last_of(':');
    if (key.compare(colon == std::string::npos ? 0 : colon + 1, std::string::npos,
                    "u_threshold") == 0)
      return value;
  }
  return std::nullopt;
}

// Both bounds are inclusive. The loop runs over the mask's size, so `data` must be at least as
// large on each axis and both rasters must hold T.
template <typename T>
void RoiClearOutside(Raster& mask, const Raster& data, float low, float high) {
  const glm::ivec3 size = mask.GetSize();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      T* out = reinterpret_cast<T*>(mask.GetScanLinePtr(y, z));
      const T* in = reinterpret_cast<const T*>(data.GetScanLinePtr(y, z));
      for (int x = 0; x < size.x; ++x) {
        const float value = float(in[x]);
        if (value < low || value > high) out[x] = 0;
      }
    }
}

}  // namespace

Raster ROIManager::ThresholdMask(Raster mask, const Raster& data,
                                 const ProjectIO::DBAccessor& db) {
  const std::optional<std::string> record = RoiThresholdRecord(db);
  if (!record) {
    PrintFunc(1, "The active render has no threshold; the mask is left as it is");
    return mask;
  }
  float low = 0.0f, high = 0.0f;
  try {
    std::istringstream values(*record);
    std::string first, second;
    if (!(values >> first >> second)) throw std::invalid_argument("two values expected");
    // The record holds natural logarithms of fractions of the full value range. For "-0.693 0" the
    // bounds are about 0.5 and 1, so in 8 bits values up to 127 are cleared and 128 to 255 stay.
    // std::stof throws on text it cannot convert, which lands in the handler below.
    low = std::exp(std::stof(first));
    high = std::exp(std::stof(second));
  } catch (const std::exception&) {
    PrintFunc(1, "The threshold \"%s\" is not two numbers; the mask is left as it is",
              record->c_str());
    return mask;
  }
  const glm::ivec3 size = mask.GetSize();
  const glm::ivec3 have = data.GetSize();
  const bool covered = have.x >= size.x && have.y >= size.y && have.z >= size.z;
  if (mask.GetDataType() == Raster::R8 && data.GetDataType() == Raster::R8 && covered)
    RoiClearOutside<uint8_t>(mask, data, low * 255.0f, high * 255.0f);
  else if (mask.GetDataType() == Raster::R16 && data.GetDataType() == Raster::R16 && covered)
    RoiClearOutside<uint16_t>(mask, data, low * 65535.0f, high * 65535.0f);
  else if ((mask.GetDataType() == Raster::R8 || mask.GetDataType() == Raster::R16) && mask.Valid())
    PrintFunc(1, "The data do not cover the mask in its type; the mask is left as it is");
  return mask;
}
