// Palettes of a set: cycling, selection, added palettes (registration, pixels, refusals),
// binding on unit 5 with its stand-in for unknown IDs, the transfer function as palette, and
// per-frame binding and uploads that allocate nothing.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/gl/glloader.h"
#include "qfframework/qftexture/qftexture.h"
#include "schemefixture.h"
#include "support/logcapture.h"
#include "support/newhook.h"

// Counts operator new calls while counting is on: per-frame work must allocate nothing.
static std::atomic<int> g_allocations{0};
// The hook passes the size of each request, which is ignored: only the number of allocations
// counts. It is called just while a ScopedNewHook is alive.
static void CountAllocation(size_t) {
  ++g_allocations;
}

namespace {

// The GL texture bound on a unit.
GLint BoundOn(int unit) {
  GLint name = 0;
  // GL_TEXTURE_BINDING_2D reports the binding of the active unit, so the unit is selected before
  // the query. Unit 0 is made active again afterwards, whatever unit was active before the call.
  glActiveTexture(GL_TEXTURE0 + unit);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  glActiveTexture(GL_TEXTURE0);
  return name;
}

// Level 0 of a 2-D texture as RGBA bytes.
std::vector<uint8_t> Pixels(QF::Texture& texture) {
  texture.Bind(0);
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  // The size is read from the texture itself, so glGetTexImage fits the buffer whatever the
  // palette's height. At four bytes per pixel a row's length is a multiple of 4, so the default
  // pack alignment adds no padding: a 1 x 100 palette gives exactly 400 bytes.
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  texture.Unbind();
  return pixels;
}

// A 1 x n palette raster whose pixel k is (seed + k, 2 seed, 255 - k, 255).
Raster PaletteRaster(int n, int seed) {
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1, n, 1));
  for (int k = 0; k < n; ++k) {
    uint8_t* p = raster.GetScanLinePtr(k, 0);
    // The casts wrap modulo 256: with seed 10, row 246 has red 256, stored as 0. Expected values
    // in the tests must allow for this when seed + k passes 255.
    p[0] = static_cast<uint8_t>(seed + k), p[1] = static_cast<uint8_t>(2 * seed);
    p[2] = static_cast<uint8_t>(255 - k), p[3] = 255;
  }
  return raster;
}

class PaletteTest : public OvTest::SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    // Legacy() reads the registered list with at(), which throws for a missing entry, so the
    // scheme is loaded before a test body runs.
    UseShippedScheme();
  }
  static std::string Legacy(int index) { return RenderSchemes::GetOldPalettes().at(index); }
};

TEST_F(PaletteTest, CyclingWrapsAroundTheIDs) {
  RenderSchemes set;
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(Legacy(i));
  // Cycling follows the sorted IDs and not the legacy indices, so the neighbours expected below
  // are taken from a sorted copy. IDs outside the registered maps ("transfer", the empty ID,
  // "unknown") have no neighbour and stay selected.
  std::sort(ids.begin(), ids.end());
  const struct {
    std::string from;
    bool next;
    std::string to;
  } cases[] = {
      {ids.back(), true, ids.front()}, {ids.front(), false, ids.back()}, {ids[1], true, ids[2]},
      {ids[1], false, ids[0]},         {"transfer", true, "transfer"},   {"", false, ""},
      {"unknown", true, "unknown"},
  };
  for (const auto& c : cases) {
    set.SetCurrentPalette(c.from);
    c.next ? set.NextPalette() : set.PreviousePalette();
    EXPECT_EQ(set.GetCurrentPaletteID(), c.to) << c.from << (c.next ? " next" : " previous");
  }
}

