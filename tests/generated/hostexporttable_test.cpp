// The managed host's export table: every export the host's proxies name is a defined
// dynamic symbol of libOrvanta.so, and nothing generated lives in the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs nm over the library and collects the names it prints. With -D it reads the dynamic symbol
// table, which is where a host looks names up at run time, and --defined-only leaves out the
// symbols the library merely imports. On failure the set is empty, and the tests that call this
// assert that it is not before they look anything up.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> symbols;
  // The path stands in single quotes so that a folder name with a space stays one argument. The
  // null check covers a pipe or process that could not be made; if nm itself cannot be found, the
  // pipe still opens and simply gives no lines.
  FILE* pipe = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
  if (!pipe) return symbols;
  char line[4096];
  // fgets keeps the line ending, so it is stripped below before the name is cut out; a name with a
  // newline on its end would match nothing in the expected tables.
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A line of nm output reads address, type letter, name, so the name follows the last space:
    // "00000000000a1b20 T CSharp_new_Core" gives "CSharp_new_Core". A line without a space is
    // taken whole.
    const size_t space = text.rfind(' ');
    symbols.insert(space == std::string::npos ? text : text.substr(space + 1));
  }
  // The exit status is not looked at. An nm that cannot read the library leaves the set empty, and
  // the callers' assertion reports that.
  pclose(pipe);
  return symbols;
}

// Appends one export name per member, built as CSharp_, class, underscore, member: class Raster
// and member Crop give CSharp_Raster_Crop. A nested class comes in with its outer name joined on,
// as in ROIManager_RoiMeta. An overloaded member has to be listed once per form with its __SWIG_n
// suffix, as nothing here adds one.
void AddMembers(std::vector<std::string>& table, const std::string& cls,
                const std::vector<std::string>& members) {
  for (const std::string& m : members) table.push_back("CSharp_" + cls + "_" + m);
}

// Appends the constructors and the destructor, constructors + 1 names in all. One constructor has
// the plain name CSharp_new_X; several are numbered from 0, so Core with 3 gives
// CSharp_new_Core__SWIG_0, _1 and _2, and then CSharp_delete_Core. For a class that the host can
// free but not make, the callers push the delete name by hand instead.
void AddLifeCycle(std::vector<std::string>& table, const std::string& cls, int constructors) {
  if (constructors == 1) table.push_back("CSharp_new_" + cls);
  // The count is tested inside the loop condition so that a single constructor, added above under
  // its plain name, is not added again as __SWIG_0.
  for (int i = 0; constructors > 1 && i < constructors; ++i)
    table.push_back("CSharp_new_" + cls + "__SWIG_" + std::to_string(i));
  table.push_back("CSharp_delete_" + cls);
}

// Volume sources, the provider over them, the readers and the filters.
void AddVolumeSourceExports(std::vector<std::string>& table) {
  // Free functions have no class part, so CSharp_ goes straight before the name. IReader has a
  // delete in this list and no constructor. The constructor of IReader_VolumeInfo stands here,
  // while its delete is among the freed element copies in ExpectedExports.
  for (const char* name :
       {"OpenTIFF", "OpenTIFFs", "OpenPNGs", "OpenJPEGs", "OpenDICOMs", "OpenHDF5", "OpenLIF",
        "OpenOlympus", "Open3i", "OpenCZI", "OpenNd2", "OpenZarr", "OpenEmptyReader__SWIG_0",
        "OpenEmptyReader__SWIG_1", "OpenEmptyReader__SWIG_2", "GetBossDBDataProvider",
        "GetCombinedDataProvider", "GetProjectExtractorDataProvider", "Combine2", "Combine3",
        "Combine4", "ExtractChannel", "ConvertTo8Bit", "ConvertTo16Bit", "ConvertToFloat",
        "Invert", "ApplyTransform", "OpenVirurivedo", "delete_IReader", "new_IReaderPtr",
        "delete_IReaderPtr", "new_IReader_VolumeInfo"})
    table.push_back(std::string("CSharp_") + name);
  // Five fields give ten names, a getter and a setter each, such as
  // CSharp_IReader_VolumeInfo_name_get.
  for (const char* field : {"name", "comments", "date", "channelCount", "dimensions"})
    AddMembers(table, "IReader_VolumeInfo",
               {std::string(field) + "_get", std::string(field) + "_set"});

  // The 22 operations that IReader and DataProvider export under the same names. Those whose
  // overloads differ between the two are kept out and listed per class below: IReader has
  // ReadBlock and GetVoxelDimensions in two numbered forms, DataProvider has each once without a
  // number.
  const std::vector<std::string> operations = {
      "GetSize", "GetFrameCount", "GetDataType", "GetChannelsCount", "HasSupportOfArbitraryReads",
      "GetBytesPerVoxel", "GetDataSizeForBlock", "GetResolutionLayersCount",
      "GetSampleMagnitude", "SetSampleMagnitude", "SetStitchMode", "GetChannelNames",
      "GetIncludedChannels", "SetIncludedChannels", "GetVolumeCount", "GetVolumeInfo",
      "SetSelectedVolume", "GetWindowString", "GetContrastString", "GetNativeHDF5Reader",
      "GetVoxelUnit", "GetDefaultOpticalModel"};
  AddMembers(table, "IReader", operations);
  AddMembers(table, "IReader", {"ReadBlock__SWIG_0", "ReadBlock__SWIG_1",
                                "GetVoxelDimensions__SWIG_0", "GetVoxelDimensions__SWIG_1"});
  // Three constructors, the delete, the 22 shared operations and five of its own make 31 names for
  // DataProvider.
  AddLifeCycle(table, "DataProvider", 3);
  AddMembers(table, "DataProvider", operations);
  AddMembers(table, "DataProvider", {"ReadBlock", "ReadBlockAtResolution", "GetVoxelDimensions",
                                     "Valid", "GetReader"});

  // One row of the table below: the class name, its number of constructors as AddLifeCycle takes
  // it, and the member names as AddMembers takes them.
  struct Reader {
    const char* name;
    int constructors;
    std::vector<std::string> members;
  };
  // Five queries that the reader rows get through with(). The filter rows at the end of the table
  // do without it, as they are asked for just the one or two members written out.
  const std::vector<std::string> basic = {"GetChannelsCount", "GetDataType", "GetFrameCount",
                                          "GetSize", "HasSupportOfArbitraryReads"};
  // Takes its list by value, so the basic names are appended to the row's own copy and basic stays
  // as it is. PNGReader, for example, names 3 members and ends with 3 + 5 = 8, which with one
  // constructor and the delete makes 10 exports.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), basic.begin(), basic.end());
    return more;
  };
  // HDF5Reader overloads ReadBlock and so lists two numbered forms; EmptyReader has two
  // constructors, so its new names are numbered and a plain CSharp_new_EmptyReader is not
  // expected. The DICOMReader row comes to 10 members; DicomAndProcessingExports asks for the same
  // ones and four more, such as OpenFiles.
  const Reader readers[] = {
      {"BossDBReader", 1,
       with({"GetChannelNames", "GetVoxelDimensions", "GetVoxelUnit", "ReadBlock",
             "SetIncludedChannels", "GetChannelBitDepth", "GetCollectionExperiments",
             "GetCollectionExperimentsChannels", "GetCollections", "GetTotalSize",
             "OpenExperiment", "SWIGUpcast"})},
      {"CZIReader", 1,
       with({"GetChannelNames", "GetVoxelDimensions", "ReadBlock", "IsTiled", "OpenFile",
             "SWIGUpcast"})},
      {"CombinedVolumeReader", 1,
       with({"GetSampleMagnitude", "ReadBlock", "SetSampleMagnitude", "SetStitchMode",
             "SWIGUpcast"})},
      {"DICOMReader", 1,
       with({"GetDefaultOpticalModel", "GetVoxelDimensions", "GetWindowString", "ReadBlock",
             "SWIGUpcast"})},
      {"EmptyReader", 2, with({"ReadBlock", "SWIGUpcast"})},
      {"HDF5Reader", 1,
       with({"GetChannelNames", "GetNativeHDF5Reader", "GetResolutionLayersCount",
             "GetVoxelDimensions", "GetVoxelUnit", "ReadBlock__SWIG_0", "ReadBlock__SWIG_1",
             "SetIncludedChannels", "GetCounts", "GetDataRangeUsage", "GetSWCGraph", "OpenFile",
             "ReadBlockOfChannel", "SWIGUpcast"})},
      {"IIIReader", 1,
       with({"GetChannelNames", "GetContrastString", "GetDefaultOpticalModel", "GetVolumeCount",
             "GetVolumeInfo", "GetVoxelDimensions", "GetWindowString", "ReadBlock",
             "SetSelectedVolume", "OpenFile", "SWIGUpcast"})},
      {"JPEGReader", 1, with({"ReadBlock", "OpenFiles", "SWIGUpcast"})},
      {"PNGReader", 1, with({"ReadBlock", "OpenFiles", "SWIGUpcast"})},
      {"LIFReader", 1, with({"GetVoxelDimensions", "ReadBlock", "OpenFile", "SWIGUpcast"})},
      {"Nd2Reader", 1,
       with({"GetVoxelDimensions", "ReadBlock", "LastOpenFileSucceeded", "OpenFile",
             "SWIGUpcast"})},
      {"OlympusReader", 1,
       with({"GetChannelNames", "ReadBlock", "SetIncludedChannels", "OpenFile", "SWIGUpcast"})},
      {"ProjectExtractorReader", 1,
       with({"ReadBlock", "SetIncludedChannels", "CopyColorsToROIProject", "SWIGUpcast"})},
      {"TIFFReader", 1,
       with({"GetChannelNames", "GetVoxelDimensions", "GetVoxelUnit", "ReadBlock",
             "SetIncludedChannels", "OpenFile", "OpenFiles", "SWIGUpcast"})},
      {"ZarrReader", 1,
       with({"GetChannelNames", "GetVoxelDimensions", "GetVoxelUnit", "ReadBlock",
             "SetIncludedChannels", "OpenFile", "SWIGUpcast"})},
      {"ChannelCombiner2", 1, {"GetChannelsCount", "ReadBlock"}},
      {"ChannelCombiner3", 1, {"GetChannelsCount", "ReadBlock"}},
      {"ChannelCombiner4", 1, {"GetChannelsCount", "ReadBlock"}},
      {"ChannelExtracter", 1, {"GetChannelsCount", "ReadBlock"}},
      {"ConverterTo16Bit", 1, {"GetDataType", "ReadBlock"}},
      {"ConverterToFloat", 1, {"GetDataType", "ReadBlock"}},
      {"ConvertorTo8Bit", 1, {"GetDataType", "ReadBlock"}},
      {"ColorInverse", 1, {"ReadBlock"}},
      {"LinearTransform", 1, {"ReadBlock"}},
  };
  // A name may end up in the table twice across the helpers. That does no harm here, as an entry
  // is just looked up in the symbol set.
  for (const Reader& reader : readers) {
    AddLifeCycle(table, reader.name, reader.constructors);
    AddMembers(table, reader.name, reader.members);
  }
}

// Zip archives: the reader, its folders, the writer, the entry and the header records.
void AddZipExports(std::vector<std::string>& table) {
  AddLifeCycle(table, "ZipReader", 2);
  // OpenFile is listed in forms 0 and 2. Form 1 is in kAbsentExports, whose names the test
  // requires not to be exported, so the two lists have to be changed together.
  AddMembers(table, "ZipReader",
             {"IsValid", "FileExists", "DirExists", "GetDirectory", "GetFilePath",
              "OpenFile__SWIG_0", "OpenFile__SWIG_2", "UnzipTo"});
  AddLifeCycle(table, "ZipReader_Directory", 1);
  // A nested class with two fields, written out as pairs: the full names run like
  // CSharp_ZipReader_Directory_m_files_get.
  AddMembers(table, "ZipReader_Directory",
             {"m_subdirectories_get", "m_subdirectories_set", "m_files_get", "m_files_set"});
  AddLifeCycle(table, "ZipWriter", 2);
  // Forms 2 and 3 of AddFile are in kAbsentExports. The gap stays in the numbering: the later
  // forms keep 4 and 5 and do not move down.
  AddMembers(table, "ZipWriter",
             {"AddDirectory__SWIG_0", "AddDirectory__SWIG_1", "AddFile__SWIG_0",
              "AddFile__SWIG_1", "AddFile__SWIG_4", "AddFile__SWIG_5"});
  AddLifeCycle(table, "ZipFileEntry", 1);
  AddMembers(table, "ZipFileEntry",
             {"filename_get", "filename_set", "offset_get", "offset_set", "header_get",
              "header_set"});
  AddLifeCycle(table, "ZIP_ENUMS", 1);
  // Five constants, each with a getter and no setter.
  AddMembers(table, "ZIP_ENUMS",
             {"LOCAL_HEADER_get", "CENTRAL_DIRECTORY_FILE_HEADER_get",
              "END_OF_CENTRAL_DIRECTORY_SIGN_get", "END_OF_CENTRAL_DIRECTORY_64_SIGN_get",
              "END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN_get"});
  // Pairs of a record and its members. The members carry no _get or _set, so the export is the
  // plain name, such as CSharp_ZIPFileHeader_Sig; that record has 11 of them and 13 names with its
  // life cycle. The last two records differ by one member: the second also has Offset.
  const std::vector<std::pair<std::string, std::vector<std::string>>> records = {
      {"ZIPFileHeader",
       {"Sig", "VersionToExtract", "GeneralBitFlag", "CompressionMethod", "LastModFileTime",
        "LastModFileDate", "CRC32", "CompressedSize", "UncompressedSize", "FilenameLength",
        "ExtraFieldLength"}},
      {"ZIPCDFileHeader",
       {"Sig", "VersionMadeBy", "VersionToExtract", "GeneralBitFlag", "CompressionMethod",
        "LastModFileTime", "LastModFileDate", "CRC32", "CompressedSize", "UncompressedSize",
        "FilenameLength", "ExtraFieldLength", "FileCommentLength", "DiskNumberStart",
        "InternalFileAttributes", "ExternalFileAttributes", "Offset"}},
      {"ZIPEndOfCD",
       {"Sig", "DiskNumber", "DiskNumberCDStart", "NbRecordsOnThisDisk", "TotalNbRecords",
        "SizeOfCD", "OffsetOfStartCD", "FileCommentLength"}},
      {"ZIP64EndOfCD",
       {"Sig", "SizeOfEOCD", "VersionMadeBy", "VersionToExtract", "DiskNumber",
        "DiskNumberCDStart", "NbRecordsOnThisDisk", "TotalNbRecords", "SizeOfCD",
        "OffsetOfStartCD"}},
      {"ZIP64EndOfCDLocator", {"Sig", "DiskNumber", "OffsetOfEndCD", "TotalNbDisks"}},
      {"ZIPFileExtendedInformationExtraField",
       {"HeaderID", "SizeOfExtraField", "UncompressedSize", "CompressedSize"}},
      {"ZIPFileCDExtendedInformationExtraField",
       {"HeaderID", "SizeOfExtraField", "UncompressedSize", "CompressedSize", "Offset"}}};
  for (const auto& [record, fields] : records) {
    AddLifeCycle(table, record, 1);
    AddMembers(table, record, fields);
  }
}

