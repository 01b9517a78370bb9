// ProjectExtractorReader: the region of interest of the open project as a volume of its own,
// for converting it into a new project (the ROI project).
//
// The box of the current ROI, at full resolution, is read through `GetCustomBlock` on every
// `ReadBlock` (a ROI changed between reads changes later blocks). The included channels pick
// what a block carries: all the project's channels in their stored order when the list is
// empty or names them all (in any order), else the listed channels in list order (one to
// three; four or more give all channels). `CopyColorsToROIProject` then carries the source's
// channel colours and per-channel render settings, cut down to the extracted channels, into
// the ROI project's database.
//
// Without an open project the reader has size 0 and no channels; `ReadBlock` then reports and
// gives an empty raster. A channel list naming a channel the project lacks is refused with a
// warning and the list before stays.
// Ownership: the source project is the caller's and must stay open while the reader reads; the
// reader shares the project file's handle. Thread safety: blocks may be read from several
// threads at once; the channel list is set before reading.
// This unit sits above its folder's floor: it reads the project placed in the scene.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectimplinterface.h"

class IOctreeCore;
class IProjectView;
class VoxelProject;

class ProjectExtractorReader : public IReader {
 public:
  // Takes the core's current project (`GetProject`); none is allowed.
  explicit ProjectExtractorReader(IOctreeCore* core);
  ~ProjectExtractorReader() override = default;

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  using IReader::ReadBlock;
  // ceil(ROI dimensions) per axis (the project space counts voxels); 0 without a project.
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return true; }
  void SetIncludedChannels(const std::vector<int>& channels) override;

  // Writes the colour switch of the source's `channels` (in the ROI project's channel order)
  // and the source's current render settings cut to them into `roiProject`'s database, under
  // the keys of preset `preset` (0 .. 13; others are refused). Settings with three or four
  // per-channel values are copied; one whose values do not hold an extracted channel is
  // skipped with a warning.
  static void CopyColorsToROIProject(VoxelProject* source, ProjectIO::Project roiProject,
                                     int preset, const std::vector<int>& channels);

 private:
  IProjectView* m_source = nullptr;
  ProjectIO::Project m_project;
  bool m_hasProject = false;
  int m_channelCount = 0;
  int m_projectChannelCount = 0;
  glm::vec3 m_voxelSize{0.0f};
};

// A provider over a new extractor of the core's current project.
DataProvider GetProjectExtractorDataProvider(IOctreeCore* core);
