/* The Python module of the engine: `_ovpy` (the flat functions, types and constants) and its
 * companion class module `ovpy`, generated at build time.
 *
 * The engine classes come from the declaration files shared with the managed host
 * (declarations/); what is Python's alone is in python/: its conventions, the change counts of
 * its containers and the patched container and position runtime. The module's table lists
 * its functions in the order in which this file meets the classes, so classes are declared
 * here in the table's order, and rows that later wrappers add go in their place. Members of
 * shared declarations that Python does not offer yet are ignored below.
 *
 * Constants of engine classes that have no Python class yet are declared as plain constants
 * from the engine's own values; each gives way to its class's enumeration once that class is
 * wrapped.
 */

%module ovpy

%feature("flatnested");

%include <std_string.i>
%include <stdint.i>
%include "python/conventions.i"
%include "python/containers.i"

// The position type, `SwigPyIterator`, leads the table: the container library declares it.
%include <std_vector.i>
%include <std_map.i>
%include <std_pair.i>

/* --- paths: `exists` stands before the path class */
%{
#include <boost/filesystem/operations.hpp>
%}
namespace boost {
namespace filesystem {
class path;
}
}  // namespace boost
namespace fs {
typedef boost::filesystem::path path;
}
namespace boost {
namespace filesystem {
bool exists(fs::path const &p);
}
}  // namespace boost

// A path that `append`, `normalize` or `remove_leaf` answers is the same path again: it keeps
// its owner alive and goes stale when that is freed.
%typemap(ret, noblock=1) boost::filesystem::path &append, boost::filesystem::path &normalize,
    boost::filesystem::path &remove_leaf {
  ovpy::Borrow($result, $self, arg1);
}
%include "declarations/path.i"

%include "declarations/dbaccessor.i"
// The precisions are template arguments only.
%ignore glm::highp;
%ignore glm::mediump;
%ignore glm::lowp;
%include "declarations/glm.i"

/* --- constants of readers and files */
%{
#include "foundation/voxels/dicomreader.h"
#include "foundation/voxels/directorydescription.h"
#include "foundation/voxels/ireader.h"
%}
%constant int IReader_DEFAULT = IReader::DEFAULT;
%constant int IReader_ABSORPTION = IReader::ABSORPTION;
%constant int IReader_MIP = IReader::MIP;
%constant int TYPE_AE = DICOM_AE;
%constant int TYPE_AS = DICOM_AS;
%constant int TYPE_AT = DICOM_AT;
%constant int TYPE_CS = DICOM_CS;
%constant int TYPE_DA = DICOM_DA;
%constant int TYPE_DS = DICOM_DS;
%constant int TYPE_DT = DICOM_DT;
%constant int TYPE_FL = DICOM_FL;
%constant int TYPE_FD = DICOM_FD;
%constant int TYPE_IS = DICOM_IS;
%constant int TYPE_LO = DICOM_LO;
%constant int TYPE_LT = DICOM_LT;
%constant int TYPE_OB = DICOM_OB;
%constant int TYPE_OW = DICOM_OW;
%constant int TYPE_OF = DICOM_OF;
%constant int TYPE_PN = DICOM_PN;
%constant int TYPE_SH = DICOM_SH;
%constant int TYPE_SL = DICOM_SL;
%constant int TYPE_SQ = DICOM_SQ;
%constant int TYPE_SS = DICOM_SS;
%constant int TYPE_ST = DICOM_ST;
%constant int TYPE_TM = DICOM_TM;
%constant int TYPE_UI = DICOM_UI;
%constant int TYPE_UL = DICOM_UL;
%constant int TYPE_US = DICOM_US;
%constant int TYPE_UT = DICOM_UT;
%constant int TYPE_UN = DICOM_UN;
%constant int TYPE_Implicit = DICOM_Implicit;
%constant int DirectoryDescription_Invalid = DirectoryDescription::Invalid;
%constant int DirectoryDescription_Imaris = DirectoryDescription::Imaris;
%constant int DirectoryDescription_DICOM = DirectoryDescription::DICOM;
%constant int DirectoryDescription_TIFF = DirectoryDescription::TIFF;
%constant int DirectoryDescription_PNG = DirectoryDescription::PNG;
%constant int DirectoryDescription_JPEG = DirectoryDescription::JPEG;
%constant int DirectoryDescription_BMP = DirectoryDescription::BMP;
%constant int DirectoryDescription_VSI = DirectoryDescription::VSI;
%constant int DirectoryDescription_OIR = DirectoryDescription::OIR;
%constant int DirectoryDescription_ND2 = DirectoryDescription::ND2;
%constant int DirectoryDescription_CZI = DirectoryDescription::CZI;
%constant int DirectoryDescription_LIF = DirectoryDescription::LIF;
%constant int DirectoryDescription_SLD = DirectoryDescription::SLD;
%constant int DirectoryDescription_ZARR = DirectoryDescription::ZARR;
%constant int DirectoryDescription_Null = DirectoryDescription::Null;

