// RayCaster: saved sites, their labels, the drawing and the CSV export.
#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cmath>
#include <cstdio>
#include <limits>

#include "capture/saveimage.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/raycaster/iraycasterhost.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/readablelabel.h"
#include "geometryrenderer/usergeometrysync.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "projectfileio/projectimplinterface.h"
#include "projects/itransformation.h"
#include "qfframework/qffilesystem/qffilename.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfcamera.h"
#include "taskmanager/taskmanager.h"

namespace {

constexpr glm::ivec2 kExportSize(1024, 1024);
// Texels between the entry face's corner and a label's left edge.
constexpr int kLabelGap = 24;
std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The unit as the project states it; "??" (no unit recorded) counts as none.
std::string VoxelUnit(ProjectIO::Project& file) {
  const std::string unit = file.GetVoxelUnit();
  return unit == "??" ? std::string() : unit;
}

// A CSV field (RFC 4180): quoted, with doubled quotes, when it holds a comma, a quote or a
// line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

// ---- Sites ----------------------------------------------------------------------------------

void RayCaster::SaveSite() {
  if (!m_castPending) return;
  SiteRecord site;
  site.thickness = m_averageThickness;
  site.averageGray = float(m_averageGray);
  site.porosity = m_porosity;
  site.boxGraySum = m_boxGraySum;
  site.area = m_siteArea;
  site.bandVoxelCount = m_bandVoxelCount;
  site.bandGraySum = m_bandGraySum;
  site.transform = m_transform;
  m_sites.try_emplace(m_nextSiteNumber, site);
  ++m_nextSiteNumber;
  m_castPending = false;
  ClearCurrentCast();
  RefreshMenus();
}

RayCaster::SiteQuantities RayCaster::ComputeQuantities(const SiteRecord& site,
                                                       VoxelProject* project) const {
  SiteQuantities q;
  IVolumeView* volume = VolumeViewOf(project);
  if (!volume) return q;
  ProjectIO::Project file = volume->GetProjectFile();
  if (file.IsEmpty()) return q;
  const UnitFactors factors = GetUnitFactors(VoxelUnit(file));
  const glm::vec3 voxel = file.GetVoxelSize();
  const double o = double(voxel.x) * voxel.y * voxel.z * factors.volume;
  const double l = double(site.thickness) * factors.thickness;
  const double G = double(file.GetTotalGrayLevelEstimate(0));
  const double W = file.GetSampleWeight();
  const double Nv = site.bandVoxelCount, Sg = site.bandGraySum;
  const double V = o * Nv;
  const glm::ivec3 dims = file.GetProjectDimensionsInUnitVoxels();
  const double D = double(dims.x) * dims.y * dims.z;
  const double r = file.GetGrayLevelDensityRatio();
  if (file.GetUseDensityRatio()) {
    q.sampleMass = G / D * r * (o * D);
    q.bandMass = Sg / Nv * r * V;
  } else if (W > 0.0) {
    q.sampleMass = W;
    q.bandMass = W / G * Sg;
  } else {
    // Without a sample weight the masses, and all that follows from them, are unknown.
    q.sampleMass = q.bandMass = std::numeric_limits<double>::quiet_NaN();
  }
  q.basisWeight = q.sampleMass / G * (site.boxGraySum / site.area);
  q.density = q.bandMass / V;
  q.capacity = l * site.porosity / q.basisWeight;
  return q;
}

std::string RayCaster::SiteLabelText(const SiteRecord& site, const SiteQuantities& q,
                                     const std::string& unit) {
  const bool known = !unit.empty();
  // A quantity the project cannot give (a mass without a sample weight, a ratio of two
  // zeros) reads "unknown" rather than "-nan" or "inf".
  const auto value = [](double v, const std::string& suffix) {
    return std::isfinite(v) ? Printf("%f", v) + suffix : std::string("unknown");
  };
  return "Average Thickness: " + value(site.thickness, " " + unit) + "\n" + "Basis Weight: " +
         value(q.basisWeight, known ? " g/m\xc2\xb2" : " g/unknown unit\xc2\xb2") + "\n" +
         "Average Porosity: " + value(site.porosity, "") + "\n" +
         "Volumetric Density: " + value(q.density, " g/cc") + "\n" +
         "Capacity: " + value(q.capacity, known ? " cc/g" : " unknown unit/g");
}

void RayCaster::CreateSiteLabels(const glm::mat4& siteTransform) {
  VoxelProject* project = CurrentProject();
  SiteRecord site;
  site.thickness = m_averageThickness;
  site.porosity = m_porosity;
  site.boxGraySum = m_boxGraySum;
  site.area = m_siteArea;
  site.bandVoxelCount = m_bandVoxelCount;
  site.bandGraySum = m_bandGraySum;
  const SiteQuantities q = ComputeQuantities(site, project);
  std::string unit;
  IVolumeView* volume = VolumeViewOf(project);
  if (volume && !volume->GetProjectFile().IsEmpty()) {
    ProjectIO::Project file = volume->GetProjectFile();
    unit = VoxelUnit(file);
    if (!file.GetUseDensityRatio()) {
      const glm::vec3 voxel = file.GetVoxelSize();
      const double V =
          double(voxel.x) * voxel.y * voxel.z * GetUnitFactors(unit).volume * m_bandVoxelCount;
      const double ratio = q.bandMass / (m_bandGraySum / m_bandVoxelCount * V);
      // A ratio of unknowns is not stored over the project's.
      if (std::isfinite(ratio)) file.SetGrayLevelDensityRatio(float(ratio));
    }
  }
  const std::string text = SiteLabelText(site, q, unit);

  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  engine.SetDPI(glm::ivec2(96, 96));
  LabelTextureFactory* factory = m_host ? m_host->GetLabelTextureFactory() : nullptr;
  auto makeLabel = [&](const std::string& labelText, const char* style) {
    const int styleIndex = engine.GetFontStyleIndex(style);
    const glm::ivec2 size = engine.MeasureString(labelText, glm::ivec4(255), styleIndex);
    std::shared_ptr<QF::Texture> texture;
    if (factory)
      texture = factory->GetLabelTexture(labelText, glm::ivec4(255), glm::vec4(0, 0, 0, 1),
                                         styleIndex, size);
    return Label{size, texture, siteTransform, labelText};
  };
  m_resultLabels.push_back(makeLabel(text, "Small"));
  m_siteNumberLabels.push_back(makeLabel(std::to_string(m_siteNumberLabels.size() + 1), "Medium"));
  engine.SetDPI(dpi);
}

void RayCaster::ClearResultLabels() {
  m_resultLabels.clear();
  m_siteNumberLabels.clear();
}

void RayCaster::DeleteSavedSites() {
  if (m_host) m_host->ShareRayCasterTransform(glm::mat4(1.0f));
  m_sites.clear();
  m_nextSiteNumber = 0;
}

// ---- Drawing --------------------------------------------------------------------------------

void RayCaster::DrawBox(GeometryRenderer* renderer, UserGeometrySync* recorder, const glm::mat4& m,
                        float width) {
  if (!renderer) return;
  auto corner = [&](float x, float y, float z) {
    const glm::ivec3 c(x > 0 ? 255 : 0, y > 0 ? 255 : 0, z > 0 ? 255 : 0);
    // The RGB cube: red along +x, green along +y, blue along +z.
    renderer->AddVertex(glm::vec3(m * glm::vec4(x, y, z, 1.0f)), width, c.r, c.g, c.b, 255);
  };
  auto end = [&] {
    if (recorder) recorder->EndLines();
    renderer->EndLines();
  };
  for (float z : {-1.0f, 1.0f}) {
    corner(-1, -1, z);
    corner(1, -1, z);
    corner(1, 1, z);
    corner(-1, 1, z);
    corner(-1, -1, z);
    end();
  }
  for (const glm::vec2& xy :
       {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
    corner(xy.x, xy.y, -1);
    corner(xy.x, xy.y, 1);
    end();
  }
}

void RayCaster::DrawCurrentBox(const glm::mat4& transform, UserGeometrySync* recorder) {
  IProjectView* view = ProjectViewOf(CurrentProject());
  GeometryRenderer* renderer = m_host ? m_host->GetGeometryRenderer() : nullptr;
  ITransformation* placement = view ? view->GetTransformation() : nullptr;
  if (!renderer || !placement) return;
  const glm::mat4 M = placement->GetCorrectedTransform() * transform;
  DrawBox(renderer, recorder, M, 0.003f);
  const glm::vec3 up = glm::normalize(glm::vec3(M[1]));
  for (const glm::vec3& local :
       {glm::vec3(1, 1, 1), glm::vec3(-1, 1, 1), glm::vec3(1, 1, -1), glm::vec3(-1, 1, -1)}) {
    const glm::vec3 p(M * glm::vec4(local, 1.0f));
    renderer->AddVertex(p, 0.0006f, 127, 127, 127, 127);
    renderer->AddVertex(p + 0.05f * up, 0.006f, 127, 127, 127, 127);
    if (recorder) recorder->EndCylinders();
    renderer->EndCylinders();
  }
  const float t = 1.0f - 2.0f * m_startThreshold, u = 1.0f - 2.0f * m_endThreshold;
  for (float y : {t, u})
    for (const glm::vec2& xz :
         {glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1)})
      renderer->AddVertex(glm::vec3(M * glm::vec4(xz.x, y, xz.y, 1.0f)), 0.006f, 127, 127, 127,
                          127);
  if (recorder) recorder->EndSpheres();
  renderer->EndSpheres();
}

void RayCaster::DrawThicknessRays() {
  IProjectView* view = ProjectViewOf(CurrentProject());
  if (!view) return;
  GeometryRenderer* renderer = view->GetGrFront();
  const size_t n = std::min(m_surfacePoints.size(), m_rayPositions.size());
  for (size_t j = 0; j < n; ++j) {
    const glm::vec3& s = m_surfacePoints[j];
    if (s.z < 0.0f) continue;
    const glm::vec3 start(m_transform *
                          glm::vec4(m_rayPositions[j].x, s.x, m_rayPositions[j].y, 1.0f));
    const glm::vec3 end = start + s.y * m_meanNormal;
    const glm::vec4 c = glm::mix(glm::vec4(63, 0, 0, 255), glm::vec4(255, 255, 127, 255), s.z);
    renderer->AddVertex(start, 0.005f, int(c.r), int(c.g), int(c.b), int(c.a));
    renderer->AddVertex(end, 0.005f, int(c.r), int(c.g), int(c.b), int(c.a));
    renderer->EndLines();
  }
}

void RayCaster::DrawLabels(GeometryRenderer* renderer) {
  IProjectView* view = ProjectViewOf(CurrentProject());
  ITransformation* placement = view ? view->GetTransformation() : nullptr;
  if (!renderer || !placement) return;
  const bool exporting = *m_exportPending;
  const std::vector<Label>& labels = exporting ? m_siteNumberLabels : m_resultLabels;
  const float factor = exporting ? 0.002f : 0.001f;
  const float fit = placement->GetFitScale();
  const float size = fit != 0.0f ? placement->GetScale() / fit * factor : factor;
  const QF::Camera* camera = m_host ? m_host->GetCamera() : nullptr;
  struct Placed {
    glm::vec3 at;  // model space
    glm::ivec4 rect;
    float texel;
    float distance;  // from the eye, 0 when not placed as the eye sees it
    float depth;     // along the eye's view
  };
  std::vector<Placed> placed;
  float nearest = std::numeric_limits<float>::max();
  for (const Label& label : labels) {
    // Beside the entry face's corner, its left edge a little to the right of it and its
    // middle at the corner's height: centred on the corner, its left half lay over the box.
    Placed p{glm::vec3(label.transform * glm::vec4(1.3f, 1.0f, 1.3f, 1.0f)),
             glm::ivec4(label.size, -kLabelGap, label.size.y / 2), size, 0.0f, 0.0f};
    if (camera) {
      // As the eye sees it: above the box, the label's bottom edge a little over the box's
      // highest corner and its middle over the box's, where it covers neither what was
      // measured nor what lies beside it on the same floor.
      const glm::mat3 toEye(camera->GetViewMatrix());
      const glm::vec3 up = glm::transpose(toEye) * glm::vec3(0.0f, 1.0f, 0.0f);
      const glm::vec3 forward = glm::transpose(toEye) * glm::vec3(0.0f, 0.0f, -1.0f);
      const glm::vec3 centre = placement->ModelToWorld(glm::vec3(label.transform[3]));
      float top = 0.0f;
      for (int k = 0; k < 8; ++k) {
        const glm::vec4 corner(k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f,
                               1.0f);
        const glm::vec3 world = placement->ModelToWorld(glm::vec3(label.transform * corner));
        top = std::max(top, glm::dot(world - centre, up));
      }
      const glm::vec3 above = centre + top * up;
      const float distance = glm::distance(above, camera->GetPosition());
      const float depth = glm::dot(above - camera->GetPosition(), forward);
      if (std::isfinite(top) && std::isfinite(distance) && depth > 0.0f && glm::length(up) > 0.5f) {
        p.at = above;
        p.rect = glm::ivec4(label.size, label.size.x / 2, label.size.y + kLabelGap / 2);
        // Read where the person stands, however far the site is (at the volume, a few
        // metres off, a millimetre a texel was 5 window pixels a line; the "Small" capitals
        // are some 11).
        p.texel = ReadableLabelTexel(size, camera->GetPosition(), above);
        p.distance = distance;
        p.depth = depth;
        nearest = std::min(nearest, depth);
      }
    }
    placed.push_back(p);
  }
  // The labels placed as the eye sees them, as rectangles across its view at the nearest
  // label's depth (right, up; world units): a label that would cover an older one goes up
  // above it, so that every site's results are read whole, side by side or stacked.
  std::vector<glm::vec4> taken;
  for (size_t i = 0; i < placed.size(); ++i) {
    Placed& p = placed[i];
    if (p.distance > 0.0f) {
      // Along its line of sight, at the depth of the nearest label and a little behind each
      // newer one: it looks the same, and a newer one never hides behind an older one.
      const float depth = nearest * (1.0f + 0.002f * float(placed.size() - 1 - i));
      const float k = depth / p.depth;
      const glm::vec3 eye = camera->GetPosition();
      glm::vec3 at = eye + (p.at - eye) * k;
      p.texel *= k;
      const glm::mat3 toEye(camera->GetViewMatrix());
      const glm::vec3 right = glm::transpose(toEye) * glm::vec3(1.0f, 0.0f, 0.0f);
      const glm::vec3 up = glm::transpose(toEye) * glm::vec3(0.0f, 1.0f, 0.0f);
      const float u = glm::dot(at - eye, right), v = glm::dot(at - eye, up);
      const float halfWidth = 0.5f * float(labels[i].size.x) * p.texel;
      const float gap = 0.5f * float(kLabelGap) * p.texel;
      const float height = float(labels[i].size.y) * p.texel;
      // (left, bottom, right, top); the bottom a half gap over the anchor.
      glm::vec4 rect(u - halfWidth, v + gap, u + halfWidth, v + gap + height);
      for (size_t moves = 0; moves <= taken.size(); ++moves) {
        float lift = 0.0f;
        for (const glm::vec4& other : taken)
          if (rect.x < other.z && other.x < rect.z && rect.y < other.w && other.y < rect.w)
            lift = std::max(lift, other.w + gap - rect.y);
        if (lift <= 0.0f) break;
        rect.y += lift;
        rect.w += lift;
      }
      taken.push_back(rect);
      at += up * (rect.y - gap - v);
      p.at = placement->WorldToModel(at);
    }
    renderer->AddVertex(p.at, p.texel, 255, 255, 255, 255);
    renderer->SetBillboardTexture(labels[i].texture, p.rect);
    renderer->EndBillboards();
  }
}

// ---- Export ---------------------------------------------------------------------------------

std::string RayCaster::BuildExportCSV(VoxelProject* project) const {
  IVolumeView* volume = VolumeViewOf(project);
  if (!volume) return std::string();
  ProjectIO::Project file = volume->GetProjectFile();
  const std::string unit = file.IsEmpty() ? std::string() : VoxelUnit(file);
  // Single-byte text (Windows-1252): the superscript two is B2, the micro sign B5.
  std::string header;
  if (!unit.empty()) {
    const std::string headerUnit = unit == "\xce\xbcm" ? std::string("\xb5m") : unit;
    header = "Filename, Site Number, Basis Weight (g/m\xb2), Average Thickness (" + headerUnit +
             "), Average Porosity, Volumetric Density (g/cc), Capacity (cc/g), , Average Gray "
             "Level, Site Gray Level Sum, Cross-Sectional Area (m\xb2), Site Gray Level / "
             "Cross-Sectional Area, Sample Weight (g), Sample Gray Level Sum\r\n";
  } else {
    header =
        "Filename, Site Number, Basis Weight (g/unknown unit), Average Thickness (unknown "
        "Unit), Average Porosity, Volumetric Density (g/unknown unit), Capacity (unknown "
        "unit/g), , Average Gray Level, Gray Level Sum, Cross-Sectional Area (unknown "
        "Unit),Site Gray Level / Cross-Sectional Area, Sample Weight (g), Sample Gray Level "
        "Sum\r\n";
  }
  std::string text = header;
  const std::string name = CsvField(ProjectViewOf(project)->GetProjectName());
  const uint64_t G = file.IsEmpty() ? 0 : file.GetTotalGrayLevelEstimate(0);
  for (int i = 0; i < m_nextSiteNumber; ++i) {
    const auto it = m_sites.find(i);
    if (it == m_sites.end()) continue;
    const SiteRecord& site = it->second;
    const SiteQuantities q = ComputeQuantities(site, project);
    auto g = [](double v) { return Printf("%g", v); };
    text += name + ", " + std::to_string(i + 1) + ", " + g(float(q.basisWeight)) + ", " +
            g(site.thickness) + ", " + g(site.porosity) + ", " + g(float(q.density)) + ", " +
            g(float(q.capacity)) + ", , " + g(site.averageGray) + ", " + g(site.boxGraySum) + ", " +
            g(site.area) + ", " + g(float(site.boxGraySum / site.area)) + ", " +
            g(float(q.sampleMass)) + ", " + std::to_string(G) + "\r\n";
  }
  return text;
}

void RayCaster::ExportCSV() {
  if (m_exportWritten) return;
  m_exportWritten = true;
  VoxelProject* project = CurrentProject();
  IProjectView* view = ProjectViewOf(project);
  const std::string projectName = view ? view->GetProjectName() : std::string();
  const std::string name =
      "RayCaster/" + QF::OneFileNameComponent(projectName + QF::FileSystem::GenDateTimeSecStr());

  // The snapshot: the next frame, 1024 x 1024, with the site numbers shown.
  if (m_host) {
    m_host->CaptureNextFrame(kExportSize,
                             [self = std::weak_ptr<RayCaster*>(m_self), name](const Raster& frame) {
                               if (const auto caster = self.lock())
                                 (*caster)->OnExportFrameCaptured(frame, name);
                             });
  }

  const boost::filesystem::path path =
      QF::FileSystem::GetAbsolutePath(name + ".csv", QF::Location::Documents);
  bool written = false;
  try {
    boost::filesystem::create_directories(path.parent_path());
    written = Platform::ReplaceFileContent(path.string(), BuildExportCSV(project),
                                           Platform::ReplacementMode(path.string()));
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) {
    PrintFunc(2, "Could not write %s", path.string().c_str());
    return;
  }
  if (m_host) m_host->ShowMessage("Exported CSV", 2000);
}

void RayCaster::OnExportFrameCaptured(const Raster& frame, const std::string& name) {
  if (m_host) m_host->EndThumbnailCapture();
  const std::string path =
      QF::FileSystem::GetAbsolutePath(name + ".png", QF::Location::Documents).string();
  std::shared_ptr<std::atomic<bool>> pending = m_exportPending;
  TaskManager::GetInstance()->AddPriorityTask(new TaskManager::Task([frame, path, pending] {
    WritePngFileNow(Resize(frame, kExportSize), path);
    *pending = false;
  }));
}

void RayCaster::SaveExportImage(const Raster& frame, const std::string& name) {
  WritePngFileNow(Resize(frame, kExportSize),
                  QF::FileSystem::GetAbsolutePath(name + ".png", QF::Location::Documents).string());
  *m_exportPending = false;
}