// The file system, file handles and objects, paths, SHA-256 and the memory budget.
void AddFileSystemExports(std::vector<std::string>& table) {
  AddLifeCycle(table, "FileSystem", 1);
  // OpenFile is expected in forms 0 to 2 and 6 to 8. Forms 3 to 5 are in neither this list nor
  // kAbsentExports, so the test says nothing about them either way.
  AddMembers(table, "FileSystem",
             {"OpenFile__SWIG_0", "OpenFile__SWIG_1", "OpenFile__SWIG_2", "OpenFile__SWIG_6",
              "OpenFile__SWIG_7", "OpenFile__SWIG_8", "OpenFileAuto__SWIG_0",
              "OpenFileAuto__SWIG_1", "IsFile__SWIG_0", "IsFile__SWIG_1", "IsDirectory__SWIG_0",
              "IsDirectory__SWIG_1", "IsNonEmptyFile__SWIG_0", "IsNonEmptyFile__SWIG_1",
              "IsLocal__SWIG_0", "IsLocal__SWIG_1", "GetAbsolutePath", "Copy__SWIG_0",
              "Copy__SWIG_1", "Delete", "Rename", "MkDir", "GetTimes", "GetFileList__SWIG_0",
              "GetFileList__SWIG_1", "GetNativePathString", "GetNativeParentPathString",
              "GetPathFromBytes", "GenDateTimeSecStr", "AddArchive", "AddResourcesSearchPath",
              "GrantAllUsersFilePermission", "DumpSystemPaths"});
  AddLifeCycle(table, "FileHandle", 2);
  // The typed readers and writers have names of their own and so need no numbers. Read, Write and
  // ReadCompressed are overloaded and appear in two numbered forms each; WriteCompressed has one
  // form and stays plain.
  AddMembers(table, "FileHandle",
             {"Valid", "Open", "Close", "Flush", "Seek", "Tell", "GetSize", "GetPath",
              "GetPointer", "GetPointerConst", "Read__SWIG_0", "Read__SWIG_1", "Write__SWIG_0",
              "Write__SWIG_1", "ReadBool", "ReadByte", "ReadInt16", "ReadUInt16", "ReadInt",
              "ReadUInt", "ReadInt64", "ReadUInt64", "ReadFloat", "ReadDouble", "WriteBool",
              "WriteByte", "WriteInt16", "WriteUInt16", "WriteInt", "WriteUInt", "WriteInt64",
              "WriteUInt64", "WriteFloat", "WriteDouble", "ReadString", "WriteString",
              "ReadCompressed__SWIG_0", "ReadCompressed__SWIG_1", "WriteCompressed"});
  // Nine operations that IFile and the two memory files share. GetPointer is left out because it
  // is not asked of MemoryFileNoCopy, which has GetPointerConst alone; the other two get it in
  // their own lines below.
  const std::vector<std::string> fileOperations = {
      "Valid",         "Seek",          "Tell",          "GetSize",
      "Read__SWIG_0",  "Read__SWIG_1",  "Write__SWIG_0", "Write__SWIG_1",
      "GetPointerConst"};
  // No constructor is expected for IFile, so its delete name is pushed directly; AddLifeCycle
  // would ask for a CSharp_new_IFile as well.
  table.push_back("CSharp_delete_IFile");
  AddMembers(table, "IFile", fileOperations);
  AddMembers(table, "IFile", {"Open", "Flush", "GetPointer"});
  AddLifeCycle(table, "MemoryFileAppenable", 2);
  AddMembers(table, "MemoryFileAppenable", fileOperations);
  AddMembers(table, "MemoryFileAppenable", {"GetPointer", "SWIGUpcast"});
  AddLifeCycle(table, "MemoryFileNoCopy", 1);
  AddMembers(table, "MemoryFileNoCopy", fileOperations);
  AddMembers(table, "MemoryFileNoCopy", {"SWIGUpcast"});
  // Members only. The constructor and the delete of path, and path_string_, are listed with the
  // free functions in ExpectedExports.
  AddMembers(table, "path",
             {"append", "branch_path", "empty", "extension", "filename", "filename_is_dot",
              "filename_is_dot_dot", "generic", "has_branch_path", "has_extension",
              "has_filename", "has_leaf", "has_parent_path", "has_relative_path",
              "has_root_directory", "has_root_name", "has_root_path", "has_stem",
              "is_absolute", "is_complete", "is_relative", "leaf", "normalize", "parent_path",
              "relative_path", "remove_leaf", "root_directory", "root_name", "root_path",
              "stem"});
  AddLifeCycle(table, "SHA256", 1);
  AddMembers(table, "SHA256", {"DIGEST_SIZE_get", "init", "update", "final"});
  // Members only, as for path: new_MemoryReservation and delete_MemoryReservation are in
  // ExpectedExports.
  AddMembers(table, "MemoryReservation", {"MakeAReservation", "SplitOff"});
  table.push_back("CSharp_delete_IMemoryReserverImpl");
  AddMembers(table, "IMemoryReserverImpl",
             {"Reserve", "Release", "SetLimit", "GetLimit", "GetUsed", "Reset"});
}

// Free functions of project files, voxel types, blocks, images, numpy arrays and palettes.
void AddProjectFileFunctions(std::vector<std::string>& table) {
  // Free functions again, so there is no class part. Overloads are written out with their numbers
  // because the loop adds just the prefix; WriteTiffFile alone has four.
  for (const char* name :
       {"CreateTestProject", "OpenProjectWithKey", "OpenProjectForImportingEncrypted",
        "IsAProjectFile__SWIG_0", "IsAProjectFile__SWIG_1", "WasProjectFileOpened",
        "IsProjectSigned", "Sign__SWIG_0", "Sign__SWIG_1", "SignWithCustomKey", "GenerateKey",
        "IsCustomKeyFileValid", "GetDataTypeAsString", "DataTypeAndChannelToRasterType",
        "RasterTypeToDataTypeAndChannel", "GetCustomBlock__SWIG_0", "GetCustomBlock__SWIG_1",
        "GetBlockOffset", "GetMaxValue", "FillTable__SWIG_0", "FillTable__SWIG_1", "Resize",
        "SLIC", "Raster2JPEG", "Raster2PNG", "WriteJpegFile", "WritePngFile__SWIG_0",
        "WritePngFile__SWIG_1", "WriteTiffFile__SWIG_0", "WriteTiffFile__SWIG_1",
        "WriteTiffFile__SWIG_2", "WriteTiffFile__SWIG_3", "GetPalettes", "GetOldPalettes",
        "GetPaletteRaster", "GetRasterAsNumpyArray__SWIG_0", "GetRasterAsNumpyArray__SWIG_1",
        "GetRasterFromNumpyArray"})
    table.push_back(std::string("CSharp_") + name);
  // The leaf table's ordering and the assisted tracing's search signal: empty classes.
  AddLifeCycle(table, "comparator", 1);
  AddLifeCycle(table, "found_goal", 1);
}

// The global hooks, values, message boxes and packet helpers, and the free functions of
// text, numbers, colours and the environment.
void AddGlobalsAndFreeFunctions(std::vector<std::string>& table) {
  // A global variable is exported as a pair, NAME_get and NAME_set. Three of them,
  // k_UserCredentialVersion, s_maxPacketSize and MAX_KEY, are listed with a getter alone; the test
  // does not look for a setter there, nor does it forbid one. Functions stand under their plain
  // names, with numbers where they are overloaded.
  for (const char* name :
       {"LoggingFunc_get", "LoggingFunc_set", "DumpLog_get", "DumpLog_set", "Print",
        "PrintFunc__SWIG_0", "PrintFunc__SWIG_1", "k_learningModuleVersion_get",
        "k_learningModuleVersion_set", "k_mutipleChoiceExerciseVersion_get",
        "k_mutipleChoiceExerciseVersion_set", "k_shaderSettingLibraryVersion_get",
        "k_shaderSettingLibraryVersion_set", "k_UserCredentialVersion_get", "s_maxPacketSize_get",
        "MAX_KEY_get", "s_audioEncryptionKey_get", "s_audioEncryptionKey_set",
        "ov_protocol_id_get", "ov_protocol_id_set", "Ask", "AssertMessage", "ErrorMessage",
        "NotificationMessage", "SetConsoleColor", "OrvantaPrefix", "ConstructPacketBody",
        "ConstructFileHandle", "WildCmp__SWIG_0", "WildCmp__SWIG_1", "WildDigit__SWIG_0",
        "WildDigit__SWIG_1", "ip2str", "str2ip", "argbInt2rgbaHexStr", "CountSetBits", "ipow",
        "LZ4CompressBound", "GetCurrentTimestamp", "sha256__SWIG_0", "sha256__SWIG_1",
        "sha256__SWIG_2", "exists", "GetOnionColorByName", "GetOnionColorByValue",
        "GetOnionColorName", "GetOnionColorValue", "GetOnionPointRadius", "CheckExtension",
        "HasGeometryShaders", "HasSPIRV", "HasShader4", "RunPythonScript",
        "GetPackageVersionString", "GetExpectedOrvantaPythonPackageVersion", "InitSkimage"})
    table.push_back(std::string("CSharp_") + name);
  // The packet header has nine fields, so 18 accessors and, with constructor and delete, 20 names.
  // AddSessionExports adds the same 20 again, which changes nothing in the outcome: a name is
  // looked up twice.
  AddLifeCycle(table, "UDPPacketHeader", 1);
  for (const char* field : {"sequence", "ack", "ackBitfield", "type", "retries", "time",
                            "clientSlots", "groupID", "groupSize"})
    AddMembers(table, "UDPPacketHeader", {std::string(field) + "_get", std::string(field) + "_set"});
}

// Forms the host's proxies do not have: a reader's OpenFile by a second text type, and the
// writer's AddFile by `char const*`.
const char* const kAbsentExports[] = {"CSharp_ZipReader_OpenFile__SWIG_1",
                                      "CSharp_ZipWriter_AddFile__SWIG_2",
                                      "CSharp_ZipWriter_AddFile__SWIG_3"};

// Cloud storage and machines, data sharing, structure downloads, the catalogue and the
// host's callback objects.
void AddCloudExports(std::vector<std::string>& table) {
  // CSharpCallback is a SWIG director: managed code derives from it and C++ calls its virtual
  // methods. Through director_connect the managed object hands over its overrides.
  AddLifeCycle(table, "CSharpCallback", 1);
  AddMembers(table, "CSharpCallback", {"director_connect"});
  // Each virtual method has two exports: the plain one, which dispatches virtually, and one ending
  // in SwigExplicitCSharpCallback, which calls the C++ base version directly. An override needs
  // the second to call its base without coming back to itself. Five methods give ten names, such
  // as CSharp_CSharpCallback_CancelCallbackSwigExplicitCSharpCallback.
  for (const char* op : {"PerformVoidCallback", "PerformVoidCallbackStringArg",
                         "PerformVoidCallbackIntArg", "PerformVoidCallbackFloatArg",
                         "CancelCallback"})
    AddMembers(table, "CSharpCallback",
               {op, std::string(op) + "SwigExplicitCSharpCallback"});
  AddLifeCycle(table, "S3TransferTask", 1);
  // Six fields, twelve accessors. StartTransfer and the two callbacks are fields as well, not
  // methods, so they too have a getter and a setter.
  for (const char* field : {"sourcePath", "destinationPath", "StartTransfer",
                            "transferStartedCallback", "transferCompletedCallback",
                            "transferHandle"})
    AddMembers(table, "S3TransferTask", {std::string(field) + "_get", std::string(field) + "_set"});
  AddLifeCycle(table, "S3Handler", 1);
  // Download and upload tasks can each be added in three numbered forms; the other members have
  // one form and a plain name.
  AddMembers(table, "S3Handler",
             {"SetCredentials", "ClearCredentials", "AddDownloadTask__SWIG_0",
              "AddDownloadTask__SWIG_1", "AddDownloadTask__SWIG_2", "AddUploadTask__SWIG_0",
              "AddUploadTask__SWIG_1", "AddUploadTask__SWIG_2", "Update", "GetIsInProgress",
              "GetProgress", "CancelTransfer", "DeleteS3File", "ListFiles"});
  AddLifeCycle(table, "EC2Handler", 1);
  AddMembers(table, "EC2Handler",
             {"SetCredentials", "ClearCredentials", "DescribeInstances", "StartInstance",
              "StopInstance"});
  // The delete name of this record is also among the freed element copies in ExpectedExports, so
  // it is in the table twice.
  AddLifeCycle(table, "EC2Handler_InstanceDetails", 1);
  AddMembers(table, "EC2Handler_InstanceDetails",
             {"instanceID_get", "instanceID_set", "instanceState_get", "instanceState_set"});
  AddLifeCycle(table, "SSMHandler", 1);
  AddMembers(table, "SSMHandler", {"SetCredentials", "ClearCredentials", "SendPowerShellCommand"});
  AddLifeCycle(table, "QuilloraRelay", 1);
  AddMembers(table, "QuilloraRelay", {"SetRoomManager", "QuilloraAddress", "HandleUpload"});
  AddLifeCycle(table, "DBAccessor", 1);
  AddMembers(table, "DBAccessor", {"GetDirectories"});
  AddLifeCycle(table, "MolecularDownloader", 1);
  AddMembers(table, "MolecularDownloader",
             {"DownloadPDB", "LoadPDB", "Cancel", "GetState", "GetDownloadPercentage",
              "GetParsingPercentage"});
  // Five operations that the presentation and the project catalogue have in common. The two
  // classes differ in what they download and look up, and that is added per class:
  // DownloadPresentation and GetPresentation, DownloadProject and GetViewProject.
  const std::vector<std::string> catalogue = {"CreateEntry", "DeleteEntry", "SetPublished",
                                              "GetThumbnail", "GetDownloadPercentage"};
  AddLifeCycle(table, "PresentationsDataSupplier", 1);
  AddMembers(table, "PresentationsDataSupplier", catalogue);
  AddMembers(table, "PresentationsDataSupplier", {"DownloadPresentation", "GetPresentation"});
  // Just the delete here. The constructor and accessors of PresentationEntry are looked up in
  // LibraryAndPresentationExportsAreDefined. It is a different class from
  // PresentationLibrary_PresentationEntry, which has exports of its own.
  table.push_back("CSharp_delete_PresentationEntry");
  AddLifeCycle(table, "ViewDataSupplier", 1);
  AddMembers(table, "ViewDataSupplier", catalogue);
  AddMembers(table, "ViewDataSupplier", {"DownloadProject", "GetViewProject"});
  AddLifeCycle(table, "ViewProject", 1);
  // Eight fields, so 16 accessors: CSharp_ViewProject_id_get, CSharp_ViewProject_id_set and so on.
  for (const char* field : {"id", "projectName", "dataURL", "thumbnailURL", "thumbnailData",
                            "citation", "dataSizeMB", "published"})
    AddMembers(table, "ViewProject", {std::string(field) + "_get", std::string(field) + "_set"});
}

