/*
 * Keeps a time-ordered map of recorded world states and turns a time into one state, which it can
 * install as the live state. Evaluate picks the neighbouring key frames and either returns a
 * stored state or hands four of them to InterpolateWorldState, which works on byte offsets in the
 * fixed block and on numbered sections. Encode and Decode turn the map into one byte string and
 * back, and must walk the same field tables in the same order. InjectDB fills the map from the
 * database, and the edits write the whole map back through Store. DrawPreview caches viewpoints
 * against m_previewTime, so edits that reset that time to -1 make the next preview rebuild them.
 */
#include "keyframes/worldstatetrack.h"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <json/json.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "printfunc.h"
#include "projects/cutplanemanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfjson.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

namespace {

namespace Offset = StateSync::RecordOffset;
using StateSync::WorldState;

// Stored after the experiment name and "::" in InjectDB and Store; changing it makes existing
// tracks unfindable.
constexpr const char* kWorldTrackKey = "worldStateTrack";
// Byte offsets into the fixed block. They must agree with the range tables below: the head at 296,
// for example, is the first 64-byte matrix of the 2048-byte range that starts there.
constexpr uint32_t kWorldHead = 296;
constexpr uint32_t kWorldProject = 4;
constexpr uint32_t kWorldAttachedProject = 68;
constexpr uint32_t kWorldCutplanes = 136;
constexpr uint32_t kWorldRoi = 6500;
constexpr uint32_t kWorldRotationCount = 6524;
constexpr uint32_t kWorldRotationDirection = 6528;
constexpr uint32_t kWorldRotationPoint = 6540;
constexpr uint32_t kWorldVersion = 6552;
constexpr uint32_t kWorldMesh = 6556;
constexpr uint32_t kWorldAttachedMesh = 6620;
constexpr uint32_t kWorldSurfaceOpacity = 6817;

// The fixed block's fields in record order, as byte ranges: first those every version has,
// then per format version step the fields it added. Each range is a run of little-endian
// values in their own widths, which is how the block keeps them.
struct WorldRange {
  uint32_t offset, length;
};
// The order here is the order in the stored record, not the order in memory: the four bytes at 132
// come before the matrix at 4. Reordering, merging with a gap or dropping an entry makes existing
// records unreadable.
const std::vector<WorldRange> kWorldAlways = {
    {0, 4},       {132, 4},   {4, 64},    {68, 64},  {136, 160}, {296, 2048}, {2344, 2048},
    {4392, 2048}, {6440, 60}, {6500, 24}, {6524, 4}, {6528, 12}, {6540, 12}};
// Indexed by format version, with entries 0 and 1 left empty because the first additions came with
// version 2. A further version needs a larger vector here and a higher cap than 29 in both Encode
// and Decode.
std::vector<std::vector<WorldRange>> WorldVersionSteps() {
  std::vector<std::vector<WorldRange>> steps(30);
  steps[2] = {{6556, 64}, {6620, 64}};
  steps[3] = {{6684, 128}};
  steps[4] = {{6812, 1}, {6813, 4}};
  steps[5] = {{6817, 4}};
  steps[6] = {{6821, 32}};
  // The 32 entries lie 16 bytes apart, so the last starts at 6853 + 16 * 31 = 7349 and its bool is
  // at 7357. With the padding the run ends at 7365, where step 8 begins.
  for (uint32_t i = 0; i < 32; ++i) {
    // A double then a bool; the entry's 7 padding bytes are not part of the record.
    steps[7].push_back({6853 + 16 * i, 8});
    steps[7].push_back({6853 + 16 * i + 8, 1});
  }
  steps[8] = {{7365, 1}, {7366, 4}};
  steps[9] = {{7370, 1}, {7371, 32}};
  steps[10] = {{7403, 4}, {7407, 8}};
  steps[11] = {{7415, 1}, {7416, 2}, {7418, 64}};
  steps[12] = {{7482, 24}};
  steps[13] = {{7506, 4}, {7510, 1}};
  steps[14] = {{7512, 64}, {7576, 16}};
  steps[15] = {{7592, 4}, {7596, 4}, {7600, 1}};
  steps[16] = {{7733, 1}, {7734, 4}};
  steps[17] = {{7738, 4}, {7742, 4}, {7746, 1}, {7747, 1}, {7748, 1}, {7749, 1}};
  steps[18] = {{7750, 65}};
  steps[19] = {{7815, 1}};
  steps[20] = {{7816, 1}};
  steps[21] = {{7817, 32}};
  steps[22] = {{7849, 1}};
  steps[23] = {{7850, 128}};
  steps[24] = {{7978, 64}, {8042, 1}};
  steps[25] = {{8043, 64}};
  steps[26] = {{7511, 1}};
  // Later steps also fill holes between earlier ones: byte 7511 lies between the end of step 13
  // and the start of step 14. The offset therefore says nothing about the version a field belongs
  // to.
  steps[27] = {{8107, 32}, {8139, 32}, {7601, 4}, {8171, 1}};
  steps[28] = {{7605, 128}, {8172, 32}};
  steps[29] = {{8205, 4}};
  return steps;
}
// The table is built on the first call and shared from then on, so the loops over records do not
// rebuild thirty vectors for each range.
const std::vector<std::vector<WorldRange>>& WorldSteps() {
  static const std::vector<std::vector<WorldRange>> steps = WorldVersionSteps();
  return steps;
}

// Gives direct access to the block's memory, or null when there is none or it is shorter than a
// full record. The size check is what allows callers to add any table offset without checking
// again.
const uint8_t* WorldBlockBytes(const WorldState& state) {
  const QF::MemoryFileBase* memory = state.GetFixedBlock().GetMemoryFile();
  return memory && memory->GetSize() >= WorldState::kRecordSize ? memory->GetPointerConst()
                                                                : nullptr;
}

// Copies the range in one write when the block's memory can be reached, and otherwise fetches it
// byte by byte through GetField. Both ways put r.length bytes in the stream, so the reader need
// not know which was used.
void WorldWriteRange(QFSerialisation::Stream& s, const WorldState& state, const WorldRange& r) {
  const uint8_t* block = WorldBlockBytes(state);
  if (block) {
    if (!s.file.Write(block + r.offset, r.length)) QFSerialisation::Fail("WriteByte", __LINE__);
    return;
  }
  for (uint32_t i = 0; i < r.length; ++i)
    QFSerialisation::WriteByte(s, state.GetField<uint8_t>(r.offset + i));
}

// The buffer holds 2048 bytes, the longest range in the tables; a longer range would have to be
// split or the buffer enlarged. A short read counts as a failure, so a truncated record is not
// taken for one with zeros at its end.
void WorldReadRange(QFSerialisation::Stream& s, WorldState& state, const WorldRange& r) {
  uint8_t bytes[2048];
  uint64_t count = 0;
  if (!s.file.Read(bytes, r.length, &count) || count != r.length)
    QFSerialisation::Fail("ReadByte", 183);
  for (uint32_t i = 0; i < r.length; ++i) state.SetField<uint8_t>(r.offset + i, bytes[i]);
}

// The sixteen floats are taken in glm's own column order, so the translation is in the last four.
// WorldSetMat is the exact reverse.
glm::mat4 WorldMat(const WorldState& state, uint32_t offset) {
  const auto e = state.GetField<std::array<float, 16>>(offset);
  glm::mat4 m;
  std::memcpy(&m[0][0], e.data(), sizeof m);
  return m;
}
void WorldSetMat(WorldState& state, uint32_t offset, const glm::mat4& m) {
  std::array<float, 16> e;
  std::memcpy(e.data(), &m[0][0], sizeof m);
  state.SetField(offset, e);
}
glm::vec3 WorldVec3(const WorldState& state, uint32_t offset) {
  const auto e = state.GetField<std::array<float, 3>>(offset);
  return glm::vec3(e[0], e[1], e[2]);
}
glm::vec4 WorldVec4(const WorldState& state, uint32_t offset) {
  const auto e = state.GetField<std::array<float, 4>>(offset);
  return glm::vec4(e[0], e[1], e[2], e[3]);
}

// Position, scale (the first column's length) and the rotation left after the scale.
CameraKeyFrame WorldDecompose(const glm::mat4& m) {
  CameraKeyFrame frame;
  frame.pose.position = glm::vec3(m[3]);
  const float scale = glm::length(m[0]);
  frame.pose.scale = scale;
  glm::mat3 r(m);
  // A collapsed matrix has scale 0; dividing by it would fill the rotation with NaN.
  if (scale != 0.0f) r /= scale;
  frame.pose.rotation = glm::quat_cast(r);
  return frame;
}
// Scale is applied first, then rotation, then translation, which undoes the split made by
// WorldDecompose. Another order would scale or turn the position as well.
glm::mat4 WorldRecompose(const KeyFramePose& pose) {
  return glm::translate(glm::mat4(1.0f), pose.position) * glm::mat4_cast(pose.rotation) *
         glm::scale(glm::mat4(1.0f), glm::vec3(pose.scale));
}

// Blends the matrix at one offset as poses rather than element by element, since mixed matrix
// elements would not stay a rotation. p1 and p2 lie at t0 and t1; p0 and p3 are the states outside
// them and shape the curve.
glm::mat4 WorldSplineMat(uint32_t offset, float t0, const WorldState& p1, float t1,
                         const WorldState& p2, float t, const WorldState& p0,
                         const WorldState& p3) {
  const CameraKeyFrame r = KeyFrames::InterpolatePosePair(
      t0, WorldDecompose(WorldMat(p1, offset)), t1, WorldDecompose(WorldMat(p2, offset)), t,
      WorldDecompose(WorldMat(p0, offset)), WorldDecompose(WorldMat(p3, offset)));
  return WorldRecompose(r.pose);
}

glm::quat WorldSlerp(glm::quat a, glm::quat b, float s) {
  float d = glm::dot(a, b);
  // A quaternion and its negative are the same rotation. Flipping one when the dot product is
  // negative makes the blend take the shorter way round.
  if (d < 0.0f) b = -b, d = -d;
  // For nearly equal rotations the sine in the slerp formula approaches zero, so a normalised
  // straight blend is used instead.
  if (d > 0.9999999f) return glm::normalize(a + (b - a) * s);
  return glm::slerp(a, b, s);
}

// The weight is used as given: the easing is already in s, which InterpolateWorldState computes
// once for everything it blends this way.
KeyFramePose WorldSmoothPose(const KeyFramePose& a, const KeyFramePose& b, float s) {
  KeyFramePose r;
  r.position = a.position + (b.position - a.position) * s;
  r.scale = a.scale + (b.scale - a.scale) * s;
  r.rotation = WorldSlerp(a.rotation, b.rotation, s);
  return r;
}

// The plane (n, d) as a pose: position n d, the turn of (0, 0, 1) into n.
KeyFramePose WorldPlanePose(const glm::vec4& plane) {
  KeyFramePose pose;
  const glm::vec3 n(plane);
  pose.position = n * plane.w;
  // For this normal the turning axis below has length zero and cannot be normalised. The opposite
  // normal (0, 0, -1) has the same problem and yields a NaN rotation, which InterpolateWorldState
  // catches after blending.
  if (n == glm::vec3(0.0f, 0.0f, 1.0f)) return pose;
  // The axis is the cross product of (0, 0, 1) and n. The clamp keeps a normal that rounding made
  // slightly longer than 1 from giving acos a value outside its domain.
  pose.rotation = glm::angleAxis(std::acos(std::clamp(n.z, -1.0f, 1.0f)),
                                 glm::normalize(glm::vec3(-n.y, n.x, 0.0f)));
  return pose;
}

std::vector<std::string> WorldTokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::istringstream in(text);
  std::string token;
  while (in >> token) tokens.push_back(token);
  return tokens;
}

