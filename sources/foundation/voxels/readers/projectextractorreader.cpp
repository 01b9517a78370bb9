/*
 * Cuts the current ROI out of the scene's project and serves it block by block as a volume of its
 * own. The constructor resolves the project once and keeps its file handle and channel count,
 * while the ROI is asked for again on each size query and block read. The included channel list
 * sets both the channel count reported and what ReadBlock picks from a full block. The static
 * colour copy uses no reader state: it takes the source project and channel list as arguments and
 * writes into the database of the ROI project.
 */
#include "foundation/voxels/readers/projectextractorreader.h"

#include <cmath>
#include <map>
#include <sstream>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "printfunc.h"
#include "projectfileio/blockaccess.h"
#include "qfframework/qfassert.h"

namespace {

constexpr int kMaxChannels = 4;
// The colour-switch record's name; a preset P keys it by the text from its P-th character.
const std::string kColorSwitch = "colorSwitch::";

// A value without blanks gives one token, so the result is never empty. Two blanks in a row add an
// empty token, which counts towards the 3 or 4 tokens that CopyColorsToROIProject looks for.
std::vector<std::string> Tokens(const std::string& value) {
  // Split at every blank, empty tokens kept.
  std::vector<std::string> tokens;
  size_t start = 0;
  for (size_t at = value.find(' '); at != std::string::npos; at = value.find(' ', start)) {
    tokens.push_back(value.substr(start, at - start));
    start = at + 1;
  }
  tokens.push_back(value.substr(start));
  return tokens;
}

std::string Join(const std::vector<std::string>& tokens) {
  std::string joined;
  for (size_t i = 0; i < tokens.size(); ++i) joined += (i ? " " : "") + tokens[i];
  return joined;
}

// True when each index can be used on a list of `size` entries: with size 3, {0, 2} passes and {3}
// fails. An empty index list passes.
bool HoldsAll(size_t size, const std::vector<int>& indices) {
  for (int c : indices)
    if (c < 0 || size_t(c) >= size) return false;
  return true;
}

}  // namespace

// m_hasProject turns true only after the view, the volume and a non-empty project file were all
// found. The other methods test this flag alone before they use m_source, so it must not be set
// earlier. A return on the way leaves both channel counts at 0.
ProjectExtractorReader::ProjectExtractorReader(IOctreeCore* core) {
  m_source = ProjectViewOf(core ? core->GetProject() : nullptr);
  IVolumeView* voxels = m_source ? VolumeViewOf(m_source->ToVoxelProject()) : nullptr;
  if (!voxels) return;
  m_project = voxels->GetProjectFile();
  m_hasProject = !m_project.IsEmpty();
  if (!m_hasProject) return;
  m_projectChannelCount = int(m_project.GetChannelCount());
  m_channelCount = m_projectChannelCount;
  m_voxelSize = m_project.GetVoxelSize();
}

glm::ivec3 ProjectExtractorReader::GetSize() const {
  if (!m_hasProject) return glm::ivec3(0);
  // The ROI manager may be absent, which gives size 0. A part voxel counts as a whole one: an
  // extent of 10.2 becomes 11.
  const ROIManager* roi = m_source->GetROIManager();
  const glm::vec3 dimensions = roi ? roi->GetROIDimensions() : glm::vec3(0.0f);
  // The project's space counts voxels: the region's extent is its size in voxels.
  return glm::ivec3(glm::ceil(dimensions));
}

int ProjectExtractorReader::GetFrameCount() const {
  // m_project is const inside a const method; the cast lifts that for this getter call, here and
  // in GetDataType.
  return m_hasProject ? const_cast<ProjectIO::Project&>(m_project).GetFrameCount() : 0;
}

ProjectIO::DataType ProjectExtractorReader::GetDataType() const {
  return m_hasProject ? const_cast<ProjectIO::Project&>(m_project).GetDataType() : ProjectIO::UINT8;
}