// The multi-user client and server, their records and packet helpers, the meeting room, the
// room directory, the account, usage reports and the version check.
void AddSessionExports(std::vector<std::string>& table) {
  // Expands field names into getter and setter names for one class; the seven fields of
  // ServerInfo, for example, become 14 names. It captures table by reference and so appends in
  // place.
  auto fields = [&](const std::string& cls, const std::vector<std::string>& names) {
    for (const std::string& f : names) AddMembers(table, cls, {f + "_get", f + "_set"});
  };
  // Life cycles for the records whose fields follow. The two are added separately, so a new record
  // needs its name here and a fields() line below.
  for (const char* record : {"ServerInfo", "PrivateRoomInfo", "MultiplayerServer_ClientInfo",
                             "UDPPacketHeader", "TCPPacketHeader"})
    AddLifeCycle(table, record, 1);
  fields("ServerInfo", {"address", "accessCode", "name", "region", "procHash", "userCount",
                        "pingTime"});
  fields("PrivateRoomInfo", {"year", "month", "day", "hour", "minute", "duration", "accessCode"});
  fields("MultiplayerServer_ClientInfo", {"ip", "port", "loss", "name"});
  fields("UDPPacketHeader", {"sequence", "ack", "ackBitfield", "type", "retries", "time",
                             "clientSlots", "groupID", "groupSize"});
  fields("TCPPacketHeader", {"dataSize"});
  // The protocol id, the prefix and the packet body helper are also in AddGlobalsAndFreeFunctions.
  // StringSet and Mat4List have a delete and nothing else in these tables: the host is expected to
  // free such a result, not to look inside it.
  for (const char* name : {"ov_protocol_id_get", "ov_protocol_id_set", "OrvantaPrefix",
                           "ConstructPacketBody", "delete_StringSet", "delete_Mat4List"})
    table.push_back(std::string("CSharp_") + name);

  AddLifeCycle(table, "MultiplayerClient", 1);
  // Two members are overloaded and numbered, UpdateUserAvatarInfo and WritePendingPacketFragments;
  // the others are expected under their plain names. Giving one of those an overload in C++
  // renames its export to a __SWIG_n form, and the test then fails until its row is changed. The
  // order within the list has no meaning.
  AddMembers(table, "MultiplayerClient",
             {"Init", "Deinit", "Disconnect", "DiscoverLocalServers", "Pause", "UpdateIsMuted",
              "GetState", "GetClientSlots", "GetUserId", "GetTime", "GetIsMuted",
              "GetShowTCPWarning", "IsActiveState", "GetAreMenusDirty", "GetLocalServerList",
              "GetRecordedProjects", "SetIsMuted", "SetIsNarrationPlaying", "SetShowTCPWarning",
              "UpdateCutMeshes", "UpdateIsAttachedMoviePlaying", "UpdateIsMirrorModeEnabled",
              "UpdateIsMoviePlaying", "UpdateIsRayCasterSaved", "UpdateIsRoomOn",
              "UpdateShouldClearWhiteboard", "UpdateSpinData", "UpdateUseHighestTagOpacity",
              "UpdateAreLeftRadialMenusOpen", "UpdateAreRightRadialMenusOpen",
              "UpdateAutoBrightness", "UpdateAttachedFrameHz", "UpdateAvatarEmotion",
              "UpdateChairCount", "UpdateConferenceTableID", "UpdateFrameHz",
              "UpdateHardwareType", "UpdateLeftRadialSelection", "UpdateMVDSource",
              "UpdateNarrationState", "UpdateRightRadialSelection", "UpdateNarrationMenuState",
              "UpdateAttachedColorPalette", "UpdateAttachedShaderRenderID",
              "UpdateAttachedShaderVariant", "UpdateColorPalette", "UpdateCountingPointUniqueID",
              "UpdateRotationCount", "UpdateShaderRenderID", "UpdateShaderVariant",
              "UpdateShowHideMasks", "UpdateSkyboxID", "UpdateUserColor",
              "UpdateAttachedTimepointID", "UpdateTimepointID", "UpdateMenuPanelVisibility",
              "UpdateAreMenusOpen", "UpdateCutplaneAngleOffset", "UpdateMeshCutDistance",
              "UpdateSurfaceGlobalOpacity", "UpdateRoomBrightnessValue", "UpdatePartyMode",
              "UpdateAttachedProject", "UpdateAttachedShaderUniforms", "UpdateMultiTrackingHash",
              "UpdateOpenedProject", "UpdateSelectedMesh", "UpdateShaderUniforms",
              "UpdateUserAffiliation", "UpdateUserGeometry", "UpdateUserName", "UpdateToolNames",
              "UpdateMeshTransforms", "UpdateUserAvatarInfo__SWIG_0",
              "UpdateUserAvatarInfo__SWIG_1", "UpdateNewAttachedColorPalette",
              "UpdateNewColorPalette", "UpdateAttachedMeshTransform",
              "UpdateAttachedProjectTransform", "UpdateDroneCameraTransform",
              "UpdateHeadTransform", "UpdateMVDTransform", "UpdateMeshTransform",
              "UpdateNarrationMenuTransform", "UpdateProjectTransform",
              "UpdateRayCasterTransform", "UpdateHandleTransforms",
              "UpdateNarrationViewerLookDirection", "UpdateNarrationViewerPosition",
              "UpdateRotationDirection", "UpdateRotationPoint", "UpdateAttachedColorMatrix",
              "UpdateColorMatrix", "UpdateMVDAxisIndex", "UpdateAngleMeasurements",
              "UpdateArrowDecorations", "UpdateBoxDecorations", "UpdateConfetti",
              "UpdateCountingPointColorMap", "UpdateCountingPoints", "UpdateCutplanes",
              "UpdateDrawingPoints", "UpdateLabels", "UpdateLengthMeasurements",
              "UpdateMultiTrackingSeries", "UpdateROI", "UpdateRoiMask",
              "UpdateSurfaceTagOpacities", "UpdateTransferFunctionColors",
              "UpdateTransferFunctionOpacity", "UpdateWhiteboardStrokes", "SetAreMenusDirty",
              "PushUpdatePacket", "WritePendingPacketFragments__SWIG_0",
              "WritePendingPacketFragments__SWIG_1", "Connect", "Record",
              "UpdateSupplementalImage", "UpdateRasterPalette", "UpdateAttachedRasterPalette",
              "Update", "Unpause", "UpdateAudioBuffer"});
  AddLifeCycle(table, "MultiplayerServer", 1);
  // Run is overloaded, so it is expected as __SWIG_0 and __SWIG_1 and not as a plain
  // CSharp_MultiplayerServer_Run.
  AddMembers(table, "MultiplayerServer",
             {"Run__SWIG_0", "Run__SWIG_1", "Stop", "IsRunning", "GetServerName",
              "GetAccessCode", "SetAccessCode", "SetUpdateSecretary", "GetClientInfo"});

  AddLifeCycle(table, "RoomManager", 1);
  // DisplayRaster and DisplayOffscreenCapture are overloaded and numbered, DisplaySlideRaster has
  // one form. SetUpdateProgressBarCallback and SetCloseProgressBarCallback are exports of their
  // own, not further forms of SetProgressBarCallback.
  AddMembers(table, "RoomManager",
             {"Init", "Update", "RenderNodes", "GetNode", "GetTable", "GetRoundTable", "GetChair",
              "GetChairCount", "SetChairCount", "GetChairTransforms", "SetSelectedChairTransform",
              "SetHighlightedChair", "MoveTransformToFrontOfChair", "SetTableSeating",
              "GetTableMode", "GetMinWalkingArea", "GetMaxWalkingArea", "SetBrightness",
              "SetRoomVisibleState", "GetRoomVisibilityState", "KeepFloorAndTV",
              "GetKeepTVandFloor", "HideWindows", "SetDisplayState", "DisplayRaster__SWIG_0",
              "DisplayRaster__SWIG_1", "DisplayOffscreenCapture__SWIG_0",
              "DisplayOffscreenCapture__SWIG_1", "DisplaySlideRaster", "UpdateDisplayContent",
              "ClearFrameBuffer", "PushTextline", "OpenProgressBar", "UpdateProgressBar",
              "CloseProgressBar", "HasProgressBar", "SetProgressBarCallback",
              "SetUpdateProgressBarCallback", "SetCloseProgressBarCallback"});
  AddLifeCycle(table, "ServerSecretaryRelay", 1);
  // Names are matched letter for letter, which matters for checkValidRoomHash: it starts in lower
  // case, unlike its neighbours.
  AddMembers(table, "ServerSecretaryRelay",
             {"GetServerInfos", "FindPrivateRoom", "GetPrivateRooms", "SchedulePrivateInstance",
              "DeleteScheduledRoom", "GetAccessCode", "checkValidRoomHash", "DeleteTokenPath"});
  AddLifeCycle(table, "UserAuthenticator", 1);
  // There are two sets of five credential getters, the second with the suffix _DYDB_S3. They are
  // separate methods and not overloads, so they carry no numbers; LogInWithToken is the one
  // overloaded member.
  AddMembers(table, "UserAuthenticator",
             {"LogIn", "LogInWithToken__SWIG_0", "LogInWithToken__SWIG_1", "LogOut", "IsLoggedIn",
              "CreateNewUser", "ResetPassword", "UpdatePassword", "GetEmail", "GetFirstName",
              "GetLastName", "GetAdminID", "GetUserToken", "GetAwsTokenID", "GetAwsTokenSecret",
              "GetAwsTokenExpiration", "GetAwsSessionToken", "GetAwsRoleID",
              "GetAwsTokenID_DYDB_S3", "GetAwsTokenSecret_DYDB_S3",
              "GetAwsTokenExpiration_DYDB_S3", "GetAwsSessionToken_DYDB_S3",
              "GetAwsRoleID_DYDB_S3", "SetLoginStatusBarCallback"});
  // Nested records, named by outer class and record. UsageReporter_Session is added here, ahead of
  // its outer class further down, which is fine since the table has no order.
  for (const char* record : {"UserAuthenticator_LoginFields", "UserAuthenticator_NewUserFields",
                             "UserAuthenticator_UpdatePasswordFields",
                             "UserAuthenticator_AWSCredentials",
                             "UserAuthenticator_UserCredentials", "UsageReporter_Session"})
    AddLifeCycle(table, record, 1);
  fields("UserAuthenticator_LoginFields", {"email", "password", "rememberMe"});
  fields("UserAuthenticator_NewUserFields", {"firstName", "lastName", "email", "password"});
  fields("UserAuthenticator_UpdatePasswordFields", {"oldPassword", "newPassword"});
  fields("UserAuthenticator_AWSCredentials", {"awsTokenID", "awsTokenSecret",
                                              "awsTokenExpiration", "awsSessionToken",
                                              "awsRoleID"});
  // Eleven fields, 22 accessors. An export takes the C++ member name unchanged, so ec2_ssm_creds
  // keeps its underscores and gives CSharp_UserAuthenticator_UserCredentials_ec2_ssm_creds_get.
  fields("UserAuthenticator_UserCredentials",
         {"version", "email", "userToken", "userTokenExpiration", "ec2_ssm_creds",
          "dydb_s3_creds", "adminID", "firstName", "lastName", "role", "rememberMe"});
  fields("UsageReporter_Session", {"buildNumber", "runTime", "startTimeStamp", "logTimes",
                                   "events"});
  AddLifeCycle(table, "UsageReporter", 1);
  AddMembers(table, "UsageReporter", {"LogEvent", "UpdateLogTime", "Update"});
  AddLifeCycle(table, "VersionChecker", 1);
  AddMembers(table, "VersionChecker",
             {"CheckForUpdate", "IsUpdateAvailable", "GetUpdateInstallerName", "GetBuildNumber",
              "IsLocalBuild", "AskShouldUpdate"});
}