// A missing, unreadable or out-of-range token counts as 0, so texts with different component
// counts can still be blended. from_chars rejects a leading plus sign, hence the skip.
float WorldTokenValue(const std::vector<std::string>& tokens, size_t i) {
  if (i >= tokens.size()) return 0.0f;
  float value = 0.0f;
  const std::string& t = tokens[i];
  const char* begin = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  if (std::from_chars(begin, t.data() + t.size(), value).ec != std::errc()) return 0.0f;
  return value;
}

// Blends two uniform sets member by member, led by A: members found just in B are dropped, and a
// null side yields the other side whole. A member missing from B blends towards 0, so "1 2" at s =
// 0.5 becomes "0.5 1". Blended numbers come back as text.
Json::Value WorldBlendJson(const Json::Value& a, const Json::Value& b, float s) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  if (!a.isObject()) return a;
  Json::Value result = a;
  const auto text = [](const Json::Value& v, bool* ok) -> std::string {
    *ok = true;
    if (v.isString()) return v.asString();
    if (v.isNumeric() || v.isBool()) {
      // Numbers as text without the locale.
      Json::StreamWriterBuilder builder;
      builder["indentation"] = "";
      return Json::writeString(builder, v);
    }
    *ok = false;
    return "";
  };
  for (const std::string& name : a.getMemberNames()) {
    bool okA = false, okB = false;
    const std::string ta = text(a[name], &okA);
    const std::string tb = b.isObject() && b.isMember(name) ? text(b[name], &okB) : std::string();
    // A member that is neither text nor number stays as A has it.
    if (!okA) continue;
    result[name] = WorldStateTrack::BlendUniformText(ta, tb, s);
  }
  return result;
}

