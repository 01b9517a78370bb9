// Palette lookups wrap around the 24 colours of the label palette.
#include <gtest/gtest.h>

#include "foundation/swcmanager/palettecolor.h"

// Checks the float lookup against fixed colours, then requires the integer, RGBA and hex forms to
// agree with it, with alpha at 255 in each form that has one.
TEST(PaletteColor, ColoursByIndexWrapAround) {
  const struct {
    int index;
    glm::vec3 colour;
  } cases[] = {{0, {255, 0, 0}},    {1, {127, 255, 0}},  {23, {255, 127, 159}},
               {24, {255, 0, 0}},   {25, {127, 255, 0}}, {48, {255, 0, 0}},
               {253, {0, 255, 63}}, {-1, {255, 0, 191}}, {-2, {0, 63, 255}}};
  // A negative index does not count back from the end: -1 differs from 23, and -2 gives the colour
  // of 14, which is 4294967294 % 24.
  for (const auto& c : cases) EXPECT_EQ(GetPaletteColor(c.index), c.colour) << c.index;
}

TEST(PaletteColor, FormsAgree) {
  for (int index : {-25, -1, 0, 7, 14, 23, 1000}) {
    const glm::vec3 f = GetPaletteColor(index);
    EXPECT_EQ(GetPaletteColorInt(index), glm::ivec3(f)) << index;
    EXPECT_EQ(GetPaletteColorRGBA(index), glm::vec4(f, 255.0f)) << index;
    EXPECT_EQ(GetPaletteColorIntRGBA(index), glm::ivec4(glm::ivec3(f), 255)) << index;
    const std::string hex = GetPaletteColorHex(index);
    EXPECT_EQ(hex.size(), 8u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
  // Two digits per channel, red first and alpha last; 14 is (0, 63, 255), so the zeros must be
  // padded.
  EXPECT_EQ(GetPaletteColorHex(14), "003fffff");
  EXPECT_EQ(GetPaletteColorHex(0), "ff0000ff");
  EXPECT_EQ(GetPaletteColorHex(2), "00ffffff");
}