// Puts together the list that EveryExportIsADefinedDynamicSymbol looks up: the SWIG runtime's
// hooks, the collection classes, the project classes, the managers, and what the helpers above
// add. Order has no meaning and repeats are allowed, with one exception: the test counts the
// Project, ProjectImplInterface and ProjectMeta members by prefix over the finished list, so a
// repeat among those would upset the totals.
std::vector<std::string> ExpectedExports() {
  // These three do not start with CSharp_ and are written in full. Through them the host hands its
  // exception and string callbacks to the SWIG runtime in the library, which then reports errors
  // and returns text by calling them.
  std::vector<std::string> table = {"SWIGRegisterExceptionCallbacks_libOrvanta",
                                    "SWIGRegisterExceptionArgumentCallbacks_libOrvanta",
                                    "SWIGRegisterStringCallback_libOrvanta"};

  // The wrapped vector classes, 26 of them, which differ in element type but are asked for the
  // same 18 members. A new list needs its name here and, if the host is to free copies of its
  // elements, the element's delete among the copies below.
  const std::vector<std::string> lists = {"AboutLicenseList",
                                          "ArrowList",
                                          "BoxList",
                                          "CountVector",
                                          "DicomEntryList",
                                          "DicomServerList",
                                          "FileHandleList",
                                          "IVec2List",
                                          "InstanceDetailsList",
                                          "IntList",
                                          "LearningModuleList",
                                          "NarrationProjectList",
                                          "NarrationsList",
                                          "PathList",
                                          "PresentationEntryList",
                                          "PresentationOrder",
                                          "RasterList",
                                          "RoiMetaList",
                                          "RoomInfoList",
                                          "ServerInfoList",
                                          "StringList",
                                          "SupplementaryFileList",
                                          "Vec4List",
                                          "ViewProjectList",
                                          "VolumeInfoList",
                                          "VolumeLibraryList"};
  for (const std::string& list : lists) {
    // Three constructors, the delete and the 18 members make 22 names per list. getitem and
    // getitemcopy are separate exports and both are required. Reverse has two forms, one for the
    // whole list and one for a range.
    AddLifeCycle(table, list, 3);
    AddMembers(table, list,
               {"size", "capacity", "reserve", "getitem", "getitemcopy", "setitem", "Add", "Clear",
                "GetRange", "Repeat", "Insert", "InsertRange", "AddRange", "RemoveAt",
                "RemoveRange", "Reverse__SWIG_0", "Reverse__SWIG_1", "SetRange"});
    // Searching compares elements for equality, so SWIG's vector wrapper offers these four just
    // for element types it can compare. Of the lists here the int and string ones are asked for
    // them, which gives those two 26 names in place of 22.
    if (list == "IntList" || list == "StringList")
      AddMembers(table, list, {"Contains", "IndexOf", "LastIndexOf", "Remove"});
  }
  // The classes of element copies the host frees.
  for (const char* copy : {"AboutJSONParser_AboutLicenseEntry",
                           "DecoratorToolManager_Arrow",
                           "DecoratorToolManager_Box",
                           "DicomEntry",
                           "DicomServerInfo",
                           "FileHandle",
                           "ivec2",
                           "EC2Handler_InstanceDetails",
                           "LearningModule",
                           "PresentationFile_NarrationProject",
                           "PresentationFile_Narration",
                           "path",
                           "PresentationLibrary_PresentationEntry",
                           "Raster",
                           "ROIManager_RoiMeta",
                           "PrivateRoomInfo",
                           "ServerInfo",
                           "PresentationFile_SupplementaryFile",
                           "ViewProject",
                           "IReader_VolumeInfo",
                           "VolumeLibrary_LibraryEntry",
                           "OnionTrackingManager_OnionPointSeries",
                           "CardRecord"})
    table.push_back(std::string("CSharp_delete_") + copy);
  // Opaque results the host may free.
  for (const char* opaque :
       {"MemoryReserver", "ProjectImplInterfacePtr", "mat4", "vec4", "Vec3List", "DBAccessor"})
    table.push_back(std::string("CSharp_delete_") + opaque);

  // Nine wrapped maps: two constructors, the delete and 11 members make 14 names each. The last
  // three members belong together: create_iterator_begin makes an iterator, get_next_key steps it,
  // and destroy_iterator frees it.
  for (const char* dict : {"DicomSeriesDescriptionMap", "FloatStringDict", "IndexedPathsMap",
                           "MultiTrackingPoints", "ProjectCards", "StringToIntMap",
                           "StringToIntPairMap", "StringToSizeMap", "SupplementalFileMap"}) {
    AddLifeCycle(table, dict, 2);
    AddMembers(table, dict,
               {"size", "empty", "Clear", "getitem", "setitem", "ContainsKey", "Add", "Remove",
                "create_iterator_begin", "get_next_key", "destroy_iterator"});
  }
  // Three constructors: empty, from two values, and copy. With the delete and four accessors that
  // makes 8 names per pair.
  for (const char* pair : {"BoolPair", "IntPair"}) {
    AddLifeCycle(table, pair, 3);
    AddMembers(table, pair, {"first_get", "first_set", "second_get", "second_set"});
  }

  AddLifeCycle(table, "Raster", 1);
  // Overloaded members have one entry per form, three for Combine and three for DownSample2X.
  // GetSize and a lower-case size are both listed; they are different exports, since names are
  // case-sensitive and matched whole.
  AddMembers(table, "Raster",
             {"AssignMemoryReservation",
              "Clear",
              "Combine__SWIG_0",
              "Combine__SWIG_1",
              "Combine__SWIG_2",
              "ConstructEmpty__SWIG_0",
              "ConstructEmpty__SWIG_1",
              "ConstructEmptyFileMapped",
              "ConstructFromData",
              "ConvertTo16Bit",
              "ConvertTo8Bit",
              "ConvertToFloat",
              "ConvertToR16Bit",
              "Crop",
              "DownSample2X__SWIG_0",
              "DownSample2X__SWIG_1",
              "DownSample2X__SWIG_2",
              "Export",
              "ExtractChannel",
              "GetBytesPerVoxel__SWIG_0",
              "GetBytesPerVoxel__SWIG_1",
              "GetDataSize",
              "GetDataType",
              "GetMask",
              "GetScanLinePtr__SWIG_0",
              "GetScanLinePtr__SWIG_1",
              "GetScanLineSize",
              "GetScanLineSizeAligned",
              "GetSize",
              "Import",
              "Inverse",
              "LinearTransform",
              "MirrorY",
              "Place",
              "PlaceResized",
              "PlaceUpSampled",
              "Resize__SWIG_0",
              "Resize__SWIG_1",
              "SetDataType",
              "Valid",
              "size"});

  AddLifeCycle(table, "Project", 2);
  // The test expects exactly 150 names that begin with CSharp_Project_, so this list and that
  // number change together. The two constructors and the delete do not count towards it, as they
  // begin with CSharp_new_ and CSharp_delete_.
  AddMembers(table, "Project",
             {"AddBlock",
              "AddExperiment",
              "AddTagToMesh",
              "ApplyAbsorptionModel",
              "ApplyContrastDefaults",
              "ApplyMIPModel",
              "ApplyWindowDefaults",
              "CancelMeshIO",
              "Close",
              "CopyAnnotations",
              "CopyExperiment",
              "CopyShaderSettingsFromProject",
              "CreateBlockHash",
              "CreateImaris",
              "CreateVirurivedo",
              "CreateLabel",
              "CreateTag",
              "CreateTestProject",
              "DeleteAllMeshes",
              "DeleteCounts",
              "DeleteExperiment",
              "DeleteLabel",
              "DeleteMeasurements",
              "DeleteMeshByName",
              "DeleteMultivariateData",
              "DeleteOnionSeries",
              "DeletePDB",
              "DeleteSkeletons",
              "DeleteTag",
              "DeleteTraces",
              "DoesBlockExist",
              "EmbedPDBs",
              "ExportAdjacencyListCSV",
              "ExportCountCSV",
              "ExportCountJSON",
              "ExportMeasurementCSV",
              "ExportMeasurementJSON",
              "ExportMeshOBJs",
              "ExportMeshReviewJSON",
              "ExportOnionSeriesCSV",
              "ExportSkeletonCSV",
              "ExportSkeletonHOC",
              "ExportSkeletonSWC",
              "ExportTraceCSV",
              "ExportTraceJSON",
              "FinilizeConversion",
              "GetAcquisitionCoordinate",
              "GetBlock",
              "GetBlockHash",
              "GetBlockSize",
              "GetBlockSynchronous",
              "GetCacheSize",
              "GetChannelCount",
              "GetCitation",
              "GetCurrentExperiment",
              "GetCutplanes",
              "GetDBAccessor",
              "GetDVIDDataTypeName",
              "GetDVIDServer",
              "GetDVIDUUID",
              "GetDataType",
              "GetFrameCount",
              "GetGrayLevelDensityRatio",
              "GetLabels",
              "GetLiveAcquisitionDirectory",
              "GetLiveFilesPerImage",
              "GetMaxCacheSize",
              "GetMaxROIPoint__SWIG_0",
              "GetMaxROIPoint__SWIG_1",
              "GetMedianFilterSize",
              "GetMeshColors",
              "GetMeshIOItemizedProgress",
              "GetMeshIOName",
              "GetMeshIOPercentage",
              "GetMeshNamesAndSizes",
              "GetMeshTags",
              "GetMinROIPoint__SWIG_0",
              "GetMinROIPoint__SWIG_1",
              "GetNumberOfCounts",
              "GetNumberOfMVDPoints",
              "GetNumberOfMeasurements",
              "GetNumberOfOnionSeries",
              "GetNumberOfSkeletonNodes",
              "GetNumberOfTraces",
              "GetPDBs",
              "GetPathToOvgFile",
              "GetPathToOvkFile",
              "GetProjectCreationTime",
              "GetProjectDimensions",
              "GetProjectDimensionsInUnitVoxels",
              "GetProjectHash",
              "GetProjectName",
              "GetPyramidHeight",
              "GetReserver",
              "GetRoiIDList",
              "GetSWCTransform",
              "GetSampleWeight",
              "GetStatus",
              "GetTags",
              "GetThresholds",
              "GetTotalGrayLevelEstimate",
              "GetTreeK",
              "GetUnpaddedImageDimensions",
              "GetUseDensityRatio",
              "GetVoxelSize",
              "GetVoxelUnit",
              "ImportCountCSV",
              "ImportCountCSVFromVaa3D",
              "ImportCountJSON",
              "ImportCountLists",
              "ImportMeasurementCSV",
              "ImportMeasurementJSON",
              "ImportMeshOBJs",
              "ImportMeshOBJsSync",
              "ImportMeshReviewJSON",
              "ImportMultivariateDataCSV",
              "ImportOnionSeriesCSV",
              "ImportSWCGraph",
              "ImportSkeletonHOC",
              "ImportSkeletonSWC",
              "ImportSkeletonSWCFromVaa3D",
              "ImportTraceCSV",
              "ImportTraceJSON",
              "Init",
              "RandomizeMeshColors",
              "RemoveTagFromMesh",
              "RenameMesh",
              "SetAcquisitionCoordinate",
              "SetCitation",
              "SetCoordinateFrame",
              "SetDVIDFields",
              "SetExperiment",
              "SetGrayLevelDensityRatio",
              "SetLiveAcquisitionDirectory",
              "SetLiveFilesPerImage",
              "SetMaskRaster",
              "SetMaxCacheSize",
              "SetMedianFilterSize",
              "SetMeshColor",
              "SetMinCacheSize",
              "SetPDB__SWIG_0",
              "SetPDB__SWIG_1",
              "SetProjectCreationTime",
              "SetSampleWeight",
              "SetTagOpacity",
              "SetUnpaddedImageDimensions",
              "SetUseDensityRatio",
              "SetVoxelSize",
              "SetVoxelUnit",
              "Wait"});

  // No constructor is expected for this class. The delete name stands apart from the members
  // because it does not have the CSharp_ProjectImplInterface_ prefix and is not in their total.
  table.push_back("CSharp_delete_ProjectImplInterface");
  // 37 members, as the test counts. GetBlockSynchronous has two numbered forms here where Project
  // has one plain form: the lists of the two classes are independent even where names agree.
  // SWIGUpcast converts the pointer to the base class, whose exports need it in that form.
  AddMembers(table, "ProjectImplInterface",
             {"AddBlock",
              "CreateIndex",
              "DoesBlockExist",
              "FinalizeConversion",
              "FreeBlock",
              "GetBlock",
              "GetBlockSize",
              "GetBlockSynchronous__SWIG_0",
              "GetBlockSynchronous__SWIG_1",
              "GetCacheSize",
              "GetChannelCount",
              "GetDBAccessor",
              "GetDataType",
              "GetFrameCount",
              "GetMaxCacheSize",
              "GetPathToOvgFile",
              "GetPathToOvkFile",
              "GetProjectDimensions",
              "GetProjectHash",
              "GetProjectName",
              "GetPyramidHeight",
              "GetReserver",
              "GetSWCTransform",
              "GetStatus",
              "GetTreeK",
              "GetVoxelSize",
              "Init",
              "InitDB",
              "InitMemoryReservation",
              "Lock",
              "SWIGUpcast",
              "SetMaxCacheSize",
              "SetMinCacheSize",
              "SetPointer",
              "Terminate",
              "UpdateCacheSize",
              "Wait"});

  table.push_back("CSharp_delete_ProjectMeta");
  // 113 members, as the test counts. The list has much in common with Project's but is no copy of
  // it: SetPDB has one form here and two there, and SetBlockHash, DeleteMeshReview and
  // GetNumberOfReviewedMeshes are asked for on this class and not on Project.
  AddMembers(table, "ProjectMeta",
             {"DeleteExperiment",
              "AddExperiment",
              "SetExperiment",
              "CopyAnnotations",
              "CopyExperiment",
              "GetCurrentExperiment",
              "GetCutplanes",
              "SetCoordinateFrame",
              "GetNumberOfCounts",
              "DeleteCounts",
              "ExportCountJSON",
              "ExportCountCSV",
              "ImportCountJSON",
              "ImportCountCSV",
              "ImportCountCSVFromVaa3D",
              "ImportCountLists",
              "GetNumberOfOnionSeries",
              "DeleteOnionSeries",
              "ExportOnionSeriesCSV",
              "ImportOnionSeriesCSV",
              "GetNumberOfTraces",
              "DeleteTraces",
              "ExportTraceJSON",
              "ExportTraceCSV",
              "ImportTraceJSON",
              "ImportTraceCSV",
              "GetNumberOfMeasurements",
              "DeleteMeasurements",
              "ExportMeasurementJSON",
              "ExportMeasurementCSV",
              "ImportMeasurementJSON",
              "ImportMeasurementCSV",
              "GetNumberOfSkeletonNodes",
              "DeleteSkeletons",
              "ExportSkeletonHOC",
              "ExportSkeletonSWC",
              "ExportSkeletonCSV",
              "ExportAdjacencyListCSV",
              "ImportSkeletonSWC",
              "ImportSkeletonSWCFromVaa3D",
              "ImportSkeletonHOC",
              "ImportSWCGraph",
              "ImportMeshOBJs",
              "ImportMeshOBJsSync",
              "ExportMeshOBJs",
              "CancelMeshIO",
              "GetMeshIOPercentage",
              "GetMeshIOName",
              "GetMeshIOItemizedProgress",
              "GetMeshNamesAndSizes",
              "DeleteMeshByName",
              "RenameMesh",
              "DeleteAllMeshes",
              "SetMeshColor",
              "RandomizeMeshColors",
              "GetMeshColors",
              "SetPDB",
              "GetPDBs",
              "DeletePDB",
              "EmbedPDBs",
              "GetTags",
              "CreateTag",
              "DeleteTag",
              "AddTagToMesh",
              "RemoveTagFromMesh",
              "GetMeshTags",
              "SetTagOpacity",
              "GetNumberOfReviewedMeshes",
              "DeleteMeshReview",
              "ExportMeshReviewJSON",
              "ImportMeshReviewJSON",
              "SetDVIDFields",
              "GetDVIDServer",
              "GetDVIDUUID",
              "GetDVIDDataTypeName",
              "CreateLabel",
              "DeleteLabel",
              "GetLabels",
              "SetCitation",
              "GetCitation",
              "GetNumberOfMVDPoints",
              "ImportMultivariateDataCSV",
              "DeleteMultivariateData",
              "GetMinROIPoint__SWIG_0",
              "GetMinROIPoint__SWIG_1",
              "GetMaxROIPoint__SWIG_0",
              "GetMaxROIPoint__SWIG_1",
              "SetAcquisitionCoordinate",
              "GetAcquisitionCoordinate",
              "GetProjectName",
              "SetLiveAcquisitionDirectory",
              "GetLiveAcquisitionDirectory",
              "SetLiveFilesPerImage",
              "GetLiveFilesPerImage",
              "GetBlockHash",
              "SetBlockHash",
              "ApplyWindowDefaults",
              "ApplyContrastDefaults",
              "ApplyAbsorptionModel",
              "ApplyMIPModel",
              "GetGrayLevelDensityRatio",
              "SetGrayLevelDensityRatio",
              "GetMedianFilterSize",
              "SetMedianFilterSize",
              "GetSampleWeight",
              "SetSampleWeight",
              "GetThresholds",
              "GetTotalGrayLevelEstimate",
              "GetUnpaddedImageDimensions",
              "SetUnpaddedImageDimensions",
              "GetUseDensityRatio",
              "SetUseDensityRatio",
              "SetMaskRaster"});

  // Free functions, paths, reservations and the vectors the host makes.
  for (const char* name :
       {"CreateProject__SWIG_0", "CreateProject__SWIG_1", "OpenProject", "new_path", "delete_path",
        "path_string_", "new_MemoryReservation", "delete_MemoryReservation"})
    table.push_back(std::string("CSharp_") + name);
  // Constructor, delete and four accessors make 6 names per two-component vector; the
  // three-component ones below have 8. With one constructor listed, the plain CSharp_new_ivec2 is
  // what is expected.
  for (const char* vec : {"ivec2", "vec2"}) {
    AddLifeCycle(table, vec, 1);
    AddMembers(table, vec, {"x_get", "x_set", "y_get", "y_set"});
  }
  for (const char* vec : {"ivec3", "vec3"}) {
    AddLifeCycle(table, vec, 1);
    AddMembers(table, vec, {"x_get", "x_set", "y_get", "y_set", "z_get", "z_set"});
  }
  AddVolumeSourceExports(table);

  // The annotation, skeleton and trace managers with their records, and the values they
  // answer that the host can only free.
  AddLifeCycle(table, "CountingPointManager", 1);
  // SetShowCount and SetShowOutsideROI are overloaded, so the setters are numbered while their
  // getters are plain. No other member of this class has more than one form here.
  AddMembers(table, "CountingPointManager",
             {"AddTempPoint", "ChooseTempPointsList", "ClearTempPoints",
              "ColorPointCompare", "CreateMaskRasterWithPoints", "DumpCSV", "DumpJSON",
              "EraseAllPoints", "ErasePoint", "EraseProofPoint", "GetAreMenusDirty",
              "GetColorByID", "GetColorNameByID", "GetCountMap", "GetCountPointList",
              "GetDefaultPointRadius", "GetDrawLastTempPoints", "GetDrawTempPoints",
              "GetNearestPoint", "GetNearestProofPoint", "GetShowCount",
              "GetShowLastProofOutput", "GetShowOutsideROI", "GetState",
              "GetTempPointCount", "GetTotalCount", "IngestCSV", "IngestCSVFromVaa3D",
              "IngestJSON", "InjectCore", "InjectDB", "InsertPoint", "InsertTempPoints",
              "MoveProofPoint", "ResetCountMap", "ResumeProofreading", "SetAreMenusDirty",
              "SetAutoCountColor", "SetDrawLastTempPoints", "SetDrawTempPoints",
              "SetShowCount__SWIG_0", "SetShowCount__SWIG_1", "SetShowLastProofOutput",
              "SetShowOutsideROI__SWIG_0", "SetShowOutsideROI__SWIG_1", "SetState",
              "SetupProofreading", "StartProofreading", "StopProofreading",
              "SyncCountingPoints", "Update"});
  AddLifeCycle(table, "CountingPointManager_ColorPoint", 1);
  AddMembers(table, "CountingPointManager_ColorPoint",
             {"color_get", "color_set", "position_get", "position_set", "uniqueID_get",
              "uniqueID_set"});
  AddLifeCycle(table, "ROIManager", 1);
  // SaveRoiMeta and SetRoiBB are the two overloaded members. The 2D in names such as
  // Get2DSegmentationSliceCount is part of the C++ name and has nothing to do with overload
  // numbers.
  AddMembers(table, "ROIManager",
             {"AppendMaskBlock", "CacheMaskResolutionSettings", "ClearUndoIdPairs",
              "ConvertROIDataSizeToString", "DragCorner", "DragEdge",
              "DrawDimensionBillboard", "EraseROI", "Get2DSegmentationSliceCount",
              "Get2DSegmentationSliceNumber", "GetAreMenusDirty",
              "GetCachedMaskResolutionSettings", "GetColocChannels",
              "GetEnableResizingForMaskOctree", "GetHasRunningTasks",
              "GetHighlightedCornerIndex", "GetHighlightedEdgeIndex",
              "GetIs2DSegmentationMode", "GetIsRoiDrawn", "GetLocked",
              "GetMaskDilateChannel", "GetMaskEditMode", "GetMaskID", "GetMax", "GetMin",
              "GetNormalizedRoiForMarchingCubes", "GetROICount", "GetROIDataSize",
              "GetROIDimensions", "GetRoiCorners", "GetRoiEdges", "GetRoiList",
              "GetSelectedRoiID", "GetShowDataSize", "GetShowRoi", "HighlightCorner",
              "HighlightEdge", "InjectDB", "IsRoiValid", "MeshToMask",
              "Perform2DSegmentationSlice", "PopUndoIdPair", "PushUndoIdPair",
              "ResetCurrentMask", "ResetNeedRunCountShader", "ResetROI", "SaveMaskBlock",
              "SaveRoiMeta__SWIG_0", "SaveRoiMeta__SWIG_1", "SelectRoiByID",
              "Set2DSegmentationSlice", "SetAreMenusDirty", "SetColocChannels",
              "SetDrawBoundingBox", "SetEnableResizingForMaskOctree",
              "SetIs2DSegmentationMode", "SetIsRoiDrawn", "SetLocked",
              "SetMaskDilateChannel", "SetMaskEditMode", "SetMaskID",
              "SetNeedRunCountShader", "SetPerformRoi", "SetRoiBB__SWIG_0",
              "SetRoiBB__SWIG_1", "SetSelectedRoiID", "SetShowDataSize", "SetShowRoi",
              "ThresholdMask", "Update", "UpdateKeyFrame"});
  AddLifeCycle(table, "ROIManager_RoiMeta", 1);
  // bb and id are fields with a getter and a setter each, while size is asked for without either
  // suffix. Five members and the life cycle make 7 names.
  AddMembers(table, "ROIManager_RoiMeta",
             {"bb_get", "bb_set", "id_get", "id_set", "size"});
  AddLifeCycle(table, "DecoratorToolManager", 1);
  AddMembers(table, "DecoratorToolManager",
             {"ClearArrows", "ClearBoxes", "DeleteSelectedArrows", "DeleteSelectedBoxes",
              "GetArrowContainer", "GetBoxContainer", "GetIsShowingDecorations",
              "InjectCore", "InjectDB", "PushArrow", "PushBox", "SelectArrow",
              "SelectBox", "SetIsShowingDecorations", "UnselectAll", "Update"});
  AddLifeCycle(table, "DecoratorToolManager_Arrow", 1);
  // Ten fields, written out as pairs because AddFields is declared further down. The short names a
  // and b are complete field names: the exports are CSharp_DecoratorToolManager_Arrow_a_get and so
  // on, beside the longer aRadius and bRadius.
  AddMembers(table, "DecoratorToolManager_Arrow",
             {"aRadius_get", "aRadius_set", "a_get", "a_set", "alternativeColor_get",
              "alternativeColor_set", "bRadius_get", "bRadius_set", "b_get", "b_set",
              "color_get", "color_set", "id_get", "id_set", "isSelected_get",
              "isSelected_set", "length_get", "length_set", "threshold_along_get",
              "threshold_along_set"});
  AddLifeCycle(table, "DecoratorToolManager_Box", 1);
  AddMembers(table, "DecoratorToolManager_Box",
             {"alternativeColor_get", "alternativeColor_set", "color_get", "color_set",
              "edgeRadius_get", "edgeRadius_set", "id_get", "id_set", "isSelected_get",
              "isSelected_set", "max_get", "max_set", "min_get", "min_set"});
  AddLifeCycle(table, "SWCManager", 1);
  // GetNearestPoint and GetVertex have two numbered forms each. DfsComponentPainter is an export
  // of its own and not a form of Dfs, as DumpPositionsCSV is not one of DumpCSV.
  AddMembers(table, "SWCManager",
             {"ClearHelperGraph", "ClearOnTheFlyTrace", "ClearTempTrace",
              "ComputeShollAnalysis", "ComputeShortestPath", "DeletePoint", "Dfs",
              "DfsComponentPainter", "DumpAdjListCSV", "DumpCSV", "DumpHOC",
              "DumpPositionsCSV", "DumpSWC", "GetColorByComponent",
              "GetContractedNodeCount", "GetHelperGraphRadius", "GetHelperNodeCount",
              "GetHelperNodeIndex", "GetIsDirectLinkingEnabled", "GetLoopControl",
              "GetNearestNode", "GetNearestPoint__SWIG_0", "GetNearestPoint__SWIG_1",
              "GetNumberOfNodesCalculated", "GetShollOrigin", "GetShowSWC",
              "GetTransform", "GetVertex__SWIG_0", "GetVertex__SWIG_1", "GetVisitedCount",
              "GetVisualizeAllHelperGraphEdges", "GetVisualizeHelperGraph",
              "ImportDragAndDroppedVirurIvedoJSON", "ImportVoltageData", "IngestHOCs",
              "IngestSWCFromVaa3D", "IngestSWCGraph", "IngestSWCs", "InjectDB",
              "InsertEdge", "InsertHelperNode", "InsertPoint", "IsLeaf", "IsReady",
              "IsTempTraceEmpty", "ReadJSON", "RecalculateHelperGraph",
              "RotationBetweenVectors", "SetHelperGraphRadius", "SetHelperNodes",
              "SetHoveredNode", "SetIsDirectLinkingEnabled", "SetShollOrigin",
              "SetShollRadius", "SetShowSWC", "SetTransform", "SetVisited",
              "SetVisualizeAllHelperGraphEdges", "SetVisualizeHelperGraph",
              "TeleportToNextNode", "TempTracingToSWC", "UndoLastVisit", "UndoTempTrace",
              "Update", "UpdatePosition", "UpdateType", "WriteJSON"});
  AddLifeCycle(table, "SWCManager_ContractedNode", 1);
  AddMembers(table, "SWCManager_ContractedNode",
             {"isReady_get", "isReady_set", "isVisited_get", "isVisited_set",
              "parentNode_get", "parentNode_set", "parentVertex_get", "parentVertex_set"});
  // Vertex, Edge, Graph, Parser and Generator are exported under these bare names, with no outer
  // class in front, unlike SWCManager_ContractedNode above. Vertex and Edge have two constructors
  // and so numbered names; the other three have one.
  AddLifeCycle(table, "Vertex", 2);
  AddMembers(table, "Vertex",
             {"id_get", "id_set", "radius_get", "radius_set", "type_get", "type_set",
              "visited_get", "visited_set", "x_get", "x_set", "y_get", "y_set", "z_get",
              "z_set"});
  AddLifeCycle(table, "Edge", 2);
  AddMembers(table, "Edge",
             {"idChild_get", "idChild_set", "idParent_get", "idParent_set"});
  AddLifeCycle(table, "Graph", 1);
  AddMembers(table, "Graph",
             {"edges_get", "edges_set", "meta_get", "meta_set", "rootIDs_get",
              "rootIDs_set", "vertices_get", "vertices_set"});
  AddLifeCycle(table, "Parser", 1);
  // Parser and Generator are built alike: ReadSWC and Write have two numbered forms each, and
  // GetErrorMessage is in both lists as a separate export per class.
  AddMembers(table, "Parser",
             {"GetErrorMessage", "ReadSWCFromFile", "ReadSWC__SWIG_0", "ReadSWC__SWIG_1"});
  AddLifeCycle(table, "Generator", 1);
  AddMembers(table, "Generator",
             {"GetErrorMessage", "WriteToFile", "Write__SWIG_0", "Write__SWIG_1"});
  AddLifeCycle(table, "PointTraceManager", 1);
  AddMembers(table, "PointTraceManager",
             {"ClearAllTrace", "DumpCSV", "DumpJSON", "ErasePoint", "GetColorByID",
              "GetColorNameByID", "GetDefaultPointRadius", "GetIDNameByColor",
              "GetNearestPoint", "GetPositionAtFrame", "GetPositionLowerBoundAtFrame",
              "GetPositionUpperBoundAtFrame", "GetShowPoints", "GetTraces", "IngestCSV",
              "IngestJSON", "InjectDB", "InsertPoint", "SetShowPoints", "Update"});
  AddLifeCycle(table, "PointTraceManager_Trace", 1);
  AddMembers(table, "PointTraceManager_Trace",
             {"name_get", "name_set", "pointMap_get", "pointMap_set"});
  AddLifeCycle(table, "OnionTrackingManager", 1);
  // Members of the manager alone. The point series it nests is a class of its own, so its life
  // cycle and fields are added separately below.
  AddMembers(table, "OnionTrackingManager",
             {"ChangeSeriesColor", "CreatePointSeries", "DeleteSeries", "DumpCSV",
              "GetAreMenusDirty", "GetObjectScene", "GetShowPoints", "IngestCSV",
              "InjectCore", "InjectDB", "RemovePointFromSeries", "SetAreMenusDirty",
              "SetHighlightedPoint", "SetIsDragging", "SetShowPoints", "Update",
              "UpdateWorldState"});
  AddLifeCycle(table, "OnionTrackingManager_OnionPointSeries", 2);
  // The fields keep their m_ prefix, since an export takes the member name as it is:
  // CSharp_OnionTrackingManager_OnionPointSeries_m_color_get. Two constructors mean numbered new
  // names, and the delete is also among the freed element copies above.
  AddMembers(table, "OnionTrackingManager_OnionPointSeries",
             {"m_color_get", "m_color_set", "m_framePositions_get",
              "m_framePositions_set", "m_grabHandle_get", "m_grabHandle_set",
              "m_isGrabHandleDirty_get", "m_isGrabHandleDirty_set"});
  AddLifeCycle(table, "PDBManager", 1);
  AddMembers(table, "PDBManager",
             {"GetAtomColor", "HasPDBs", "InjectDB", "SetTransform", "Update",
              "UpdateSynchronous"});
  // For these types a delete is asked for and no more: the host can carry such a result from one
  // call to another and free it, but is not expected to read it. quat and ivec4 turn up once more
  // among the freed types at the end of this function.
  for (const char* opaque : {"IntToIntMap", "ColorPointList", "IntBoolPair", "IntVec3Pair",
                             "Vec3PairList", "FloatVec3Pair", "BoolVec3Pair", "ivec4", "uvec2",
                             "quat", "ROIManager_aabbf", "ROIManager_dvrPtr",
                             "SWCManager_NearestResult", "PointTraceManager_TracePoint",
                             "InteractiveObjectPtr", "InteractivePointPtr", "ObjectScenePtr"})
    table.push_back(std::string("CSharp_delete_") + opaque);

  // These helpers append to the same table and do not depend on one another, so their order is
  // free. AddGlobalsAndFreeFunctions and AddSessionExports overlap in the packet header and the
  // protocol id.
  AddZipExports(table);
  AddFileSystemExports(table);
  AddProjectFileFunctions(table);
  AddCloudExports(table);
  AddGlobalsAndFreeFunctions(table);
  AddSessionExports(table);

  // The project in the scene, its octree driver, render schemes and cards.
  for (const char* name :
       {"BaseProject_ToVoxelProject", "BaseProject_ToSparseVoxelProject", "BaseProject_GetType",
        "VoxelProject_SWIGUpcast", "VoxelProject_GetOctree", "VoxelProject_GetRenderSchemes",
        "VoxelProject_m_annotatedMaskIDColumnName_get", "new_VoxelProject",
        "OctreeDriver_NextCutplane", "OctreeDriver_SetCreateHistogram__SWIG_2",
        "RenderSchemes_GetSliceRender", "RenderSchemes_Render_SaveSliderValue",
        "CardRecord_m_user_rotation_get", "CardManager_RestoreState__SWIG_3",
        "new_CardManager__SWIG_0", "new_CardManager__SWIG_1"})
    table.push_back(std::string("CSharp_") + name);
  // Just the life cycles. The list above asks for a few members of these classes by name and not
  // for the full set; SetCreateHistogram of the octree driver, for one, is looked up in form 2
  // alone.
  for (const char* cls : {"OctreeDriver", "RenderSchemes", "RenderSchemes_Render_Option",
                          "RenderSchemes_Render_Rule", "RenderSchemes_Render_Variant"})
    AddLifeCycle(table, cls, 1);
  AddLifeCycle(table, "RenderSchemes_Render", 2);
  // Deletes only. The constructor of VoxelProject and the two of CardManager are in the list of
  // single names above; for the other types here no constructor is asked for at this point.
  for (const char* freed :
       {"BaseProject", "VoxelProject", "CardManager", "CrosshairPtr", "DataSliceRendererPtr",
        "LiveProjectBuilderPtr", "MeshSetPtr", "DenseVoxelRendererWeakPtr", "VolumeTexture",
        "TexturePtr", "NativeThresholds", "StringToStringMap", "SharedCardState", "Value", "quat",
        "ivec4"})
    table.push_back(std::string("CSharp_delete_") + freed);
  return table;
}