// A section of a stored key frame, or of a peer's state, may be damaged: it blends as an
// empty one rather than ending the evaluation.
template <typename T>
void WorldReadSection(const WorldState& state, int index, T& value) {
  try {
    state.ReadSection(index, value);
  } catch (const std::runtime_error&) {
    value = T();
  }
}

Json::Value WorldParse(const std::string_view& text) {
  Json::Value value;
  QF::ParseJson(text.data(), text.data() + text.size(), value);  // null when it does not parse
  return value;
}

}  // namespace

// A decides the component count, which must be 1 to 4, otherwise the result is empty; extra
// components of B are ignored. For "0 1" and "1 3" at s = 0.25 the values are 0.25 and 0.75 * 1 +
// 0.25 * 3 = 1.5, giving "0.25 1.5".
std::string WorldStateTrack::BlendUniformText(const std::string& a, const std::string& b, float s) {
  const std::vector<std::string> ta = WorldTokens(a);
  const std::vector<std::string> tb = WorldTokens(b);
  const size_t k = ta.size();
  if (k < 1 || k > 4) return "";
  std::string out;
  for (size_t i = 0; i < k; ++i) {
    const float v = (1.0f - s) * WorldTokenValue(ta, i) + s * WorldTokenValue(tb, i);
    char buffer[32];
    // Six significant digits with a sign, point and exponent fit well within 32 bytes, so the
    // result's error code is not looked at.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    if (i) out += ' ';
    out.append(buffer, written.ptr);
  }
  return out;
}

