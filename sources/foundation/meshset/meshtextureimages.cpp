// The material texture of an imported mesh from the image files its materials name: one
// layer per material, all brought to one size.
#include <algorithm>
#include <cctype>
#include <memory>

#include <boost/filesystem.hpp>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/readers/jpegreader.h"
#include "foundation/voxels/readers/pngreader.h"
#include "foundation/voxels/raster.h"
#include "printfunc.h"

namespace {

// An image of an integer type (one to four channels of 8, 16 or 32 bits) as 8-bit RGBA: grey
// spreads to red, green and blue; a missing alpha is opaque; wider samples keep their high
// byte.
Raster ToRGBA8(const Raster& image) {
  const int type = image.GetDataType();
  const glm::ivec3 size = image.GetSize();
  Raster out = Raster::ConstructEmpty(Raster::RGBA8, size);
  if (type < 0 || type > Raster::RGBA32) return out;
  const int channels = type / 3 + 1;
  const int bytes = type % 3 == 0 ? 1 : type % 3 == 1 ? 2 : 4;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      const uint8_t* in = image.GetScanLinePtr(y, z);
      uint8_t* row = out.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        uint8_t c[4] = {0, 0, 0, 255};
        for (int k = 0; k < channels; ++k) c[k] = in[(x * channels + k) * bytes + bytes - 1];
        if (channels <= 2) {
          c[3] = channels == 2 ? c[1] : 255;
          c[1] = c[2] = c[0];
        }
        std::copy(c, c + 4, row + 4 * x);
      }
    }
  return out;
}

}  // namespace

void SurfaceMesh::ImportTextureImages(const std::vector<std::string>& paths, MeshManager* manager) {
  if (paths.empty() || !manager) {
    PrintFunc(0, "Image files not found, aborting");
    return;
  }
  std::vector<std::unique_ptr<IReader>> readers(paths.size());
  int width = 1, height = 1;
  int first = -1;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) continue;
    std::string extension = boost::filesystem::path(paths[i]).extension().string();
    while (!extension.empty() && (extension.back() == ' ' || extension.back() == '\t'))
      extension.pop_back();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") {
      auto png = std::make_unique<PNGReader>();
      png->OpenFiles({paths[i]});
      readers[i] = std::move(png);
    } else if (extension == ".jpg" || extension == ".jpeg") {
      auto jpeg = std::make_unique<JPEGReader>();
      jpeg->OpenFiles({paths[i]});
      readers[i] = std::move(jpeg);
    } else {
      return;  // any other kind of file ends the texture step without a texture
    }
    PrintFunc(0, "Image file %s decoded",
              boost::filesystem::path(paths[i]).filename().string().c_str());
    const glm::ivec3 size = readers[i]->GetSize();
    if (size.x <= 0 || size.y <= 0) {
      readers[i].reset();  // not decodable: handled like a missing image
      continue;
    }
    width = std::max(width, size.x);
    height = std::max(height, size.y);
    if (first < 0) first = static_cast<int>(i);
  }
  if (first < 0) {
    PrintFunc(0, "Image files not found, aborting");
    return;
  }
  auto readWhole = [](IReader& reader) {
    const glm::ivec3 size = reader.GetSize();
    return reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
  };
  Raster texture = readWhole(*readers[size_t(first)]);
  if (paths.size() > 1) {
    width = (width + 3) / 4 * 4;
    // Layers of other types than the first's would be placed byte-wise wrong: with mixed
    // types every layer becomes 8-bit RGBA.
    Raster::DataType type = texture.GetDataType();
    std::vector<Raster> layers(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
      if (readers[i]) {
        layers[i] = readWhole(*readers[i]);
        if (layers[i].GetDataType() != type) type = Raster::RGBA8;
      }
    Raster combined = Raster::ConstructEmpty(type, glm::ivec3(width, height, int(paths.size())));
    for (size_t i = 0; i < paths.size(); ++i) {
      if (!readers[i] || !layers[i].Valid()) continue;
      const Raster layer = layers[i].GetDataType() == type ? layers[i] : ToRGBA8(layers[i]);
      combined.PlaceResized(layer, glm::ivec3(0, 0, int(i)), glm::ivec3(width, height, 1));
    }
    PrintFunc(0, "material texture images combined");
    texture = combined;
  }
  ProjectIO::DBAccessor db = manager->GetDB();
  SaveMaterialTexture(texture, db);
}
