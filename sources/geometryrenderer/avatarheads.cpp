// The wireframe heads of the other users: a box-shaped frame in the user's colour with a
// face texture on its front, eyes, eyebrows, a mouth that opens with the voice, and a hat
// for the party expression. Points are given in the head's frame: (x, y, z) is the head's
// position + x X + y Y + z Z, X, Y, Z being the head matrix's first three columns; the face
// looks towards -Z.
#include <algorithm>
#include <initializer_list>

#include "geometryrenderer/geometryrenderer.h"
#include "qfframework/qftexture/qftexturemanager.h"

namespace {

constexpr float kEyeSpacing = 0.033f;
constexpr float kEyeHeight = -0.03f;
constexpr float kFeatureZ = -0.0072f;
constexpr float kFrameSize = 0.006f;
constexpr float kLineSize = 0.0032f;

struct HeadFrame {
  const glm::mat4& m;
  glm::vec3 At(float x, float y, float z = kFeatureZ) const {
    return glm::vec3(m[3]) + x * glm::vec3(m[0]) + y * glm::vec3(m[1]) + z * glm::vec3(m[2]);
  }
};

}  // namespace

void GeometryRenderer::AddHeadChain(const glm::mat4& head, const glm::ivec3& colour, float size,
                                    std::initializer_list<glm::vec3> points) {
  const HeadFrame frame{head};
  for (const glm::vec3& p : points)
    AddVertexRGB(frame.At(p.x, p.y, p.z), size, colour.r, colour.g, colour.b);
  EndSWCChain();
}

void GeometryRenderer::AddHeadFrame(const glm::mat4& head, const glm::ivec3& half, bool withFace) {
  const HeadFrame frame{head};
  const glm::ivec3 back = half / 5;
  const glm::vec3 front[4] = {
      {-0.18f, -0.12f, 0}, {-0.18f, 0.12f, 0}, {0.18f, 0.12f, 0}, {0.18f, -0.12f, 0}};
  const glm::vec3 rear[4] = {{-0.12f, -0.06f, 0.12f},
                             {-0.12f, 0.06f, 0.12f},
                             {0.12f, 0.06f, 0.12f},
                             {0.12f, -0.06f, 0.12f}};
  AddHeadChain(head, half, kFrameSize, {front[0], front[1], front[2], front[3], front[0]});
  for (int i = 0; i < 4; ++i) {
    AddVertexRGB(frame.At(front[i].x, front[i].y, front[i].z), kFrameSize, half.r, half.g, half.b);
    AddVertexRGB(frame.At(rear[i].x, rear[i].y, rear[i].z), kFrameSize, back.r, back.g, back.b);
    EndSWCChain();
  }
  AddHeadChain(head, back, kFrameSize, {rear[0], rear[1], rear[2], rear[3], rear[0]});
  if (!withFace) return;
  SetBillboardTexture(QF::TextureManager::GetInstance().GetTexture("ovGuyFace.pvr", true),
                      glm::ivec4(0));
  for (const glm::vec3& corner : {front[0], front[1], front[3]})
    AddVertexRGB(frame.At(corner.x, corner.y, corner.z), kFrameSize, half.r, half.g, half.b);
  EndPlanes();
}

void GeometryRenderer::AddHeadHat(const glm::mat4& head, const glm::ivec3& half, bool tilted) {
  const HeadFrame frame{head};
  const float c = tilted ? 0.125f : 0.0f;
  const float c2 = 1.5f * c;
  const glm::vec3 tip(-1.55f * c, 0.225f, kFeatureZ);
  AddVertexRGB(frame.At(tip.x, tip.y), kLineSize, half.r, half.g, half.b);
  AddVertexRGB(frame.At(-c, 0.075f), 0.0632f, half.r, half.g, half.b);
  EndSWCCylinders();
  for (const glm::vec2& end : {glm::vec2(-c2, 0.255f), glm::vec2(-(c2 - 0.008f), 0.245f),
                               glm::vec2(-(c2 + 0.02f), 0.245f)})
    AddHeadChain(head, half, kLineSize, {tip, glm::vec3(end, kFeatureZ)});
}

