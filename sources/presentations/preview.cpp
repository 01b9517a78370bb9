#include "presentations/preview.h"

#include <algorithm>
#include <string>

#include "core.h"
#include "datalibraries/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/voxels/imagerender.h"
#include "foundation/voxels/readers/pngreader.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "presentations/cardmanager.h"
#include "presentations/presentationmanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/stringconversions.h"

namespace {

// The object-scene group that makes the quads pressable.
const char* const kGroup = "Default";
constexpr int kSlideType = 0;
constexpr int kSceneType = 1;
const glm::vec2 kThumbnailSize(160.0f, 90.0f);
const glm::vec2 kDefaultThumbnailSize(106.0f, 106.0f);
// Where a card's thumbnail is written to be read like any slide.
const char* const kCardThumbnail = "_ovcPreviewThumbnail.png";

struct UploadFormat {
  GLint internalFormat;
  GLenum format;
  GLenum type;
};

UploadFormat FormatOf(Raster::DataType type) {
  switch (type) {
    case Raster::R8:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Raster::R16:
      return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    case Raster::R32:
      return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
    case Raster::RG8:
      return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case Raster::RG16:
      return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
    case Raster::RG32:
      return {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT};
    case Raster::RGB8:
      return {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE};
    case Raster::RGB16:
      return {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT};
    case Raster::RGB32:
      return {GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT};
    case Raster::RGBA8:
      return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Raster::RGBA16:
      return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
    case Raster::RGBA32:
      return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT};
    // Single floats keep the half-float internal format the previews have always used.
    case Raster::RF:
      return {GL_R16F, GL_RED, GL_FLOAT};
    case Raster::RGF:
      return {GL_RG32F, GL_RG, GL_FLOAT};
    case Raster::RGBF:
      return {GL_RGB32F, GL_RGB, GL_FLOAT};
    case Raster::RGBAF:
      return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case Raster::RHF:
      return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case Raster::RGHF:
      return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case Raster::RGBHF:
      return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT};
    case Raster::RGBAHF:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
  }
  return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
}

std::shared_ptr<ImageQuad> NewQuad(const std::shared_ptr<QF::Texture>& texture,
                                   const glm::vec2& size, int type) {
  auto quad = std::make_shared<ImageQuad>();
  quad->SetImage(texture, size);
  quad->SetType(type);
  quad->SetInteractive(true);
  quad->SetVisible(true);
  return quad;
}

// Whether a press may act: the quad still exists and is enabled.
std::shared_ptr<ImageQuad> Pressed(const std::weak_ptr<ImageQuad>& weak) {
  std::shared_ptr<ImageQuad> quad = weak.lock();
  if (!quad || !quad->GetDrawable() || !quad->GetDrawable()->m_enabled) return nullptr;
  return quad;
}

}  // namespace

void UploadRasterTexture(Raster raster) {
  if (!QF::GL::IsLoaded()) return;
  const UploadFormat f = FormatOf(raster.GetDataType());
  const glm::ivec3 size = raster.GetSize();
  // A type outside the table is read as RGBA bytes: only as far as the buffer holds them.
  const uint32_t known = Raster::GetBytesPerVoxel(raster.GetDataType());
  const uint64_t stride = (uint64_t(known ? known : 4) * uint64_t(std::max(size.x, 0)) + 3) & ~3ull;
  if (size.x <= 0 || size.y <= 0 || raster.GetDataSize() < stride * uint64_t(size.y)) return;
  // The raster pads its rows to four bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, f.internalFormat, size.x, size.y, 0, f.format, f.type,
               raster.GetScanLinePtr(0, 0));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

// ---- Preview ------------------------------------------------------------------------------

Preview::~Preview() {
  for (const std::weak_ptr<ImageQuad>& weak : m_quads)
    if (std::shared_ptr<ImageQuad> quad = weak.lock()) RemoveQuad(quad);
}

void Preview::Update(float) {
  if (m_shown && m_dirty) Rebuild();
}

void Preview::RemoveQuad(const std::shared_ptr<ImageQuad>& quad) {
  // Whoever still holds it cannot press it any more.
  quad->SetVisible(false);
  if (!m_core) return;
  if (ObjectScene* scene = m_core->GetObjectScene())
    if (quad->GetDrawable()) scene->Remove(quad->GetDrawable(), kGroup);
  if (ImageRender* images = m_core->GetImageRender()) images->RemoveQuad(quad);
}

void Preview::AddQuad(const std::shared_ptr<ImageQuad>& quad) {
  if (ObjectScene* scene = m_core->GetObjectScene()) scene->Add(quad->GetDrawable(), kGroup);
  if (ImageRender* images = m_core->GetImageRender()) images->AddQuad(quad);
  // Quads that went meanwhile (removed by the other preview's rebuild) are forgotten.
  std::erase_if(m_quads, [](const std::weak_ptr<ImageQuad>& weak) { return weak.expired(); });
  m_quads.push_back(quad);
}

void Preview::ResizeTextures(size_t count) {
  m_textures.resize(count);
  m_sizes.resize(count);
  for (std::shared_ptr<QF::Texture>& texture : m_textures) texture = QF::Texture::Create();
}

// ---- SlidePreview -------------------------------------------------------------------------

void SlidePreview::Init() {
  Rebuild();
}

void SlidePreview::Show(int index) {
  SupplementalFileManager* files = m_core ? m_core->GetSupplementalFileManager() : nullptr;
  if (!files) return;
  files->SetSlideIndex(index);
  if (ImageRender* images = m_core->GetImageRender())
    ImageRender::HighlightNext(images->GetQuadsOfType(kSlideType), index - 1);
}

