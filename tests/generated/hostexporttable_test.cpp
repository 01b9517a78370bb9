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

// The DICOM, image-directory and processing classes, and the VR selector, DDE, about list,
// screen saver and state processors: each class's exports by name, counted as their tables
// count them.
void AddFields(std::vector<std::string>& table, const std::string& cls,
               const std::vector<std::string>& fields) {
  for (const std::string& f : fields) {
    table.push_back("CSharp_" + cls + "_" + f + "_get");
    table.push_back("CSharp_" + cls + "_" + f + "_set");
  }
}

std::map<std::string, std::vector<std::string>> DicomAndProcessingExports() {
  std::map<std::string, std::vector<std::string>> classes;
  auto& info = classes["DICOMFileInfo"];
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
  AddMembers(reader, "DICOMReader",
             {"SWIGUpcast", "OpenFiles", "GetDICOMFileInfo", "RegisterDecoderCodecs",
              "CleanupDecoderCodecs", "ReadBlock", "GetSize", "GetFrameCount", "GetDataType",
              "GetChannelsCount", "HasSupportOfArbitraryReads", "GetVoxelDimensions",
              "GetWindowString", "GetDefaultOpticalModel"});
  auto& description = classes["DICOMReader_Description"];
  AddLifeCycle(description, "DICOMReader_Description", 1);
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
  AddFields(entry, "DicomEntry",
            {"name", "id", "studyDate", "studyID", "studyDescription", "modality"});
  auto& directory = classes["DirectoryDescription"];
  AddLifeCycle(directory, "DirectoryDescription", 1);
  AddMembers(directory, "DirectoryDescription",
             {"InspectByReferenceFile__SWIG_0", "InspectByReferenceFile__SWIG_1", "GetFileType",
              "GetTemplateString", "GetKeyPosCount", "GetNumberOfKeyPositionsWithUniqueValues",
              "SetKeyPos", "GetFileList", "GetOnlyReferenceFile",
              "InspectForDicomSeriesByReferenceFile", "SelectDicomFilesBySeries"});
  auto& combo = classes["DirectoryDescription_FileKeyCombo"];
  AddLifeCycle(combo, "DirectoryDescription_FileKeyCombo", 1);
  AddFields(combo, "DirectoryDescription_FileKeyCombo", {"filename", "keyValues", "keyPosOrder"});

  auto& driver = classes["ConversionDriver"];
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
  AddFields(frame, "LiveProjectBuilder_DataFrame",
            {"data", "dataSize", "timepointIndex", "channels", "transformation"});
  auto& stat = classes["MaskStat"];
  AddLifeCycle(stat, "MaskStat", 1);
  AddFields(stat, "MaskStat", {"maskId", "voxelCount", "voxelVolumes", "centroidX", "centroidY",
                               "centroidZ", "numChannels", "voxelPositionsFromCenterSum"});
  for (const char* channel : {"R", "G", "B", "A"})
    for (const char* figure : {"min", "max", "sum", "mean", "sumSqrs", "variance"})
      AddFields(stat, "MaskStat", {std::string(figure) + channel});
  auto& calculator = classes["MaskStatsCalculator"];
  AddLifeCycle(calculator, "MaskStatsCalculator", 1);
  AddMembers(calculator, "MaskStatsCalculator",
             {"Calculate__SWIG_0", "Calculate__SWIG_1", "ExportResultsToCSV", "GetTotalVoxelCount",
              "GetNumVoxelsProcessed", "GetMaskStatisticsStatus", "Stop"});
  auto& mask = classes["MaskOctreeReader"];
  AddLifeCycle(mask, "MaskOctreeReader", 1);
  AddMembers(mask, "MaskOctreeReader", {"Init", "GetBlock", "GetBlockByPoint", "GetBlockOffset"});
  for (const char* record : {"Block", "MaskBlock"}) {
    auto& exports = classes[record];
    AddLifeCycle(exports, record, 1);
    AddFields(exports, record, {"raster", "offset"});
  }
  auto& extractor = classes["MaskOctreeRasterExtractor"];
  AddLifeCycle(extractor, "MaskOctreeRasterExtractor", 1);
  AddMembers(extractor, "MaskOctreeRasterExtractor",
             {"ExportTiffFile__SWIG_0", "ExportTiffFile__SWIG_1", "ExportTiffFile__SWIG_2",
              "ExportTiffFile__SWIG_3", "GetCustomBlock", "SetShouldCancel"});
  auto& registration = classes["ElastixRegistration"];
  AddLifeCycle(registration, "ElastixRegistration", 1);
  AddMembers(registration, "ElastixRegistration",
             {"AddImageSeries", "WriteRegisteredFiles", "GetProgress"});
  auto& coordinates = classes["CoordinateFrame"];
  AddLifeCycle(coordinates, "CoordinateFrame", 2);
  AddMembers(coordinates, "CoordinateFrame",
             {"ToCustomFrame__SWIG_0", "FromCustomFrame__SWIG_0", "ToCustomFrame__SWIG_1",
              "FromCustomFrame__SWIG_1", "SetOrigin", "SetUnits"});
  classes["opaque"] = {"CSharp_delete_dvec3", "CSharp_delete_IVRPtr"};

  auto& selector = classes["VRSelector"];
  AddLifeCycle(selector, "VRSelector", 1);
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
  AddLifeCycle(processors, "StateProcessorRegister", 1);
  AddMembers(processors, "StateProcessorRegister", {"GetProcessorHash", "ProcessState"});
  AddMembers(processors, "IStateProcessor", {"UpdateState", "IsGlobalState"});
  AddMembers(processors, "IStateProcessorGlobal", {"SWIGUpcast"});
  AddMembers(processors, "IStateProcessorUser", {"SWIGUpcast"});
  for (const char* kind : {"IStateProcessor", "IStateProcessorGlobal", "IStateProcessorUser"})
    processors.push_back(std::string("CSharp_delete_") + kind);
  auto& holders = classes["EnumerationHolders"];
  AddLifeCycle(holders, "Location", 1);
  AddLifeCycle(holders, "LogType", 1);
  return classes;
}

TEST(HostExportTable, DicomProcessingAndApplicationClassExportsAreDefined) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(OV_ENGINE_LIBRARY);
  ASSERT_FALSE(symbols.empty()) << "nm gave nothing for " << OV_ENGINE_LIBRARY;
  const std::map<std::string, size_t> counts = {
      {"DICOMFileInfo", 69},        {"DICOMReader", 16},     {"DICOMReader_Description", 22},
      {"DICOMQuery", 6},            {"DicomServerInfo", 10}, {"DicomEntry", 14},
      {"DirectoryDescription", 13}, {"DirectoryDescription_FileKeyCombo", 8},
      {"ConversionDriver", 19},     {"LiveProjectBuilder", 6}, {"LiveProjectBuilder_DataFrame", 12},
      {"MaskStat", 66},             {"MaskStatsCalculator", 9}, {"MaskOctreeReader", 6},
      {"Block", 6},                 {"MaskBlock", 6},          {"MaskOctreeRasterExtractor", 8},
      {"ElastixRegistration", 5},   {"CoordinateFrame", 9}};
  for (const auto& [cls, exports] : DicomAndProcessingExports()) {
    if (counts.count(cls)) EXPECT_EQ(exports.size(), counts.at(cls)) << cls;
    for (const std::string& name : exports) EXPECT_TRUE(symbols.count(name)) << name;
  }
}

}  // namespace
