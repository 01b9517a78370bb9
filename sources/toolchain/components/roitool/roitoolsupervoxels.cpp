// The ROI tool menu's supervoxels: the region's image and the voxels inside the threshold
// window go to the superpixel segmentation on the shared pool; its labels replace the mask.
#include <cstring>
#include <memory>

#include "core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menuelements.h"
#include "printfunc.h"
#include "projectfileio/blockaccess.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/slider.h"
#include "slic.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/roitool/roitoolcomponents.h"

// Gives a one-byte raster of the image's size with 1 where at least one channel lies strictly
// inside the window. For integer images the window is a fraction of the full range: with 8 bits,
// 0.25 to 0.5 becomes 63.75 to 127.5, so 64 to 127 match. Float samples are compared with the
// window as it stands.
Raster RoiToolMenuHandler::SelectForeground(const Raster& image, int channels, glm::vec2 window) {
  const glm::ivec3 size = image.GetSize();
  Raster foreground = Raster::ConstructEmpty(Raster::R8, size);
  if (!image.Valid() || !foreground.Valid() || channels < 1) return foreground;
  // Bytes of one sample, not of the voxel: 8 bytes over 4 channels make 2.
  const uint32_t bytes = image.GetBytesPerVoxel() / uint32_t(channels);
  const Raster::DataType type = image.GetDataType();
  // Relies on the float types standing next to each other in the enum, from RF to RGBAF.
  const bool floats = type >= Raster::RF && type <= Raster::RGBAF;
  // Scaled in 64 bits: a 32-bit window reaches 2^32 - 1.
  const double top = bytes >= 1 && bytes <= 4 ? double((uint64_t(1) << (8 * bytes)) - 1) : 0.0;
  const double low = floats ? window.x : double(window.x) * top;
  const double high = floats ? window.y : double(window.y) * top;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      const uint8_t* row = image.GetScanLinePtr(y, z);
      uint8_t* out = foreground.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x)
        for (int c = 0; c < channels; ++c) {
          // Channels are interleaved, so a sample is found by voxel first and channel second.
          const uint8_t* at = row + (size_t(x) * size_t(channels) + size_t(c)) * bytes;
          double sample = 0.0;
          if (floats && bytes == 4) {
            float f = 0.0f;
            // Copied bytewise, as the row pointer carries no promise of alignment for wider types.
            std::memcpy(&f, at, 4);
            sample = f;
          } else if (!floats && bytes == 1) {
            sample = *at;
          } else if (!floats && bytes == 2) {
            uint16_t v = 0;
            std::memcpy(&v, at, 2);
            sample = v;
          } else if (!floats && bytes == 4) {
            uint32_t v = 0;
            std::memcpy(&v, at, 4);
            sample = v;
          } else {
            continue;  // other widths never match
          }
          // Both bounds are exclusive, so the default window of 0 to 1 leaves out 0 and the full
          // value of an integer image. A NaN sample fails the comparison as well.
          if (low < sample && sample < high) {
            out[x] = 1;
            break;
          }
        }
    }
  return foreground;
}

// Returns the region's corner and size in voxels counted from the stack's corner. With 100 voxels
// along an axis and a region from -20 to 30, half is 50, the offset 30 and the extent 50.
std::pair<glm::vec3, glm::vec3> RoiToolMenuHandler::SupervoxelReadBox(VoxelProject& project) {
  const ROIManager& roi = *project.GetROIManager();
  // The region stands in the project box, which is the stack's voxels about its centre.
  const glm::vec3 half = glm::vec3(project.GetProjectFile().GetProjectDimensionsInUnitVoxels()) * 0.5f;
  const glm::vec3 offset = half + roi.GetMin();
  return {offset, glm::abs(half + roi.GetMax() - offset)};
}

