#include "capture/saveimage.h"

#include <functional>

#include "foundation/voxels/tiffwriter.h"
#include "qfframework/qfassert.h"
#include "qfframework/stringconversions.h"
#include "taskmanager/taskmanager.h"

namespace {

bool Write(Raster r, const std::string& path, bool async,
           std::function<int(const uint8_t*, const Raster&, const wchar_t*)> page) {
  const glm::ivec3 size = r.GetSize();
  OVASSERT(size.z == 1, "This function is only for images");
  if (size.z != 1) return false;
  auto run = [r, path, page]() {
    if (!r.Valid()) return true;
    const std::wstring wide = UTF8ToWString(path);
    return page(r.GetScanLinePtr(0, 0), r, wide.c_str()) == 0;
  };
  if (!async) return run();
  TaskManager::GetInstance()->AddPriorityTask(new TaskManager::Task([run] { run(); }));
  return true;
}

}  // namespace

bool WriteTiffFile(Raster r, int channels, const std::string& path, bool async) {
  return Write(r, path, async,
               [channels](const uint8_t* data, const Raster& raster, const wchar_t* file) {
                 return WriteTiffPage(data, raster.GetSize().x, raster.GetSize().y,
                                      int(raster.GetBytesPerVoxel()), channels, file);
               });
}

bool WriteTiffFile(Raster r, int channels, const std::vector<int>& includedChannels,
                   const std::string& path, bool async) {
  unsigned mask = 0;
  for (int index : includedChannels) mask |= 1u << (unsigned(index) % 32);
  mask &= 0xFF;
  return Write(r, path, async,
               [channels, mask](const uint8_t* data, const Raster& raster, const wchar_t* file) {
                 return WriteTiffPageSelectedChannels(data, raster.GetSize().x, raster.GetSize().y,
                                                      int(raster.GetBytesPerVoxel()), channels,
                                                      mask, file);
               });
}