KeyFramePose WorldStateTrack::Viewpoint(const WorldState& state) {
  return KeyFrames::ViewpointPose(WorldMat(state, kWorldHead));
}

// Copies slot 0's head matrix alone; the other head slots and the rest of the state stay as they
// are.
void WorldStateTrack::SetViewpoint(WorldState& state, const WorldState& from) {
  WorldSetMat(state, kWorldHead, WorldMat(from, kWorldHead));
}

WorldState WorldStateTrack::InterpolateWorldState(float t0, const WorldState& p1, float t1,
                                                  const WorldState& p2, float t,
                                                  const WorldState& p0, const WorldState& p3) {
  WorldState r;
  // The result starts as a copy of P1, so each field or section that is not blended below keeps
  // P1's value until P2's key frame is reached.
  p1.CopyRecordAndSections(r);
  // t1 must differ from t0. Evaluate sees to that by blending only across gaps of more than 100.
  const float u = (t - t0) / (t1 - t0);
  // The smooth step starts and ends with zero slope: u = 0.25 gives 0.1875 - 0.03125 = 0.15625,
  // and u = 0.5 gives 0.5. The splines take t itself and do not use this weight.
  const float s = 3.0f * u * u - 2.0f * u * u * u;

  WorldSetMat(r, kWorldHead, WorldSplineMat(kWorldHead, t0, p1, t1, p2, t, p0, p3));

  // The spin belongs to the key frame being approached, so its count, axis and pivot come from P2.
  const int32_t turns = p2.GetField<int32_t>(kWorldRotationCount);
  glm::mat4 spin(1.0f);
  if (turns > 0) {
    const glm::vec3 axis = WorldVec3(p2, kWorldRotationDirection);
    const glm::vec3 pivot = WorldVec3(p2, kWorldRotationPoint);
    // This is 2 pi times the smooth step times the number of turns. With one turn, u = 0.5 gives
    // 1.5 pi - 0.5 pi = pi, and u = 1 gives a full 2 pi, so the project arrives in P2's own
    // placement without a jump.
    const float angle = float((6.0 * M_PI * u * u - 4.0 * M_PI * u * u * u) * double(turns));
    // A zero axis cannot be normalised; the spin then stays the identity and the project just
    // follows its spline.
    if (glm::length(axis) > 0.0f)
      spin = glm::translate(glm::mat4(1.0f), pivot) *
             glm::rotate(glm::mat4(1.0f), angle, glm::normalize(axis)) *
             glm::translate(glm::mat4(1.0f), -pivot);
  }
  // The spin stands on the right and so acts before the placement, which means that axis and pivot
  // are in the project's own coordinates. On the left it would turn the placed project about a
  // point in the world.
  WorldSetMat(r, kWorldProject, WorldSplineMat(kWorldProject, t0, p1, t1, p2, t, p0, p3) * spin);
  WorldSetMat(r, kWorldAttachedProject,
              WorldSplineMat(kWorldAttachedProject, t0, p1, t1, p2, t, p0, p3));

  // At the very start of the blend the spin fields are still P1's, matching the state returned
  // during P1's hold. After that they are P2's, so HasRotation reports the spin while it is being
  // played.
  const WorldState& rotationFrom = t == t0 ? p1 : p2;
  r.SetField(kWorldRotationCount, rotationFrom.GetField<int32_t>(kWorldRotationCount));
  r.SetField(kWorldRotationDirection,
             rotationFrom.GetField<std::array<float, 3>>(kWorldRotationDirection));
  r.SetField(kWorldRotationPoint, rotationFrom.GetField<std::array<float, 3>>(kWorldRotationPoint));

  for (const uint32_t offset : {kWorldMesh, kWorldAttachedMesh}) {
    const KeyFramePose blended = WorldSmoothPose(WorldDecompose(WorldMat(p1, offset)).pose,
                                                 WorldDecompose(WorldMat(p2, offset)).pose, s);
    WorldSetMat(r, offset, WorldRecompose(blended));
  }

  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t offset = kWorldCutplanes + 16 * i;
    const glm::vec4 a = WorldVec4(p1, offset), b = WorldVec4(p2, offset);
    // A plane of all zeros has no normal to turn, so when either side is one, P1's plane stays
    // unblended.
    if (a == glm::vec4(0.0f) || b == glm::vec4(0.0f)) continue;
    const KeyFramePose blended = WorldSmoothPose(WorldPlanePose(a), WorldPlanePose(b), s);
    glm::vec3 n = blended.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
    // Reached when a normal was (0, 0, -1), whose pose has no usable rotation. The sign of A's z
    // stands in: for A and B both (0, 0, -1, 2) the position is (0, 0, -2), n becomes (0, 0, -1)
    // and the distance below comes out as 2 again.
    if (std::isnan(blended.rotation.x) || std::isnan(n.x))
      n = glm::vec3(0.0f, 0.0f, float((a.z > 0.0f) - (a.z < 0.0f)));
    // The distance is derived again from the blended point and normal, so the plane passes through
    // that point. Blending the fourth components separately would not guarantee this.
    r.SetField(offset, std::array<float, 4>{n.x, n.y, n.z, glm::dot(n, blended.position)});
  }

  const auto roiA = p1.GetField<std::array<float, 6>>(kWorldRoi);
  const auto roiB = p2.GetField<std::array<float, 6>>(kWorldRoi);
  const auto allZero = [](const std::array<float, 6>& v) {
    for (const float x : v)
      if (x != 0.0f) return false;
    return true;
  };
  // An all-zero region on either side is not blended, since the box would otherwise grow out of or
  // shrink into the origin; P1's region stays.
  if (!allZero(roiA) && !allZero(roiB)) {
    std::array<float, 6> roi;
    for (int i = 0; i < 6; ++i) roi[i] = roiA[i] + (roiB[i] - roiA[i]) * s;
    r.SetField(kWorldRoi, roi);
  }

  r.SetField(kWorldSurfaceOpacity, (1.0f - s) * p1.GetField<float>(kWorldSurfaceOpacity) +
                                       s * p2.GetField<float>(kWorldSurfaceOpacity));

  // A section is written back only when the blend changed it: a write whose length differs
  // moves every section behind it, which costs a copy of them.
  {
    std::vector<std::pair<float, glm::vec3>> a, b;
    WorldReadSection(p1, 18, a);
    const std::vector<std::pair<float, glm::vec3>> before = a;
    WorldReadSection(p2, 18, b);
    // Entries are paired by index. With two entries in A and three in B, the first two are blended
    // and B's third is appended unchanged from the start of the blend; surplus entries of A stay
    // as they are.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
      a[i].first = (1.0f - s) * a[i].first + s * b[i].first;
      a[i].second = (1.0f - s) * a[i].second + s * b[i].second;
    }
    for (size_t i = common; i < b.size(); ++i) a.push_back(b[i]);
    if (a != before) r.WriteSection(18, a);
  }
  {
    // Same pairing by index as for section 18, here with two floats per entry.
    std::vector<std::pair<float, float>> a, b;
    WorldReadSection(p1, 19, a);
    const std::vector<std::pair<float, float>> before = a;
    WorldReadSection(p2, 19, b);
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
      a[i].first = (1.0f - s) * a[i].first + s * b[i].first;
      a[i].second = (1.0f - s) * a[i].second + s * b[i].second;
    }
    for (size_t i = common; i < b.size(); ++i) a.push_back(b[i]);
    if (a != before) r.WriteSection(19, a);
  }
  // r still holds P1's section 1 here. When it is empty, section 3 is not blended and stays as
  // copied from P1.
  std::string attached;
  WorldReadSection(r, 1, attached);
  for (const int section : {2, 3}) {
    if (section == 3 && attached.empty()) continue;
    std::string a, b;
    WorldReadSection(p1, section, a);
    WorldReadSection(p2, section, b);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string blended =
        Json::writeString(writer, WorldBlendJson(WorldParse(a), WorldParse(b), s));
    // The comparison is on text, so a stored section with other spacing, or with numbers that the
    // blend turned into strings, is rewritten even where the values did not move.
    if (blended != a) r.WriteSection(section, blended);
  }
  r.SetChanged(true);
  return r;
}

