"""The module itself: its table of functions, its constants and `cvar`, and who frees what."""

import os
import subprocess
import sys
import unittest

import ovpytest  # noqa: F401 (a private home for the engine)
import _ovpy
import ovpy

SEQUENCE = ["iterator", "__nonzero__", "__bool__", "__len__", "__getslice__", "__setslice__",
            "__delslice__", "__delitem__", "__getitem__", "__setitem__", "pop", "append",
            "empty", "size", "swap", "begin", "end", "rbegin", "rend", "clear",
            "get_allocator", "pop_back", "erase", "new", "push_back", "front", "back",
            "assign", "resize", "insert", "reserve", "capacity", "delete", "swigregister",
            "swiginit"]
MAP = ["iterator", "__nonzero__", "__bool__", "__len__", "__getitem__", "__delitem__",
       "has_key", "keys", "values", "items", "__contains__", "key_iterator", "value_iterator",
       "__setitem__", "asdict", "new", "empty", "size", "swap", "begin", "end", "rbegin",
       "rend", "clear", "get_allocator", "count", "erase", "find", "lower_bound",
       "upper_bound", "delete", "swigregister", "swiginit"]
RECORD = ["new", "delete", "swigregister", "swiginit"]
# The readers: the source interface's first operations, those of the slice readers, and the
# end of a class declared without a destructor of its own.
READER = ["ReadBlock", "GetSize", "GetFrameCount", "GetVoxelDimensions", "GetDataType",
          "GetChannelsCount", "HasSupportOfArbitraryReads"]
SLICES = ["ReadBlock", "GetSize", "GetFrameCount", "GetDataType", "GetChannelsCount",
          "HasSupportOfArbitraryReads"]
CLASS_END = ["delete", "swigregister", "swiginit"]


def rows(cls, members):
    return [f"{m}_{cls}" if m in ("new", "delete") else f"{cls}_{m}" for m in members]


def fields(names):
    return [f"{name}_{accessor}" for name in names for accessor in ("set", "get")]


def vector_rows(cls, components):
    members = ["new"]
    for c in components:
        members += [f"{c}_set", f"{c}_get"]
    return rows(cls, members + ["delete", "swigregister", "swiginit"])