ProjectIO::Channels ProjectExtractorReader::GetChannelsCount() const {
  // Capped because a block carries at most four channels here: a project with 6 channels reports
  // 4.
  return ProjectIO::Channels(std::min(m_channelCount, kMaxChannels));
}

void ProjectExtractorReader::SetIncludedChannels(const std::vector<int>& channels) {
  // The whole list is checked before anything is stored, so one bad entry leaves both the old list
  // and the old count in force. Without a project the count is 0 and any non-empty list is
  // refused.
  for (int c : channels) {
    if (c < 0 || c >= m_projectChannelCount) {
      PRINTFUNC_LOCATED(1,
                        "Project extractor: channel %d is not in the project; the channel "
                        "list stays as it was.",
                        c);
      return;
    }
  }
  m_includedChannels = channels;
  // An empty list means no selection and brings back the project's own count.
  m_channelCount = channels.empty() ? m_projectChannelCount : int(channels.size());
}

Raster ProjectExtractorReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  OVASSERT(m_hasProject, "The project extractor has no project to read.");
  if (!m_hasProject) return Raster();
  const ROIManager* roi = m_source->GetROIManager();
  const glm::vec3 m = roi ? roi->GetMin() : glm::vec3(0.0f);
  // The corner counts voxels about the volume's centre.
  const glm::vec3 d(m_project.GetProjectDimensionsInUnitVoxels());
  glm::vec3 start;
  // The ROI corner is measured from the volume's centre, so half the dimensions move it to voxel
  // indices. With d = 101, m = -20 and offset 5: trunc(50.5 - 20) + 5 = 35. Truncating before the
  // offset is added keeps neighbouring blocks on the same whole-voxel grid; rounding the sum could
  // shift them against each other.
  for (int i = 0; i < 3; ++i) start[i] = std::trunc(d[i] * 0.5f + m[i]) + float(offset[i]);
  Raster raster =
      GetCustomBlock(m_project, frame, m_project.GetPyramidHeight(), start, glm::vec3(size), false);
  const std::vector<int>& included = m_includedChannels;
  // Only the length is compared with the project's count: for three channels the list {2, 0, 1}
  // still gives the stored order 0, 1, 2.
  if (included.empty() || int(included.size()) == m_projectChannelCount ||
      int(included.size()) >= kMaxChannels)
    return raster;
  // The block was read with its channels together and is split only now. List order decides the
  // result: {2, 0} puts stored channel 2 first. One to three parts can reach the switch, so its
  // default is the case of three.
  std::vector<Raster> parts;
  for (int c : included) parts.push_back(raster.ExtractChannel(c));
  switch (parts.size()) {
    case 1:
      return parts[0];
    case 2:
      return Raster::Combine(parts[0], parts[1]);
    default:
      return Raster::Combine(parts[0], parts[1], parts[2]);
  }
}

