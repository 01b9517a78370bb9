/* The project-file functions and the project handle (`IsAProjectFile` to `Project` in the
 * table).
 */

%{
#include "projectfileio/dbaccessor.h"
#include "projectfileio/index.h"
%}
%constant int MAX_KEY = ProjectIO::MAX_KEY;
%include "declarations/projectdatatypes.i"
%constant int IO_VERSION = ProjectIO::IO_VERSION;
%constant int IO_VERSION_MASK = ProjectIO::IO_VERSION_MASK;
%constant int IO_FLAGS_MASK = ProjectIO::IO_FLAGS_MASK;
%constant int IO_SIGNED = ProjectIO::IO_SIGNED;
%constant int HAS_EMBEDDED_OVM = ProjectIO::HAS_EMBEDDED_OVM;
%constant int HAS_FULL_HASH = ProjectIO::HAS_FULL_HASH;
%constant int IO_SELF_SIGNED = ProjectIO::IO_SELF_SIGNED;
%constant int IO_SIGNED_CUSTOM_KEY = ProjectIO::IO_SIGNED_CUSTOM_KEY;
%constant int IO_INDEX_TABLE_DONE = ProjectIO::IO_INDEX_TABLE_DONE;
%constant int IO_MAGIC_INT_MASK = ProjectIO::IO_MAGIC_INT_MASK;
%constant int IO_MAGIC_INT = ProjectIO::IO_MAGIC_INT;

// Types that cross only as opaque objects: no Python class, no functions of their own.
%ignore MemoryReservation;
%ignore MemoryReserver;
%ignore glm::mat4;
%ignore ProjectIO::ProjectMeta;
%ignore ProjectIO::ProjectImplInterface;
%ignore ProjectIO::ProjectImplInterfacePtr;
class Raster;
%include "declarations/memoryreserver.i"
%include "declarations/projectmeta.i"
%include "declarations/projectimplinterface.i"

// Projects are opened by path; creating one comes with the project-file functions.
%ignore ProjectIO::CreateProject;
%include "declarations/projectio.i"

// The project handle's functions so far: its layout, blocks, voxel size and unit, cache
// limits, experiments, database accessor, reserver, cut planes and region bounds.
%rename("$ignore", regextarget=1, fullname=1) "^ProjectIO::Project::";
%rename("%s") ProjectIO::Project::Project;
%rename("%s") ProjectIO::Project::~Project;
%rename("%s") ProjectIO::Project::DoesBlockExist;
%rename("%s") ProjectIO::Project::GetBlockSynchronous;
%rename("%s") ProjectIO::Project::GetStatus;
%rename("%s") ProjectIO::Project::GetReserver;
%rename("%s") ProjectIO::Project::GetFrameCount;
%rename("%s") ProjectIO::Project::GetPyramidHeight;
%rename("%s") ProjectIO::Project::GetTreeK;
%rename("%s") ProjectIO::Project::SetVoxelSize;
%rename("%s") ProjectIO::Project::GetVoxelSize;
%rename("%s") ProjectIO::Project::SetVoxelUnit;
%rename("%s") ProjectIO::Project::GetVoxelUnit;
%rename("%s") ProjectIO::Project::SetProjectCreationTime;
%rename("%s") ProjectIO::Project::GetProjectCreationTime;
%rename("%s") ProjectIO::Project::GetBlockSize;
%rename("%s") ProjectIO::Project::GetProjectName;
%rename("%s") ProjectIO::Project::GetChannelCount;
%rename("%s") ProjectIO::Project::GetDataType;
%rename("%s") ProjectIO::Project::GetPathToOvgFile;
%rename("%s") ProjectIO::Project::GetPathToOvkFile;
%rename("%s") ProjectIO::Project::GetCacheSize;
%rename("%s") ProjectIO::Project::SetMinCacheSize;
%rename("%s") ProjectIO::Project::SetMaxCacheSize;
%rename("%s") ProjectIO::Project::GetMaxCacheSize;
%rename("%s") ProjectIO::Project::GetSWCTransform;
%rename("%s") ProjectIO::Project::GetDBAccessor;
%rename("%s") ProjectIO::Project::GetProjectDimensions;
%rename("%s") ProjectIO::Project::GetProjectDimensionsInUnitVoxels;
%rename("%s") ProjectIO::Project::GetProjectHash;
%rename("%s") ProjectIO::Project::DeleteExperiment;
%rename("%s") ProjectIO::Project::AddExperiment;
%rename("%s") ProjectIO::Project::SetExperiment;
%rename("%s") ProjectIO::Project::GetCurrentExperiment;
%rename("%s") ProjectIO::Project::CopyExperiment;
%rename("%s") ProjectIO::Project::GetCutplanes;
%rename("%s") ProjectIO::Project::GetMinROIPoint;
%rename("%s") ProjectIO::Project::GetMaxROIPoint;
%include "declarations/project.i"
