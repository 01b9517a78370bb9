/*
 * Each update picks the window of quads to show, pages it by one when the first slot's angle
 * leaves the band from 130 to 150 degrees, and then places each quad in the window on the arc. A
 * swipe on a held quad changes the shared slot angles during placement, so the paging it causes
 * happens on the next update. The window start is loaded per quad type at the beginning and stored
 * back at the end.
 */
#include "foundation/voxels/imagearc.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/imagerender.h"
#include "foundation/voxels/ioctreecore.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "presentations/preview.h"

namespace {

// The signed angle in degrees from `from` to `to` in the x-y plane. Rounding can push the
// cross product of two unit vectors just past 1, and a zero-length vector has no direction:
// both would make the angle NaN and poison every slot's angle for good.
float ImageArcSwipeDegrees(const glm::vec3& from, const glm::vec3& to) {
  glm::vec2 v(from.x, from.y), u(to.x, to.y);
  const float lv = glm::length(v), lu = glm::length(u);
  // Negated comparisons, so that a NaN length also returns 0.
  if (!(lv > 0.0f) || !(lu > 0.0f)) return 0.0f;
  v /= lv;
  u /= lu;
  // Positive is counterclockwise: from (1, 0) to (0, 1) gives 90. The arcsine covers only -90 to
  // 90, which suits the small moves between two updates.
  const float s = std::clamp(v.x * u.y - u.x * v.y, -1.0f, 1.0f);
  return std::asin(s) * 57.29578f;
}

}  // namespace

ImageArc::ImageArc(Core* core) : m_core(OctreeCoreOf(core)) {}

void ImageArc::Update() {
  if (!m_core || !m_core->GetImageRender()) return;
  ImageRender* render = m_core->GetImageRender();
  const std::vector<ImageRender::Record> quads = render->GetVisibleQuads(false);
  const int n = int(quads.size());
  // Returns before the window start is stored, so the fan later reopens on the same page with
  // fresh angles.
  if (!m_isActive || n == 0 || m_slotCount <= 0) {
    render->SetTypeVisible(3, false);
    ResetAngles();
    return;
  }
  const int type = render->GetCurrentType();
  int first = GetFirstIndex(type);
  // Bounds the slots by both lists, since the code below indexes quads and angles with them.
  m_slotCount = std::min({m_slotCount, n, int(m_angles.size())});
  const int slots = m_slotCount;
  // A window start left behind by a list that has since shrunk.
  first = std::clamp(first, 0, n - slots);
  const int last = first + slots == n ? n - 1 : first + slots;
  for (int k = 0; k < n; ++k)
    if (k < first || k > last) quads[size_t(k)].quad->SetVisible(false);

  const float a0 = m_angles[0];
  if (a0 > 150.0f && first != n - slots) {
    quads[size_t(first)].quad->SetVisible(false);
    ++first;
    quads[size_t(last)].quad->SetVisible(true);
    // Angles 151, 131, 111, 91, 71 become 131, 111, 91, 71, 50. The new first angle is still
    // within 130 to 150, so the window does not page straight back.
    m_angles.erase(m_angles.begin());
    m_angles.push_back(50.0f);
  } else if (a0 < 130.0f && first > 0) {
    --first;
    quads[size_t(first + slots)].quad->SetVisible(false);
    quads[size_t(first)].quad->SetVisible(true);
    m_angles.pop_back();
    m_angles.insert(m_angles.begin(), 150.0f);
  } else if (a0 > 150.0f) {
    m_angles[0] = 150.0f;
  } else if (m_angles[size_t(slots - 1)] < 30.0f) {
    // At the start of the list the fan stops with its last slot at 30: 110 to 30 for five slots,
    // 70, 50, 30 for three.
    for (int j = 0; j < slots; ++j) m_angles[size_t(j)] = float((slots - 5) * 20 + 110 - 20 * j);
  }

  const glm::vec3 c0(m_arcTransform[0]), c1(m_arcTransform[1]), c2(m_arcTransform[2]),
      c3(m_arcTransform[3]);
  Preview* preview = m_core->GetPreview();
  // Both previews are shown mirrored until they say otherwise.
  const bool flipped = preview ? preview->IsFlipped() : true;
  glm::mat4 frame = m_arcTransform;
  if (flipped) frame[2] = -frame[2];
  const glm::vec3 base = m_center + c3 - 0.6f * c1 + (flipped ? 0.1f : 0.3f) * c2;
  const int end = std::min(first + slots, n);
  for (int k = first; k < end; ++k) {
    const size_t j = size_t(k - first);
    ImageQuad& quad = *quads[size_t(k)].quad;
    const std::shared_ptr<InteractiveCuboidDualTransformation> object = quad.GetDrawable();
    const bool held = object && object->m_grabbed;
    const glm::vec3 current =
        m_activeController == 1 ? m_controllerPosition1 : m_controllerPosition2;
    if (held) {
      const float delta = ImageArcSwipeDegrees(m_swipePrevious - base, current - base);
      for (int i = 0; i < slots; ++i) {
        m_angles[size_t(i)] += delta;
        // Grows once per slot, so with five slots a turn of 1.2 degrees adds 6 and already ends
        // the tap.
        m_swipeAccumulated += delta;
        quad.m_isTap = std::abs(m_swipeAccumulated) < 5.0f;
        if (m_angles[0] > 150.0f || m_angles[size_t(slots - 1)] < 30.0f) break;
      }
    }
    const float angle = m_angles[j];
    // With an identity frame, 90 degrees puts the quad straight above the base and leaves it
    // untilted; 130 tilts it by 40.
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(angle), c2);
    const glm::vec3 pos = base + m_radius * glm::vec3(turn * glm::vec4(c0, 0.0f));
    const glm::mat4 rot =
        frame * glm::rotate(glm::mat4(1.0f), glm::radians(angle - 90.0f), glm::vec3(0, 0, 1));
    if (held) {
      quad.SetPosition(pos);
      quad.SetRotation(rot);
      object->SetRotationMatrix(pos, rot);
      // The next delta then covers only the movement made after this update.
      m_swipePrevious = current;
    }
    quad.SetPosition(pos);
    quad.SetRotation(rot);
  }
  m_firstIndexByType[type] = first;
}
