// A volume project's masks and what is made of them: mask dilation in the voxel renderer,
// surface meshes built from the masks or from the intensities present in the volume, and the
// two mask scatter plots (every mask, or every annotated mask, as one point).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/vrselector.h"

namespace {

// The mask-plot colour of mask `id`: palette entries 1 to 16 in turn, entry 0 for mask 0;
// alpha 0 on the palette's 0-255 scale.
glm::ivec4 MasksPlotColour(int id) {
  return glm::ivec4(GetPaletteColorInt(((id - 1) % 16) + 1), 0);
}
// A point label as a mask id: its leading decimal digits ("12a" is 12); throws for a label
// that starts with none.
int MasksLabelId(const std::string& label) {
  return std::stoi(label);
}
std::string MasksNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

void VoxelProject::AllowMaskDilation(bool allow) {
  if (m_dvr) m_dvr->SetAllowMaskDilation(allow);
}

void VoxelProject::DilateMasks(bool dilate) {
  if (!m_dvr) return;
  if (!dilate) {
    m_dvr->CancelDilation();
    return;
  }
  if (!m_dvr->IsMaskDirty() || m_dvr->GetDilationState() != 0) return;
  const int channel = GetROIManager()->GetMaskDilateChannel();
  glm::vec2 range(0.0f, 1.0f);
  RenderSchemes* schemes = GetRenderSchemes();
  if (RenderSchemes::Render* render = schemes->GetCurrentRender())
    range = render->GetNativeThreshold(channel, GetChannelCount() > 1);
  m_dvr->RequestDilation(channel, glm::clamp(range, glm::vec2(0.0f), glm::vec2(1.0f)));
}

void VoxelProject::CreateMeshCallBack() {
  // The setter saves the configuration and runs its change callback.
  ConfigManager::SetBoolVariable("positiveMask", false);
  VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
  if (!(selector && selector->ShouldUseVirtualDisplay())) CreateMesh();
}

void VoxelProject::CreateMeshByIntensity() {
  if (!m_isCurrent || m_projectFile.IsEmpty()) return;
  MeshManager& meshes = *GetMeshManager();
  if (meshes.GetState()) {
    PrintFunc(0, "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]");
    return;
  }
  if (!m_octree.GetIsIntensityListReady()) {
    // The octree lists the intensities its blocks hold; the project comes back here when the
    // list is ready.
    m_octree.SetCreateHistogram(true, 3);
    meshes.SetIntensityRequestPending(true);
    return;
  }
  std::vector<uint16_t> intensities = m_octree.GetIntensityList();
  // Eight-bit volumes list their values in the low byte; the meshes take 16-bit levels.
  if (m_projectFile.GetDataType() == ProjectIO::UINT8)
    for (uint16_t& value : intensities) value = uint16_t(value << 8);
  m_octree.SetIsIntensityListReady(false);
  meshes.SetIntensityRequestPending(false);
  meshes.SetMeshRoi(GetROIManager()->GetNormalizedRoiForMarchingCubes());
  QF::Shader* program = QF::ShaderManager::GetInstance().GetComputeProgram("MaskCull.cs");
  if (!program) return;
  program->Use();
  // Every level is meshed whole: no mask overlap, colour map or threshold narrows it.
  auto setInt = [&](const char* name, int v) {
    const GLint at = program->GetUniform(name).location;
    if (at >= 0) glUniform1i(at, v);
  };
  setInt("u_overlapMask", 0);
  setInt("u_useColorMap", 0);
  const GLint threshold = program->GetUniform("u_nativeThreshold").location;
  if (threshold >= 0) glUniform2f(threshold, 0.0f, 1.0f);
  setInt("u_cullPaint", 0);
  meshes.CreateMeshByIntensity(m_meshSet, m_projectFile, program, std::move(intensities),
                               std::max(0, m_currentFrameId));
}

// ---- Mask scatter plots ------------------------------------------------------------------------

void VoxelProject::CreateStackForMaskMVD() {
  switch (GetCurrentMultivariateDataSource()) {
    case MVD::MaskStatistics:
      m_pendingMaskIds = m_octree.GetMaskedTags();
      break;
    case MVD::AnnotatedMasks: {
      std::shared_ptr<MVD::Visualization>& plot = m_multivariateDataMap[MVD::AnnotatedMasks];
      if (!plot) break;
      plot->SetDataSet(plot->GetDataSet());
      plot->Rebuild();
      break;
    }
    default:
      break;
  }
}

void VoxelProject::UpdateMaskMVD(uint16_t id, std::vector<glm::vec4>& histogram) {
  const glm::vec3 roi = GetROIManager()->GetROIDimensions();
  const double voxels = double(roi.x) * double(roi.y) * double(roi.z);
  const int channels = std::clamp(GetChannelCount(), 1, 4);
  // The driver counts the mask's voxels; the row gives their volume in the unit cubed.
  const glm::dvec3 voxel(m_projectFile.GetVoxelSize());
  std::vector<std::string> row = {
      std::to_string(id),
      MasksNumber(double(m_octree.GetMaskedVolumeByID(id)) * voxel.x * voxel.y * voxel.z)};
  for (int j = 0; j < channels; ++j) {
    double low = 255.0, high = 0.0, sum = 0.0, weight = 0.0;
    for (size_t i = 0; i < histogram.size(); ++i) {
      const double f = histogram[i][j];
      if (f > 0.0) {
        low = std::min(low, double(i));
        high = std::max(high, double(i));
      }
      sum += double(i) * f * voxels;
      weight += f * voxels;
    }
    // Mean and spread over the mask's voxels: each bin weighs its voxel count f * N, so the
    // variance divides by the voxel count (not by the intensity sum), and a mask without
    // voxels reports 0 for both.
    const double mean = weight > 0.0 ? sum / weight : 0.0;
    double variance = 0.0;
    if (weight > 0.0) {
      for (size_t i = 0; i < histogram.size(); ++i) {
        const double d = double(i) - mean;
        variance += double(histogram[i][j]) * voxels * d * d;
      }
      variance /= weight;
    }
    row.push_back(MasksNumber(low));
    row.push_back(MasksNumber(high));
    row.push_back(MasksNumber(sum));
    row.push_back(MasksNumber(mean));
    row.push_back(MasksNumber(variance > 0.0 ? std::sqrt(variance) : 0.0));
  }
  std::shared_ptr<MVD::Visualization>& plot = m_multivariateDataMap[MVD::MaskStatistics];
  if (!plot) return;
  MVD::DataSet set = plot->GetDataSet();
  set.AddRow(std::to_string(id), row);
  plot->SetDataSet(set);
  if (m_pendingMaskIds.empty()) plot->Rebuild();
}

bool VoxelProject::MaskScatterplotCustomizeColorsPointColors(
    const std::string& series, std::vector<MVD::VisualizationPoint>& points) {
  if (series != "Mask ID") return false;
  for (MVD::VisualizationPoint& point : points) {
    try {
      point.m_color = MasksPlotColour(MasksLabelId(point.m_label));
    } catch (const std::exception&) {
      PRINTFUNC_LOCATED(2, "Invalid mask scatterplot point");
    }
  }
  return true;
}

int VoxelProject::MaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point) {
  if (!m_dvr) return 0;
  int id = 0;
  try {
    id = MasksLabelId(point.m_label);
  } catch (const std::exception&) {
    id = 0;
  }
  m_dvr->SetHighlightedMaskID(uint16_t(id));
  return id;
}