WorldState WorldStateTrack::Evaluate(int time) const {
  return Evaluate(time, nullptr);
}

WorldState WorldStateTrack::Evaluate(int time, bool* blended) const {
  if (blended) *blended = false;
  if (m_keyFrames.empty()) return WorldState();
  // upper_bound finds the first key frame strictly after the time, so one exactly at the time
  // counts as the previous one. Before the first and after the last key frame the nearest state is
  // returned unblended.
  const auto next = m_keyFrames.upper_bound(time);
  if (next == m_keyFrames.end()) return std::prev(next)->second.state;
  if (next == m_keyFrames.begin()) return next->second.state;
  const auto previous = std::prev(next);
  const int64_t end = KeyFrames::SpanEnd(previous->first, previous->second.hold);
  // No blend while the previous key frame is held, when its span touches the next one, or when the
  // gap is 100 or less. With a span ending at 1500, a next key frame at 1600 makes the state
  // switch at once, while one at 1601 is blended towards.
  if (end == next->first || time < end || end + 100 >= next->first) return previous->second.state;
  // At the ends of the track there is no outer neighbour, so the inner state is used twice.
  const WorldState& p0 =
      previous == m_keyFrames.begin() ? previous->second.state : std::prev(previous)->second.state;
  const auto after = std::next(next);
  const WorldState& p3 = after == m_keyFrames.end() ? next->second.state : after->second.state;
  if (blended) *blended = true;
  return InterpolateWorldState(float(end), previous->second.state, float(next->first),
                               next->second.state, float(time), p0, p3);
}

