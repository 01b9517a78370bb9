/* The engine's vectors, maps and pairs under the names the managed host knows them by.
 *
 * Lists follow the patched std_vector.i of this folder. `IntList` and `StringList` also
 * search by value; every other list holds elements without comparing them. `CountVector`'s
 * elements, lists of points, are `Vec3List` objects the host only receives and frees.
 */

%include <std_vector.i>
%include <std_map.i>
%include <std_pair.i>

// A map's key must order: a NaN float has no place among the keys (it would compare equal
// to every key and overwrite or shadow whichever entry it met), so it is refused.
%typemap(check, canthrow=1) const float& key %{
  if (*$1 != *$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentException, "NaN is not a valid key", "key");
    return $null;
  }
%}

// A map's keys are walked with an iterator that create_iterator_begin made: get_next_key
// refuses a null one with the host's null exception, and destroy_iterator takes it and does
// nothing, as the delete exports do.
%typemap(check, canthrow=1) SWIGTYPE *swigiterator %{
  if constexpr (std::string_view("$symname").find("_get_next_key") != std::string_view::npos) {
    if (!$1) {
      SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "null iterator", "swigiterator");
      return $null;
    }
  }
%}

namespace std {
%nodefaultctor vector< glm::tvec3< float,glm::highp > >;
template <> class vector< glm::tvec3< float,glm::highp > > {};
}  // namespace std
%template(Vec3List) std::vector< glm::tvec3< float,glm::highp > >;

%template(AboutLicenseList) std::vector< AboutJSONParser::AboutLicenseEntry >;
%template(ArrowList) std::vector< DecoratorToolManager::Arrow >;
%template(BoxList) std::vector< DecoratorToolManager::Box >;
%template(CountVector) std::vector< std::vector< glm::vec3 > >;
%template(DicomEntryList) std::vector< DicomEntry >;
%template(DicomServerList) std::vector< DicomServerInfo >;
%template(FileHandleList) std::vector< QF::FileHandle >;
%template(IVec2List) std::vector< glm::ivec2 >;
%template(InstanceDetailsList) std::vector< EC2Handler::InstanceDetails >;
%template(IntList) std::vector< int >;
%template(LearningModuleList) std::vector< LearningModule >;
%template(NarrationProjectList) std::vector< PresentationFile::NarrationProject >;
%template(NarrationsList) std::vector< PresentationFile::Narration >;
%template(PathList) std::vector< boost::filesystem::path >;
%template(PresentationEntryList) std::vector< PresentationLibrary::PresentationEntry >;
%template(PresentationOrder) std::vector< PresentationFile::PresentationItemType >;
%template(RasterList) std::vector< Raster >;
%template(RoiMetaList) std::vector< ROIManager::RoiMeta >;
%template(RoomInfoList) std::vector< PrivateRoomInfo >;
%template(ServerInfoList) std::vector< ServerInfo >;
%template(StringList) std::vector< std::string >;
%template(SupplementaryFileList) std::vector< PresentationFile::SupplementaryFile >;
%template(Vec4List) std::vector< glm::vec4 >;
%template(ViewProjectList) std::vector< ViewProject >;
%template(VolumeInfoList) std::vector< IReader::VolumeInfo >;
%template(VolumeLibraryList) std::vector< VolumeLibrary::LibraryEntry >;

%template(BoolPair) std::pair< bool,bool >;
%template(IntPair) std::pair< int,int >;

%template(DicomSeriesDescriptionMap) std::map< uint32_t,std::string >;
%template(FloatStringDict) std::map< float,std::string >;
%template(IndexedPathsMap) std::map< int,boost::filesystem::path >;
%template(MultiTrackingPoints) std::map< int,OnionTrackingManager::OnionPointSeries >;
%template(ProjectCards) std::map< std::string,CardRecord >;
%template(StringToIntMap) std::map< std::string,int >;
%template(StringToIntPairMap) std::map< std::string,std::pair< int,int > >;
%template(StringToSizeMap) std::map< std::string,unsigned long long >;
%template(SupplementalFileMap) std::map< SupplementalLibrary::SupplementalFileFormat,std::vector< boost::filesystem::path > >;
