// MeasuringToolManager: drawing the measurements with their labels, and the scale bar.
// Everything is drawn in the project's object space into the project's geometry renderer,
// which maps it to the world with the project's transformation.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/readablelabel.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfcamera.h"

namespace {

constexpr float kMeasurePointSize = 0.004f;
constexpr float kMeasureLineWidth = 0.001f;
constexpr float kMeasureLabelVertexSize = 0.0012f;
// A dashed line of more pieces than this is drawn with longer dashes.
constexpr float kMaxDashPieces = 4096.0f;

// A text longer than 127 bytes is cut by snprintf and still terminated. When `unit` is given,
// `format` needs a number conversion followed by a string one, because the value is passed first.
std::string MeasureText(const char* format, float value, const char* unit = nullptr) {
  char text[128];
  if (unit)
    std::snprintf(text, sizeof text, format, double(value), unit);
  else
    std::snprintf(text, sizeof text, format, double(value));
  return text;
}

// A label at `position` (the project's object space), its texels at least
// kReadableLabelTexelAngle as seen from `eye` (the world; none: at the plain size).
void AddMeasureBillboard(GeometryRenderer* renderer, ITransformation& placement,
                         const glm::vec3* eye, const glm::vec3& position,
                         const std::shared_ptr<QF::Texture>& texture, const glm::ivec2& size) {
  // Without a texture nothing may be added: a vertex without its EndBillboards would stay pending
  // in the renderer and mix with the next primitive.
  if (!texture) return;
  const float texel =
      eye ? ReadableLabelTexel(kMeasureLabelVertexSize, *eye, placement.ModelToWorld(position))
          : kMeasureLabelVertexSize;
  // The black colour and full alpha are the same for angle and length labels; the text's own
  // colours come from the texture.
  renderer->AddVertex(position, texel, 0, 0, 0, 255);
  // The second pair is half the size in whole pixels: a 75 x 15 label passes (75, 15, 37, 7).
  renderer->SetBillboardTexture(texture, glm::ivec4(size, size / 2));
  renderer->EndBillboards();
}

}  // namespace

void MeasuringToolManager::DrawDashedLine(GeometryRenderer* renderer, const glm::vec3& a,
                                          const glm::vec3& b, const glm::ivec4& colour,
                                          float dash) {
  const float length = glm::distance(a, b);
  // Written as a negated comparison so that NaN is turned away along with zero; this also keeps
  // the division by `length` below valid.
  if (!(length > 0.0f)) return;
  // A dash of zero would keep the loop from advancing. Length 8192 with dash 1 would be 8192
  // pieces, so the dash grows to 8192 / 4096 = 2.
  if (!(dash > 0.0f) || length / dash > kMaxDashPieces)
    dash = std::max(dash, length / kMaxDashPieces);
  const glm::vec3 step = (b - a) / length;
  // Alpha is halved with the colour: (50, 200, 100, 255) becomes (25, 100, 50, 127).
  const glm::ivec4 half = colour / 2;
  bool dim = true;
  // The line has no gaps; pieces alternate between half and full colour, beginning with half at
  // `a`. Length 10 with dash 4 gives 0-4, 4-8 and 8-10.
  for (float at = 0.0f; at < length; at += dash, dim = !dim) {
    const glm::vec3 from = a + step * at;
    // The last piece ends on `b` itself, so a length that is no multiple of the dash neither
    // overshoots nor falls short.
    const glm::vec3 to = at + dash >= length ? b : a + step * (at + dash);
    const glm::ivec4 c = dim ? half : colour;
    renderer->AddVertex(from, kMeasureLineWidth, c.r, c.g, c.b, c.a);
    renderer->AddVertex(to, kMeasureLineWidth, c.r, c.g, c.b, c.a);
    renderer->EndLines();
  }
}