bool WorldStateTrack::HasRotation(int time) const {
  if (m_keyFrames.empty()) return false;
  return Evaluate(time).GetField<int32_t>(kWorldRotationCount) > 0;
}

std::string WorldStateTrack::Encode(const std::map<int, WorldStateKeyFrame>& keyFrames) {
  // The raw pointer is kept to read the finished bytes; they are copied into the string while the
  // handle is still in scope.
  auto* file = new QF::MemoryFileAppenable();
  QF::FileHandle handle(file, {});
  QFSerialisation::Stream s{handle, true, false};
  QFSerialisation::WriteInt(s, int32_t(keyFrames.size()));
  for (const auto& [time, frame] : keyFrames) {
    QFSerialisation::WriteInt(s, time);
    for (const WorldRange& r : kWorldAlways) WorldWriteRange(s, frame.state, r);
    const int32_t version = frame.state.GetField<int32_t>(kWorldVersion);
    WorldWriteRange(s, frame.state, {kWorldVersion, 4});
    // The block's own version decides how many steps follow: version 5 writes steps 2 to 5,
    // version 1 none. The version is written before them because Decode needs it to know where the
    // sections start.
    for (int step = 2; step <= std::min(version, 29); ++step)
      for (const WorldRange& r : WorldSteps()[size_t(step)]) WorldWriteRange(s, frame.state, r);
    frame.state.WriteSections(handle);
    QFSerialisation::WriteInt(s, frame.hold);
  }
  return std::string(reinterpret_cast<const char*>(file->GetPointerConst()), file->GetSize());
}