void VoxelProject::MaskScatterplotPointHovered(const MVD::VisualizationPoint& point) {
  MaskScatterplotPointSelectedOrHovered(point);
}

void VoxelProject::MaskScatterplotPointSelected(const MVD::VisualizationPoint& point) {
  const int id = MaskScatterplotPointSelectedOrHovered(point);
  if (id == 0 || !m_dvr) return;
  SelectPlottedMask(uint16_t(id), m_octree.GetMaskedVolumeByID(uint16_t(id)) != 0.0f);
}

void VoxelProject::SelectPlottedMask(uint16_t id, bool measured) {
  GetROIManager()->SetMaskID(id);
  m_octree.SetMaskID(id);
  m_dvr->SetSelectedMaskID(id);
  if (measured) {
    CreateHistogram();
  } else {
    m_octree.ResetHistogram();
    m_maskStatisticsPending = true;
  }
  CalculateColoc();
}

namespace {
int MasksAnnotatedId(const std::string& label) {
  try {
    return MasksLabelId(label);
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace

bool VoxelProject::AnnotatedMaskScatterplotCustomizeColorsPointColors(
    const std::string& series, std::vector<MVD::VisualizationPoint>& points) {
  if (series != m_annotatedMaskIDColumnName) return false;
  const std::vector<uint16_t> masks = m_octree.GetMaskedTags();
  for (MVD::VisualizationPoint& point : points) {
    const int id = MasksAnnotatedId(point.m_label);
    const bool present = std::binary_search(masks.begin(), masks.end(), uint16_t(id)) && id > 0;
    point.m_color = present ? MasksPlotColour(id) : glm::ivec4(0);
  }
  return true;
}

int VoxelProject::AnnotatedMaskScatterplotPointSelectedOrHovered(
    const MVD::VisualizationPoint& point) {
  if (!m_dvr) return 0;
  const int id = MasksAnnotatedId(point.m_label);
  m_dvr->SetHighlightedMaskID(uint16_t(id));
  return id;
}

void VoxelProject::AnnotatedMaskScatterplotPointHovered(const MVD::VisualizationPoint& point) {
  AnnotatedMaskScatterplotPointSelectedOrHovered(point);
}

void VoxelProject::AnnotatedMaskScatterplotPointSelected(const MVD::VisualizationPoint& point) {
  const int id = AnnotatedMaskScatterplotPointSelectedOrHovered(point);
  if (id <= 0 || id > 65535 || !m_dvr) return;
  const std::vector<uint16_t> masks = m_octree.GetMaskedTags();
  if (!std::binary_search(masks.begin(), masks.end(), uint16_t(id))) return;
  SelectPlottedMask(uint16_t(id), true);
}