// Reads the library's symbols, builds the table, checks the table's own totals, looks up what it
// names, and last makes sure that the forms in kAbsentExports are not there. The check goes one
// way: a symbol that the library has and the table does not name is not reported.
TEST(HostExportTable, EveryExportIsADefinedDynamicSymbol) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(OV_ENGINE_LIBRARY);
  // Stops here when nm gave no names. Otherwise that one cause would be reported as the whole
  // table being undefined.
  ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << OV_ENGINE_LIBRARY;
  const std::vector<std::string> expected = ExpectedExports();
  // The Parts' own counts: 150 project exports, 37 back-end and 113 metadata member exports.
  auto count = [&](const std::string& prefix) {
    // rfind with start 0 can match at position 0 alone, so this is a starts-with test that does
    // not search the rest of the string. The underscore at the end of the prefix matters:
    // CSharp_Project_ does not match CSharp_ProjectMeta_GetTags.
    return std::count_if(expected.begin(), expected.end(),
                         [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  // These check the table and not the library. A row deleted by mistake would simply not be looked
  // up, and the test would still pass; the totals catch that. A member added to or dropped from
  // one of the three classes changes its total too.
  EXPECT_EQ(count("CSharp_Project_"), 150);
  EXPECT_EQ(count("CSharp_ProjectImplInterface_"), 37);
  EXPECT_EQ(count("CSharp_ProjectMeta_"), 113);
  // Collected first, so that a failure gives the number of undefined names and one example in a
  // single message, not a message for each name.
  std::vector<std::string> missing;
  for (const std::string& name : expected)
    if (!symbols.count(name)) missing.push_back(name);
  // front() has no defined result on an empty vector, but gtest builds the streamed message just
  // when the check fails, and then the vector has at least one name.
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first: " << missing.front();
  // The reverse check. Without it, a form that appeared in the library would go unnoticed, because
  // extra symbols are not reported by the lookup above.
  for (const char* absent : kAbsentExports) EXPECT_EQ(symbols.count(absent), 0u) << absent;
}

// The wrappers and proxies are build products: the interface folder holds interface files
// (and SWIG runtime files) only, so a build leaves the tree as it was.
TEST(HostExportTable, TheSourceTreeHoldsNoGeneratedFiles) {
  const std::filesystem::path folder = std::filesystem::path(OV_SOURCE_ROOT) / "sources/generated";
  int interfaces = 0;
  // The walk goes into subfolders. If the folder does not exist, the iterator's constructor throws
  // and the test fails, so a wrong root does not count as success.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // extension() gives the part from the last dot on, so a wrapper called core.i.cxx gives .cxx
    // and is reported, while core.i and csharp.swg pass.
    const std::filesystem::path extension = entry.path().extension();
    EXPECT_TRUE(extension == ".i" || extension == ".swg") << entry.path();
    ++interfaces;
  }
  // Guards against passing on an empty folder, where the loop would check nothing. Files with
  // another extension are counted too, but they have failed the check above by then.
  EXPECT_GT(interfaces, 0);
}

// The DICOM, image-directory and processing classes, and the VR selector, DDE, about list,
// screen saver and state processors: each class's exports by name, counted as their tables
// count them.
void AddFields(std::vector<std::string>& table, const std::string& cls,
               const std::vector<std::string>& fields) {
  // Two names per field, getter then setter: DicomEntry with the field id gives
  // CSharp_DicomEntry_id_get and CSharp_DicomEntry_id_set. A field with a getter alone does not
  // fit here, as the setter is asked for as well; such names go through AddMembers.
  for (const std::string& f : fields) {
    table.push_back("CSharp_" + cls + "_" + f + "_get");
    table.push_back("CSharp_" + cls + "_" + f + "_set");
  }
}

// Groups the names so that the test can check a group's size as well as look up its names. A key
// need not be one class: opaque, StateProcessors and EnumerationHolders gather several small ones,
// and AboutJSONParser holds the parser with its two records. The map is built anew on each call
// and returned by value.
std::map<std::string, std::vector<std::string>> DicomAndProcessingExports() {
  std::map<std::string, std::vector<std::string>> classes;
  // operator[] creates the empty group, which is then filled through the reference. The reference
  // stays valid while further groups are added, because a std::map does not move its elements; a
  // vector of groups could not promise that.
  auto& info = classes["DICOMFileInfo"];
  // Two constructors and the delete make 3 names, the methods 6, and the 30 fields 60: together
  // the 69 that the test expects. GetData is overloaded and so takes two of the six.
  AddLifeCycle(info, "DICOMFileInfo", 2);
  AddMembers(info, "DICOMFileInfo",
             {"GetData__SWIG_0", "GetData__SWIG_1", "GetJ2kData", "SetOffsetToData",
              "GetOffsetToData", "GetDataSize"});
  AddFields(info, "DICOMFileInfo",
            {"m_bSigned", "m_fBias", "m_fScale", "m_fWindowWidth", "m_fWindowCenter",
             "m_fSliceLocation", "m_iComponentCount", "m_iStudyID", "m_iSeries",
             "m_fvPatientPosition", "m_ivSize", "m_fvfAspect", "m_fsliceSpacing", "m_iAllocated",
             "m_iStored", "m_iPlanarConfig", "m_bIsBigEndian", "m_bIsJPEGEncoded", "m_isJ2K",
             "m_strAcquDate", "m_strAcquTime", "m_strModality", "m_strDesc", "m_strStudyID",
             "m_strSeriesDesc", "m_strFileName", "m_iImageIndex", "m_hasImageIndex",
             "m_iOffsetToData", "m_iDataSize"});
  auto& reader = classes["DICOMReader"];
  AddLifeCycle(reader, "DICOMReader", 1);
  // 14 members with constructor and delete make 16. The reader table in AddVolumeSourceExports
  // asks for ten of them as well; the four that are new here are OpenFiles, GetDICOMFileInfo and
  // the two functions for the decoder codecs.
  AddMembers(reader, "DICOMReader",
             {"SWIGUpcast", "OpenFiles", "GetDICOMFileInfo", "RegisterDecoderCodecs",
              "CleanupDecoderCodecs", "ReadBlock", "GetSize", "GetFrameCount", "GetDataType",
              "GetChannelsCount", "HasSupportOfArbitraryReads", "GetVoxelDimensions",
              "GetWindowString", "GetDefaultOpticalModel"});
  auto& description = classes["DICOMReader_Description"];
  AddLifeCycle(description, "DICOMReader_Description", 1);
  // Ten fields give 20 accessors, and 22 names with the life cycle. m_colorchannels has no capital
  // in the middle, and the export follows it exactly.
  AddFields(description, "DICOMReader_Description",
            {"m_dataType", "m_channels", "m_width", "m_height", "m_depth", "m_bitDepth",
             "m_colorchannels", "m_pData", "m_windowWidth", "m_windowCenter"});
  auto& query = classes["DICOMQuery"];
  AddLifeCycle(query, "DICOMQuery", 1);
  AddMembers(query, "DICOMQuery", {"Load", "LoadServers", "Query", "SaveServers"});
  auto& server = classes["DicomServerInfo"];
  AddLifeCycle(server, "DicomServerInfo", 1);
  AddFields(server, "DicomServerInfo", {"name", "aeTitle", "host", "port"});
  auto& entry = classes["DicomEntry"];
  AddLifeCycle(entry, "DicomEntry", 1);
  // Six fields make 12 accessors and 14 names; DicomServerInfo above has four fields and comes to
  // 10. Mind the case: these two classes are spelled Dicom, the ones before them DICOM, and the
  // lookup tells them apart.
  AddFields(entry, "DicomEntry",
            {"name", "id", "studyDate", "studyID", "studyDescription", "modality"});
  auto& directory = classes["DirectoryDescription"];
  AddLifeCycle(directory, "DirectoryDescription", 1);
  // InspectByReferenceFile counts twice for its two forms, so the list has 11 entries and the
  // class 13 names.
  AddMembers(directory, "DirectoryDescription",
             {"InspectByReferenceFile__SWIG_0", "InspectByReferenceFile__SWIG_1", "GetFileType",
              "GetTemplateString", "GetKeyPosCount", "GetNumberOfKeyPositionsWithUniqueValues",
              "SetKeyPos", "GetFileList", "GetOnlyReferenceFile",
              "InspectForDicomSeriesByReferenceFile", "SelectDicomFilesBySeries"});
  auto& combo = classes["DirectoryDescription_FileKeyCombo"];
  AddLifeCycle(combo, "DirectoryDescription_FileKeyCombo", 1);
  AddFields(combo, "DirectoryDescription_FileKeyCombo", {"filename", "keyValues", "keyPosOrder"});

  auto& driver = classes["ConversionDriver"];
  // Four constructors are numbered 0 to 3. With the delete and 14 methods that makes 19 names.
  // Start and StartAsynchronous are separate methods and so have no numbers.
  AddLifeCycle(driver, "ConversionDriver", 4);
  AddMembers(driver, "ConversionDriver",
             {"SetInput", "SetOutput", "Start", "StartAsynchronous", "AddTimepoint",
              "AddImageFragment", "GetPercentage", "GetElapsedTime", "GetRemainingTime",
              "GetMinimalNeededRAM", "GetFreeRAM", "GetRAMLimit", "SetRAMLimit",
              "GetMaxBlockSize"});
  auto& live = classes["LiveProjectBuilder"];
  AddLifeCycle(live, "LiveProjectBuilder", 1);
  AddMembers(live, "LiveProjectBuilder",
             {"AddDataFrame", "Update", "GetLastFrameSeconds", "GetDroppedFramesCount"});
  auto& frame = classes["LiveProjectBuilder_DataFrame"];
  AddLifeCycle(frame, "LiveProjectBuilder_DataFrame", 1);
  // Five fields, 12 names with the life cycle. The frame is a nested class with a group of its
  // own, so it is not part of the 6 expected for LiveProjectBuilder.
  AddFields(frame, "LiveProjectBuilder_DataFrame",
            {"data", "dataSize", "timepointIndex", "channels", "transformation"});
  auto& stat = classes["MaskStat"];
  AddLifeCycle(stat, "MaskStat", 1);
  // Eight fields by name; the loop below adds 24 more. The 32 fields give 64 accessors, and
  // constructor and delete bring the group to the 66 that the test expects.
  AddFields(stat, "MaskStat", {"maskId", "voxelCount", "voxelVolumes", "centroidX", "centroidY",
                               "centroidZ", "numChannels", "voxelPositionsFromCenterSum"});
  // Builds the per-channel field names by joining figure and channel, 4 x 6 = 24 of them, from
  // minR, maxR and sumR through to varianceA. Each goes to AddFields as a list of one and comes
  // out as a getter and a setter.
  for (const char* channel : {"R", "G", "B", "A"})
    for (const char* figure : {"min", "max", "sum", "mean", "sumSqrs", "variance"})
      AddFields(stat, "MaskStat", {std::string(figure) + channel});
  auto& calculator = classes["MaskStatsCalculator"];
  AddLifeCycle(calculator, "MaskStatsCalculator", 1);
  // Calculate has two forms, which makes seven entries and 9 names with the life cycle.
  AddMembers(calculator, "MaskStatsCalculator",
             {"Calculate__SWIG_0", "Calculate__SWIG_1", "ExportResultsToCSV", "GetTotalVoxelCount",
              "GetNumVoxelsProcessed", "GetMaskStatisticsStatus", "Stop"});
  auto& mask = classes["MaskOctreeReader"];
  AddLifeCycle(mask, "MaskOctreeReader", 1);
  AddMembers(mask, "MaskOctreeReader", {"Init", "GetBlock", "GetBlockByPoint", "GetBlockOffset"});
  // Two records with the same two fields, each in a group of its own: four accessors, constructor
  // and delete make 6 names.
  for (const char* record : {"Block", "MaskBlock"}) {
    auto& exports = classes[record];
    AddLifeCycle(exports, record, 1);
    AddFields(exports, record, {"raster", "offset"});
  }
  auto& extractor = classes["MaskOctreeRasterExtractor"];
  AddLifeCycle(extractor, "MaskOctreeRasterExtractor", 1);
  // Four numbered forms of ExportTiffFile, two other methods and the life cycle make 8 names.
  AddMembers(extractor, "MaskOctreeRasterExtractor",
             {"ExportTiffFile__SWIG_0", "ExportTiffFile__SWIG_1", "ExportTiffFile__SWIG_2",
              "ExportTiffFile__SWIG_3", "GetCustomBlock", "SetShouldCancel"});
  auto& registration = classes["ElastixRegistration"];
  AddLifeCycle(registration, "ElastixRegistration", 1);
  AddMembers(registration, "ElastixRegistration",
             {"AddImageSeries", "WriteRegisteredFiles", "GetProgress"});
  auto& coordinates = classes["CoordinateFrame"];
  AddLifeCycle(coordinates, "CoordinateFrame", 2);
  // Both conversions have two forms; the list takes the pair of first forms and then the pair of
  // second ones. With two setters, two constructors and the delete the group has 9 names.
  AddMembers(coordinates, "CoordinateFrame",
             {"ToCustomFrame__SWIG_0", "FromCustomFrame__SWIG_0", "ToCustomFrame__SWIG_1",
              "FromCustomFrame__SWIG_1", "SetOrigin", "SetUnits"});
  // Assigned whole and with full names, as just the deletes of these two types are asked for. The
  // test has no expected size for this group.
  classes["opaque"] = {"CSharp_delete_dvec3", "CSharp_delete_IVRPtr"};

  auto& selector = classes["VRSelector"];
  AddLifeCycle(selector, "VRSelector", 1);
  // OnEvent is exported with EventReceiver_ in the member part, so the first of its three forms is
  // CSharp_VRSelector_EventReceiver_OnEvent__SWIG_0. This group and the ones after it have no
  // entry in the test's counts: their names are looked up, but a row dropped here would not be
  // noticed.
  AddMembers(selector, "VRSelector",
             {"Init", "Update", "Draw", "GetVR", "GetCurrentState", "TrySetState__SWIG_0",
              "TrySetState__SWIG_1", "GetFullscreen", "GetIsHidden", "GetAutoBindSteamVR",
              "GetAutoBindSteamVRLocal", "ShouldUseVirtualDisplay", "ShouldUseHeadTrackedPointer",
              "SetFullscreen", "SetIsHidden", "SetAutoBindSteamVR", "SetAutoBindSteamVRLocal",
              "SetVrOffTimer", "EventReceiver_OnEvent__SWIG_0", "EventReceiver_OnEvent__SWIG_1",
              "EventReceiver_OnEvent__SWIG_2"});
  auto& dde = classes["DDEHandler"];
  AddLifeCycle(dde, "DDEHandler", 1);
  AddMembers(dde, "DDEHandler",
             {"Init", "Free", "CheckForQuilloraLaunch", "CheckForPrivateServerLaunch",
              "SetQuilloraLinkCallback", "SetQuilloraCheckEnabled"});
  auto& about = classes["AboutJSONParser"];
  AddLifeCycle(about, "AboutJSONParser", 1);
  AddMembers(about, "AboutJSONParser", {"ParseAboutInfo", "GetLicenseList", "GetLicenseEntry"});
  // The two nested records go into the parser's group, which then holds 5 + 8 + 10 = 23 names: the
  // parser with three methods, the entry with three fields and the licence record with four.
  AddLifeCycle(about, "AboutJSONParser_AboutLicenseEntry", 1);
  AddFields(about, "AboutJSONParser_AboutLicenseEntry", {"name", "license", "website"});
  AddLifeCycle(about, "AboutJSONParser_LicenseJson", 1);
  AddFields(about, "AboutJSONParser_LicenseJson", {"version", "revisionDate", "OrvantaLibs", "isValid"});
  auto& saver = classes["ScreenSaver"];
  AddLifeCycle(saver, "ScreenSaver", 1);
  AddMembers(saver, "ScreenSaver",
             {"SetToolchain", "Update", "SetIsExhibitMode", "GetIsExhibitMode",
              "GetIsScreenSaverOn"});
  auto& processors = classes["StateProcessors"];
  // The register has a constructor and a delete. The three interfaces have members and, from the
  // loop below, a delete, but no constructor is expected for them. The global and the user kind
  // are asked for SWIGUpcast alone, which converts them to their base for the base's exports.
  AddLifeCycle(processors, "StateProcessorRegister", 1);
  AddMembers(processors, "StateProcessorRegister", {"GetProcessorHash", "ProcessState"});
  AddMembers(processors, "IStateProcessor", {"UpdateState", "IsGlobalState"});
  AddMembers(processors, "IStateProcessorGlobal", {"SWIGUpcast"});
  AddMembers(processors, "IStateProcessorUser", {"SWIGUpcast"});
  for (const char* kind : {"IStateProcessor", "IStateProcessorGlobal", "IStateProcessorUser"})
    processors.push_back(std::string("CSharp_delete_") + kind);
  auto& holders = classes["EnumerationHolders"];
  // Nothing but constructor and delete is asked for, so the two holders make four names.
  AddLifeCycle(holders, "Location", 1);
  AddLifeCycle(holders, "LogType", 1);
  return classes;
}

TEST(HostExportTable, DicomProcessingAndApplicationClassExportsAreDefined) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(OV_ENGINE_LIBRARY);
  ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << OV_ENGINE_LIBRARY;
  // Expected sizes for 19 of the groups. They guard the lists in DicomAndProcessingExports against
  // a name dropped or written twice, which the lookup would not show. When a class gains or loses
  // an export, its list and its number here change together.
  const std::map<std::string, size_t> counts = {
      {"DICOMFileInfo", 69},        {"DICOMReader", 16},     {"DICOMReader_Description", 22},
      {"DICOMQuery", 6},            {"DicomServerInfo", 10}, {"DicomEntry", 14},
      {"DirectoryDescription", 13}, {"DirectoryDescription_FileKeyCombo", 8},
      {"ConversionDriver", 19},     {"LiveProjectBuilder", 6}, {"LiveProjectBuilder_DataFrame", 12},
      {"MaskStat", 66},             {"MaskStatsCalculator", 9}, {"MaskOctreeReader", 6},
      {"Block", 6},                 {"MaskBlock", 6},          {"MaskOctreeRasterExtractor", 8},
      {"ElastixRegistration", 5},   {"CoordinateFrame", 9}};
  // The returned map is a temporary that the range-for keeps alive for the whole loop, so cls and
  // exports stay valid in the body.
  for (const auto& [cls, exports] : DicomAndProcessingExports()) {
    // Groups without an expected size skip the comparison; at() would throw for them.
    if (counts.count(cls)) {
      EXPECT_EQ(exports.size(), counts.at(cls)) << cls;
    }
    // Checked one by one, so a run lists each undefined name of a group, whereas the test of the
    // full table gives the number and one example.
    for (const std::string& name : exports) EXPECT_TRUE(symbols.count(name)) << name;
  }
}

