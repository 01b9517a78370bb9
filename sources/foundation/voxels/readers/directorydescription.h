// DirectoryDescription: from one reference file, what kind of image source it is and which
// files of its folder form the volume, in which order.
//
// Numbered series (TIFF, PNG, JPEG): the reference's name is split into digit runs ("key
// positions"); the files whose names differ from it only in those runs form the series, the
// position whose values vary is found, and the list is sorted by the varying position first
// (the other positions after it in turn, wrapping round), numbers compared by value (leading
// zeros dropped) and full ties by file name. DICOM: the folder's files of the reference's
// series, ordered by instance number (equal numbers by name); or, through the series
// inspection, the series of the reference's study to choose from. Single-file kinds (Imaris,
// VSI, OIR, ND2, CZI, LIF, SLD) list the reference's stem.
// Nothing is raised: an unusable reference gives the kind `Invalid` and an empty list.
// Extensions compare in ASCII lower case, but files are listed with the extension as
// written, so a1.TIF is not listed for the reference a2.tif.
// A value type owned by its caller. Thread safety: one object, one caller; different objects
// may inspect on different threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class DirectoryDescription {
 public:
  enum FileType : int32_t {
    Invalid = 0,
    Imaris = 1,
    DICOM = 2,
    TIFF = 3,
    PNG = 4,
    JPEG = 5,
    BMP = 6,  // never produced
    VSI = 7,
    OIR = 8,
    ND2 = 9,
    CZI = 10,
    LIF = 11,
    SLD = 12,
    ZARR = 13,
    Null = 14,
  };

  // One candidate file of a numbered series.
  struct FileKeyCombo {
    std::string filename;
    // The name's digit runs, in order: value i belongs to key position i.
    std::vector<std::string> keyValues;
    // The comparison order of the last sorted list, shared by every description for the
    // bindings; the sort itself uses its own order.
    static std::vector<int> keyPosOrder;
  };

  DirectoryDescription() = default;

  // Inspects the reference and its folder. With `assumeDicom`, a file of any extension but
  // those of TIFF, Imaris, PNG and JPEG is tried as DICOM and every file of the folder is
  // listed. A folder holding ".zattrs" (an OME-Zarr image) is inspected by that file.
  void InspectByReferenceFile(std::string referenceFile, bool assumeDicom = false);
  // Series number -> series description (as stored) of the folder's files in the
  // reference's study; the kind is DICOM when the reference parses with an instance number.
  // Until a series is selected, GetFileList lists every file with the reference's extension.
  std::map<unsigned int, std::string> InspectForDicomSeriesByReferenceFile(
      const std::string& referenceFile);
  // Selects the files of that series (in listing order); none makes the kind Invalid.
  void SelectDicomFilesBySeries(uint32_t series);
  // Series number -> file count of the DICOM series of the folder that the volume leaves
  // out: the other series of the last DICOM inspection (by image index), or of the series
  // inspection once one is selected. Empty for other kinds.
  const std::map<uint32_t, size_t>& GetOtherDicomSeries() const { return m_otherDicomSeries; }

  FileType GetFileType() const { return m_fileType; }
  // The reference file as given to the last inspection.
  const std::string& GetReferenceFile() const { return m_referenceFile; }
  // The files of the volume, in order, with their folder (single-file kinds: the stem only).
  std::vector<std::string> GetFileList();
  std::string GetTemplateString() const { return m_templateString; }
  int GetKeyPosCount() const { return m_keyPosCount; }
  int GetNumberOfKeyPositionsWithUniqueValues() const {
    return m_numberOfKeyPositionsWithUniqueValues;
  }
  // The varying key position for the next GetFileList; negative values are ignored, values
  // at or above the count work modulo the count.
  void SetKeyPos(int pos);
  // The reference's file name with its extension, without its folder.
  std::string GetOnlyReferenceFile() const;

 private:
  void AnalyseSeriesKeys(const std::vector<std::string>& listing);
  // The folder to list: the reference's folder, "." for a bare file name.
  std::string ListingFolder() const;

  std::string m_referenceFile;
  FileType m_fileType = Null;
  std::vector<std::string> m_dicomFiles;
  std::string m_directory;
  std::string m_extension;
  std::string m_templateString;
  int m_keyPosCount = 0;
  int m_keyPos = 0;
  int m_numberOfKeyPositionsWithUniqueValues = 0;
  std::vector<FileKeyCombo> m_fileKeyCombos;
  std::map<uint32_t, std::vector<std::string>> m_dicomSeriesFiles;
  std::map<uint32_t, size_t> m_otherDicomSeries;

  static std::mutex s_keyPosOrderMutex;
};
