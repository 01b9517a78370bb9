// The main menu's thumbnail requests: the Base64 text decoded on the shared pool, the image
// checked and uploaded by the completion on the frame thread, one picture per completion.
#include <stb_image.h>

#include <memory>

#include "core.h"
#include "datalibraries/presentationlibrary.h"
#include "foundation/voxels/raster.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "platform/gl/glloader.h"
#include "presentations/preview.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/stringconversions.h"
#include "taskmanager/taskmanager.h"

namespace MainMenuThumbnail {

bool ImageSize(const std::string& bytes, int maxSide, int& width, int& height) {
  int channels = 0;
  if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) return false;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()),
                             &width, &height, &channels))
    return false;
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide;
}

std::shared_ptr<QF::Texture> UploadImage(const std::string& bytes) {
  return UploadImage(bytes, MainMenuState::kMaxThumbnailSide);
}

std::shared_ptr<QF::Texture> UploadImage(const std::string& bytes, int maxSide) {
  int width = 0, height = 0, channels = 0;
  // The header first: a text that is not a picture, or a huge one, allocates nothing.
  if (!ImageSize(bytes, maxSide, width, height)) return nullptr;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()),
                            &width, &height, &channels, 4),
      stbi_image_free);
  if (!pixels) return nullptr;
  std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
  texture->SetSize(width, height);
  if (!QF::GL::IsLoaded()) return texture;
  texture->Bind(0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels.get());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  texture->Unbind();
  return texture;
}

std::shared_ptr<QF::Texture> UploadPreview(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  if (!raster.Valid() || raster.GetDataType() != Raster::RGB8 || size.x <= 0 || size.y <= 0 ||
      size.z != 1 || raster.GetDataSize() != Raster::GetPaddedLength(Raster::RGB8, size))
    return nullptr;
  std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
  texture->SetSize(size.x, size.y);
  if (!QF::GL::IsLoaded()) return texture;
  texture->Bind(0);
  // An RGB8 raster: sRGB, nearest filtering, clamped edges, its padded rows as they are.
  UploadRasterTexture(raster);
  texture->Unbind();
  return texture;
}

}  // namespace MainMenuThumbnail

void MainMenuState::RequestLibraryThumbnail(const std::string& base64, GUIElement* thumbnail) {
  const uint8_t generation = s_menuItemGeneration;
  auto* task = new TaskManager::Task(
      [text = base64, thumbnail, generation](std::function<void()>& completion) {
        auto bytes = std::make_shared<const std::string>(Base64Decode(text));
        completion = [bytes, thumbnail, generation] {
          // The element belongs to the list of that generation; a newer list deleted it.
          if (generation != s_menuItemGeneration) return;
          if (std::shared_ptr<QF::Texture> texture = MainMenuThumbnail::UploadImage(*bytes))
            SetFirstTexture(thumbnail, texture);
        };
      });
  TaskManager::GetInstance()->AddTask(task);
}

void MainMenuState::RequestPresentationPreview(const std::string& fileName, GUIElement* thumbnail) {
  Core* core = GetCore();
  PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr;
  if (!library) return;
  const uint8_t generation = s_menuItemGeneration;
  auto* task = new TaskManager::Task(
      [library, fileName, thumbnail, generation](std::function<void()>& completion) {
        completion = [library, fileName, thumbnail, generation] {
          if (generation != s_menuItemGeneration) return;
          const Raster preview = library->GetThumbnailImage("presentation/" + fileName);
          if (std::shared_ptr<QF::Texture> texture = MainMenuThumbnail::UploadPreview(preview))
            SetFirstTexture(thumbnail, texture);
        };
      });
  TaskManager::GetInstance()->AddTask(task);
}