// Voice audio, devices, avatars and narration.
TEST(HostExportTable, AudioAvatarAndNarrationExportsAreDefined) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(OV_ENGINE_LIBRARY);
  ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << OV_ENGINE_LIBRARY;
  // A row names a selection of a class's exports and not the full set: NarrationFile, for example,
  // is asked for preview_set but for no getter of preview. Nothing is counted here, so an export
  // left out of a row goes unnoticed.
  const std::map<std::string, std::vector<std::string>> members = {
      {"AudioScene", {"Update", "SetListenerPosition", "SetListenerOrientation", "SetUserGain",
                      "GetUserGain", "GetUserAmplitude", "GetCaptureAmplitude", "QueueTone",
                      "GetDeviceSelector"}},
      {"AudioScene_AudioBuffer", {"buffer_get", "buffer_set", "timestamp_get", "timestamp_set"}},
      {"AudioDeviceSelector",
       {"GetAvailableInputDeviceNames", "GetAvailableOutputDeviceNames",
        "GetCurrentInputDeviceName", "GetCurrentOutputDeviceName", "GetDefaultInputDeviceName",
        "GetDefaultOutputDeviceName", "SetInputDevice", "SetOutputDevice",
        "GetCurrentInputDevice", "GetCurrentOutputContext", "GetIsContextDirty",
        "SetIsContextDirty"}},
      {"AvatarManager",
       {"Update", "Draw", "HasUserAvatar", "AddModel__SWIG_0", "AddModel__SWIG_1",
        "DownloadAvatar__SWIG_0", "DownloadAvatar__SWIG_1", "DownloadAvatar__SWIG_2",
        "DownloadAvatar__SWIG_3", "DeleteAvatar"}},
      {"NarrationFile", {"header_get", "projectNames_get", "supplementaryFilePaths_get",
                         "narration_get", "preview_set"}},
      {"NarrationFile_NarrationFileHeader",
       {"formatVersion_get", "formatVersion_set", "minBuildNumber_get", "minBuildNumber_set"}},
      {"NarrationFile_Narration", {"narrationDurationSeconds_set", "recording_get"}},
      {"NarrationPlayer",
       {"GetSerializedSize__SWIG_0", "GetSerializedSize__SWIG_1", "GetTimeStampFilename",
        "SetNarrationPlayingCallback", "UpdateAudioBuffer", "RedubAudioBuffer", "InjectDB",
        "PlayPresentation", "GetCurrentDBAccessor", "ReadNarrationFile"}},
      {"NarrationLibrary",
       {"CreateNarrationFile", "GetThumbnailImage", "SetThumbnailImage", "MoveFilePath",
        "NarrationDeletedFromVR", "SetNarrationStrSavedCallback", "UpdateNarrationFile"}}};
  // The plain CSharp_new_X is looked up for each class in the map, so a class belongs here while
  // it has one constructor. If it gained an overload, its constructors would be exported as
  // __SWIG_n and this check would fail.
  for (const auto& [cls, names] : members) {
    for (const char* life : {"CSharp_new_", "CSharp_delete_"})
      EXPECT_TRUE(symbols.count(life + cls)) << life << cls;
    for (const std::string& name : names)
      EXPECT_TRUE(symbols.count("CSharp_" + cls + "_" + name)) << cls << "_" << name;
  }
}