# The table of the module's functions, in order: classes as the module declares them, each
# with its rows together, free functions among them.
TABLE = (
    rows("SwigPyIterator", ["delete", "value", "incr", "decr", "distance", "equal", "copy",
                            "next", "__next__", "previous", "advance", "__eq__", "__ne__",
                            "__iadd__", "__isub__", "__add__", "__sub__", "swigregister"])
    + ["exists"]
    + rows("path", ["new", "string", "append", "root_path", "root_name", "root_directory",
                    "relative_path", "parent_path", "filename", "stem", "extension", "empty",
                    "filename_is_dot", "filename_is_dot_dot", "has_root_path",
                    "has_root_name", "has_root_directory", "has_relative_path",
                    "has_parent_path", "has_filename", "has_stem", "has_extension",
                    "is_relative", "is_absolute", "normalize", "remove_leaf", "leaf",
                    "branch_path", "generic", "has_leaf", "has_branch_path", "is_complete",
                    "delete", "swigregister", "swiginit"])
    + rows("DBAccessor", ["new", "GetDirectories", "delete", "swigregister", "swiginit"])
    + vector_rows("ivec2", "xy") + vector_rows("ivec3", "xyz") + vector_rows("vec2", "xy")
    + vector_rows("vec3", "xyz") + vector_rows("vec4", "xyzw")
    + rows("IReader", READER + ["GetBytesPerVoxel", "GetDataSizeForBlock",
                                "GetResolutionLayersCount", "GetSampleMagnitude",
                                "SetSampleMagnitude", "SetStitchMode", "GetChannelNames",
                                "GetIncludedChannels", "SetIncludedChannels", "GetVolumeCount",
                                "GetVolumeInfo", "SetSelectedVolume", "GetWindowString",
                                "GetContrastString", "GetNativeHDF5Reader", "GetVoxelUnit",
                                "GetDefaultOpticalModel", "delete", "GetSampleMapping",
                                "swigregister"])
    + rows("DataProvider", ["new", "delete", "ReadBlock", "GetSize", "GetFrameCount",
                            "GetDataType", "GetChannelsCount", "HasSupportOfArbitraryReads",
                            "GetBytesPerVoxel", "GetDataSizeForBlock",
                            "GetResolutionLayersCount", "GetSampleMagnitude",
                            "SetSampleMagnitude", "SetStitchMode", "GetChannelNames",
                            "GetIncludedChannels", "SetIncludedChannels", "GetVolumeCount",
                            "GetVolumeInfo", "SetSelectedVolume", "GetWindowString",
                            "GetContrastString", "GetNativeHDF5Reader", "GetVoxelUnit",
                            "GetDefaultOpticalModel", "ReadBlockAtResolution",
                            "GetVoxelDimensions", "Valid", "GetReader", "GetSampleMapping",
                            "swigregister", "swiginit"])
    + rows("DICOMFileInfo", ["new", "GetData", "GetJ2kData", "SetOffsetToData",
                             "GetOffsetToData", "GetDataSize"]
           + fields(["m_bSigned", "m_fBias", "m_fScale", "m_fWindowWidth", "m_fWindowCenter",
                     "m_fSliceLocation", "m_iComponentCount", "m_iStudyID", "m_iSeries",
                     "m_fvPatientPosition", "m_ivSize", "m_fvfAspect", "m_fsliceSpacing",
                     "m_iAllocated", "m_iStored", "m_iPlanarConfig", "m_bIsBigEndian",
                     "m_bIsJPEGEncoded", "m_isJ2K", "m_strAcquDate", "m_strAcquTime",
                     "m_strModality", "m_strDesc", "m_strStudyID", "m_strSeriesDesc",
                     "m_strFileName", "m_iImageIndex", "m_hasImageIndex", "m_iOffsetToData",
                     "m_iDataSize"])
           + ["delete", "swigregister", "swiginit"])
    + rows("DICOMReader", ["new", "delete", "OpenFiles", "GetDICOMFileInfo",
                           "RegisterDecoderCodecs", "CleanupDecoderCodecs", "ReadBlock",
                           "GetSize", "GetFrameCount", "GetDataType", "GetChannelsCount",
                           "HasSupportOfArbitraryReads", "GetVoxelDimensions",
                           "GetWindowString", "GetDefaultOpticalModel", "swigregister",
                           "swiginit"])
    + ["OpenDICOMs"]
    + rows("HDF5Reader", ["new", "OpenFile", "ReadBlock", "GetSize", "GetFrameCount",
                          "GetVoxelDimensions", "GetDataType", "GetChannelsCount",
                          "HasSupportOfArbitraryReads", "GetResolutionLayersCount",
                          "GetChannelNames", "SetIncludedChannels", "GetNativeHDF5Reader",
                          "GetVoxelUnit", "GetDataRangeUsage", "GetCounts", "GetSWCGraph",
                          "ReadBlockOfChannel"] + CLASS_END)
    + ["OpenHDF5"]
    + rows("JPEGReader", ["new", "OpenFiles"] + SLICES + CLASS_END) + ["OpenJPEGs"]
    + rows("OlympusReader", ["new", "OpenFile"] + SLICES
           + ["GetChannelNames", "SetIncludedChannels"] + CLASS_END)
    + ["OpenOlympus"]
    + rows("PNGReader", ["new", "OpenFiles"] + SLICES + CLASS_END) + ["OpenPNGs"]
    + rows("TIFFReader", ["new", "OpenFile", "OpenFiles", "ReadBlock", "GetSize",
                          "GetFrameCount", "GetVoxelDimensions", "GetDataType",
                          "GetChannelsCount", "HasSupportOfArbitraryReads", "GetChannelNames",
                          "SetIncludedChannels", "GetVoxelUnit"] + CLASS_END)
    + ["OpenTIFFs", "OpenTIFF"]
    + rows("BossDBReader", ["new", "GetCollections", "GetCollectionExperiments",
                            "GetCollectionExperimentsChannels", "GetChannelBitDepth",
                            "OpenExperiment", "GetTotalSize", "ReadBlock", "GetSize",
                            "GetFrameCount", "GetVoxelDimensions", "GetDataType",
                            "GetChannelsCount", "HasSupportOfArbitraryReads",
                            "GetChannelNames", "SetIncludedChannels", "GetVoxelUnit"]
           + CLASS_END)
    + ["GetBossDBDataProvider", "OpenZarr", "OpenCZI", "OpenLIF"]
    + rows("ConversionDriver", ["SetInput", "SetOutput", "Start", "StartAsynchronous",
                                "AddTimepoint", "AddImageFragment", "GetPercentage",
                                "GetElapsedTime", "GetRemainingTime", "GetMinimalNeededRAM",
                                "GetFreeRAM", "GetRAMLimit", "SetRAMLimit", "GetMaxBlockSize",
                                "new", "delete", "swigregister", "swiginit"])
    + rows("comparator", ["__call__", "new", "delete", "swigregister", "swiginit"])
    + ["FillTable"]
    + rows("DirectoryDescription", ["new", "InspectByReferenceFile", "GetFileType",
                                    "GetTemplateString", "GetKeyPosCount",
                                    "GetNumberOfKeyPositionsWithUniqueValues", "SetKeyPos",
                                    "GetFileList", "GetOnlyReferenceFile",
                                    "InspectForDicomSeriesByReferenceFile",
                                    "SelectDicomFilesBySeries", "delete", "swigregister",
                                    "swiginit"])
    + rows("NNGDialer", ["new", "delete", "Connect", "SendMessage", "swigregister", "swiginit"])
    + ["PresentationFileWriter_WriteFile"] + rows("PresentationFileWriter", RECORD)
    + rows("LearningModuleLoader", ["new", "LoadFromXML", "GetErrorMessage"] + CLASS_END)
    + rows("LearningModule", ["new", "GetName", "GetExercises", "AddExercise"] + CLASS_END)
    + rows("PresentationFile", ["new"] + fields(["header", "tags", "preview", "projects", "files",
                                                 "narrations", "learningModules",
                                                 "presentationOrder"]) + CLASS_END)
    + rows("PresentationInfo", fields(["type", "index"]) + RECORD)
    + rows("PresentationFileHeader", fields(["formatVersion", "minBuildNumber", "title", "author",
                                             "creationDateString", "description"])
           + ["GetVersion", "IsEncrypted", "SetEncrypted"] + RECORD)
    + rows("SupplementaryFile", ["new"] + fields(["name", "format", "file"]) + CLASS_END)
    + rows("Narration", ["new"] + fields(["narrationName", "narrationDurationSeconds",
                                          "narrationRecording", "narrationThumbnail"])
           + ["GetRaster"] + CLASS_END)
    + rows("NarrationProject", ["new"] + fields(["name", "hash", "url"]) + CLASS_END)
    + rows("ExerciseInfo", fields(["type", "exercise"]) + RECORD)
    + rows("VolumeLibrary", ["new", "delete", "GetFilePath", "GetLibraryEntries", "GetEntry",
                             "GetProjectByHash", "GetHashByProject", "GetEntryFromPath",
                             "GetFolders", "UpdateFolder", "AddFolder", "DeleteFolder", "HasEntry",
                             "PutEntry", "HasProjectFile", "RenameEntry", "DeleteEntry",
                             "ReloadLibrary", "SaveLibrary", "CreateEntryFromPath",
                             "SetRemoteProjectOpenedCallback",
                             "TriggerRemoteProjectOpenedCallback", "ImportProject",
                             "swigregister", "swiginit"])
    + rows("LibraryEntry", ["new", "GetTypeString"]
           + fields(["type", "path", "displayPath", "notes", "name", "voxelSize", "thumbnail",
                     "creationDate", "dataType", "isSigned", "grade", "mandatory", "local"])
           + CLASS_END)
    + rows("PresentationLibrary", ["new", "delete", "ReloadLibrary", "SaveLibrary", "GetEntries",
                                   "HasFile", "CreatePresentationFile", "ImportFile",
                                   "ImportOVPIfNotImported", "ImportPresentation", "RemoveFile",
                                   "ExportPresentation", "GetPresentationFile",
                                   "GetThumbnailImage", "SetThumbnailImage", "GetFileFormat",
                                   "EncryptPresentationFile", "EncryptPresentationFileByPath",
                                   "SetEncryptionKey", "GetEncryptionKey", "swigregister",
                                   "swiginit"])
    + rows("PresentationEntry", ["new"] + fields(["fileName", "thumbnailString"]) + CLASS_END)
    + rows("Operator", ["delete", "GetSize", "GetFrameCount", "GetDataType", "GetChannelsCount",
                        "HasSupportOfArbitraryReads", "GetWindowString", "GetContrastString",
                        "GetDefaultOpticalModel", "swigregister"])
    + rows("LinearTransform", ["new", "delete", "ReadBlock", "swigregister", "swiginit"])
    + [row for cls, member in (("ConvertorTo8Bit", "GetDataType"),
                               ("ConverterTo16Bit", "GetDataType"),
                               ("ConverterToFloat", "GetDataType"),
                               ("ChannelCombiner2", "GetChannelsCount"),
                               ("ChannelCombiner3", "GetChannelsCount"),
                               ("ChannelCombiner4", "GetChannelsCount"),
                               ("ChannelExtracter", "GetChannelsCount"))
       for row in rows(cls, ["new", "delete", "ReadBlock", member, "swigregister", "swiginit"])]
    + rows("ColorInverse", ["new", "delete", "ReadBlock", "swigregister", "swiginit"])
    + ["ConvertTo8Bit", "ConvertTo16Bit", "ConvertToFloat", "Invert", "ApplyTransform",
       "Combine2", "Combine3", "Combine4", "ExtractChannel"]
    + ["IsAProjectFile", "WasProjectFileOpened", "OpenProject",
       "OpenProjectForImportingEncrypted", "OpenProjectWithKey", "CreateTestProject",
       "GenerateKey", "Sign", "IsProjectSigned", "SignWithCustomKey", "IsCustomKeyFileValid",
       "OpenVirurivedo", "CreateProject", "DataTypeAndChannelToRasterType",
       "RasterTypeToDataTypeAndChannel", "GetDataTypeAsString"]
    + rows("Project", [
        "new", "CreateTestProject", "CreateImaris", "CreateVirurivedo", "Init",
        "FinilizeConversion", "Wait", "Close", "GetStatus", "AddBlock", "GetBlock",
        "GetBlockSynchronous", "DoesBlockExist", "SetMaskRaster", "CreateBlockHash",
        "GetBlockHash", "GetDataType", "GetChannelCount", "GetFrameCount", "GetPyramidHeight",
        "GetTreeK", "GetBlockSize", "GetVoxelSize", "SetVoxelSize", "GetVoxelUnit",
        "SetVoxelUnit", "GetProjectDimensions", "GetProjectDimensionsInUnitVoxels",
        "GetUnpaddedImageDimensions", "SetUnpaddedImageDimensions", "GetSWCTransform",
        "SetCoordinateFrame", "GetAcquisitionCoordinate", "SetAcquisitionCoordinate",
        "GetProjectName", "GetProjectHash", "GetPathToOvgFile", "GetPathToOvkFile",
        "GetProjectCreationTime", "SetProjectCreationTime", "GetCitation", "SetCitation",
        "GetCacheSize", "SetMinCacheSize", "SetMaxCacheSize", "GetMaxCacheSize", "GetReserver",
        "GetDBAccessor", "AddExperiment", "SetExperiment", "DeleteExperiment",
        "GetCurrentExperiment", "CopyExperiment", "CopyAnnotations",
        "CopyShaderSettingsFromProject", "ApplyWindowDefaults", "ApplyContrastDefaults",
        "ApplyAbsorptionModel", "ApplyMIPModel", "GetThresholds", "GetCutplanes",
        "GetGrayLevelDensityRatio", "SetGrayLevelDensityRatio", "GetUseDensityRatio",
        "SetUseDensityRatio", "GetSampleWeight", "SetSampleWeight", "GetMedianFilterSize",
        "SetMedianFilterSize", "GetTotalGrayLevelEstimate", "GetNumberOfCounts",
        "DeleteCounts", "ExportCountCSV", "ExportCountJSON", "ImportCountCSV",
        "ImportCountJSON", "ImportCountCSVFromVaa3D", "ImportCountLists",
        "GetNumberOfOnionSeries", "DeleteOnionSeries", "ExportOnionSeriesCSV",
        "ImportOnionSeriesCSV", "GetNumberOfTraces", "DeleteTraces", "ExportTraceCSV",
        "ExportTraceJSON", "ImportTraceCSV", "ImportTraceJSON", "GetNumberOfMeasurements",
        "DeleteMeasurements", "ExportMeasurementCSV", "ExportMeasurementJSON",
        "ImportMeasurementCSV", "ImportMeasurementJSON", "GetNumberOfSkeletonNodes",
        "DeleteSkeletons", "ExportSkeletonSWC", "ExportSkeletonCSV", "ExportSkeletonHOC",
        "ExportAdjacencyListCSV", "ImportSkeletonSWC", "ImportSkeletonHOC",
        "ImportSkeletonSWCFromVaa3D", "ImportSWCGraph", "ImportMeshOBJs", "ImportMeshOBJsSync",
        "ExportMeshOBJs", "CancelMeshIO", "GetMeshIOPercentage", "GetMeshIOName",
        "GetMeshIOItemizedProgress", "GetMeshNamesAndSizes", "DeleteMeshByName", "RenameMesh",
        "DeleteAllMeshes", "SetMeshColor", "RandomizeMeshColors", "GetMeshColors",
        "ExportMeshReviewJSON", "ImportMeshReviewJSON", "GetTags", "CreateTag", "DeleteTag",
        "AddTagToMesh", "RemoveTagFromMesh", "GetMeshTags", "SetTagOpacity", "GetPDBs",
        "DeletePDB", "EmbedPDBs", "CreateLabel", "DeleteLabel", "GetLabels", "SetDVIDFields",
        "GetDVIDServer", "GetDVIDUUID", "GetDVIDDataTypeName", "ImportMultivariateDataCSV",
        "DeleteMultivariateData", "GetNumberOfMVDPoints", "GetRoiIDList", "GetMinROIPoint",
        "GetMaxROIPoint", "SetLiveAcquisitionDirectory", "GetLiveAcquisitionDirectory",
        "SetLiveFilesPerImage", "GetLiveFilesPerImage", "SetPDB", "GetSampleMapping", "delete",
        "swigregister", "swiginit"])
    + rows("CoordinateFrame", ["new", "ToCustomFrame", "FromCustomFrame", "SetOrigin",
                               "SetUnits", "delete", "swigregister", "swiginit"])
    + rows("Raster", ["new", "AssignMemoryReservation", "Clear", "Combine", "ConstructEmpty",
                      "ConstructEmptyFileMapped", "ConstructFromData", "ConvertTo16Bit",
                      "ConvertTo8Bit", "ConvertToFloat", "ConvertToR16Bit", "Crop",
                      "DownSample2X", "Export", "ExtractChannel", "GetBytesPerVoxel",
                      "GetDataSize", "GetDataType", "GetMask", "GetScanLineSize",
                      "GetScanLineSizeAligned", "GetSize", "Import", "Inverse",
                      "LinearTransform", "MirrorY", "Place", "PlaceResized", "PlaceUpSampled",
                      "Resize", "SetDataType", "Valid", "size", "GetScanLinePtr", "delete",
                      "swigregister", "swiginit"])
    + rows("Service", ["GetInstance", "new", "delete", "Init", "NewRequest", "AddRequest",
                       "Cancel", "CancelAll", "Finished", "SetToken", "OnRequestFinished",
                       "swigregister", "swiginit"])
    + vector_rows("ConnectionSettings", ["m_timeout", "m_doRedirect", "m_connectTimeout",
                                         "m_maxConnections", "m_userAgent",
                                         "m_enableCompression", "m_dumpRequest"])
    + rows("UrlConnection", ["new", "delete", "GetState", "AttachRequest", "RunRequest",
                             "CancelRequest", "GetLastError", "GetResponse",
                             "GetReceivedDataSize", "GetProgress", "HasUrlRequestAttached",
                             "swigregister", "swiginit"])
    + ["GetRasterAsNumpyArray", "GetRasterFromNumpyArray", "SLIC", "RunPythonScript",
       "GetPackageVersionString", "GetExpectedOrvantaPythonPackageVersion", "InitSkimage"]
    + rows("IFile", ["delete", "Open", "Valid", "Seek", "Tell", "GetSize", "Read", "Write",
                     "GetPointerConst", "GetPointer", "Flush", "swigregister"])
    + rows("FileHandle", ["new", "Valid", "Open", "Close", "Flush", "Seek", "Tell", "GetSize",
                          "GetPath", "GetPointer", "GetPointerConst", "Read", "Write"]
           + [f"{way}{kind}" for way in ("Read", "Write")
              for kind in ("Bool", "Byte", "Int16", "UInt16", "Int", "UInt", "Int64", "UInt64",
                           "Float", "Double")]
           + ["ReadString", "WriteString", "ReadCompressed", "WriteCompressed", "delete",
              "swigregister", "swiginit"])
    + rows("Location", RECORD)
    + rows("FileSystem", ["OpenFile", "OpenFileAuto", "IsFile", "IsDirectory", "IsNonEmptyFile",
                          "IsLocal", "GetAbsolutePath", "Copy", "Delete", "Rename", "MkDir",
                          "GetTimes", "GetFileList", "GetNativePathString",
                          "GetNativeParentPathString", "GetPathFromBytes", "GenDateTimeSecStr",
                          "AddArchive", "AddResourcesSearchPath", "GrantAllUsersFilePermission",
                          "DumpSystemPaths", "new", "delete", "swigregister", "swiginit"])
    + ["BoostInit"]
    + rows("VolumeLibraryList", SEQUENCE) + rows("Vec4List", SEQUENCE)
    + rows("ByteList", SEQUENCE) + rows("StringList", SEQUENCE) + rows("PathList", SEQUENCE)
    + rows("IntList", SEQUENCE)
    + rows("IntPair", ["new", "first_set", "first_get", "second_set", "second_get", "delete",
                       "swigregister", "swiginit"])
    + rows("StringIntMap", MAP) + rows("StringIntPairMap", MAP)
    + rows("IReaderPtr", RECORD)
    + rows("IVec2List", SEQUENCE) + rows("LearningModuleList", SEQUENCE)
    + rows("NarrationProjectList", SEQUENCE) + rows("SupplementaryFileList", SEQUENCE)
    + rows("PresentationItemTypeList", SEQUENCE) + rows("NarrationList", SEQUENCE))