void ProjectExtractorReader::CopyColorsToROIProject(VoxelProject* source,
                                                    ProjectIO::Project roiProject, int preset,
                                                    const std::vector<int>& channels) {
  IVolumeView* volume = VolumeViewOf(source);
  if (!volume) return;
  // This check must come before the substr below, which throws for a position past the end of the
  // text; a negative preset would turn into a huge position.
  if (preset < 0 || preset > int(kColorSwitch.size())) {
    PRINTFUNC_LOCATED(1, "Project extractor: preset %d has no colour keys; nothing copied.",
                      preset);
    return;
  }
  ProjectIO::Project sourceProject = volume->GetProjectFile();
  ProjectIO::DBAccessor from = sourceProject.GetDBAccessor();
  ProjectIO::DBAccessor to = roiProject.GetDBAccessor();
  // Each database has its own current experiment, so the keys read and the keys written need
  // separate prefixes.
  const std::string fromPrefix = from.GetCurrentExperiment() + "::";
  const std::string toPrefix = to.GetCurrentExperiment() + "::";

  // The colour switch of the extracted channels.
  const std::string switchKey = kColorSwitch.substr(size_t(preset));
  const std::vector<int32_t> colours =
      from.GetSerialised(fromPrefix + switchKey, std::vector<int32_t>());
  // A colour list that is too short stops only this part; the render settings below are still
  // copied.
  if (HoldsAll(colours.size(), channels)) {
    std::vector<int32_t> cut;
    for (int c : channels) cut.push_back(colours[size_t(c)]);
    to.PutSerialised(toPrefix + switchKey, cut);
  } else {
    PRINTFUNC_LOCATED(1,
                      "Project extractor: the colour switch holds %d entries, not every "
                      "extracted channel; it is not copied.",
                      int(colours.size()));
  }

  // The current render's per-channel settings.
  RenderSchemes* schemes = volume->GetRenderSchemes();
  RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
  if (!render) return;
  const std::map<std::string, std::string> settings = render->ToMap();
  // For experiment E, render R and preset 2 the prefix is "E::renders2::R::"; preset 0 adds no
  // number and gives "E::renders::R::".
  const std::string renderPrefix = toPrefix + "renders" +
                                   (preset > 0 ? std::to_string(preset) : std::string()) +
                                   "::" + render->GetName() + "::";
  auto store = [&](const std::string& name, const std::string& value) {
    to.PutSerialised(renderPrefix + name, value);
  };
  auto skip = [](const std::string& name) {
    PRINTFUNC_LOCATED(1,
                      "Project extractor: setting %s does not hold every extracted channel; "
                      "it is not copied.",
                      name.c_str());
  };
  for (const auto& [name, value] : settings) {
    const std::vector<std::string> tokens = Tokens(value);
    // Per-channel settings are recognised by their token count alone, not by name; values of other
    // lengths are passed over without a warning.
    if (tokens.size() != 3 && tokens.size() != 4) continue;
    // With one channel the per-channel vectors become single-channel settings under other names.
    // Only the three names below are converted; other settings of 3 or 4 tokens are dropped
    // silently.
    if (channels.size() == 1) {
      const int c = channels[0];
      const bool holds = HoldsAll(tokens.size(), channels);
      if (name == "u_channelContrasts") {
        if (holds)
          store("u_contrast", tokens[size_t(c)]);
        else
          skip(name);
      } else if (name == "u_channelThresholdsHigh") {
        // Low and high live in two settings but are stored as one pair. For channel 1, lows "10 20
        // 30" and highs "110 120 130" give "20 120".
        auto low = settings.find("u_channelThresholdsLow");
        const std::vector<std::string> lows =
            low == settings.end() ? std::vector<std::string>() : Tokens(low->second);
        if (holds && HoldsAll(lows.size(), channels))
          store("u_threshold", lows[size_t(c)] + " " + tokens[size_t(c)]);
        else
          skip(name);
      } else if (name == "u_intensity_rgb") {
        auto alpha = settings.find("u_intensity_alpha");
        // The fourth channel's intensity is a setting of its own, so channel 3 takes that whole
        // value and not a token of the rgb one.
        if (c == 3 && alpha != settings.end())
          store("u_intensity", alpha->second);
        else if (c != 3 && holds)
          store("u_intensity", tokens[size_t(c)]);
        else
          skip(name);
      }
      continue;
    }
    std::vector<std::string> cut(tokens.size());
    bool holds = true;
    // Leading positions take the extracted channels' values and the rest keep their own, so the
    // token count stays the same. Channels {2, 0} turn "10 20 30 40" into "30 10 30 40". Once
    // `holds` is false it stays false, and no further channel token is read.
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (i < channels.size()) {
        const int c = channels[i];
        holds = holds && c >= 0 && size_t(c) < tokens.size();
        if (holds) cut[i] = tokens[size_t(c)];
      } else {
        cut[i] = tokens[i];
      }
    }
    if (holds)
      store(name, Join(cut));
    else
      skip(name);
  }
}

DataProvider GetProjectExtractorDataProvider(IOctreeCore* core) {
  return DataProvider(std::make_shared<ProjectExtractorReader>(core));
}