// The application, driver, Core and settings; key frames, capture and the drone camera; the
// virtual display and learning modules.
std::vector<std::string> ApplicationAndCaptureExports() {
  // A flat list for one lookup. Its test checks no totals, so a row dropped here would go
  // unnoticed; the numbers of constructors and overloads have to be kept in step with the C++
  // classes by hand.
  std::vector<std::string> table;
  AddLifeCycle(table, "ExecutionDriver", 1);
  // Initialize and RunAsync have two numbered forms each; the other members have one form and a
  // plain name.
  AddMembers(table, "ExecutionDriver",
             {"Initialize__SWIG_0", "Initialize__SWIG_1", "RunAsync__SWIG_0", "RunAsync__SWIG_1",
              "Update", "Wait", "RequestUpdate", "Terminate", "Close", "BringBackground",
              "BringForeground", "SetDecorated", "SetCloseToBackground", "SetIsChildWindow",
              "IsGoingToEnterBackground", "IsGoingToEnterForeground", "IsGoingToExit",
              "IsRunningBringBackground", "IsRunningForeground", "GetApp", "GetHWND",
              "DoUpdateFinalize"});
  AddLifeCycle(table, "ovApplication", 1);
  // OpenProjectByPath and OffScreenRender have three forms each, GrabScreen and
  // OffScreenRenderStereoVR two. The class name keeps its small first letters, since the lookup is
  // case-sensitive.
  AddMembers(table, "ovApplication",
             {"Init", "Update", "DrawAll", "Free", "GenerateCubeMap", "CloseOpenedProject",
              "OpenHelpMenu", "OpenProjectList", "OnShow", "SetupFileSystem", "InjectHWND",
              "SetDPI", "SetHasGlfw", "OnIconifyEvent", "OnHotKey", "OnKeyPressed", "OnCharEvent",
              "OnMouseMove", "OnMousePressed", "OnScrollEvent", "OnJoystickMove",
              "SetScreenViewportSize", "SetVRViewportSize", "OpenProjectByPath__SWIG_0",
              "OpenProjectByPath__SWIG_1", "OpenProjectByPath__SWIG_2", "DiscoverLocalServers",
              "GrabScreen__SWIG_0", "GrabScreen__SWIG_1", "OffScreenRender__SWIG_0",
              "OffScreenRender__SWIG_1", "OffScreenRender__SWIG_2",
              "OffScreenRenderStereoVR__SWIG_0", "OffScreenRenderStereoVR__SWIG_1", "GetCore",
              "GetAboutJSONParser", "GetCameraController", "GetLocalServer", "GetUsageReporter",
              "GetVersionChecker", "GetHasGlfw", "GetSwapInterval", "GetBuildNumber",
              "GetGitDescribe"});
  AddLifeCycle(table, "Core", 3);
  // The getters for the managers are not in this list. They follow in the loop below under the
  // same CSharp_Core_ prefix, so Core is covered by the two together.
  AddMembers(table, "Core",
             {"CloseProjects", "CloseOrvantaFromLayoutManager",
              "SetCloseOrvantaFromLayoutManagerCallback", "GetBuildNumber", "GetVRamSizeGLint",
              "SetBuildNumber", "SetVRamSizeGLint", "GetProject", "GetCurrentProject",
              "GetPreviousProject", "GetAttachedProject", "HasAttachedProject", "HasBoundProject",
              "SetProject", "SetAttachedProject", "ResetProjectSelection", "LoadFontStyles",
              "SetPreview"});
  // CSharp_Core_Get is put in front, so an entry is the rest of the getter's name: Room gives
  // CSharp_Core_GetRoom. A manager added to Core needs just its word in this list.
  for (const char* manager :
       {"AudioRecorder", "AudioScene", "AvatarManager", "Camera", "CaptureManager", "CardManager",
        "CloudXRConcierge", "ConfettiManager", "ConfirmationPrompt", "DDEHandler",
        "QuilloraRelay", "DroneCamera", "EC2Handler", "EventManager", "FlipMenu",
        "GeometryRenderer", "HUD", "ImageArc", "ImageRender", "InputManager",
        "InstancedMeshRenderer", "KeyFrameManager", "LabelTextureFactory", "LearningModuleState",
        "LocalServer", "MaskOctreeExtractor", "MaterialFactory", "MenuStateMachine",
        "MonitorLaser", "MultiplayerClient", "NNGListener", "NarrationLibrary", "NarrationPlayer",
        "ObjectScene", "Podium", "PresentationLibrary", "PresentationManager",
        "PresentationsDataSupplier", "Preview", "PythonScriptLibrary", "Room", "S3Handler",
        "SSMHandler", "ScreenSaver", "ServerSecretaryRelay", "ShaderSettingLibrary",
        "SupplementalFileManager", "SupplementalLibrary", "Tablet", "Teleprompter",
        "TeleprompterScriptLibrary", "UserAuthenticator", "UserGeometrySync", "VRSelector",
        "VRWorldTransform", "ViewDataSupplier", "VirtualDisplay", "VoiceCommandManager",
        "VolumeLibrary", "WorldState", "Wristwatch"})
    table.push_back(std::string("CSharp_Core_Get") + manager);
  AddLifeCycle(table, "ConfigManager", 1);
  // Reading and writing a variable has one method per type, Int, Float and String, each with a
  // name of its own, so there are no numbered forms here.
  AddMembers(table, "ConfigManager",
             {"Init", "LoadConfig", "SaveConfig", "ResetConfig", "CopyTempToConfig",
              "ResetVariable", "CreateTempConfig", "GetIntVariable", "GetFloatVariable",
              "GetStringVariable", "SetIntVariable", "SetFloatVariable", "SetStringVariable",
              "SetVariableChangedCallback"});
  // Just the life cycle is asked for. The display's SetScreenSize takes one of these by reference
  // and refuses null.
  AddLifeCycle(table, "ScreenBufferSizes", 1);

  // The spelling Reciever is that of the export and has to stay. The manager below has SetReciever
  // in the same spelling but GetCaptureReceiver in the other, so neither can be corrected here
  // alone. No constructor is expected for this class.
  table.push_back("CSharp_delete_CaptureReciever");
  AddMembers(table, "CaptureReciever",
             {"Update", "PushFrame", "PushAudioBuffer", "IsFrameNeeded", "IsDone", "IsOffscreen",
              "GetSize", "IsAlphaNeeded", "GetNextFrameTime", "SetEndTime", "GetFOV", "PreRender",
              "PostRender"});
  AddLifeCycle(table, "CaptureManager", 1);
  // The same setter and getter pair for dirty menus is asked of several classes in this function.
  // Each has its own export, so an entry here does not cover the key frame manager or the drone
  // camera.
  AddMembers(table, "CaptureManager",
             {"SetReciever", "GetCaptureReceiver", "OnScreenRenderDone", "DoOffScreenRender",
              "PushAudioBuffer", "Update", "GetLastRaster", "GetIsThumbnailCapture",
              "SetIsThumbnailCapture", "GetAreMenusDirty", "SetAreMenusDirty"});
  AddLifeCycle(table, "KeyFrameManager", 1);
  // None of these is overloaded. SetTime, SetTimeAndMoveKeyFrame and JumpTimeToKeyFrame are three
  // exports, not forms of one, and a proxy that names any of them needs it under exactly this
  // name.
  AddMembers(table, "KeyFrameManager",
             {"DeleteAllKeyFrames", "ResetCameraTransformation", "Update", "GetAreKeyFramesActive",
              "GetIsCapturing", "GetPlayIntroSequence", "GetPlayKeyFrameSequence",
              "GetShouldStartCapture", "GetUsePrevCamera", "GetTime", "GetLastTime", "GetEndTime",
              "GetTotalTime", "ResetUserKeyFrames", "GetAreMenusDirty", "GetRotationDirection",
              "DeleteCurrentKeyFrame", "GetKeyFrameTime", "GetKeyFrameTrack",
              "SetAreKeyFramesActive", "SetIsCapturing", "SetPlayIntroSequence",
              "SetPlayKeyFrameSequence", "SetShouldStartCapture", "SetShowRotationHandle",
              "SetUsePrevCamera", "SetAreMenusDirty", "SetTime", "JumpTimeToKeyFrame",
              "SetTimeAndMoveKeyFrame", "SaveStrideAndFoveation", "RecoverStrideAndFoveation",
              "InjectDB"});
  // A result that the host is expected to free and not to read, so the delete is the one name
  // asked for.
  table.push_back("CSharp_delete_ITrackPtr");
  AddLifeCycle(table, "DroneCamera", 1);
  // SetDroneEnabled and SetShouldEnableDrone are two methods and both are required, although just
  // GetIsDroneEnabled is asked for as a getter of that kind.
  AddMembers(table, "DroneCamera",
             {"GetAreMenusDirty", "SetAreMenusDirty", "GetAvatarMouthOpen", "GetCaptureReceiver",
              "GetDronePosition", "SetDronePosition", "GetFocusPoint", "SetFocusPoint",
              "GetFocusMode", "SetFocusMode", "GetIsDroneEnabled", "SetDroneEnabled",
              "GetShouldDrawAvatarMesh", "GetTransform", "SetCaptureSize", "SetShouldEnableDrone",
              "Update", "GetNode"});

  AddLifeCycle(table, "VirtualDisplay", 1);
  // GetIntersection has five forms, Draw and ResetPosition two each. The display tests call them
  // by these numbers. SWIG numbers overloads in the order it meets them, so reordering the C++
  // declarations would change what a number stands for while this lookup still passed.
  AddMembers(table, "VirtualDisplay",
             {"Init", "Update", "Draw__SWIG_0", "Draw__SWIG_1", "Bind", "DrawCursor", "HideCursor",
              "ReleaseCursor", "UnBind", "ResetSize", "TrigerFadeOut", "ResetPosition__SWIG_0",
              "ResetPosition__SWIG_1", "GetFrameBuffer", "GetSurface", "GetProjectionMatrix",
              "GetDPI", "SetScreenSize", "GetMask", "IsViewVisible", "IsViewLocked",
              "SetViewVisible", "SetViewLocked", "HasHandleMenu", "GetIsLocationLocked",
              "GetIsToolListPrimary", "SetIsLocationLocked", "SetToolListPrimary", "SetEnabled",
              "SetIsHandleObjectDragged", "SetPromptHeight", "ChangeWristMenuWidthHeight",
              "GetIntersection__SWIG_0", "GetIntersection__SWIG_1", "GetIntersection__SWIG_2",
              "GetIntersection__SWIG_3", "GetIntersection__SWIG_4", "GetPrevIntersection",
              "CursorDown", "CursorMove", "CursorUp", "SetControllers", "SetRadialTransform",
              "GetRadialTransform", "SetActiveRadialSections", "SetSelectedRadial",
              "StartScaleTimer", "TransitionLeftToolMenu", "TransitionRightToolMenu",
              "SetHandleObject", "GetHandleObject", "SetHandleObjectTransform"});
  AddLifeCycle(table, "MenuViewIntersection", 1);
  // Four fields and eight accessors. They are the same four fields that the display tests compare
  // between two hits.
  AddFields(table, "MenuViewIntersection", {"distance", "normalizedPosition", "view", "id"});
  AddLifeCycle(table, "LearningModuleLoader", 1);
  AddMembers(table, "LearningModuleLoader", {"LoadFromXML", "GetErrorMessage"});
  // Three constructors: form 0 takes nothing, form 1 a name and form 2 another module to copy,
  // which is how the module tests call them.
  AddLifeCycle(table, "LearningModule", 3);
  AddMembers(table, "LearningModule", {"GetName", "AddExercise", "GetExercises"});
  AddLifeCycle(table, "LearningModule_ExerciseInfo", 1);
  AddFields(table, "LearningModule_ExerciseInfo", {"version", "type", "exercise"});
  AddLifeCycle(table, "LearningModuleState", 1);
  AddMembers(table, "LearningModuleState",
             {"RunLearningModule", "Stop", "Update", "IsRunning", "OnPress", "OnUnpress",
              "SetToolchain", "GetCurrentLearningModule",
              "GetCurrentExerciseAsMultipleChoiceExercise"});
  // Just a delete, as the host makes an exercise through a derived class such as
  // MultipleChoiceExercise. Freeing through this export destroys the derived part too.
  table.push_back("CSharp_delete_IExercise");
  AddMembers(table, "IExercise",
             {"Update", "Init", "Start", "Stop", "Complete", "GetIsFailable", "GetIsStarted",
              "GetIsCompleted", "RequiresVR", "GetPrompt", "GetExplanation", "GetResults",
              "OnPress", "OnUnpress", "SetCallback", "SetCSharpCallback", "SetToolchain",
              "ElapseTime", "Reset"});
  AddLifeCycle(table, "IExercise_Results", 1);
  AddFields(table, "IExercise_Results",
            {"explanation", "elapsedTimeSeconds", "earnedPoints", "possiblePoints", "selectedAnswer",
             "correctAnswer"});
  AddLifeCycle(table, "MultipleChoiceExercise", 2);
  // Members such as GetPrompt, GetResults and SetCallback are not asked for on this class. The
  // host reaches them by converting the pointer with SWIGUpcast and calling the IExercise exports.
  AddMembers(table, "MultipleChoiceExercise",
             {"SWIGUpcast", "GetAnswer", "GetOptions", "Init", "Start", "Stop", "Complete",
              "GetIsFailable", "RequiresVR"});
  for (const char* opaque : {"ExerciseInfoList", "IExercisePtr", "IControllerPtr"})
    table.push_back(std::string("CSharp_delete_") + opaque);
  return table;
}