void MeasuringToolManager::DrawMeasurements(GeometryRenderer* renderer, BaseProject* project,
                                            LabelTextureFactory* labels, GeometryRenderer* over) {
  if (!renderer || !project) return;
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  // Drawn before the visibility test, so hiding the measurements leaves the scale bar on screen.
  // It appears in the current project only, and not while a multi-user session is connected.
  if (ConfigManager::GetBoolVariable("scaleBar") &&
      static_cast<BaseProject*>(m_core->GetCurrentProject()) == project && !connected)
    DrawScaleBar(renderer);
  // Returning here also leaves m_lastModelMatrix untouched, so a project moved while the
  // measurements were hidden counts as moved when they show again and the labels catch up.
  if (!m_visible) return;
  ITransformation* placement = project->GetTransformation();
  if (!placement) return;

  if (m_hasSelection) {
    for (const Selection& s : m_selection) {
      // Selections hold indices that may have gone stale; one that no longer names a point yields
      // null and is passed over.
      const glm::vec3* p = GetSelectedPoint(s);
      if (!p || *p == glm::vec3(0.0f)) continue;
      renderer->AddVertex(*p, 0.006f, 255, 60, 0, 255);
      renderer->EndPoints();
    }
  }

  // The zero w makes this a direction, so the project's translation drops out. It is a world
  // offset of 0.012 brought into object space: under a uniform project scale of 2 it is 0.006
  // long, which keeps label offsets and dashes the same size in the world at any zoom.
  const glm::vec3 v =
      glm::vec3(placement->GetInverseCorrectedTransform() * glm::vec4(0.0f, 0.0f, -0.012f, 0.0f));
  const float dash = 2.0f * glm::length(v);
  const int style = TextEngine::GetInstance().GetFontStyleIndex("ScaleBar");
  const glm::vec4 white(255.0f), black(0.0f, 0.0f, 0.0f, 1.0f);
  // The labels read on the volume, metres away, as they do at arm's length.
  const QF::Camera* camera = m_core->GetCamera();
  // Kept in a variable of its own because `eye` points at it until the last label is drawn.
  const glm::vec3 eyeAt = camera ? camera->GetPosition() : glm::vec3(0.0f);
  const glm::vec3* eye = camera ? &eyeAt : nullptr;
  // Gives null without a factory, and AddMeasureBillboard then leaves the label out while points
  // and lines are still drawn.
  auto label = [&](const std::string& text, glm::ivec2 size) -> std::shared_ptr<QF::Texture> {
    if (!labels) return nullptr;
    return labels->GetLabelTexture(text, white, black, style, size);
  };

  for (size_t t = 0; t < m_angleMeasurements.size(); ++t) {
    const AngleAnchor& a = m_angleMeasurements[t];
    // Colours repeat after 24 entries, so the angle at index 24 looks like the one at index 0.
    // Polylines below count from the same start.
    const glm::ivec4 c = GetPaletteColorIntRGBA(int(t % 24));
    for (const glm::vec3& p : {a.position, a.ref1, a.ref2})
      renderer->AddVertex(p, kMeasurePointSize, c.r, c.g, c.b, c.a);
    renderer->EndPoints();
    // Both legs run from the reference point to the vertex, so the dash pattern starts at the
    // outer ends.
    DrawDashedLine(renderer, a.ref1, a.position, c, dash);
    DrawDashedLine(renderer, a.ref2, a.position, c, dash);
    const glm::ivec2 size(49, 15);
    AddMeasureBillboard(over, *placement, eye, a.position + v,
                        label(MeasureText("%.2f\xC2\xB0", a.angle), size), size);
  }

  const glm::mat4 model = placement->GetCorrectedTransform();
  // An exact comparison with the matrix of the last drawn frame; the world placements below are
  // recomputed only after a change.
  const bool moved = model != m_lastModelMatrix;
  std::string unit = project->GetProjectUnit();
  if (unit.empty()) unit = "voxels";
  for (size_t t = 0; t < m_distanceMeasurements.size(); ++t) {
    const Polyline& polyline = m_distanceMeasurements[t];
    // The code below calls back() on the polyline, which needs at least one anchor.
    if (polyline.empty()) continue;
    const glm::ivec4 c = GetPaletteColorIntRGBA(int(t % 24));
    for (size_t i = 0; i < polyline.size(); ++i) {
      renderer->AddVertex(polyline[i].position, kMeasurePointSize, c.r, c.g, c.b, c.a);
      renderer->EndPoints();
      if (i > 0) DrawDashedLine(renderer, polyline[i - 1].position, polyline[i].position, c, dash);
    }
    const glm::ivec2 size(75, 15);
    const std::shared_ptr<QF::Texture> texture =
        label(MeasureText("%.2f %s", polyline.back().totalLength, unit.c_str()), size);
    // Labels match polylines by index. A polyline beyond the end of the label list gets its text
    // beside its last anchor instead, with no leader line.
    if (t < m_labels.size()) {
      InteractivePointDualTransformation& object = *m_labels[t];
      // The label's second position is in object space and is the one that counts for drawing.
      // When the project moves, the object's world position is derived from it again, so the place
      // where it can be grabbed stays on the drawn text.
      if (moved)
        object.SetRotationMatrix(glm::vec3(model * glm::vec4(object.GetSecondPosition(), 1.0f)),
                                 glm::mat4(1.0f));
      DrawDashedLine(renderer, polyline.back().position, object.GetSecondPosition(),
                     glm::ivec4(25, 25, 25, 255), dash);
      AddMeasureBillboard(over, *placement, eye, object.GetSecondPosition(), texture, size);
    } else {
      AddMeasureBillboard(over, *placement, eye, polyline.back().position + v, texture, size);
    }
  }

  // The bar is carried along with the project by putting its object-space matrix under the new
  // model matrix. The identity test skips the first frame, when m_lastModelMatrix still has its
  // initial value and the difference is no real movement.
  if (static_cast<BaseProject*>(m_core->GetCurrentProject()) == project && moved &&
      m_lastModelMatrix != glm::mat4(1.0f))
    m_scaleBar->SetTransform(model * GetScaleBarLocalMatrix());
  // Has to come after the scale bar's test above, which still reads the previous matrix.
  m_lastModelMatrix = model;
}