// Gathers all inputs on the calling thread, lets a pool task run the segmentation, and leaves the
// result to ApplySupervoxels through the task's `done` callback. An unlocked region or an empty
// project ends it before anything changes.
void RoiToolMenuHandler::CreateSupervoxels() {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  if (!project || project->GetProjectFile().IsEmpty()) return;
  ROIManager& roi = *project->GetROIManager();
  // The worker asks nothing of shared state: the frame thread decides here.
  if (!roi.GetLocked()) return;
  ProjectIO::Project file = project->GetProjectFile();
  const glm::vec3 voxel = file.GetVoxelSize();
  const auto [offset, extent] = SupervoxelReadBox(*project);
  // The region is brought to the project's block size whatever its extent, because
  // ApplySupervoxels accepts only labels of exactly the renderer's volume size.
  Raster image = GetCustomBlock(file, 0, file.GetPyramidHeight(), offset, extent, false)
                     .Resize(file.GetBlockSize(), true);
  auto slider = [this](const char* name) {
    // A missing element, or one that is not a slider, reads as 0.
    auto* s = dynamic_cast<Slider*>(Element(name));
    return s ? s->GetValue() : 0.0f;
  };
  const float compactness = slider("segmentCompactnessSlider");
  const int count = int(slider("segmentCountSlider"));
  // From here on each way out must clear this flag: the empty foreground below, ApplySupervoxels,
  // and the callback when the handler is gone. A new early return has to do the same.
  g_supervoxelsRunning = true;
  SetShown("supervoxelLoadingIcon", true);
  MarkOtherMenuDirty();

  // The full range applies unless the current render scheme has a "Threshold" slider.
  glm::vec2 window(0.0f, 1.0f);
  if (RenderSchemes* schemes = project->GetRenderSchemes())
    if (RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID()))
      if (RenderSlider<glm::vec2>* threshold = render->GetVec2Slider("Threshold"))
        window = threshold->GetValue();
  // At least one channel is passed, since SelectForeground selects nothing for a count below 1.
  Raster foreground = SelectForeground(image, std::max(project->GetChannelCount(), 1), window);
  bool any = false;
  const glm::ivec3 size = foreground.GetSize();
  for (int z = 0; z < size.z && !any; ++z)
    for (int y = 0; y < size.y && !any; ++y) {
      const uint8_t* row = foreground.GetScanLinePtr(y, z);
      // The loop conditions test `any` too, so the search ends at the first marked voxel and a
      // later zero cannot overwrite the result.
      for (int x = 0; x < size.x && !any; ++x) any = row[x] != 0;
    }
  // With nothing selected no task is queued, and the present mask stays.
  if (!any) {
    g_supervoxelsRunning = false;
    RefreshMenu();
    MarkOtherMenuDirty();
    return;
  }
  // Weak references, because the menu handler or the renderer may be destroyed while the
  // segmentation runs. The task keeps neither of them alive.
  std::weak_ptr<RoiToolMenuHandler*> self = m_self;
  std::weak_ptr<DenseVoxelRenderer> renderer = project->GetDVR();
  // Both rasters are moved into the task, so they must not be used in this method after this
  // point.
  auto task = new TaskManager::Task([image = std::move(image), foreground = std::move(foreground), voxel,
                                     compactness, count, self, renderer](std::function<void()>& done) {
    // A std::function must be copyable. The shared pointer lets `done` be copied without copying
    // the label volume.
    auto labels = std::make_shared<Raster>(SLIC(image, foreground, voxel, compactness, count));
    done = [self, renderer, labels] {
      if (const std::shared_ptr<RoiToolMenuHandler*> alive = self.lock())
        (*alive)->ApplySupervoxels(renderer, *labels);
      else
        g_supervoxelsRunning = false;
    };
  });
  TaskManager::GetInstance()->AddTask(task);
}

// Takes over the finished labels. The running flag is cleared first, so a failed segmentation also
// ends the running state.
void RoiToolMenuHandler::ApplySupervoxels(const std::weak_ptr<DenseVoxelRenderer>& target, const Raster& labels) {
  g_supervoxelsRunning = false;
  const std::shared_ptr<DenseVoxelRenderer> renderer = target.lock();
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  // The renderer may have gone or its volume may have changed size since the task was queued.
  // Labels that do not match it are dropped.
  const bool fits = renderer && labels.Valid() && labels.GetSize() == renderer->GetVolumeSize();
  if (!fits) {
    PrintFunc(1, "Supervoxels: no labels; the mask is kept.");
  } else {
    renderer->ResetMaskBuffer(false);
    // The labels replace the whole mask and are not merged with earlier ids.
    if (const std::shared_ptr<Raster> mask = renderer->GetMaskRaster()) *mask = labels;
    renderer->ResetMaskBuffer(true);
    renderer->SetMaskDirty(true);
    // The current project may have changed during the segmentation. Histogram, colocalisation and
    // voxel counts are renewed only if it still uses the renderer that got the labels.
    if (project && project->GetDVR().lock() == renderer) {
      project->CreateHistogram();
      project->CalculateColoc();
      project->GetOctree()->SetCountVolume(true);
    }
  }
  SetShown("supervoxelLoadingIcon", false);
  MarkOtherMenuDirty();
}