def enumerators(prefix, names, first=0):
    return [(prefix + name, first + i) for i, name in enumerate(names)]


# The constants, in order, with their values.
CONSTANTS = (
    enumerators("IReader_", ["DEFAULT", "ABSORPTION", "MIP"])
    + enumerators("TYPE_", ["AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                            "LT", "OB", "OW", "OF", "PN", "SH", "SL", "SQ", "SS", "ST", "TM",
                            "UI", "UL", "US", "UT", "UN", "Implicit"])
    + enumerators("DirectoryDescription_", ["Invalid", "Imaris", "DICOM", "TIFF", "PNG",
                                            "JPEG", "BMP", "VSI", "OIR", "ND2", "CZI", "LIF",
                                            "SLD", "ZARR", "Null"])
    + enumerators("PresentationFile_", ["PNG", "JPEG", "PDF", "OVC", "Unknown"])
    + enumerators("PresentationFile_", ["NarrationItem", "LearningModuleItem"])
    + enumerators("LibraryEntry_", ["NOT_SIGNED", "SIGNED", "UNKNOWN"])
    + enumerators("LibraryEntry_", ["DENSE", "SPARSE"])
    + [("MAX_KEY", 1024)]
    + enumerators("", ["UINT8", "UINT16", "UINT32", "HALF_FLOAT", "FLOAT"])
    + enumerators("", ["SingleChannel", "TwoChannels", "ThreeChannels", "FourChannels"], 1)
    + [("IO_VERSION", 2), ("IO_VERSION_MASK", 0xFFFF), ("IO_FLAGS_MASK", 0x7FFF0000),
       ("IO_SIGNED", 0x10000), ("HAS_EMBEDDED_OVM", 0x20000), ("HAS_FULL_HASH", 0x40000),
       ("IO_SELF_SIGNED", 0x80000), ("IO_SIGNED_CUSTOM_KEY", 0x100000),
       ("IO_INDEX_TABLE_DONE", 0x58444E49), ("IO_MAGIC_INT_MASK", 0x5EDA8A6D),
       ("IO_MAGIC_INT", 0x6E72766F)]
    + enumerators("PS_", ["INVALID", "PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANTA",
                          "CONVERSION_WAS_INTERRUPTED", "CONVERTING", "CONVERSION_DONE",
                          "VALID"])
    + enumerators("CoordinateFrame_", ["Center", "BottomLeft"])
    + enumerators("CoordinateFrame_", ["Voxels", "PhysicalUnits"])
    + enumerators("Raster_", ["R8", "R16", "R32", "RG8", "RG16", "RG32", "RGB8", "RGB16",
                              "RGB32", "RGBA8", "RGBA16", "RGBA32", "RF", "RGF", "RGBF",
                              "RGBAF", "RHF", "RGHF", "RGBHF", "RGBAHF"])
    + enumerators("UrlConnection_State_", ["ERROR", "IDLE", "RUNNING"])
    + enumerators("UrlConnection_ErrorType_", ["SUCCESS", "UNSUPPORTED_PROTOCOL",
                                               "URL_MALFORMAT", "TOO_MANY_REDIRECTS",
                                               "COULDNT_RESOLVE_HOST", "COULDNT_CONNECT",
                                               "TIMEOUT", "SSL_CONNECT_ERROR",
                                               "CONNECTION_CANCELLED"])
    + enumerators("IFile_", ["FILE_READ", "FILE_WRITE", "FILE_APPEND", "FILE_APPEND_PLUS",
                             "FILE_READ_UPDATE", "FILE_WRITE_UPDATE", "FILE_APPEND_UPDATE"])
    + enumerators("Location_", ["Resources", "RoamingAppData", "LocalAppData", "UserPictures",
                                "UserVideos", "ProgramData", "ProgramFiles", "Documents",
                                "Temp", "WorkingDir", "UserMusic", "User", "InstallationDir"])
    + [("SHARED_PTR_DISOWN", 0)])