void GeometryRenderer::AddAvatarHead(const glm::ivec3& colour, const glm::mat4& head,
                                     float mouthOpening, bool withFace, int32_t expression) {
  const glm::ivec3 half = colour / 2;
  AddHeadFrame(head, half, withFace);
  if (!withFace) return;
  const HeadFrame frame{head};
  const float s = kEyeSpacing;
  const float z = kFeatureZ;
  // Eyes.
  if (expression == 5) {
    for (float side : {-1.0f, 1.0f}) {
      AddHeadChain(head, half, 0.003f, {{side * 0.045f, 0.018f, z}, {side * 0.021f, 0.042f, z}});
      AddHeadChain(head, half, 0.003f, {{side * 0.021f, 0.018f, z}, {side * 0.045f, 0.042f, z}});
    }
  } else if (expression == 4) {
    const float arcZ = -0.0144f;
    // The left eye from the inside out, the right one (its mirror image) from the outside in.
    AddHeadChain(head, half, kLineSize,
                 {{-0.01967f, 0.0325f, arcZ},
                  {-0.02633f, 0.04f, arcZ},
                  {-0.03967f, 0.04f, arcZ},
                  {-0.04633f, 0.0325f, arcZ}});
    AddHeadChain(head, half, kLineSize,
                 {{0.04633f, 0.0325f, arcZ},
                  {0.03967f, 0.04f, arcZ},
                  {0.02633f, 0.04f, arcZ},
                  {0.01967f, 0.0325f, arcZ}});
  } else {
    AddVertexRGB(frame.At(-s, -kEyeHeight), 0.012f, half.r, half.g, half.b);
    AddVertexRGB(frame.At(s, -kEyeHeight), 0.012f, half.r, half.g, half.b);
    EndSpheres();
  }
  const float m = std::clamp(mouthOpening, 0.0f, 1.0f);
  const float l = 0.05f - 0.005f * m;
  const float lower = -(0.03f + 0.06f * m);
  auto eyebrows = [&](float outer, float inner) {
    AddHeadChain(head, half, kLineSize, {{-1.5f * s, outer, z}, {-0.5f * s, inner, z}});
    AddHeadChain(head, half, kLineSize, {{1.5f * s, outer, z}, {0.5f * s, inner, z}});
  };
  auto drooping = [&] {
    const glm::vec3 first(0.048f, -0.0375f, z);
    if (m > 0.1f)
      AddHeadChain(head, half, kLineSize,
                   {first,
                    {0.024f, -0.03f, z},
                    {-0.024f, -0.03f, z},
                    {-0.048f, -0.0375f, z},
                    {-0.048f, lower, z},
                    {0.048f, lower, z},
                    first});
    else
      AddHeadChain(head, half, kLineSize,
                   {first, {0.024f, -0.03f, z}, {-0.024f, -0.03f, z}, {-0.048f, -0.0375f, z}});
  };
  auto smiling = [&] {
    const glm::vec3 first(0.048f, -0.0225f, z);
    AddHeadChain(head, half, kLineSize,
                 {first,
                  {0.024f, -0.03f, z},
                  {-0.024f, -0.03f, z},
                  {-0.048f, -0.0225f, z},
                  {-0.024f, lower, z},
                  {0.024f, lower, z},
                  first});
  };
  switch (expression) {
    case 1:
      smiling();
      break;
    case 2:
      eyebrows(l, 1.25f * l);
      drooping();
      break;
    case 3:
      eyebrows(1.25f * l, l);
      drooping();
      break;
    case 4:
      smiling();
      AddHeadHat(head, half, true);
      break;
    default: {
      const glm::vec3 first(0.036f, -0.03f, z);
      AddHeadChain(head, half, kLineSize,
                   {first, {-0.036f, -0.03f, z}, {-0.024f, lower, z}, {0.024f, lower, z}, first});
      break;
    }
  }
}

void GeometryRenderer::AddAvatarHat(const glm::ivec3& colour, const glm::mat4& head) {
  AddHeadHat(head, colour / 2, false);
}
