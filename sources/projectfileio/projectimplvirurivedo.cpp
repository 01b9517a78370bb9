/*
 * Opens a folder tree of raster files as a read-only octree project and serves its blocks on
 * demand. Opening runs in a fixed order: the description and root block are checked first, then
 * the database is opened and given the voxel size, and CreateIndex comes last because only it
 * makes the status valid. From then on, block requests go through the cache to pool tasks, which
 * turn a block number into a file path and note the blocks that fail to load. The cache mutex
 * guards that set of missing blocks, and the destructor packs the database only if the project
 * became valid.
 */
#include "projectfileio/projectimplvirurivedo.h"

#include <json/json.h>

#include <algorithm>
#include <memory>

#include "foundation/voxels/readers/readersupport.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfjson.h"

namespace fs = boost::filesystem;

namespace ProjectIO {

namespace {

// A description is a few lines of JSON; a larger file is something else.
constexpr uint64_t kMaxDescriptionBytes = 1 << 20;
// Deeper trees would pass the index's bound for one time point.
constexpr int kMaxLevels = 9;

// A name from the description that becomes part of a path: one component.
bool IsOneComponent(const std::string& name) {
  // A slash or ".." in the block name would let BlockPath lead out of a node's own folder, and a
  // NUL would end the path early wherever it is passed on as a C string.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Three numbers, or (0, 0, 0) when the key is absent; false for anything else.
bool ReadVec3(const Json::Value& root, const char* key, glm::vec3& value) {
  // The zeros are for an absent key only: a key that is present but null is no array and fails.
  // After a failure the value may be partly filled.
  value = glm::vec3(0.0f);
  if (!root.isMember(key)) return true;
  const Json::Value& list = root[key];
  if (!list.isArray() || list.size() != 3) return false;
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    if (!list[i].isNumeric()) return false;
    value[int(i)] = list[i].asFloat();
  }
  return true;
}

}  // namespace

ProjectImplVirurivedo::ProjectImplVirurivedo() : ProjectImplReadOnly(70, 0) {}

ProjectImplVirurivedo::~ProjectImplVirurivedo() {
  // A running mesh transfer writes to the database: it ends before the database closes.
  m_meshIO.reset();
  Terminate();
  // An implementation whose description was refused never became valid, so it leaves here and
  // writes no archive.
  if (m_status == PS_INVALID) return;
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_status = PS_INVALID;
  m_cache.slots.clear();
  CloseDatabaseIntoArchive(8);
}

bool ProjectImplVirurivedo::ReadDescription(const fs::path& description) {
  PrintFunc(0, "Reading projectFile: %s", description.string().c_str());
  std::vector<uint8_t> bytes;
  const int64_t size = ReadOnlyFile::ReadWhole(description.string(), kMaxDescriptionBytes, bytes);
  // ReadWhole reports failure through the size: -1 is logged as a missing file, -2 as one above
  // the byte limit.
  if (size == -1) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", description.string().c_str());
    return false;
  }
  auto refuse = [&](const char* why) {
    PrintFunc(2, "Not a VirurIvedo project: %s (%s)", description.string().c_str(), why);
    return false;
  };
  if (size == -2) return refuse("the description is too large");

  Json::Value root;
  const char* text = reinterpret_cast<const char*>(bytes.data());
  if (!QF::ParseJson(text, text + bytes.size(), root)) {
    PRINTFUNC_LOCATED(2, "Error parsing json file");
    return false;
  }
  if (!root.isObject()) return refuse("the description is not a JSON object");
  if (!ReadVec3(root, "voxelsize_used_um", m_voxelSize) || !ReadVec3(root, "origin_um", m_origin) ||
      !ReadVec3(root, "swc_offset_um", m_swcOffset))
    return refuse("a size or offset is not three numbers");
  const Json::Value& levels = root["levels"];
  // An absent or null "levels" means height 0, a tree of just the root block.
  if (!levels.isNull() &&
      (!levels.isIntegral() || levels.asLargestInt() < 0 || levels.asLargestInt() > kMaxLevels))
    return refuse("\"levels\" is not an integer from 0 to 9");
  m_pyramidHeight = levels.isNull() ? 0 : int(levels.asLargestInt());
  const Json::Value& blockName = root["block_filename"];
  if (!blockName.isString() || !IsOneComponent(blockName.asString()))
    return refuse("\"block_filename\" is not a file name");
  m_blockFileName = blockName.asString();
  const Json::Value& skeleton = root["swc"];
  if (!skeleton.isNull() && !skeleton.isString()) return refuse("\"swc\" is not a path");

  // A bare "N.json" has an empty parent path, so "." stands in for it and resolves to the working
  // directory.
  fs::path folder = QF::FileSystem::GetAbsolutePath(
      description.parent_path().empty() ? fs::path(".") : description.parent_path(),
      QF::Location::WorkingDir);
  if (folder.empty()) folder = description.parent_path();
  m_projectFolder = folder;
  m_projectName = description.stem().string();
  m_dbArchivePath = folder / (m_projectName + ".ovm");
  m_db.SetPath(folder / ("." + m_projectName + "_meta"));
  m_skeletonPath = folder / (skeleton.isString() ? skeleton.asString() : std::string());

