/* `ProjectImplInterface`: a project's storage back end (the standard octree file and the
 * foreign formats), which every project handle sharing it forwards to. Abstract: nobody
 * makes one here, and the project's shared pointers own it, so its destructor is the
 * binding's own business. `ProjectImplInterfacePtr` is such a shared pointer, which a
 * caller receives and frees.
 *
 * The two block indices are passed on by position: the time point first, then the block.
 */

%{
#include "projectfileio/projectimplinterface.h"
%}

namespace ProjectIO {

enum ProjectStatus {
  PS_INVALID = 0,
  PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANTA = 1,
  PS_CONVERSION_WAS_INTERRUPTED = 2,
  PS_CONVERTING = 3,
  PS_CONVERSION_DONE = 4,
  PS_VALID = 5
};

%nodefaultctor ProjectImplInterfacePtr;
class ProjectImplInterfacePtr {};

%nodefaultctor ProjectImplInterface;
%nodefaultdtor ProjectImplInterface;
class ProjectImplInterface : public ProjectMeta {
 public:
  virtual void InitMemoryReservation() = 0;
  virtual void Init(ProjectIO::DataType dataType, ProjectIO::Channels channels,
                    glm::ivec3 blockSize, int frameCount, int pyramidHeight) = 0;
  virtual void Terminate() = 0;
  virtual void Wait() = 0;
  virtual bool AddBlock(Raster raster, int frame, int block, MemoryReservation reservation,
                        bool keep) = 0;
  virtual Raster GetBlock(int frame, int block, bool load);
  virtual Raster GetBlockSynchronous(int frame, int block, MemoryReservation reservation,
                                     bool cache) = 0;
  // GetBlockSynchronous without `cache`: below.
  virtual void FinalizeConversion() = 0;
  virtual void FreeBlock() = 0;
  virtual void UpdateCacheSize() = 0;
  virtual ProjectIO::ProjectStatus GetStatus() = 0;
  virtual MemoryReserver GetReserver() = 0;
  virtual int GetFrameCount() = 0;
  virtual int GetPyramidHeight() = 0;
  virtual int GetTreeK() = 0;
  virtual glm::ivec3 GetBlockSize() = 0;
  virtual std::string GetProjectHash() = 0;
  virtual ProjectIO::Channels GetChannelCount() = 0;
  virtual ProjectIO::DataType GetDataType() = 0;
  virtual boost::filesystem::path GetPathToOvgFile() = 0;
  virtual boost::filesystem::path GetPathToOvkFile() = 0;
  virtual unsigned long long GetCacheSize() = 0;
  virtual void SetMinCacheSize(size_t bytes) = 0;
  virtual void SetMaxCacheSize(size_t bytes) = 0;
  virtual unsigned long long GetMaxCacheSize() = 0;
  virtual glm::mat4 GetSWCTransform() = 0;
  virtual glm::vec3 GetVoxelSize() = 0;
  virtual void CreateIndex() = 0;
  virtual glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) = 0;
  virtual bool DoesBlockExist(int frame, int block) = 0;
  virtual std::string GetProjectName();

  ProjectIO::DBAccessor GetDBAccessor();
  bool InitDB(leveldb::Options& options);
  ProjectIO::ProjectImplInterfacePtr Lock();
  void SetPointer(ProjectIO::ProjectImplInterfacePtr pointer);
};

}  // namespace ProjectIO

%extend ProjectIO::ProjectImplInterface {
  // The synchronous read that keeps the block in the cache.
  Raster GetBlockSynchronous(int frame, int block, MemoryReservation reservation) {
    return $self->GetBlockSynchronous(frame, block, reservation, true);
  }
}
