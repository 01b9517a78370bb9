// The managed host's export table: every export the host's proxies name is a defined
// dynamic symbol of libOrvanta.so, and nothing generated lives in the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> symbols;
  FILE* pipe = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
  if (!pipe) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t space = text.rfind(' ');
    symbols.insert(space == std::string::npos ? text : text.substr(space + 1));
  }
  pclose(pipe);
  return symbols;
}

void AddMembers(std::vector<std::string>& table, const std::string& cls,
                const std::vector<std::string>& members) {
  for (const std::string& m : members) table.push_back("CSharp_" + cls + "_" + m);
}

void AddLifeCycle(std::vector<std::string>& table, const std::string& cls, int constructors) {
  if (constructors == 1) table.push_back("CSharp_new_" + cls);
  for (int i = 0; constructors > 1 && i < constructors; ++i)
    table.push_back("CSharp_new_" + cls + "__SWIG_" + std::to_string(i));
  table.push_back("CSharp_delete_" + cls);
}

// Volume sources, the provider over them, the readers and the filters.
void AddVolumeSourceExports(std::vector<std::string>& table) {
  for (const char* name :
       {"OpenTIFF", "OpenTIFFs", "OpenPNGs", "OpenJPEGs", "OpenDICOMs", "OpenHDF5", "OpenLIF",
        "OpenOlympus", "Open3i", "OpenCZI", "OpenNd2", "OpenZarr", "OpenEmptyReader__SWIG_0",
        "OpenEmptyReader__SWIG_1", "OpenEmptyReader__SWIG_2", "GetBossDBDataProvider",
        "GetCombinedDataProvider", "GetProjectExtractorDataProvider", "Combine2", "Combine3",
        "Combine4", "ExtractChannel", "ConvertTo8Bit", "ConvertTo16Bit", "ConvertToFloat",
        "Invert", "ApplyTransform", "OpenVirurivedo", "delete_IReader", "new_IReaderPtr",
        "delete_IReaderPtr", "new_IReader_VolumeInfo"})
    table.push_back(std::string("CSharp_") + name);
  for (const char* field : {"name", "comments", "date", "channelCount", "dimensions"})
    AddMembers(table, "IReader_VolumeInfo",
               {std::string(field) + "_get", std::string(field) + "_set"});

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
  AddLifeCycle(table, "DataProvider", 3);
  AddMembers(table, "DataProvider", operations);
  AddMembers(table, "DataProvider", {"ReadBlock", "ReadBlockAtResolution", "GetVoxelDimensions",
                                     "Valid", "GetReader"});

  struct Reader {
    const char* name;
    int constructors;
    std::vector<std::string> members;
  };
  const std::vector<std::string> basic = {"GetChannelsCount", "GetDataType", "GetFrameCount",
                                          "GetSize", "HasSupportOfArbitraryReads"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), basic.begin(), basic.end());
    return more;
  };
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
      {"ProjectExtractorReader", 1, with({"ReadBlock", "SetIncludedChannels", "SWIGUpcast"})},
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
  for (const Reader& reader : readers) {
    AddLifeCycle(table, reader.name, reader.constructors);
    AddMembers(table, reader.name, reader.members);
  }
}

// Cloud storage and machines, data sharing, structure downloads, the catalogue and the
// host's callback objects.
void AddCloudExports(std::vector<std::string>& table) {
  AddLifeCycle(table, "CSharpCallback", 1);
  AddMembers(table, "CSharpCallback", {"director_connect"});
  for (const char* op : {"PerformVoidCallback", "PerformVoidCallbackStringArg",
                         "PerformVoidCallbackIntArg", "PerformVoidCallbackFloatArg",
                         "CancelCallback"})
    AddMembers(table, "CSharpCallback",
               {op, std::string(op) + "SwigExplicitCSharpCallback"});
  AddLifeCycle(table, "S3TransferTask", 1);
  for (const char* field : {"sourcePath", "destinationPath", "transferStartedCallback",
                            "transferCompletedCallback", "transferHandle"})
    AddMembers(table, "S3TransferTask", {std::string(field) + "_get", std::string(field) + "_set"});
  AddLifeCycle(table, "S3Handler", 1);
  AddMembers(table, "S3Handler",
             {"SetCredentials", "ClearCredentials", "AddDownloadTask__SWIG_0",
              "AddDownloadTask__SWIG_1", "AddDownloadTask__SWIG_2", "AddUploadTask__SWIG_0",
              "AddUploadTask__SWIG_1", "AddUploadTask__SWIG_2", "Update", "GetIsInProgress",
              "GetProgress", "CancelTransfer", "DeleteS3File", "ListFiles"});
  AddLifeCycle(table, "EC2Handler", 1);
  AddMembers(table, "EC2Handler",
             {"SetCredentials", "ClearCredentials", "DescribeInstances", "StartInstance",
              "StopInstance"});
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
  const std::vector<std::string> catalogue = {"CreateEntry", "DeleteEntry", "SetPublished",
                                              "GetThumbnail", "GetDownloadPercentage"};
  AddLifeCycle(table, "PresentationsDataSupplier", 1);
  AddMembers(table, "PresentationsDataSupplier", catalogue);
  AddMembers(table, "PresentationsDataSupplier", {"DownloadPresentation", "GetPresentation"});
  table.push_back("CSharp_delete_PresentationEntry");
  AddLifeCycle(table, "ViewDataSupplier", 1);
  AddMembers(table, "ViewDataSupplier", catalogue);
  AddMembers(table, "ViewDataSupplier", {"DownloadProject", "GetViewProject"});
  AddLifeCycle(table, "ViewProject", 1);
  for (const char* field : {"id", "projectName", "dataURL", "thumbnailURL", "thumbnailData",
                            "citation", "dataSizeMB", "published"})
    AddMembers(table, "ViewProject", {std::string(field) + "_get", std::string(field) + "_set"});
}