// ---- Scale bar ----------------------------------------------------------------------------

glm::mat4 MeasuringToolManager::GetScaleBarLocalMatrix() const {
  // The second transform is the bar's placement in object space, filled in by UpdateScaleBar; its
  // scale is the bar's length in object units.
  const float length = m_scaleBar->GetSecondScale();
  return glm::translate(glm::mat4(1.0f), m_scaleBar->GetSecondPosition()) *
         m_scaleBar->GetSecondRotation() * glm::scale(glm::mat4(1.0f), glm::vec3(length));
}

void MeasuringToolManager::DrawScaleBar(GeometryRenderer* renderer) {
  // The axes wait for the label too: until UpdateScaleBar has obtained a texture, nothing of the
  // bar is drawn.
  if (!m_scaleBarLabel || !renderer) return;
  const glm::mat4 local = GetScaleBarLocalMatrix();
  // The origin and the three unit points, taken through the local matrix, give the corner and the
  // ends of the bar's three arms.
  const glm::vec3 o(local * glm::vec4(0, 0, 0, 1)), x(local * glm::vec4(1, 0, 0, 1)),
      y(local * glm::vec4(0, 1, 0, 1)), z(local * glm::vec4(0, 0, 1, 1));
  const std::pair<glm::vec3, glm::ivec3> axes[3] = {
      {x, {50, 255, 255}}, {y, {255, 50, 255}}, {z, {255, 255, 50}}};
  for (const auto& [end, c] : axes) {
    renderer->AddVertex(o, 0.002f, c.r, c.g, c.b, 255);
    renderer->AddVertex(end, 0.002f, c.r, c.g, c.b, 255);
    renderer->EndSWCCylinders();
  }
  const float length = m_scaleBar->GetSecondScale();
  auto direction = [](const glm::vec3& d) {
    const float l = glm::length(d);
    return l > 0.0f ? d / l : glm::vec3(0.0f);
  };
  // Halfway along the x arm and 15 % of the length away from the z arm: with length 2, the label
  // sits 1 along x and 0.3 against z.
  const glm::vec3 at = o + direction(x - o) * 0.5f * length - direction(z - o) * 0.15f * length;
  renderer->AddVertex(at, m_scaleBar->GetScale() * 0.003f, 220, 220, 220, 255);
  renderer->SetBillboardTexture(m_scaleBarLabel,
                                glm::ivec4(m_scaleBarLabelSize, m_scaleBarLabelSize / 2));
  renderer->EndBillboards();
}

void MeasuringToolManager::ResetScaleBar() {
  // Installed before SetTransform below, so a change reported from there already reaches
  // UpdateScaleBar.
  m_scaleBar->SetChangeCallback([this] { UpdateScaleBar(); });
  m_scaleBar->SetExtents(glm::vec3(1.0f));
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  // Without a core, a current project or its transformation, the bar keeps its transform; the
  // callback and extents are set regardless.
  if (!placement) return;
  const glm::vec3 p = placement->ModelToWorld(placement->GetBoundingBox().min);
  m_scaleBar->SetTransform(glm::translate(glm::mat4(1.0f), p) *
                           glm::scale(glm::mat4(1.0f), glm::vec3(0.1f)));
}

