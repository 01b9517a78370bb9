// The names a key-frame video's folder is made of: a project's name is one path component.
#include "capture/keyframevideo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyFrameVideoNames, ANameCannotLeaveTheVideosFolder) {
  struct Case {
    std::string name, component;
  };
  const Case cases[] = {{"Brain 2", "Brain 2"},
                        {"../../etc", ".._.._etc"},
                        {"a/b\\c", "a_b_c"},
                        {"..", "_"},
                        {".", "_"},
                        {"", "_"},
                        {std::string("x\ny\tz\x7f", 6), "x_y_z_"},
                        {std::string("nul\0x", 5), "nul_x"}};
  for (const Case& c : cases) EXPECT_EQ(OnePathComponent(c.name), c.component) << c.name;
}

}  // namespace
