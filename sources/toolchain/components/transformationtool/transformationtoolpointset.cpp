// The transformation tool's registration points and the similarity fit.
#include <cmath>

#include <eigen3/Eigen/LU>
#include <eigen3/Eigen/SVD>

#include "toolchain/components/transformationtool/transformationtool.h"

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/radialmenucomponent.h"

// Starts with the open pair already present, the same state ClearPointPairs restores;
// HasEnoughPointPairs counts on that extra entry.
std::vector<TransformationTool::PointPair> TransformationTool::s_pointPairs(1);
bool TransformationTool::s_secondPointPending = false;
bool TransformationTool::s_isProjectLocked = false;

void TransformationTool::ClearPointPairs() {
  s_pointPairs.assign(1, PointPair{});
  s_secondPointPending = false;
}

void TransformationTool::ResetPointSets() {
  ClearPointPairs();
  SetPointSetMode(None);
  SetSurfacesButton(true);
}

void TransformationTool::SetPointSetMode(int32_t mode) {
  m_pointSetMode = mode;
}

// Points alternate between the two sides of the last entry. From a cleared list, the first call
// fills `first` and leaves the size at 1; the second fills `second` and appends a new open pair,
// making the size 2. After eight points the size is 5, the least that HasEnoughPointPairs accepts.
bool TransformationTool::PlacePoint(const glm::vec3& point) {
  if (s_pointPairs.size() >= kMaxPointEntries) return false;
  if (s_pointPairs.empty()) s_pointPairs.emplace_back();
  if (!s_secondPointPending) {
    s_pointPairs.back().first = point;
  } else {
    s_pointPairs.back().second = point;
    s_pointPairs.emplace_back();
  }
  s_secondPointPending = !s_secondPointPending;
  return true;
}

// Takes the pairs by value because centring overwrites them. For firsts at x = -1 and 1 and
// seconds at x = 4 and 8, the means are 0 and 6 and the spreads 2 and 8, so g = sqrt(4) / sqrt(1)
// = 2. The first point 1 then maps to 1 * 2 + 6 = 8.
std::optional<glm::mat4> TransformationTool::ComputeSimilarityTransform(
    std::vector<PointPair> pairs) {
  if (pairs.empty()) return std::nullopt;
  const float n = float(pairs.size());
  glm::vec3 meanA(0.0f), meanB(0.0f);
  for (const PointPair& pair : pairs) {
    meanA += pair.first;
    meanB += pair.second;
  }
  meanA /= n;
  meanB /= n;
  float spreadA = 0.0f, spreadB = 0.0f;
  for (PointPair& pair : pairs) {
    pair.first -= meanA;
    pair.second -= meanB;
    spreadA += glm::dot(pair.first, pair.first);
    spreadB += glm::dot(pair.second, pair.second);
  }
  // All first points in one place: no scale can carry them anywhere.
  if (!(spreadA > 0.0f)) return std::nullopt;
  // Distances from the mean do not change under rotation, so the scale can be found before the
  // rotation is known.
  const float g = std::sqrt(spreadB / n) / std::sqrt(spreadA / n);

  Eigen::Matrix4f h = Eigen::Matrix4f::Zero();
  for (const PointPair& pair : pairs) {
    const Eigen::Vector4f a(g * pair.first.x, g * pair.first.y, g * pair.first.z, 1.0f);
    const Eigen::Vector4f b(pair.second.x, pair.second.y, pair.second.z, 1.0f);
    // With the second point on the left, U * V^T turns first points towards second points;
    // swapping the factors would give the inverse rotation.
    h += b * a.transpose();
  }
  // The spatial block decides the rotation; the homogeneous row and column carry only the
  // pair count (the centred points sum to zero).
  const Eigen::Matrix3f h3 = h.topLeftCorner<3, 3>();
  Eigen::JacobiSVD<Eigen::Matrix3f> svd(h3, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3f u = svd.matrixU();
  const Eigen::Matrix3f v = svd.matrixV();
  // Coplanar or collinear first points leave the sense across their plane free: take the
  // proper rotation rather than a mirror chosen by rounding. (Judged in double precision on
  // the centred points themselves.)
  Eigen::Matrix3Xd firsts(3, Eigen::Index(pairs.size()));
  for (size_t i = 0; i < pairs.size(); ++i)
    firsts.col(Eigen::Index(i)) << pairs[i].first.x, pairs[i].first.y, pairs[i].first.z;
  // Eigen sorts singular values from largest to smallest, so sigma(2) measures the thickness of
  // the point cloud. Points that all lie in the plane z = 0 give 0 there and count as degenerate;
  // the test is relative to sigma(0), so the size of the cloud does not matter.
  const Eigen::Vector3d sigma = Eigen::JacobiSVD<Eigen::Matrix3Xd>(firsts).singularValues();
  const bool degenerate = sigma(2) < 1e-6 * sigma(0);
  // The last column of U belongs to the smallest singular value, so negating it changes the
  // determinant from -1 to 1 at the least cost to the fit.
  if (degenerate && (u * v.transpose()).determinant() < 0.0f) u.col(2) = -u.col(2);
  const Eigen::Matrix3f r = u * v.transpose();

  glm::mat4 rotation(1.0f);
  // glm indexes column first and Eigen row first, hence the swapped indices; copying them straight
  // would transpose, and so invert, the rotation.
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) rotation[c][row] = r(row, c);
  glm::mat4 result = glm::mat4(1.0f);
  result[3] = glm::vec4(meanB, 1.0f);
  glm::mat4 scale(g);
  // glm::mat4(g) puts g on the whole diagonal, including w, which must stay 1 for points to keep
  // their scale.
  scale[3][3] = 1.0f;
  glm::mat4 shift(1.0f);
  shift[3] = glm::vec4(-meanA, 1.0f);
  // Read from right to left: move the first mean to the origin, scale, rotate, then move to the
  // second mean.
  result = result * rotation * scale * shift;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      if (!std::isfinite(result[c][row])) return std::nullopt;
  return result;
}