TEST_F(PaletteTest, SelectionByLegacyIndexAndByID) {
  RenderSchemes set;
  set.SetCurrentPalette(3);
  EXPECT_EQ(set.GetCurrentPaletteID(), Legacy(3));
  EXPECT_EQ(set.GetCurrentPaletteIDint(), 3);
  // Legacy indices run from 0 to 15, so 16 is the first one past the end. An index out of range
  // leaves the earlier selection in place, unlike an unknown ID, which is accepted below.
  for (int index : {-1, 99, 16}) {
    set.SetCurrentPalette(index);
    EXPECT_EQ(set.GetCurrentPaletteID(), Legacy(3)) << index;
  }
  set.SetCurrentPalette(std::string("no such palette"));
  EXPECT_EQ(set.GetCurrentPaletteID(), "no such palette");
  // An unknown ID reports index 0, the same as the first legacy palette. The integer alone
  // therefore can't tell the two apart; the ID or the null texture can.
  EXPECT_EQ(set.GetCurrentPaletteIDint(), 0);
  EXPECT_EQ(set.GetCurrentPalette(), nullptr);
  EXPECT_FALSE(set.HasPalette("no such palette"));  // nothing was entered for it
  set.SetCurrentPalette(Legacy(7));
  EXPECT_EQ(set.GetCurrentPalette(), RenderSchemes::GetPalettes().at(Legacy(7)));
  EXPECT_EQ(set.GetRaster().GetDataSize(), 0u);  // built-in maps have no raster
}

TEST_F(PaletteTest, AddedPalettesShareOneTextureAndOneRegistration) {
  RenderSchemes set;
  GLint viewport[4] = {};
  // Distinctive viewport numbers, so that a change made while the palette is added and not undone
  // shows in the comparison after the call.
  glViewport(1, 2, 30, 40);
  std::string first = "first", second = "second";
  Raster a = PaletteRaster(255, 10), b = PaletteRaster(100, 20);
  set.AddPalette(first, a);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 30, 40}));
  // Starts at -1 so that a query that writes nothing can't pass for framebuffer 0.
  GLint framebuffer = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  EXPECT_EQ(framebuffer, 0);
  // A set keeps one added palette at a time: the second add takes the place of "first", whose
  // registration goes, and selects "second".
  set.AddPalette(second, b);
  EXPECT_FALSE(set.HasPalette("first"));
  ASSERT_TRUE(set.HasPalette("second"));
  EXPECT_EQ(set.GetCurrentPaletteID(), "second");
  EXPECT_EQ(set.GetRaster().GetSize(), glm::ivec3(1, 100, 1));
  std::vector<uint8_t> pixels = Pixels(*set.GetCurrentPalette());
  ASSERT_EQ(pixels.size(), 400u);
  // The last four bytes are row 99 of the raster with seed 20: red 20 + 99 = 119, green 2 * 20 =
  // 40, blue 255 - 99 = 156, alpha 255.
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4 * 99, pixels.end()),
            (std::vector<uint8_t>{119, 40, 156, 255}));

  // An add under a palette the set already has keeps that palette; the next add removes
  // only its own registration.
  RenderSchemes other;
  std::string builtIn = Legacy(2);
  other.AddPalette(builtIn, a);
  other.AddPalette(second, b);
  EXPECT_EQ(other.GetCurrentPaletteID(), "second");
  ASSERT_TRUE(other.HasPalette(builtIn));
  // Selecting the built-in ID again shows that its registered texture was neither replaced by
  // raster `a` nor removed by the second add.
  other.SetCurrentPalette(builtIn);
  EXPECT_EQ(other.GetCurrentPalette(), RenderSchemes::GetPalettes().at(builtIn));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PaletteTest, UnusableRastersAreRefused) {
  GLint largest = 0;
  // The limit is asked of the running GL, so the "too tall" case is one row over it on whatever
  // machine the test runs.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  // The buffer is made for 4 x 4 one-byte pixels, 16 bytes, and then relabelled as RGBA8, whose
  // rows would need 4 * 4 * 4 = 64 bytes. An upload by the label would read past its end.
  Raster shortRaster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 4, 1));
  shortRaster.SetDataType(Raster::RGBA8);
  const struct {
    const char* what;
    Raster raster;
  } cases[] = {
      {"16-bit", Raster::ConstructEmpty(Raster::RGBA16, glm::ivec3(1, 8, 1))},
      {"empty", Raster()},
      {"too tall", Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(1, largest + 1, 1))},
      {"buffer shorter than its rows", shortRaster},
  };
  RenderSchemes set;
  set.SetCurrentPalette(Legacy(1));
  for (auto c : cases) {
    OvTest::LogCapture log;
    std::string name = "refused";
    set.AddPalette(name, c.raster);
    EXPECT_TRUE(log.Contains("W: Palette 'refused' refused: ")) << c.what;
    EXPECT_FALSE(set.HasPalette("refused")) << c.what;
    // A refusal changes nothing in the set: the palette selected before the loop stays current
    // through all cases.
    EXPECT_EQ(set.GetCurrentPaletteID(), Legacy(1)) << c.what;
  }
}