// A plain lookup of the flat list, with one message for each undefined name and no check on how
// many names the list has.
TEST(HostExportTable, ApplicationCaptureAndDisplayExportsAreDefined) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(OV_ENGINE_LIBRARY);
  ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << OV_ENGINE_LIBRARY;
  for (const std::string& name : ApplicationAndCaptureExports())
    EXPECT_TRUE(symbols.count(name)) << name;
}

// Data libraries, the supplemental display, presentation files, the library and the player.
TEST(HostExportTable, LibraryAndPresentationExportsAreDefined) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(OV_ENGINE_LIBRARY);
  ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << OV_ENGINE_LIBRARY;
  // Again a selection per class and not the full set: narrationName is asked for its getter and
  // narrationDurationSeconds for its setter. Overloaded members are written with their numbers, up
  // to the four forms of DeleteFolder. PresentationEntry and PresentationLibrary_PresentationEntry
  // are two classes with a row each.
  const std::map<std::string, std::vector<std::string>> members = {
      {"VolumeLibrary",
       {"AddFolder__SWIG_0", "AddFolder__SWIG_1", "AddFolder__SWIG_2",
        "CreateEntryFromPath__SWIG_0", "CreateEntryFromPath__SWIG_1",
        "CreateEntryFromPath__SWIG_2", "DeleteEntry", "DeleteFolder__SWIG_0",
        "DeleteFolder__SWIG_1", "DeleteFolder__SWIG_2", "DeleteFolder__SWIG_3", "GetEntry",
        "GetEntryFromPath", "GetProjectByHash", "GetFilePath", "GetFolders__SWIG_0",
        "GetFolders__SWIG_1", "GetHashByProject", "GetLibraryEntries", "HasEntry",
        "HasProjectFile", "ImportProject__SWIG_0", "ImportProject__SWIG_1", "PutEntry__SWIG_0",
        "PutEntry__SWIG_1", "PutEntry__SWIG_2", "ReloadLibrary", "SaveLibrary", "RenameEntry",
        "SetRemoteProjectOpenedCallback", "TriggerRemoteProjectOpenedCallback",
        "UpdateFolder__SWIG_0", "UpdateFolder__SWIG_1"}},
      {"VolumeLibrary_LibraryEntry", {"GetTypeString", "isSigned_get", "local_set"}},
      {"SupplementalLibrary",
       {"AddFile", "AddFolder", "AddPath", "ExportSlideShow", "GetActiveFilesList",
        "GetActivePath", "GetFileFormat", "GetFiles", "GetFolders", "GetIndexByPath",
        "GetIndexMap", "GetIsActiveDirectoryDirty", "GetPath", "HasFile", "ImportSlideShow",
        "MoveFilePath", "RenameFile", "ReloadLibrary", "RemoveFile", "SetActiveFilesList",
        "SetIsActiveDirectoryDirty", "UpdateIndex"}},
      {"SupplementalLibrary_SupplementalFileEntry",
       {"path_get", "path_set", "index_get", "index_set"}},
      {"SupplementalFileManager",
       {"GetDisplayImageName", "GetSlideIndex", "SetSlideIndex", "SetDisplayImage", "LaunchOVC",
        "Update"}},
      {"PythonScriptLibrary",
       {"AddScript", "HasScript", "RemoveScript", "IncreasePosition", "DecreasePosition",
        "GetScriptNames", "GetIsDirty", "SetIsDirty", "ReloadLibrary"}},
      {"TeleprompterScriptLibrary",
       {"CreateScript", "ReplaceScriptText", "GetScript", "RenameScript", "HasScript",
        "RemoveScript", "IncreasePosition", "DecreasePosition", "GetScriptNames", "GetIsDirty",
        "SetIsDirty", "ReloadLibrary"}},
      {"ShaderSettingLibrary",
       {"AddShaderSetting", "LoadShaderSetting", "HasShaderSetting", "RemoveShaderSetting",
        "IncreasePosition", "DecreasePosition", "GetShaderSettingNames", "ReloadLibrary"}},
      {"PresentationFile",
       {"header_get", "header_set", "tags_get", "tags_set", "preview_get", "preview_set",
        "projects_get", "projects_set", "files_get", "files_set", "narrations_get",
        "narrations_set", "learningModules_get", "learningModules_set",
        "presentationOrder_get", "presentationOrder_set"}},
      {"PresentationFile_PresentationFileHeader",
       {"formatVersion_get", "formatVersion_set", "minBuildNumber_get", "minBuildNumber_set",
        "title_get", "author_set", "creationDateString_get", "description_set", "GetVersion",
        "IsEncrypted", "SetEncrypted"}},
      {"PresentationFile_Narration",
       {"narrationName_get", "narrationDurationSeconds_set", "narrationRecording_get",
        "narrationRecording_set", "narrationThumbnail_get", "narrationThumbnail_set",
        "GetRaster"}},
      {"PresentationFile_SupplementaryFile", {"name_get", "format_set", "file_get", "file_set"}},
      {"PresentationFile_NarrationProject", {"name_get", "hash_set", "url_get"}},
      {"PresentationFile_PresentationInfo", {"type_get", "type_set", "index_get", "index_set"}},
      {"PresentationFile_ExerciseInfo", {"type_get", "type_set", "exercise_get", "exercise_set"}},
      {"PresentationLibrary_PresentationEntry", {"fileName_get", "thumbnailString_set"}},
      {"PresentationEntry",
       {"id_get", "id_set", "title_get", "author_get", "creationDateString_get",
        "description_get", "dataURL_get", "thumbnailURL_set", "published_get",
        "dataSizeMB_set"}},
      {"PresentationLibrary",
       {"CreatePresentationFile", "EncryptPresentationFile", "EncryptPresentationFileByPath",
        "ExportPresentation", "GetEncryptionKey", "SetEncryptionKey", "GetEntries",
        "GetFileFormat", "GetPresentationFile", "GetThumbnailImage", "HasFile", "ImportFile",
        "ImportPresentation__SWIG_0", "ImportPresentation__SWIG_1", "ImportOVPIfNotImported",
        "ReloadLibrary", "SaveLibrary", "RemoveFile", "SetThumbnailImage"}},
      {"PresentationManager",
       {"PlayPresentation__SWIG_0", "PlayPresentation__SWIG_1", "PlayPresentation__SWIG_2",
        "ReadPresentationFile__SWIG_0", "ReadPresentationFile__SWIG_1", "StopPlaying__SWIG_0",
        "StopPlaying__SWIG_1", "PlayNextPresentationItem", "PlayPreviousPresentationItem",
        "StartCurrentPresentationItem", "SetPresentationIndex", "MoveIndexesForward",
        "GetPresentationIndex", "GetCurrentPresentationNumberOfItems",
        "GetCurrentPlayingPresentationDuration", "GetState", "GetElapsedSeconds",
        "SetElapsedSeconds", "GetIsPendingPlay", "WillNarrationChangeProjects",
        "GetCurrentPresentation", "GetCurrentPresentationFilePath", "CheckProjects",
        "GetPresentationDuration", "GetElapsedPresentationTime", "RecordVideo", "Update",
        "UpdatePresentationOverview", "SetPlayPresentationCallback",
        "SetStopPresentationCallback", "SetUpdatePresentationOverviewCallback",
        "SetUpdateHighlightedNarrationCallback"}}};
  // As in the audio and narration test, the plain constructor name is required, so this map suits
  // classes with one constructor. A class with several, such as LearningModule, is checked through
  // AddLifeCycle, which knows the numbered names.
  for (const auto& [cls, names] : members) {
    for (const char* life : {"CSharp_new_", "CSharp_delete_"})
      EXPECT_TRUE(symbols.count(life + cls)) << life << cls;
    for (const std::string& name : names)
      EXPECT_TRUE(symbols.count("CSharp_" + cls + "_" + name)) << cls << "_" << name;
  }
  EXPECT_TRUE(symbols.count("CSharp_PresentationFile_PresentationFileHeader_SetEncrypted"));
}

}  // namespace