// The tip lies 0.07 from the controller's position along the negative z axis of its orientation,
// both taken to world space first.
glm::vec3 TransformationTool::WorldTip(const ControllerPtr& controller) const {
  QF::VRWorldTransform* world = m_tool->GetCore()->GetVRWorldTransform();
  return world->TransformPointToWorld(controller->GetPosition()) -
         0.07f * glm::vec3(world->TransformMatrixToWorld(controller->GetOrientation())[2]);
}

// In Projects mode the first point of a pair belongs to the attached project and the second to the
// main one, so the pending flag is read here before PlacePoint flips it. The point is stored in
// that project's model space and so stays on its spot when the project moves.
void TransformationTool::PlacePointAtTip(const ControllerPtr& controller) {
  if (!controller || s_pointPairs.size() >= kMaxPointEntries) return;
  Core* core = m_tool->GetCore();
  VoxelProject* project = nullptr;
  if (m_pointSetMode == Surfaces)
    project = core->GetCurrentProject();
  else if (m_pointSetMode == Projects)
    project = s_secondPointPending ? BaseProject::ToVoxelProject(core->GetProject())
                                   : core->GetAttachedProject();
  // Projects mode without an attached project has nowhere to put a first point.
  if (!project || !project->GetTransformation()) return;
  PlacePoint(project->GetTransformation()->WorldToModel(WorldTip(controller)));
}

