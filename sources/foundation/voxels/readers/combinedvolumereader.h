// CombinedVolumeReader: the current and the attached project, each in its own placement in
// the world, as one volume.
//
// One world-aligned grid covers the union of both placed boxes; its voxel (x, y, z) of a
// block at offset o lies at worldMin + (o + (x, y, z)) * step (its corner), every axis with
// the same step (the world diagonal over the sample magnitude, by default the larger of the
// two projects' diagonals in their own voxels). Each grid voxel samples both projects there
// (their full-resolution voxel, by truncation): a project contributes where the point lies
// strictly inside its box (a point on a face takes nothing). Channels lie side by side (the
// current project's first), or in stitch mode are merged index by index, the larger value
// winning. The output type is the wider of the two (8-, 16- or 32-bit; integer values are
// not rescaled); a project with fewer frames contributes its last frame to every later one.
//
// The placements are copied when the reader is made: later moves in the scene do not change
// it. Without both projects the reader has size 0 and no frames. More than four output
// channels, or a half-float or float combination, have no output type: the reader then logs
// "Combined volume: %s not supported" once and has size 0. While the reader lives, the
// memory limits of both projects are a sixth of the available physical memory; afterwards a
// quarter of the total.
// Ownership: the reader holds its own handles of both project files and its own block access.
// Thread safety: blocks may be read from several threads at once; the magnitude and the stitch
// mode are set between reads.
// This unit sits above its folder's floor: it reads the projects placed in the scene.
#pragma once

#include <atomic>
#include <memory>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/octreedriver.h"
#include "projectfileio/projectimplinterface.h"

class IOctreeCore;
class ITransformation;

class CombinedVolumeReader : public IReader {
 public:
  // Takes the core's current (`GetProject`) and attached (`GetAttachedProject`) projects.
  explicit CombinedVolumeReader(IOctreeCore* core);
  ~CombinedVolumeReader() override;
  CombinedVolumeReader(const CombinedVolumeReader&) = delete;
  CombinedVolumeReader& operator=(const CombinedVolumeReader&) = delete;

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  using IReader::ReadBlock;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  float GetSampleMagnitude() const override { return m_sampleMagnitude; }
  void SetSampleMagnitude(float magnitude) override;
  void SetStitchMode(bool stitch) override { m_stitchMode = stitch; }

  glm::vec3 GetWorldMin() const { return m_worldMin; }
  glm::vec3 GetStep() const { return m_step; }

 private:
  // One of the two projects as the reader sees it.
  struct Source {
    ProjectIO::Project project{std::shared_ptr<ProjectIO::ProjectImplInterface>()};
    std::unique_ptr<ITransformation> placement;  // the copy, alive as long as the driver
    OctreeDriver driver;
    glm::mat4 worldToLocal{1.0f};
    glm::vec3 boundsMin{0.0f}, boundsMax{0.0f};
    glm::vec3 voxelSize{1.0f};
    int channels = 0;
    int frames = 0;
    ProjectIO::DataType type = ProjectIO::UINT8;
  };

  // False (and the reason logged once) when the combination has no output type.
  bool IsSupported() const;
  int OutputChannels() const;

  Source m_sources[2];
  bool m_valid = false;
  glm::vec3 m_worldMin{3.4028235e38f};
  glm::vec3 m_worldMax{-3.4028235e38f};
  glm::vec3 m_direction{0.0f};
  glm::vec3 m_step{0.0f};
  float m_sampleMagnitude = 0.0f;
  bool m_stitchMode = false;
  mutable std::atomic<bool> m_reportedChannels{false};
  mutable std::atomic<bool> m_reportedType{false};
};

// A provider over a new combined reader of the core's current and attached projects.
DataProvider GetCombinedDataProvider(IOctreeCore* core);