TEST_F(PaletteTest, BindingFallsBackForIDsWithoutTexture) {
  RenderSchemes set;
  set.SetCurrentPalette(Legacy(4));
  set.ApplyCurrentPalette();
  EXPECT_EQ(static_cast<GLuint>(BoundOn(5)), set.GetCurrentPalette()->GetID());

  OvTest::LogCapture log;
  set.SetCurrentPalette(std::string("from another machine"));
  set.ApplyCurrentPalette();
  set.ApplyCurrentPalette();
  EXPECT_EQ(static_cast<GLuint>(BoundOn(5)), RenderSchemes::GetPalettes().at(Legacy(0))->GetID());
  size_t warnings = 0;
  for (const std::string& line : log.Lines())
    warnings += line == "W: Palette 'from another machine' has no texture";
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(set.GetCurrentPaletteID(), "from another machine");
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);

  // The transfer function as palette.
  set.GetTransferFunction()->SetPoints({{0.0f, glm::vec3(1, 0, 0)}}, {});
  set.SetCurrentPalette(std::string("transfer"));
  set.ApplyCurrentPalette();
  const GLint transfer = BoundOn(5);
  EXPECT_NE(transfer, 0);
  // The transfer texture is inspected through the unit it was bound to, so the unit has to be
  // active for the two queries. The buffer below holds one column of 255 RGBA texels, 1020 bytes.
  glActiveTexture(GL_TEXTURE5);
  GLint height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  uint8_t first[255 * 4] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, first);
  glActiveTexture(GL_TEXTURE0);
  EXPECT_EQ(height, 255);
  EXPECT_EQ((std::vector<int>(first, first + 4)), (std::vector<int>{255, 0, 0, 255}));
  // A copy of the set binds the same texture.
  RenderSchemes copy = set;
  copy.ApplyCurrentPalette();
  EXPECT_EQ(BoundOn(5), transfer);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PaletteTest, PerFrameWorkAllocatesNothing) {
  RenderSchemes set;
  set.GetCurrentRender()->EnableOption("COLORRGB", true, true);
  for (const std::string& palette : {Legacy(6), std::string("transfer"), std::string("gone")}) {
    set.SetCurrentPalette(palette);
    set.ApplyCurrentPalette();  // the first frame may warn about a missing palette
    set.ApplyCurrentRender();
    // The counter is global and keeps its value between palettes, so it is cleared after the
    // warm-up frame and before the hook goes in.
    g_allocations = 0;
    {
      // The inner scope ends the counting before the expectation below, whose own work may
      // allocate.
      OvTest::ScopedNewHook counting(CountAllocation);
      for (int frame = 0; frame < 10; ++frame) {
        set.ApplyCurrentPalette();
        set.ApplyCurrentRender();
      }
    }
    EXPECT_EQ(g_allocations.load(), 0) << palette;
  }
}

}  // namespace