void TransformationTool::DrawPointPairs(const ControllerPtr& controller) {
  Core* core = m_tool->GetCore();
  VoxelProject* current = core->GetCurrentProject();
  VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
  VoxelProject* attached = core->GetAttachedProject();
  VoxelProject* firstProject = m_pointSetMode == Projects ? attached : current;
  VoxelProject* secondProject = m_pointSetMode == Projects ? main : current;
  if (!firstProject || !secondProject || !firstProject->GetTransformation() ||
      !secondProject->GetTransformation())
    return;
  UserGeometrySync* sync = core->GetUserGeometrySync();
  if (m_pointSetMode == Projects) {
    for (VoxelProject* project : {attached, main}) {
      ITransformation* t = project->GetTransformation();
      const Box box = t->GetBoundingBox();
      const bool isAttached = project == attached;
      const int alpha = isAttached || project->GetIsCurrent() ? 255 : 25;
      if (GeometryRenderer* front = project->GetGrFront())
        front->AddBox(sync, box.min, box.max, glm::mat4(1.0f), t->WorldLengthToModel(0.1f), 0.005f,
                      isAttached ? 127 : 0, 0, isAttached ? 0 : 127, alpha);
    }
  }
  // Without a controller the tip is NaN; every distance to it then fails the hover comparison, so
  // the points are still drawn but none is picked.
  const glm::vec3 tip = controller ? WorldTip(controller) : glm::vec3(NAN);
  const bool dragging =
      controller && controller->GetButtonStates().size() > size_t(QF::VR::IController::Trigger) &&
      controller->GetButtonStates()[size_t(QF::VR::IController::Trigger)] > 2;
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyleIndex("ScaleBar");
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  bool hovered = false;
  for (size_t i = 0; i < s_pointPairs.size(); ++i) {
    const bool open = i + 1 == s_pointPairs.size();
    for (int which = 0; which < 2; ++which) {
      // The open pair has no second point yet, but its first may already be placed and is drawn.
      if (which == 1 && open) continue;
      // A reference into the shared list, so the drag below edits the stored point itself for both
      // hands.
      glm::vec3& point = which == 0 ? s_pointPairs[i].first : s_pointPairs[i].second;
      if (point == glm::vec3(0.0f)) continue;
      VoxelProject* project = which == 0 ? firstProject : secondProject;
      ITransformation* t = project->GetTransformation();
      GeometryRenderer* front = project->GetGrFront();
      if (!front) continue;
      const glm::ivec3 colour = which == 0 ? glm::ivec3(255, 0, 0) : glm::ivec3(0, 0, 255);
      if (labels) {
        const std::string text = " " + std::to_string(i + 1) + " ";
        const std::shared_ptr<QF::Texture> texture = labels->GetLabelTexture(
            text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, glm::ivec2(15, 13));
        // The w of 0 makes this a direction, so the label's offset ignores the transform's
        // translation.
        const glm::vec3 up(t->GetInverseCorrectedTransform() * glm::vec4(0.0f, 0.0f, 0.015f, 0.0f));
        front->AddVertex(point + up, 0.0012f, 0, 0, 0, 255);
        front->SetBillboardTexture(texture, glm::ivec4(15, 13, 7, 6));
        front->EndBillboards();
      }
      const glm::vec3 world = t->ModelToWorld(point);
      // Only the first point in list order within 0.015 of the tip is hovered, measured in world
      // space so that the reach does not depend on a project's scale. This keeps a drag from
      // pulling two close points together.
      if (!hovered && glm::length(tip - world) < 0.015f) {
        hovered = true;
        front->AddCross(sync, point, 0.01f, 0.001f, colour.r, colour.g, colour.b, 255);
        if (dragging) point = t->WorldToModel(tip);
      } else {
        front->AddVertexRGB(point, 0.0035f, colour.r, colour.g, colour.b);
        if (sync) sync->EndSpheres();
        front->EndSpheres();
      }
    }
  }
  m_isPointHovered = hovered;
}

std::optional<glm::mat4> TransformationTool::ComputeRegistration(const glm::mat4& base,
                                                                 bool surfaces) {
  if (!s_pointPairs.empty()) s_pointPairs.pop_back();
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  if (surfaces) {
    // Takes the set's present matrix out of the first points, so the fit is the complete new
    // matrix. If base shifts x by 2, a point placed at 5 becomes 3; with its partner at 9 the fit
    // shifts by 6, and the spot seen at 5 lands on 9.
    const glm::mat4 inverse = glm::inverse(base);
    for (PointPair& pair : s_pointPairs)
      pair.first = glm::vec3(inverse * glm::vec4(pair.first, 1.0f));
  } else {
    VoxelProject* main = core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
    VoxelProject* attached = core ? core->GetAttachedProject() : nullptr;
    if (!main || !attached || !main->GetTransformation() || !attached->GetTransformation())
      return std::nullopt;
    // The two sides are stored in different projects' model spaces and can be compared only once
    // both are in world space.
    for (PointPair& pair : s_pointPairs) {
      pair.first = attached->GetTransformation()->ModelToWorld(pair.first);
      pair.second = main->GetTransformation()->ModelToWorld(pair.second);
    }
  }
  return ComputeSimilarityTransform(s_pointPairs);
}
