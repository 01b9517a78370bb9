// The other users' wireframe heads, as the renderer records them.
#include <gtest/gtest.h>

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "geometryrenderer/geometryrenderer.h"

namespace {

TEST(AvatarHeads, WithoutAFaceOnlyTheFrame) {
  GeometryRenderer renderer;
  const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  renderer.AddAvatarHead(glm::ivec3(200, 100, 50), head, 0.5f, false, 1);
  const auto& vertices = renderer.GetVertices();
  ASSERT_EQ(vertices.size(), 18u);
  // Six chains: the front and back rectangles (closed, 5 vertices) and four edges between.
  EXPECT_EQ(renderer.GetSphereIndices().size(), 18u);
  EXPECT_EQ(renderer.GetSWCCylinderIndices().size(), 2u * (4 + 4 + 4));
  EXPECT_TRUE(renderer.GetPlanes().empty());
  // Half the colour in front, a fifth of that behind; the frame sits around the position.
  EXPECT_EQ(vertices[0].colour, glm::u8vec4(100, 50, 25, 255));
  EXPECT_EQ(vertices[17].colour, glm::u8vec4(20, 10, 5, 255));
  EXPECT_EQ(vertices[0].position, glm::vec3(1 - 0.18f, 2 - 0.12f, 3));
  EXPECT_FLOAT_EQ(vertices[0].size, 0.006f);
}

TEST(AvatarHeads, MouthEyesAndHats) {
  const glm::mat4 head(1.0f);
  auto heights = [](const GeometryRenderer& r, size_t from) {
    std::vector<float> ys;
    for (size_t i = from; i < r.GetVertices().size(); ++i)
      ys.push_back(r.GetVertices()[i].position.y);
    return ys;
  };
  // Mouth 0: the lower edge of the straight mouth lies at y -0.03; opened wide at -0.09.
  for (float mouth : {0.0f, 1.0f, 7.0f}) {
    GeometryRenderer r;
    r.AddAvatarHead(glm::ivec3(255), head, mouth, true, 0);
    ASSERT_EQ(r.GetPlanes().size(), 3u);
    // Frame 18, face 3, eyes 2, mouth 5.
    ASSERT_EQ(r.GetVertices().size(), 28u);
    const std::vector<float> mouthY = heights(r, 23);
    EXPECT_NEAR(mouthY[2], -0.03f - 0.06f * std::min(mouth, 1.0f), 1e-6) << mouth;
    EXPECT_FLOAT_EQ(mouthY[0], -0.03f);
  }
  // The drooping mouth gets a lower edge only above 0.1.
  for (float mouth : {0.1f, 0.2f}) {
    GeometryRenderer r;
    r.AddAvatarHead(glm::ivec3(255), head, mouth, true, 2);
    // Frame 18, face 3, eyes 2, eyebrows 4, mouth 4 or 7.
    EXPECT_EQ(r.GetVertices().size(), mouth > 0.1f ? 34u : 31u) << mouth;
  }
  // The upright hat's cone stands on the centre line; the party hat leans to -X.
  GeometryRenderer upright;
  upright.AddAvatarHat(glm::ivec3(255), head);
  ASSERT_EQ(upright.GetVertices().size(), 2u + 6u);
  EXPECT_FLOAT_EQ(upright.GetVertices()[0].position.x, 0.0f);
  EXPECT_FLOAT_EQ(upright.GetVertices()[1].position.x, 0.0f);
  EXPECT_EQ(upright.GetSWCCylinderIndices().size(), 2u + 3u * 2u);
  GeometryRenderer party;
  party.AddAvatarHead(glm::ivec3(255), head, 0.0f, true, 4);
  const auto& vertices = party.GetVertices();
  // The hat is the last 8 vertices: the cone's two ends and three two-point chains.
  ASSERT_GT(vertices.size(), 8u);
  for (size_t i = vertices.size() - 8; i < vertices.size(); ++i)
    EXPECT_LT(vertices[i].position.x, 0.0f) << i;
  EXPECT_FLOAT_EQ(vertices[vertices.size() - 7].size, 0.0632f);
}

}  // namespace