/* --- `cvar`: the module's own copy of the learning-module version. Scripts may change what
 * the module reports; nothing in the engine reads it.
 */
%{
#include "foundation/learningmodules/learningmodule.h"
namespace ovpy {
int k_learningModuleVersion = ::k_learningModuleVersion;
}
%}
// Messages name the variable as scripts know it, without the namespace.
%typemap(varin, fragment=SWIG_AsVal_frag(int)) int k_learningModuleVersion {
  int value;
  int res = SWIG_AsVal(int)($input, &value);
  if (!SWIG_IsOK(res)) {
    %variable_fail(res, "$type", "k_learningModuleVersion");
  }
  $1 = value;
}
namespace ovpy {
int k_learningModuleVersion;
}

/* --- the records that lists carry */
%include "declarations/learningmodule.i"
%include "declarations/presentationfile.i"
%include "declarations/volumelibrary.i"

/* --- projects */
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

%{
#include "projectfileio/coordinateframe.h"
%}
%constant int CoordinateFrame_Center = ProjectIO::CoordinateFrame::Center;
%constant int CoordinateFrame_BottomLeft = ProjectIO::CoordinateFrame::BottomLeft;
%constant int CoordinateFrame_Voxels = ProjectIO::CoordinateFrame::Voxels;
%constant int CoordinateFrame_PhysicalUnits = ProjectIO::CoordinateFrame::PhysicalUnits;

/* --- rasters: making, placing, resampling, converting, saving and reading them */
%ignore Raster::ConstructFromData;
%ignore Raster::GetBytesPerVoxel;
%ignore Raster::GetDataSize;
%ignore Raster::GetDataType;
%ignore Raster::GetScanLineSize;
%ignore Raster::GetScanLineSizeAligned;
%ignore Raster::GetSize;
%ignore Raster::SetDataType;
%ignore Raster::Valid;
// A failed export is an error: the file the script asked for is not there.
%typemap(out, noblock=1) bool Export {
  if (!$1) {
    PyErr_Format(PyExc_OSError, "Raster export to '%s' failed", arg2.c_str());
    SWIG_fail;
  }
  $result = SWIG_Py_Void();
}
%include "declarations/raster.i"