std::map<int, WorldStateKeyFrame> WorldStateTrack::Decode(const std::string& bytes) {
  // The view reads straight from the caller's string without copying, so the string must not
  // change while decoding.
  auto* view = new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size());
  QF::FileHandle handle(view, {});
  QFSerialisation::Stream s{handle, false, true};
  std::map<int, WorldStateKeyFrame> keyFrames;
  const int32_t count = QFSerialisation::ReadCount(s, "ReadInt", __LINE__, 8);
  for (int32_t i = 0; i < count; ++i) {
    int32_t time = 0;
    QFSerialisation::ReadInt(s, time);
    WorldStateKeyFrame frame;
    // Fields an older record lacks keep their defaults.
    frame.state.Initialize();
    for (const WorldRange& r : kWorldAlways) WorldReadRange(s, frame.state, r);
    WorldReadRange(s, frame.state, {kWorldVersion, 4});
    const int32_t version = frame.state.GetField<int32_t>(kWorldVersion);
    for (int step = 2; step <= std::min(version, 29); ++step)
      for (const WorldRange& r : WorldSteps()[size_t(step)]) WorldReadRange(s, frame.state, r);
    // One bad key frame ends the whole decoding, because without its section lengths the start of
    // the next record is unknown.
    if (!frame.state.ReadSections(handle))
      throw std::runtime_error("the key frame's section table was refused");
    QFSerialisation::ReadInt(s, frame.hold);
    // If a time occurs twice in the record, the later key frame replaces the earlier.
    keyFrames[time] = std::move(frame);
  }
  return keyFrames;
}

void WorldStateTrack::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  m_keyFrames.clear();
  // No longer equal to a time from 0 up, so the next preview there rebuilds its poses for the new
  // track.
  m_previewTime = -1;
  const std::string key = m_db.GetCurrentExperiment() + "::" + kWorldTrackKey;
  std::string bytes;
  if (!m_db.Get(key, bytes)) return;
  try {
    m_keyFrames = Decode(bytes);
  } catch (const std::exception& error) {
    PrintFunc(1, "Key frames under %s could not be read: %s", key.c_str(), error.what());
    m_keyFrames.clear();
  }
}

// Writes the complete track on each call; without an open database the edit lives in memory alone.
void WorldStateTrack::Store() {
  if (!m_db.IsOpen()) return;
  m_db.Put(m_db.GetCurrentExperiment() + "::" + kWorldTrackKey, Encode(m_keyFrames));
}

void WorldStateTrack::AddKeyFrame(int time, int hold, bool keepLiveViewpoint) {
  const WorldState* live = m_core ? m_core->GetWorldState() : nullptr;
  if (!live) return;
  WorldStateKeyFrame frame;
  live->CopyRecordAndSections(frame.state);
  // Turns the end iterator, used below to mean that no earlier key frame exists, into the first
  // key frame. The map must not be empty when it is called.
  const auto firstOr = [this](std::map<int, WorldStateKeyFrame>::const_iterator it) {
    return it == m_keyFrames.end() ? m_keyFrames.begin() : it;
  };
  if (keepLiveViewpoint) {
    m_previewTime = -1;
  } else if (!m_keyFrames.empty()) {
    // The camera of the key frame in effect; before the first, the first one's.
    auto k = m_keyFrames.upper_bound(time);
    k = k == m_keyFrames.begin() ? m_keyFrames.end() : std::prev(k);
    SetViewpoint(frame.state, Evaluate(firstOr(k)->first));
  }
  KeyFrameManager* manager = m_core->GetKeyFrameManager();
  if (manager && manager->GetUsePrevCamera()) {
    manager->SetUsePrevCamera(false);
    if (m_keyFrames.empty()) return;
    // lower_bound finds the key frame strictly before the time, so recording over an existing one
    // takes the camera of its predecessor, not its own. The request was cleared above and serves
    // one recording; it overrides the viewpoint chosen earlier, even a live one.
    auto k = m_keyFrames.lower_bound(time);
    k = k == m_keyFrames.begin() ? m_keyFrames.end() : std::prev(k);
    SetViewpoint(frame.state, Evaluate(firstOr(k)->first));
  }
  KeyFrames::InsertIn(m_keyFrames, time, hold, std::move(frame));
  Store();
}

