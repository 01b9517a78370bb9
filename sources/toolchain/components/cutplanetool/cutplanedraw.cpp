// What the cut-plane tool draws: the blades, the dashed cut outlines, the slice label, and
// the frame of the raw-data patch.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/cutplanemanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanegeometry.h"

// Builds the textured square from three corners in the hand's frame and sends them through the
// world transform. With an identity orientation, angle 0, the right hand and position at the
// origin, t is (-0.15, 0, -0.07), p1 (-0.15, 0, -0.22) and p2 (0, 0, -0.22). Without a renderer or
// a world transform nothing is drawn.
void CutPlane::DrawBlades(float angleDegrees, const glm::mat4& orientation,
                          const glm::vec3& position, bool rightHand) {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
  QF::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
  if (!renderer || !world) return;
  // The factor turns degrees into radians: 90 becomes about 1.5708. Since `turn` stands to the
  // right of `orientation`, the blade tilts about the hand's own x axis, and w = 0 keeps any
  // translation out of the direction.
  const glm::mat4 turn =
      glm::rotate(glm::mat4(1.0f), angleDegrees * 0.017453292f, glm::vec3(1.0f, 0.0f, 0.0f));
  const glm::vec3 zTurned(orientation * turn * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
  const glm::vec3 x(orientation[0]), z(orientation[2]);
  // The square lies on the inner side of the hand.
  const float side = rightHand ? -0.15f : 0.15f;
  const glm::vec3 t = position + side * x - 0.07f * z;
  const glm::vec3 p1 = t - 0.15f * zTurned;
  // Subtracting `side * x` again cancels the sideways offset in t, so this corner lies level with
  // the hand and the square is 0.15 wide on either hand.
  const glm::vec3 p2 = t - side * x - 0.15f * zTurned;
  for (const glm::vec3& corner : {p1, p2, t})
    renderer->AddVertex(world->TransformPointToWorld(corner), 0.0f, 0, 0, 0, 0);
  // Loaded at the first draw and kept; a null result is tried again at the next draw.
  if (!m_bladeTexture) m_bladeTexture = LoadToolIcon("CutplaneBlades.pvr", false);
  renderer->SetBillboardTexture(m_bladeTexture, glm::ivec4(1, 1, 0, 0));
  renderer->EndQuads(false);
}

// Draws one cut of the octree's list as dashed lines in its slot's colour. A slot outside the list
// draws nothing, so a caller may pass an index that has just been removed.
void CutPlane::DrawCutOutline(int slot) {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  GeometryRenderer* front = project ? project->GetGrFront() : nullptr;
  if (!transformation || !front) return;
  const std::vector<glm::vec4> planes = project->GetOctree()->GetCutPlaneList();
  if (slot < 0 || size_t(slot) >= planes.size()) return;
  const Box box = transformation->GetBoundingBox();
  // With snapping on, a plane that has left the box still gives an outline on the nearest corners;
  // with it off the result is empty and the method ends here.
  const std::vector<glm::vec3> points =
      CutOutline(planes[size_t(slot)], box.min, box.max, m_snapToAxis);
  if (points.empty()) return;
  CutPlaneManager* colours = project->GetCutPlaneManager();
  const glm::ivec4 colour = colours ? glm::ivec4(colours->GetColor(slot)) : glm::ivec4(255);
  UserGeometrySync* sync = core->GetUserGeometrySync();
  // The outline is in object space, so the dash length of 0.05 is converted from world to model
  // units first. If the conversion gives zero or a value that is not finite, DashPolygon returns
  // no dashes.
  for (const auto& [a, b] : DashPolygon(points, transformation->WorldLengthToModel(0.05f))) {
    front->AddVertex(a, 0.003f, colour.r, colour.g, colour.b, colour.a);
    front->AddVertex(b, 0.003f, colour.r, colour.g, colour.b, colour.a);
    if (sync) sync->EndLines();
    front->EndLines();
  }
}

// Gives the matrix that takes the patch into object space, or identity without a project. The tool
// and its core must exist. `turned` counts only while snapping is off; a snapped patch takes its
// direction from the cut's axis instead.
glm::mat4 CutPlane::ComputePatchFrame(const glm::mat4& turned) const {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  if (!transformation) return glm::mat4(1.0f);
  const glm::mat4 toObject = transformation->GetInverseCorrectedTransform();
  if (!m_snapToAxis) return toObject * core->GetVRWorldTransform()->TransformMatrixToWorld(turned);
  const glm::vec3 axis = ObjectNormal(*project);
  glm::mat4 snap(1.0f);
  // The patch's y axis is brought onto the cut's axis: here y goes to z and z to -y, in the x case
  // x goes to y and y to -x. A cut along y needs no turn and keeps the identity. The comparisons
  // are exact, so they match a component of exactly 1 or -1, as SnapToAxis yields.
  if (std::fabs(axis.z) == 1.0f) {
    snap[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    snap[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
  } else if (std::fabs(axis.x) == 1.0f) {
    snap[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    snap[1] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
  }
  return snap * toObject * transformation->GetWorldRotation();
}

// Names the plane by the two axes it spans and counts slices from 0 at the low side, while `c` is
// measured from the middle of the volume. With 100 voxels of size 0.5 along z, c.z = 10 gives 20 +
// 50, so "XY Slice 70".
std::string CutPlane::SliceLabel(const glm::vec3& n, const glm::vec3& c, const glm::ivec3& voxels,
                                 const glm::vec3& voxelSize) {
  static const char* const kAxisPlanes[3] = {"YZ", "XZ", "XY"};
  const glm::vec3 axis = SnapToAxis(n);
  int k = 0;
  while (k < 2 && !(std::fabs(axis[k]) > 0.5f)) ++k;
  const int half = voxels[k] / 2;
  // A voxel size of zero would divide by zero; the position then counts as the middle of the
  // volume.
  const float position = voxelSize[k] != 0.0f ? c[k] / voxelSize[k] : 0.0f;
  float rounded = std::round(position + float(half));
  if (std::isnan(rounded)) rounded = 0.0f;
  // Far outside the volume the float could not become an int: clamp first.
  const int slice = int(std::clamp(rounded, -1.0f, float(voxels[k]) + 1.0f));
  // The clamp above leaves one step of slack at each end, which is removed here: with 100 voxels,
  // -1 shows as 0 and 101 as 100.
  const int shown = std::min(std::max(slice, 0), voxels[k]);
  return std::string(kAxisPlanes[k]) + " Slice " + std::to_string(shown);
}

void CutPlane::DrawSliceLabel(const ControllerPtr& controller) {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  if (!transformation) return;
  ProjectIO::Project file = project->GetProjectFile();
  if (file.IsEmpty()) return;
  // The tip is a point, so w = 1 lets the translation act; the normal below is a direction and
  // takes w = 0.
  const glm::vec3 c(transformation->GetInverseCorrectedTransform() * glm::vec4(m_tip, 1.0f));
  const glm::vec3 n =
      glm::normalize(transformation->GetVoxelAspect() *
                     glm::vec3(transformation->GetInverseTransform() * glm::vec4(m_normal, 0.0f)));
  // Stored before the renderer is checked, so the text is up to date even when nothing can be
  // drawn.
  m_lastSliceLabel = SliceLabel(n, c, file.GetProjectDimensionsInUnitVoxels(), file.GetVoxelSize());

  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyleIndex("ScaleBar");
  const glm::ivec2 size = engine.MeasureString(m_lastSliceLabel, glm::ivec4(255), style);
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!labels || !renderer) return;
  const std::shared_ptr<QF::Texture> texture = labels->GetLabelTexture(
      m_lastSliceLabel, glm::vec4(255.0f), glm::vec4(0.0f), style, size, false);
  const glm::mat4& pose = controller->GetOrientation();
  // The pose's axes are normalised, so the label keeps its distance from the tip whatever scale
  // the pose carries.
  const glm::vec3 q = GetControllerTipPosition(controller) +
                      0.0825f * glm::normalize(glm::vec3(pose[2])) -
                      0.075f * glm::normalize(glm::vec3(pose[0]));
  renderer->AddVertex(q, 0.0015f, 220, 220, 220, 255);
  renderer->SetBillboardTexture(texture, glm::ivec4(size.x, size.y, size.x / 2, size.y / 2));
  renderer->EndBillboards();
}