void SlidePreview::Next() {
  SupplementalFileManager* files = m_core ? m_core->GetSupplementalFileManager() : nullptr;
  SupplementalLibrary* library = m_core ? m_core->GetSupplementalLibrary() : nullptr;
  if (!files || !library) return;
  const int n = int(library->GetActiveFilesList().size());
  Show((files->GetSlideIndex() + 1) % (n + 1));
}

void SlidePreview::Previous() {
  SupplementalFileManager* files = m_core ? m_core->GetSupplementalFileManager() : nullptr;
  SupplementalLibrary* library = m_core ? m_core->GetSupplementalLibrary() : nullptr;
  if (!files || !library) return;
  const int n = int(library->GetActiveFilesList().size());
  Show((files->GetSlideIndex() + n) % (n + 1));
}

void SlidePreview::Rebuild() {
  m_dirty = false;
  if (!m_core) return;
  SupplementalLibrary* library = m_core->GetSupplementalLibrary();
  ImageRender* images = m_core->GetImageRender();
  if (!library || !images) return;
  const std::vector<SupplementalLibrary::Path> files = library->GetActiveFilesList();
  for (const ImageRender::Record& record : images->GetQuadsOfType(kSlideType))
    RemoveQuad(record.quad);
  // The textures are kept while the number of slides stays.
  if (files.size() != m_textures.size()) ResizeTextures(files.size());
  Core* core = m_core;
  for (size_t i = 0; i < files.size(); ++i) {
    boost::filesystem::path path =
        QF::FileSystem::GetAbsolutePath(files[i], QF::Location::ProgramData);
    if (path.string().find(".ovc") != std::string::npos) {
      const CardRecord card = CardManager::GetSupplementalCard(path);
      const std::string png = Base64Decode(card.m_imageDataThumbnail);
      QF::FileHandle thumbnail = QF::FileSystem::OpenFile(kCardThumbnail, QF::IFile::FILE_WRITE,
                                                          QF::Location::ProgramData);
      if (thumbnail.Valid()) {
        thumbnail.Write(png.data(), png.size());
        thumbnail.Close();
      }
      path = QF::FileSystem::GetAbsolutePath(kCardThumbnail, QF::Location::ProgramData);
    }
    PNGReader reader;
    reader.OpenFiles({path.string()});
    const glm::ivec3 size = reader.GetSize();
    Raster raster = reader.ReadBlock(glm::ivec3(0), size, 0);
    m_sizes[i] = glm::vec2(raster.GetSize().x, raster.GetSize().y);
    m_textures[i]->Bind(0);
    UploadRasterTexture(std::move(raster));
    m_textures[i]->Unbind();

    std::shared_ptr<ImageQuad> quad = NewQuad(m_textures[i], m_sizes[i], kSlideType);
    quad->SetName(files[i].filename().string());
    const std::weak_ptr<ImageQuad> weak = quad;
    const int index = int(i);
    quad->GetDrawable()->SetGrabStartCallback([core, weak, index] {
      const std::shared_ptr<ImageQuad> pressed = Pressed(weak);
      if (!pressed) return;
      if (SupplementalFileManager* manager = core->GetSupplementalFileManager())
        manager->SetSlideIndex(index);
      if (ImageRender* render = core->GetImageRender())
        ImageRender::ClearHighlights(render->GetQuadsOfType(kSlideType));
      pressed->SetHighlighted(true);
    });
    AddQuad(quad);
  }
}

// ---- ScenePreview -------------------------------------------------------------------------

void ScenePreview::Rebuild() {
  m_dirty = false;
  if (!m_core) return;
  PresentationManager* presentations = m_core->GetPresentationManager();
  ImageRender* images = m_core->GetImageRender();
  if (!presentations || !images) return;
  const PresentationFile presentation = presentations->GetCurrentPresentation();
  const std::vector<PresentationFile::Narration>& narrations = presentation.narrations;
  const std::string title = presentation.header.title;
  for (const ImageRender::Record& record : images->GetVisibleQuads(false)) RemoveQuad(record.quad);
  ResizeTextures(narrations.size());
  std::shared_ptr<QF::Texture> fallback;
  if (QF::TextureManager::GetInstance().HasTextureFile("defaultProjectThumbnail.pvr"))
    fallback = QF::TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", true);
  Core* core = m_core;
  for (size_t i = 0; i < narrations.size(); ++i) {
    const QF::FileHandle& thumbnail = narrations[i].narrationThumbnail;
    Raster picture;
    if (thumbnail.Valid() && thumbnail.GetSize() > 0) {
      try {
        thumbnail.Seek(0);
        picture = ReadPreviewRaster(thumbnail);
      } catch (const std::exception&) {
        picture = Raster();  // a damaged thumbnail: the default picture
      }
    }
    if (picture.Valid()) {
      m_textures[i]->Bind(0);
      UploadRasterTexture(picture.MirrorY());
      m_textures[i]->Unbind();
      m_sizes[i] = kThumbnailSize;
    } else {
      m_textures[i] = fallback;
      m_sizes[i] = kDefaultThumbnailSize;
    }
    std::shared_ptr<ImageQuad> quad = NewQuad(m_textures[i], m_sizes[i], kSceneType);
    const std::weak_ptr<ImageQuad> weak = quad;
    const int32_t index = int32_t(i);
    quad->GetDrawable()->SetGrabStartCallback([core, weak, title, index] {
      if (!Pressed(weak)) return;
      if (NarrationPlayer* player = core->GetNarrationPlayer()) player->StopPlaying();
      PresentationManager* manager = core->GetPresentationManager();
      manager->StopPlaying(false);
      manager->PlayPresentation(title, index);
    });
    AddQuad(quad);
  }
}