bool WorldStateTrack::MoveKeyFrame(int from, int to, int hold) {
  const bool moved = KeyFrames::MoveIn(m_keyFrames, from, to, hold);
  m_previewTime = -1;
  Store();
  return moved;
}

// Removes the database entry itself instead of storing an empty track.
void WorldStateTrack::DeleteAllKeyFrames() {
  m_keyFrames.clear();
  m_previewTime = -1;
  if (m_db.IsOpen()) m_db.DeleteExperimentKey(kWorldTrackKey);
}

// The time may lie anywhere in a key frame's span, since the span's start is used as the key.
// Erasing a key that is not in the map does nothing.
void WorldStateTrack::DeleteKeyFrame(int time) {
  m_keyFrames.erase(GetKeyFrameSpan(time).first);
  m_previewTime = -1;
  Store();
}

void WorldStateTrack::Apply(int time) {
  if (m_keyFrames.empty() || !m_core || !m_core->GetWorldState()) return;
  bool blended = false;
  WorldState ws = Evaluate(time, &blended);
  // Taken before ws may be moved into the live state below; afterwards ws must not be read.
  const KeyFramePose v = Viewpoint(ws);
  WorldState* live = m_core->GetWorldState();
  KeyFrameManager* manager = m_core->GetKeyFrameManager();
  // A capture about to start counts as filming too, so its first frame already has the key frames'
  // camera.
  const bool filming = manager && (manager->GetIsCapturing() || manager->GetShouldStartCapture());
  // A preview shows the key frames' state around the viewer, who stays where they are: the
  // live head is theirs (the frame's draw writes it after this), and a key frame recorded
  // before that draw would otherwise take the previewed head as its viewpoint.
  const glm::mat4 viewer = WorldMat(*live, kWorldHead);
  // A blend is already an independent copy with the initial voice table and image: it is
  // installed as it is; a key frame's own state is copied.
  if (blended)
    *live = std::move(ws);
  else
    ws.CopyRecordAndSections(*live);
  if (!filming) WorldSetMat(*live, kWorldHead, viewer);
  live->SetChanged(true);
  if (filming) {
    if (QF::Camera* camera = m_core->GetCamera()) {
      // The camera looks along the negative z axis of the pose, hence the turned (0, 0, -1).
      camera->SetViewDirection(v.rotation * glm::vec3(0.0f, 0.0f, -1.0f));
      camera->SetPosition(v.position);
      const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
      const glm::vec3 d = camera->GetViewDirection();
      QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
      if ((mode == "Stereo for PC" || mode == "Stereo for Phone") && world)
        world->TurnToLookAlong(d);
    }
  }
  if (VoxelProject* project = m_core->GetCurrentProject()) {
    // This takes the key frames' viewpoint even in a preview, where the live head was put back to
    // the viewer's.
    project->GetOctree()->SetFakeHeadPosition(v.position);
    if (project->GetCutPlaneManager()) project->GetCutPlaneManager()->SetFlags({true, true});
  }
}

void WorldStateTrack::DrawPreview(int time, bool drawn) {
  const bool moved = time != m_previewTime;
  // Evaluating each key frame is costly, so the poses are kept until the time changes or an edit
  // resets m_previewTime.
  if (moved) {
    m_previewPoses.clear();
    for (const auto& entry : m_keyFrames) {
      const KeyFramePose pose = Viewpoint(Evaluate(entry.first));
      m_previewPoses.emplace_back(pose.position, pose.rotation);
    }
    if (!m_keyFrames.empty()) {
      const KeyFramePose pose = Viewpoint(Evaluate(time));
      m_previewPosition = pose.position;
      m_previewRotation = pose.rotation;
    }
  }
  // Key frames are drawn in white and numbered from 1 in time order; the viewpoint at the current
  // time is red and has no label.
  int number = 1;
  if (drawn)
    for (const auto& [position, rotation] : m_previewPoses)
      KeyFrames::DrawKeyFrameViewpoint(m_core, position, rotation, glm::ivec3(255),
                                       std::to_string(number++));
  if (drawn && !m_keyFrames.empty())
    KeyFrames::DrawKeyFrameViewpoint(m_core, m_previewPosition, m_previewRotation,
                                     glm::ivec3(230, 0, 0), "");
  // Applied just when the time moved, so changes made to the live state while the preview stands
  // still are not overwritten on the next frame.
  if (moved && !m_keyFrames.empty()) Apply(time);
  m_previewTime = time;
}