std::vector<std::string> ExpectedExports() {
  std::vector<std::string> table = {"SWIGRegisterExceptionCallbacks_libOrvanta",
                                    "SWIGRegisterExceptionArgumentCallbacks_libOrvanta",
                                    "SWIGRegisterStringCallback_libOrvanta"};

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
    AddLifeCycle(table, list, 3);
    AddMembers(table, list,
               {"size", "capacity", "reserve", "getitem", "getitemcopy", "setitem", "Add", "Clear",
                "GetRange", "Repeat", "Insert", "InsertRange", "AddRange", "RemoveAt",
                "RemoveRange", "Reverse__SWIG_0", "Reverse__SWIG_1", "SetRange"});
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

  for (const char* dict : {"DicomSeriesDescriptionMap", "FloatStringDict", "IndexedPathsMap",
                           "MultiTrackingPoints", "ProjectCards", "StringToIntMap",
                           "StringToIntPairMap", "StringToSizeMap", "SupplementalFileMap"}) {
    AddLifeCycle(table, dict, 2);
    AddMembers(table, dict,
               {"size", "empty", "Clear", "getitem", "setitem", "ContainsKey", "Add", "Remove",
                "create_iterator_begin", "get_next_key", "destroy_iterator"});
  }
  for (const char* pair : {"BoolPair", "IntPair"}) {
    AddLifeCycle(table, pair, 3);
    AddMembers(table, pair, {"first_get", "first_set", "second_get", "second_set"});
  }

  AddLifeCycle(table, "Raster", 1);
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

  table.push_back("CSharp_delete_ProjectImplInterface");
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
  for (const char* vec : {"ivec2", "vec2"}) {
    AddLifeCycle(table, vec, 1);
    AddMembers(table, vec, {"x_get", "x_set", "y_get", "y_set"});
  }
  for (const char* vec : {"ivec3", "vec3"}) {
    AddLifeCycle(table, vec, 1);
    AddMembers(table, vec, {"x_get", "x_set", "y_get", "y_set", "z_get", "z_set"});
  }
  AddVolumeSourceExports(table);
  AddCloudExports(table);
  return table;
}

TEST(HostExportTable, EveryExportIsADefinedDynamicSymbol) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(OV_ENGINE_LIBRARY);
  ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << OV_ENGINE_LIBRARY;
  const std::vector<std::string> expected = ExpectedExports();
  // The Parts' own counts: 150 project exports, 37 back-end and 113 metadata member exports.
  auto count = [&](const std::string& prefix) {
    return std::count_if(expected.begin(), expected.end(),
                         [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("CSharp_Project_"), 150);
  EXPECT_EQ(count("CSharp_ProjectImplInterface_"), 37);
  EXPECT_EQ(count("CSharp_ProjectMeta_"), 113);
  std::vector<std::string> missing;
  for (const std::string& name : expected)
    if (!symbols.count(name)) missing.push_back(name);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first: " << missing.front();
}

// The wrappers and proxies are build products: the interface folder holds interface files
// (and SWIG runtime files) only, so a build leaves the tree as it was.
TEST(HostExportTable, TheSourceTreeHoldsNoGeneratedFiles) {
  const std::filesystem::path folder = std::filesystem::path(OV_SOURCE_ROOT) / "sources/generated";
  int interfaces = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path extension = entry.path().extension();
    EXPECT_TRUE(extension == ".i" || extension == ".swg") << entry.path();
    ++interfaces;
  }
  EXPECT_GT(interfaces, 0);
}

}  // namespace
