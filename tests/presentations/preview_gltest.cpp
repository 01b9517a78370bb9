// The previews over a Core with a real OpenGL context: slide quads from the active
// supplemental files (a card by its thumbnail), stepping the slides, scene quads from the
// playing presentation's narrations and their presses, and the texture upload's formats.
#include "presentations/preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/saveimage.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/voxels/imagerender.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "menustates/menutestcore.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "presentations/cardmanager.h"
#include "presentations/presentationmanager.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/stringconversions.h"
#include "support/presentationfiles.h"
#include "support/rasterbytes.h"

namespace {

namespace fs = std::filesystem;

// The raw pointers below are borrowed from the Core that the base fixture provides, so they are
// filled in after its set-up and must not be deleted here. Tests build a preview over that Core,
// then read the results back from the shared image renderer and the managers instead of from the
// preview alone.
class PreviewTest : public OvMenuTest::MenuGLCoreTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the lines below read m_core.
    MenuGLCoreTest::SetUp();
    m_files = m_core->GetSupplementalFileManager();
    m_library = m_core->GetSupplementalLibrary();
    m_images = m_core->GetImageRender();
  }
  void TearDown() override {
    // Playback is stopped while the Core is still in use, before the base tear-down; the scene
    // test ends with a narration still playing.
    m_core->GetNarrationPlayer()->StopPlaying();
    m_core->GetPresentationManager()->StopPlaying();
    MenuGLCoreTest::TearDown();
  }
  // Pictures of the given sizes in the supplemental folder, active in this order; a card
  // for a size of 0 x 0 (its thumbnail 12 x 8).
  void Slides(const std::vector<glm::ivec2>& sizes) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      // A size of 0 x 0 can't be a picture, so it is free to mark a card.
      const bool card = sizes[i] == glm::ivec2(0);
      // The index keeps names unique and shows the order: sizes {30, 20}, {0, 0}, {16, 16} give
      // 0.png, 1.ovc and 2.png.
      const std::string name = std::to_string(i) + (card ? ".ovc" : ".png");
      const fs::path path = DataLibraries::DataPath("supplemental/" + name).string();
      fs::create_directories(path.parent_path());
      if (card) {
        const std::vector<uint8_t> png = Raster2PNG(OvTest::FilledRgb(12, 8, 70));
        CardRecord record;
        // The card carries its thumbnail as Base64 text of a whole PNG, so a preview has to decode
        // it before it knows the 12 x 8 size.
        record.m_imageDataThumbnail = Base64Encode(png.data(), unsigned(png.size()));
        // A failing ASSERT returns from the enclosing function, which is why this helper must stay
        // void.
        ASSERT_TRUE(CardManager::SaveCardToFile(record, path.string()));
      } else {
        ASSERT_TRUE(WritePngFileNow(OvTest::FilledRgb(sizes[i].x, sizes[i].y, 90), path.string()));
      }
      m_library->AddPath("supplemental/" + name);
    }
    m_library->SetActiveFilesList("");
    // The tests address slides by index, so a missing or additional active file would shift their
    // expectations.
    ASSERT_EQ(m_library->GetActiveFilesList().size(), sizes.size());
  }
  // Sizes come in the renderer's record order, which the tests compare with the slide order. They
  // ask for type 0 for slide quads and type 1 for scene quads.
  std::vector<glm::vec2> QuadSizes(int type) const {
    std::vector<glm::vec2> sizes;
    for (const ImageRender::Record& r : m_images->GetQuadsOfType(type))
      sizes.push_back(r.quad->GetImageSize());
    return sizes;
  }
  // Calls the grab callback directly, with no controller input involved. It works on a record kept
  // from earlier too, which is how the tests press quads that have since been removed.
  static void Press(const ImageRender::Record& record) {
    record.quad->GetDrawable()->m_grabStartCallback();
  }
  // Asks OpenGL for the size of level 0, so it proves what was uploaded and not what the object
  // remembers. It leaves the texture unbound.
  static glm::ivec2 TextureSize(const std::shared_ptr<QF::Texture>& texture) {
    GLint width = 0, height = 0;
    texture->Bind(0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    texture->Unbind();
    return {width, height};
  }

  SupplementalFileManager* m_files = nullptr;
  SupplementalLibrary* m_library = nullptr;
  ImageRender* m_images = nullptr;
};