/* --- constants of connections, files and locations */
%{
#include "online/urlconnection.h"
#include "qfframework/qffilesystem/qffilesystem.h"
%}
// The request service's states and errors, as the service numbers them.
%constant int UrlConnection_State_ERROR = WebUtils::UrlConnection::ERROR;
%constant int UrlConnection_State_IDLE = WebUtils::UrlConnection::IDLE;
%constant int UrlConnection_State_RUNNING = WebUtils::UrlConnection::RUNNING;
%constant int UrlConnection_ErrorType_SUCCESS = WebUtils::UrlConnection::SUCCESS;
%constant int UrlConnection_ErrorType_UNSUPPORTED_PROTOCOL = WebUtils::UrlConnection::UNSUPPORTED_PROTOCOL;
%constant int UrlConnection_ErrorType_URL_MALFORMAT = WebUtils::UrlConnection::URL_MALFORMAT;
%constant int UrlConnection_ErrorType_TOO_MANY_REDIRECTS = WebUtils::UrlConnection::TOO_MANY_REDIRECTS;
%constant int UrlConnection_ErrorType_COULDNT_RESOLVE_HOST = WebUtils::UrlConnection::COULDNT_RESOLVE_HOST;
%constant int UrlConnection_ErrorType_COULDNT_CONNECT = WebUtils::UrlConnection::COULDNT_CONNECT;
%constant int UrlConnection_ErrorType_TIMEOUT = WebUtils::UrlConnection::TIMEOUT;
%constant int UrlConnection_ErrorType_SSL_CONNECT_ERROR = WebUtils::UrlConnection::SSL_CONNECT_ERROR;
%constant int UrlConnection_ErrorType_CONNECTION_CANCELLED = WebUtils::UrlConnection::CONNECTION_CANCELLED;
%constant int UrlConnection_ErrorType_VERIFICATION_FAILED = WebUtils::UrlConnection::VERIFICATION_FAILED;
%constant int IFile_FILE_READ = QF::IFile::FILE_READ;
%constant int IFile_FILE_WRITE = QF::IFile::FILE_WRITE;
%constant int IFile_FILE_APPEND = QF::IFile::FILE_APPEND;
%constant int IFile_FILE_APPEND_PLUS = QF::IFile::FILE_APPEND_PLUS;
%constant int IFile_FILE_READ_UPDATE = QF::IFile::FILE_READ_UPDATE;
%constant int IFile_FILE_WRITE_UPDATE = QF::IFile::FILE_WRITE_UPDATE;
%constant int IFile_FILE_APPEND_UPDATE = QF::IFile::FILE_APPEND_UPDATE;
%constant int Location_Resources = QF::Location::Resources;
%constant int Location_RoamingAppData = QF::Location::RoamingAppData;
%constant int Location_LocalAppData = QF::Location::LocalAppData;
%constant int Location_UserPictures = QF::Location::UserPictures;
%constant int Location_UserVideos = QF::Location::UserVideos;
%constant int Location_ProgramData = QF::Location::ProgramData;
%constant int Location_ProgramFiles = QF::Location::ProgramFiles;
%constant int Location_Documents = QF::Location::Documents;
%constant int Location_Temp = QF::Location::Temp;
%constant int Location_WorkingDir = QF::Location::WorkingDir;
%constant int Location_UserMusic = QF::Location::UserMusic;
%constant int Location_User = QF::Location::User;
%constant int Location_InstallationDir = QF::Location::InstallationDir;

/* --- text and paths convert as UTF-8 */
%{
#include "qfframework/stringconversions.h"
%}
void BoostInit();

/* --- containers */
%template(VolumeLibraryList) std::vector< VolumeLibrary::LibraryEntry >;
%template(Vec4List) std::vector< glm::vec4 >;
%template(ByteList) std::vector< uint8_t >;
%template(StringList) std::vector< std::string >;
%template(PathList) std::vector< boost::filesystem::path >;
%template(IntList) std::vector< int >;
%template(IntPair) std::pair< int,int >;
%template(StringIntMap) std::map< std::string,int >;
%template(StringIntPairMap) std::map< std::string,std::pair< int,int > >;
%template(IVec2List) std::vector< glm::ivec2 >;
%template(LearningModuleList) std::vector< LearningModule >;
%template(NarrationProjectList) std::vector< PresentationFile::NarrationProject >;
%template(SupplementaryFileList) std::vector< PresentationFile::SupplementaryFile >;
%template(PresentationItemTypeList) std::vector< PresentationFile::PresentationItemType >;
%template(NarrationList) std::vector< PresentationFile::Narration >;

// The ownership flag a shared pointer's proxy passes when it gives its object away.
%constant int SHARED_PTR_DISOWN = 0;

%init %{
  // A project's memory reserver and its SWC transform reach Python without a class, as does
  // the error that positions of different kinds raise: they are freed when dropped all the
  // same.
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_MemoryReserver] = ovpy::Destroy<MemoryReserver>;
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_glm__mat4] = ovpy::Destroy<glm::mat4>;
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_std__invalid_argument] = ovpy::Destroy<std::invalid_argument>;
  // The vectors print as their class and components.
  ovpy::PrintAs<glm::ivec2>(SWIGTYPE_p_glm__tvec2T_int_glm__highp_t, "ivec2");
  ovpy::PrintAs<glm::ivec3>(SWIGTYPE_p_glm__tvec3T_int_glm__highp_t, "ivec3");
  ovpy::PrintAs<glm::vec2>(SWIGTYPE_p_glm__tvec2T_float_glm__highp_t, "vec2");
  ovpy::PrintAs<glm::vec3>(SWIGTYPE_p_glm__tvec3T_float_glm__highp_t, "vec3");
  ovpy::PrintAs<glm::vec4>(SWIGTYPE_p_glm__tvec4T_float_glm__highp_t, "vec4");
%}