def run_python(script):
    """Runs a script in a fresh interpreter; its standard output and error."""
    result = subprocess.run([sys.executable, "-X", "dev", "-c", script],
                            capture_output=True, text=True)
    return result.stdout, result.stderr


class ModuleTest(ovpytest.Case):
    def test_the_table_then_the_constants_with_cvar_between_directory_and_presentation_kinds(self):
        names = [name for name in vars(_ovpy) if not name.startswith("__")]
        self.assertEqual(len(TABLE), 1506)
        self.assertEqual(names[:len(TABLE)], TABLE)
        self.assertEqual(len(CONSTANTS), 142)
        constants = names[len(TABLE):]
        cvar = constants.index("cvar")
        self.assertEqual(constants[cvar - 1], "DirectoryDescription_Null")
        self.assertEqual(constants[cvar + 1], "PresentationFile_PNG")
        del constants[cvar]
        self.assertEqual([(name, getattr(_ovpy, name)) for name in constants], CONSTANTS)
        for name in TABLE:
            self.assertTrue(callable(getattr(_ovpy, name)), name)

    def test_the_shared_type_table_is_published(self):
        self.assertIn("type_pointer_capsule", vars(sys.modules["swig_runtime_data4"]))

    def test_cvar_reads_and_writes_the_modules_own_version(self):
        cvar = _ovpy.cvar
        self.assertEqual(str(cvar), "(k_learningModuleVersion)")
        self.assertEqual(repr(cvar), "<Swig global variables>")
        self.assertEqual(cvar.k_learningModuleVersion, 1)
        self.addCleanup(setattr, cvar, "k_learningModuleVersion", 1)
        cvar.k_learningModuleVersion = 7
        self.assertEqual(cvar.k_learningModuleVersion, 7)
        text = "in variable 'k_learningModuleVersion' of type 'int'"
        for value, error in (("7", TypeError), (2**40, OverflowError), (2**31, OverflowError),
                             (1.0, TypeError)):
            with self.subTest(value=value):
                self.assertRaisesText(error, text, setattr, cvar, "k_learningModuleVersion",
                                      value)
                self.assertEqual(cvar.k_learningModuleVersion, 7)
        self.assertRaisesText(AttributeError, "Unknown C global variable 'other'", getattr,
                              cvar, "other")
        self.assertRaisesText(AttributeError, "Unknown C global variable 'other'", setattr,
                              cvar, "other", 1)

    def test_the_module_is_on_the_stable_abi_and_imports_without_a_warning(self):
        self.assertTrue(_ovpy.__file__.endswith("_ovpy.abi3.so"), _ovpy.__file__)
        result = subprocess.run([sys.executable, "-X", "dev", "-W", "error", "-c",
                                 "import _ovpy, ovpy; print(ovpy.ivec3(1, 2, 3))"],
                                capture_output=True, text=True)
        self.assertEqual((result.stdout, result.stderr), ("ivec3(1, 2, 3)\n", ""))

    def test_the_runtime_types_make_no_instances_and_take_no_attributes(self):
        for kind, doc in ((type(_ovpy.new_ivec2(1, 2)), "Swig object carries a C/C++ instance pointer"),
                          (type(_ovpy.cvar), "Swig var link object")):
            with self.subTest(kind=kind.__name__):
                self.assertIn(kind.__name__, ("SwigPyObject", "swigvarlink"))
                self.assertEqual(kind.__doc__, doc)
                self.assertRaisesText(TypeError,
                                      "cannot create '_ovpy.%s' instances" % kind.__name__, kind)
                with self.assertRaises(TypeError):
                    kind.extra = 1
                self.assertFalse(hasattr(kind, "extra"))

    def test_an_object_carries_its_address_type_and_ownership(self):
        first = _ovpy.new_Raster()
        self.assertRegex(repr(first), r"^<Swig Object of type 'Raster \*' at 0x[0-9a-f]+>$")
        other = _ovpy.new_Raster()
        self.assertNotEqual(int(first), 0)
        self.assertNotEqual(int(first), int(other))
        self.assertNotEqual(first, other)
        shared = _ovpy.Service_GetInstance().this
        self.assertEqual(shared, _ovpy.Service_GetInstance().this)
        self.assertEqual(int(shared), int(_ovpy.Service_GetInstance().this))
        self.assertTrue(first.own())
        first.disown()
        self.assertFalse(first.own())
        first.acquire()
        self.assertTrue(first.own(False) and not first.own())
        first.own(True)
        self.assertIsNone(first.next())
        self.assertRaisesText(TypeError, "Attempt to append a non SwigPyObject", first.append, 1)
        self.assertRaisesText(TypeError, "Attempt to append a non SwigPyObject",
                              _ovpy.Raster_swiginit, ovpy.Raster(), 1)

    def test_objects_come_and_go_without_keeping_or_dropping_their_type(self):
        # Every object of the runtime's types holds its type; freeing it lets the type go.
        kind = type(_ovpy.new_ivec2(1, 2))
        before = sys.getrefcount(kind)
        for _ in range(1000):
            made = [_ovpy.new_ivec2(1, 2), _ovpy.IntList___getitem__(_ovpy.new_IntList(), slice(0, 0))]
            del made
        self.assertEqual(sys.getrefcount(kind), before)

    def test_constructors_answer_bare_owned_objects_for_the_class_to_adopt(self):
        bare = _ovpy.new_Raster()
        self.assertEqual(type(bare).__name__, "SwigPyObject")
        self.assertTrue(bare.own())
        proxy = ovpy.Raster()
        self.assertTrue(proxy.thisown)
        result = _ovpy.Raster_Crop(proxy, ovpy.ivec3(0, 0, 0), ovpy.ivec3(0, 0, 0))
        self.assertIsInstance(result, ovpy.Raster)
        self.assertTrue(result.thisown)
        _ovpy.delete_Raster(bare)

    def test_the_flat_module_alone_frees_what_it_owns_silently(self):
        # Every object a constructor without arguments makes, and results of each kind, with
        # the class module imported after they were made or not at all.
        project = ovpytest.sample_project(ovpytest.scratch_folder())
        script = (
            "import _ovpy as o\n"
            "made = []\n"
            "for name in sorted(vars(o)):\n"
            "    if name.startswith('new_'):\n"
            "        try:\n"
            "            made.append(getattr(o, name)())\n"
            "        except TypeError:\n"
            "            pass\n"
            f"p = o.OpenProject(o.new_path({project!r}))\n"
            "r = o.Raster_ConstructEmpty(o.Raster_R8, o.new_ivec3(4, 4, 4))\n"
            "made += [o.Project_GetBlockSize(p), o.Project_GetVoxelSize(p), r,\n"
            "         o.Project_GetPathToOvgFile(p), o.Raster_Crop(r, o.new_ivec3(0, 0, 0),\n"
            "                                                     o.new_ivec3(2, 2, 2)),\n"
            "         o.new_vec4(1, 2, 3, 4), o.new_IntList(3), o.new_StringIntMap(),\n"
            "         o.IntList_get_allocator(o.new_IntList()),\n"
            "         o.StringIntMap_get_allocator(o.new_StringIntMap())]\n"
            "print(len(made))\n"
            "IMPORT\n"
            "del made, r, p\n"
            "print('done')\n")
        for when in ("", "import ovpy"):
            with self.subTest(ovpy=when or "never"):
                out, err = run_python(script.replace("IMPORT", when))
                self.assertNotIn("memory leak", out)
                self.assertTrue(out.endswith("done\n"), out)
                self.assertGreater(int(out.split()[0]), 30)
                self.assertNotIn("Error", err)

    def test_results_returned_over_and_over_do_not_grow_the_process(self):
        project = ovpytest.sample_project(ovpytest.scratch_folder())
        out, err = run_python(
            "import ctypes, _ovpy as o\n"
            "def resident():\n"
            "    with open('/proc/self/statm') as f:\n"
            "        return int(f.read().split()[1]) * 4096\n"
            f"p = o.OpenProject(o.new_path({project!r}))\n"
            "for i in range(1000):\n"
            "    o.Project_GetBlockSize(p)\n"
            "start = resident()\n"
            "for i in range(100000):\n"
            "    o.Project_GetBlockSize(p)\n"
            "vectors = resident() - start\n"
            "size = o.new_ivec3(64, 64, 64)\n"
            "def filled():\n"
            "    r = o.Raster_ConstructEmpty(o.Raster_R8, size)\n"
            "    ctypes.memset(int(o.Raster_GetScanLinePtr(r, 0, 0)), 7, 64 ** 3)\n"
            "    return r\n"
            "for i in range(20):\n"
            "    filled()\n"
            "start = resident()\n"
            "for i in range(400):\n"
            "    filled()\n"
            "print(vectors, resident() - start)\n")
        self.assertNotIn("Error", err)
        vectors, rasters = (int(n) for n in out.split())
        self.assertLess(vectors, 1 << 20)
        # One raster kept per call would be 100 MiB.
        self.assertLess(rasters, 4 << 20)

    def test_the_readme_example_prints_its_values_and_no_warning(self):
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                              "README.md")
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        example = text.split("## Python", 1)[1].split("```python\n", 1)[1].split("```", 1)[0]
        folder = ovpytest.scratch_folder()
        project = ovpytest.sample_project(folder)
        self.assertIn('"demo/s/s.ovg"', example)
        result = subprocess.run([sys.executable, "-X", "dev", "-c",
                                 example.replace('"demo/s/s.ovg"', repr(project))],
                                capture_output=True, text=True, cwd=folder)
        self.assertEqual(result.stderr, "")
        self.assertRegex(result.stdout, r"^0 ivec3\(\d+, \d+, \d+\)\n$")
        self.assertTrue(os.path.exists(os.path.join(folder, "b.raster")))

    def test_opaque_results_are_freed_silently(self):
        project = ovpytest.sample_project(ovpytest.scratch_folder())
        out, err = run_python(
            "import _ovpy\n"
            f"p = _ovpy.OpenProject(_ovpy.new_path({project!r}))\n"
            "for i in range(3):\n"
            "    r = _ovpy.Project_GetReserver(p)\n"
            "    m = _ovpy.Project_GetSWCTransform(p)\n"
            "    del r, m\n"
            "print('done')\n")
        self.assertIn("done\n", out)
        self.assertNotIn("memory leak of type 'MemoryReserver", out)
        self.assertNotIn("memory leak of type 'glm::mat4", out)
        self.assertNotIn("Error", err)

    def test_none_as_the_object_is_refused_except_by_destructors_and_setters(self):
        cases = [
            (_ovpy.Raster_size, TypeError, "in method 'Raster_size', argument 1 of type "
                                           "'Raster const *'"),
            (_ovpy.vec3_x_get, TypeError, "in method 'vec3_x_get', argument 1 of type "
                                          "'glm::tvec3< float,glm::highp > *'"),
            (_ovpy.IntList_size, TypeError, "in method 'IntList_size', argument 1 of type "
                                            "'std::vector< int > const *'"),
            (_ovpy.SwigPyIterator_value, TypeError, "in method 'SwigPyIterator_value', "
                                                    "argument 1 of type "
                                                    "'swig::SwigPyIterator const *'"),
        ]
        for function, error, text in cases:
            with self.subTest(function=function.__name__):
                self.assertRaisesText(error, text, function, None)
        self.assertIsNone(_ovpy.delete_Raster(None))
        self.assertIsNone(_ovpy.vec3_y_set(None, 5.0))
        self.assertRaisesText(TypeError, "in method 'vec3_y_set', argument 2 of type 'float'",
                              _ovpy.vec3_y_set, None, "5")

    def test_a_destroyed_object_is_refused_and_one_not_owned_is_not_freed(self):
        raster = ovpy.Raster()
        _ovpy.delete_Raster(raster)
        self.assertFalse(raster.thisown)
        self.assertRaisesText(TypeError, "in method 'Raster_size', argument 1 of type "
                                         "'Raster const *'", _ovpy.Raster_size, raster)
        paths = ovpy.PathList([ovpy.path("a")])
        element = paths[0]
        _ovpy.delete_path(element)
        self.assertEqual(paths[0].string(), "a")

    def test_an_engine_exception_becomes_runtime_error_with_its_text(self):
        project = ovpytest.sample_project(ovpytest.scratch_folder())
        # A record that is too short for its type: reading it throws the serialisation error.
        ovpytest.add_database_record(project, b"::dirs::short", b"\x09\x00")
        handle = _ovpy.OpenProject(_ovpy.new_path(project))
        accessor = _ovpy.Project_GetDBAccessor(handle)
        with self.assertRaises(RuntimeError) as caught:
            _ovpy.DBAccessor_GetDirectories(accessor)
        self.assertIn("Failed on", str(caught.exception))