TEST_F(PreviewTest, SlideQuadsFollowTheActiveFiles) {
  Slides({{30, 20}, {0, 0}, {16, 16}});
  SlidePreview preview;
  preview.SetCore(m_core.get());
  preview.Init();
  EXPECT_EQ(QuadSizes(0), std::vector<glm::vec2>({{30, 20}, {12, 8}, {16, 16}}));
  EXPECT_EQ(TextureSize(preview.GetTextures()[1]), glm::ivec2(12, 8));
  EXPECT_TRUE(fs::exists(DataLibraries::DataPath("_ovcPreviewThumbnail.png").string()));
  std::vector<std::string> names;
  for (const ImageRender::Record& r : m_images->GetQuadsOfType(0))
    names.push_back(r.quad->GetName());
  EXPECT_EQ(names, std::vector<std::string>({"0.png", "1.ovc", "2.png"}));

  // Rebuilt only while shown and dirty; the textures stay while the number of slides does.
  const std::shared_ptr<QF::Texture> first = preview.GetTextures()[0];
  // The preview has not been shown yet, so this update must leave the dirty flag standing.
  preview.SetDirty(true);
  preview.Update(0.0f);
  EXPECT_TRUE(preview.IsDirty());
  preview.SetShown(true);
  preview.Update(0.0f);
  EXPECT_FALSE(preview.IsDirty());
  // This compares pointers: the rebuild must have kept the same texture object, not made an equal
  // one.
  EXPECT_EQ(preview.GetTextures()[0], first);
  // Still 3 and not 6: a rebuild replaces the old quads.
  EXPECT_EQ(m_images->GetQuadsOfType(0).size(), 3u);

  // Pressing a quad shows its slide and highlights it alone.
  const std::vector<ImageRender::Record> quads = m_images->GetQuadsOfType(0);
  Press(quads[2]);
  EXPECT_EQ(m_files->GetSlideIndex(), 2);
  EXPECT_TRUE(quads[2].quad->GetHighlighted());
  Press(quads[0]);
  EXPECT_EQ(m_files->GetSlideIndex(), 0);
  EXPECT_FALSE(quads[2].quad->GetHighlighted());
  EXPECT_TRUE(quads[0].quad->GetHighlighted());
  // A disabled quad, and one removed by a rebuild, do nothing.
  quads[1].quad->SetVisible(false);
  // Had the hidden quad reacted, the slide index would now be 1.
  Press(quads[1]);
  EXPECT_EQ(m_files->GetSlideIndex(), 0);
  preview.Rebuild();
  // The record dates from before the rebuild. If its callback still acted, the index would go from
  // 0 to 2.
  Press(quads[2]);
  EXPECT_EQ(m_files->GetSlideIndex(), 0);
}

TEST_F(PreviewTest, SteppingPassesThroughNoSlide) {
  Slides({{8, 8}, {8, 8}, {8, 8}});
  SlidePreview& preview = *static_cast<SlidePreview*>(m_core->GetPreview());
  preview.Rebuild();
  // With three slides, index 3 stands for no slide, so stepping runs round a ring of four: next
  // from 2 gives 3 and from 3 gives 0, while previous from 0 gives 3.
  struct Case {
    int from;
    bool next;
    int to;
  } cases[] = {{3, true, 0},  {0, true, 1},  {2, true, 3},
               {0, false, 3}, {3, false, 2}, {1, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.next ? " next" : " previous"));
    // Each case sets its own start, so none depends on where the one before ended.
    m_files->SetSlideIndex(c.from);
    c.next ? preview.Next() : preview.Previous();
    EXPECT_EQ(m_files->GetSlideIndex(), c.to);
    const std::vector<ImageRender::Record> quads = m_images->GetQuadsOfType(0);
    // When the target is 3, no i matches it, so all three quads must be unhighlighted.
    for (size_t i = 0; i < quads.size(); ++i)
      EXPECT_EQ(quads[i].quad->GetHighlighted(), int(i) == c.to) << i;
  }
}