void MeasuringToolManager::UpdateScaleBar() {
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  if (!placement) return;
  const std::string voxelUnit = project->GetProjectFile().GetVoxelUnit();
  const bool voxels = voxelUnit.empty();
  double d = 1.0;  // metres per unit
  if (voxelUnit == "nm")
    d = 1e-9;
  else if (voxelUnit == "\xCE\xBCm")
    d = 1e-6;
  else if (voxelUnit == "mm")
    d = 0.001;
  else if (voxelUnit == "cm")
    d = 0.01;
  // A voxel of this project's space is the file's mean voxel size in its unit.
  if (m_positionsInVoxels && !voxels) {
    // Voxels may have unequal sides but the bar has one length, so the mean is used: (10, 10, 40)
    // nm gives 20, and `d` becomes 2e-8 metres per voxel.
    const glm::vec3 v = ReadVoxelSize();
    const double mean = (double(v.x) + double(v.y) + double(v.z)) / 3.0;
    if (mean > 0.0 && std::isfinite(mean)) d *= mean;
  }
  const double S = placement->GetScale();
  // A project without scale gives no length: the bar stays as it was.
  if (!(S > 0.0) || !std::isfinite(S)) return;
  // World scale divided by project scale is the length in object units, and `d` turns it into
  // metres. Scale 0.347 in a project of scale 0.001 with nm is 347 units, or 3.47e-7 m.
  const double e = double(m_scaleBar->GetScale()) * d / S;
  const char* unit = "";
  double f = 1.0;
  if (voxels) {
    // `d` is still 1 here, so `e` already counts voxels and `f` stays 1.
    unit = "voxels";
  } else if (e < 1e-6) {
    // `f` is the number of display units in a metre: 3.47e-7 m times 1e9 reads as 347.
    unit = "nm";
    f = 1e9;
  } else if (e < 0.001) {
    unit = "\xCE\xBCm";
    f = 1e6;
  } else if (e < 0.01) {
    unit = "mm";
    f = 1000.0;
  } else if (e < 1.0) {
    unit = "cm";
    f = 100.0;
  }
  double w = e * f;
  if (!std::isfinite(w)) return;
  // Capped before the casts below, since converting a double beyond the range of int64_t is
  // undefined.
  w = std::min(w, 1e9);
  // From 100 up the value snaps to tens (347 to 350, 344 to 340), from 10 up to fives (23 to 25,
  // 22 to 20), and below that to whole numbers.
  if (int64_t(w) >= 100)
    w = double((int64_t(w + 0.5) + 5) / 10 * 10);
  else if (int64_t(w) >= 10)
    w = double(int64_t(double(int64_t(w + 0.5)) + 2.5) / 5 * 5);
  // Never a bar of no length.
  const int64_t n = std::max<int64_t>(1, int64_t(w + 0.5));
  m_scaleBarText = std::to_string(n) + " " + unit;

  TextEngine& text = TextEngine::GetInstance();
  text.SetDPI(96, 96);
  const int style = text.GetFontStyleIndex("Large");
  // Measured first because the texture request below takes the size, and DrawScaleBar reuses it
  // for the billboard.
  m_scaleBarLabelSize = text.MeasureString(m_scaleBarText, glm::ivec4(255), style);
  if (LabelTextureFactory* labels = m_core->GetLabelTextureFactory())
    m_scaleBarLabel = labels->GetLabelTexture(m_scaleBarText, glm::vec4(255.0f), glm::vec4(0.0f),
                                              style, m_scaleBarLabelSize);

  // The conversion above run backwards, so that the bar is as long as its label says: 350 nm at
  // project scale 0.001 gives 0.001 * 350 / (1e9 * 1e-9) = 0.35.
  m_scaleBar->SetScale(float(S * double(n) / (f * d)));
  // Computed from the snapped scale, so this must follow SetScale.
  const float length = float(double(m_scaleBar->GetScale()) / S);
  const glm::vec3 position = placement->WorldToModel(m_scaleBar->GetPosition());
  // The inverse transform brings in the inverse of the project's scale and its translation.
  // Dividing the columns by their mean length removes the scale, and resetting the last column
  // removes the translation; otherwise GetScaleBarLocalMatrix would apply both twice.
  glm::mat4 rotation = placement->GetInverseCorrectedTransform() * m_scaleBar->GetRotation();
  const float mean = (glm::length(glm::vec3(rotation[0])) + glm::length(glm::vec3(rotation[1])) +
                      glm::length(glm::vec3(rotation[2]))) /
                     3.0f;
  if (mean > 0.0f)
    for (int c = 0; c < 3; ++c) rotation[c] /= mean;
  rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  // DrawScaleBar draws from these values, and DrawMeasurements uses them to carry the bar along
  // when the project moves.
  m_scaleBar->SetSecondTransform(position, rotation, length);
}