class HelpTest(ovpytest.Case):
    def test_help_of_the_main_classes_shows_summaries_and_signatures(self):
        import pydoc
        cases = [
            (ovpy.Project, "A project handle:", "GetBlock(Project self, int frame, int block, bool load) -> Raster"),
            (ovpy.Raster, "A 3-D block of voxels", "GetSize(Raster self) -> ivec3"),
            (ovpy.path, "A file-system path;", "string(path self) -> std::string"),
            (ovpy.TIFFReader, "Reads TIFF and OME-TIFF stacks", "GetChannelNames(TIFFReader self) -> StringList"),
            (ovpy.CoordinateFrame, "The frame that places", "CoordinateFrame self"),
        ]
        for cls, summary, signature in cases:
            with self.subTest(cls=cls.__name__):
                text = pydoc.render_doc(cls, renderer=pydoc.plaintext)
                self.assertIn(summary, text)
                self.assertIn(signature, text)

    def test_functions_say_what_their_headers_say(self):
        # The first sentence of each one's contract comment follows its signature; what its
        # header leaves without a comment shows the signature alone.
        cases = [
            (ovpy.OpenProject, "OpenProject(path path) -> Project",
             "Opens the project behind `path`, sharing an implementation already open"),
            (ovpy.OpenTIFF, "OpenTIFF(std::string path) -> DataProvider",
             "A reader over one file, in a provider that shares it."),
            (ovpy.TIFFReader.OpenFiles, "OpenFiles(TIFFReader self, StringList paths, bool stackPerFile)",
             "A list described from its first file:"),
            (ovpy.CoordinateFrame.FromCustomFrame, "FromCustomFrame(CoordinateFrame self, vec3 point",
             "A point given in this frame, expressed in the system"),
            (ovpy.Raster.GetSize, "GetSize(Raster self) -> ivec3", None),
        ]
        for function, signature, summary in cases:
            with self.subTest(function=function.__name__):
                lines = [line.strip() for line in function.__doc__.strip().split("\n")]
                self.assertTrue(lines[0].startswith(signature), lines)
                if summary is None:
                    self.assertEqual(len(lines), 1, lines)
                else:
                    self.assertTrue(lines[-1].startswith(summary), lines)
                    self.assertTrue(lines[-1].endswith("."), lines)


if __name__ == "__main__":
    unittest.main()