TEST_F(PreviewTest, SceneQuadsShowTheNarrationsAndPlayFromThePressedOne) {
  PresentationFile::Narration pictured =
      OvTest::TestNarration("first", 4, OvTest::NarrationFrames().Frame(4.0));
  // Only the first narration gets a thumbnail; the second shows what a quad looks like without
  // one, expected below as 106 x 106.
  pictured.narrationThumbnail = PreviewFromRaster(OvTest::FilledRgb(160, 90, 30));
  const PresentationFile::Narration plain =
      OvTest::TestNarration("second", 4, OvTest::NarrationFrames().Frame(4.0));
  ASSERT_FALSE(m_core->GetPresentationLibrary()
                   ->CreatePresentationFile(
                       "Talk", "Ann", "", 0, {}, {},
                       {PresentationFile::NarrationItem, PresentationFile::NarrationItem},
                       {pictured, plain}, {})
                   .empty());
  PresentationManager& presentations = *m_core->GetPresentationManager();
  // The presentation has to be playing before the preview is initialised, since the quads come
  // from its narrations.
  ASSERT_TRUE(presentations.PlayPresentation("Talk"));

  // Held by pointer so that the test can destroy the preview midway and look at what remains.
  auto preview = std::make_unique<ScenePreview>();
  preview->SetCore(m_core.get());
  preview->Init();
  EXPECT_EQ(QuadSizes(1), std::vector<glm::vec2>({{160, 90}, {106, 106}}));
  EXPECT_EQ(TextureSize(preview->GetTextures()[0]), glm::ivec2(160, 90));
  EXPECT_NE(preview->GetTextures()[0], preview->GetTextures()[1]);

  Press(m_images->GetQuadsOfType(1)[1]);
  EXPECT_EQ(presentations.GetState(), PresentationManager::Playing);
  EXPECT_EQ(presentations.GetPresentationIndex(), 1);
  EXPECT_EQ(m_core->GetNarrationPlayer()->GetPlayingNarrationName(), "second");

  // A preview that goes takes its quads along; a press kept from before does nothing.
  const ImageRender::Record kept = m_images->GetQuadsOfType(1)[0];
  preview.reset();
  EXPECT_TRUE(m_images->GetQuadsOfType(1).empty());
  Press(kept);
  // A live press on quad 0 would have moved the index from 1 back to 0.
  EXPECT_EQ(presentations.GetPresentationIndex(), 1);
}

TEST_F(PreviewTest, UploadKeepsTheFormatTableAndTheRastersOwnPixelType) {
  // The mapping is not uniform: RGB8 and RGBA8 become sRGB formats while R8 and RG8 stay linear,
  // R32 and RGBA32 become integer formats, and RF is stored as a 16-bit float. The value 42 is
  // there to reach the fallback, GL_RGBA.
  struct Case {
    Raster::DataType type;
    GLint internalFormat;
  } cases[] = {{Raster::R8, GL_R8},
               {Raster::R16, GL_R16},
               {Raster::R32, GL_R32UI},
               {Raster::RG8, GL_RG8},
               {Raster::RGB8, GL_SRGB8},
               {Raster::RGBA8, GL_SRGB8_ALPHA8},
               {Raster::RGBA32, GL_RGBA32UI},
               {Raster::RF, GL_R16F},
               {Raster::RGBF, GL_RGB32F},
               {Raster::RGBAF, GL_RGBA32F},
               {Raster::RHF, GL_R16F},
               {Raster::RGBAHF, GL_RGBA16F},
               {Raster::DataType(42), GL_RGBA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    // A type with no byte size can't be allocated, so the raster is built as RGBA8, 3 x 2 x 4 = 24
    // bytes, and relabelled afterwards.
    const Raster::DataType type = Raster::GetBytesPerVoxel(c.type) ? c.type : Raster::RGBA8;
    Raster raster = Raster::ConstructEmpty(type, glm::ivec3(3, 2, 1));
    raster.SetDataType(c.type);
    const std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
    // The upload takes no texture argument and fills whichever one is bound.
    texture->Bind(0);
    // Errors left by earlier calls are drained first, so that the check below speaks for the
    // upload alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    UploadRasterTexture(raster);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint format = 0, width = 0, filter = 0, wrap = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, &wrap);
    EXPECT_EQ(format, c.internalFormat);
    EXPECT_EQ(width, 3);
    // OpenGL's defaults are a mipmapped minifying filter and repeat wrapping, so these two checks
    // fail unless the upload sets both. Integer textures also need nearest filtering to be sampled
    // at all.
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    texture->Unbind();
  }

  // Floats arrive as floats (as bytes they would be garbled).
  Raster floats = Raster::ConstructEmpty(Raster::RGBAF, glm::ivec3(2, 1, 1));
  // Two RGBA voxels. Values such as -1.5 and 1e4 would not survive clamping to 0..1, and all eight
  // are exact in binary, so the comparison needs no tolerance.
  const float values[8] = {0.25f, -1.5f, 3.0f, 1.0f, 1e4f, 0.0f, 0.5f, 2.0f};
  std::memcpy(floats.GetScanLinePtr(0, 0), values, sizeof values);
  const std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
  texture->Bind(0);
  UploadRasterTexture(floats);
  float back[8] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, back);
  texture->Unbind();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], values[i]) << i;
}

}  // namespace