  // The root block sets the block size and the sample type.
  Raster rootBlock;
  // The size check keeps an extent of zero out of the block size, from which the byte count and
  // project dimensions are computed.
  if (!rootBlock.Import((folder / m_blockFileName).string()) ||
      glm::any(glm::lessThan(rootBlock.GetSize(), glm::ivec3(1))))
    return refuse("the root block is not a raster");
  DataType type;
  Channels channels;
  RasterTypeToDataTypeAndChannel(rootBlock.GetDataType(), type, channels);
  if (int(type) < 0 || int(channels) < 1) return refuse("the root block is not a raster");
  m_blockSize = rootBlock.GetSize();
  m_dataType = type;
  m_channels = channels;
  // Success leaves the status at PS_INVALID, so GetBlock still returns empty rasters until
  // CreateIndex has run.
  return true;
}

std::string ProjectImplVirurivedo::BlockPath(int block) const {
  std::vector<int> digits;
  // Blocks are numbered level by level from root 0, the children of n being 8n+1 to 8n+8. Digits
  // come out deepest first and are reversed below: 20 gives 4, then n = 2 gives 2, hence "2/4/B".
  // The root yields no digits, just the file name.
  for (int64_t n = block; n > 0; n = (n - 1) / 8) digits.push_back(int((n - 1) % 8) + 1);
  std::string path;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) path += std::to_string(*it) + "/";
  return path + m_blockFileName;
}

void ProjectImplVirurivedo::WriteVoxelSize() {
  // A failed write is only logged, so the project still opens; GetVoxelSize then answers from
  // whatever the database holds.
  try {
    m_db.WriteVec3("voxelSize", m_voxelSize);
  } catch (const std::exception& error) {
    PrintFunc(2, "The voxel size of %s could not be stored: %s", m_projectName.c_str(),
              error.what());
  }
}

void ProjectImplVirurivedo::CreateIndex() {
  // The status is invalid while the cache is being sized, which turns away block requests from
  // other threads. The height must already be read.
  m_status = PS_INVALID;
  AllocateCache(8, 1, m_pyramidHeight);
  m_status = PS_VALID;
}

Raster ProjectImplVirurivedo::GetBlock(int frame, int block, bool request, CancelCallback cancel) {
  const ProjectStatus status = m_status;
  if (status != PS_VALID && status != PS_CONVERTING) {
    OVASSERT(status == PS_VALID || status == PS_CONVERTING,
             "Project is not in correct state for getting block");
    return Raster();
  }
  const Raster::DataType type = DataTypeAndChannelToRasterType(m_dataType, m_channels);
  // Rows are counted as padded to a multiple of four voxels: a width of 510 counts as 512.
  const uint64_t bytes = uint64_t((m_blockSize.x + 3) & ~3) * uint64_t(m_blockSize.y) *
                         uint64_t(m_blockSize.z) * Raster::GetBytesPerVoxel(type);
  return CachedOrQueued(frame, block, request, [&] {
    // The task's copy of this handle keeps the implementation alive while the task is queued or
    // running.
    Project handle(Lock());
    const std::string path = (m_projectFolder / BlockPath(block)).string();
    m_pool->AddTask(new TaskManager::Task([this, handle, frame, block, bytes, type, path, cancel] {
      LoadBlock(
          frame, block, bytes, cancel,
          [&] {
            // A file of another size or type is no block of this tree.
            Raster raster;
            if (!raster.Import(path) || raster.GetSize() != m_blockSize ||
                raster.GetDataType() != type)
              return Raster();
            return raster;
          },
          [&] { m_missing.insert(block); });
    }));
  });
}

// Answers from past loads without touching the disk: a block that was not tried yet counts as
// existing.
bool ProjectImplVirurivedo::DoesBlockExist(int, int block) {
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  return m_missing.count(block) == 0;
}

glm::mat4 ProjectImplVirurivedo::GetSWCTransform() {
  // A pure translation in the description's voxel size, not the database record. With 512 voxels
  // of 0.5, height 3, offset 100 and origin 40, an axis moves by -(512 * 0.5 * 8) / 2 + 100 - 40 =
  // -964.
  const float f = float(1 << m_pyramidHeight);
  const glm::vec3 half = glm::vec3(m_blockSize) * m_voxelSize * f * -0.5f;
  glm::mat4 transform(1.0f);
  transform[3] = glm::vec4(half + m_swcOffset - m_origin, 1.0f);
  return transform;
}

glm::vec3 ProjectImplVirurivedo::GetVoxelSize() {
  try {
    return m_db.ReadVec3("voxelSize", glm::vec3(1.0f));
  } catch (const std::exception&) {
    return glm::vec3(1.0f);
  }
}

glm::vec3 ProjectImplVirurivedo::GetProjectDimensions(glm::vec3 voxelSize) {
  // Each level doubles all three axes: 512 voxels at height 2 span 2048, or 1024 units at the
  // caller's voxel size of 0.5.
  return glm::vec3(m_blockSize) * float(1 << m_pyramidHeight) * voxelSize;
}

}  // namespace ProjectIO
