// SourceFormats: the one table of the image sources the engine reads, and the one dispatch
// from a source's kind to its reader.
//
// A file's kind is found by the directory inspection (`DirectoryDescription`), which takes
// its extensions from this table; every caller that turns a file into a source (the host's
// `convert`, the IPC project creation, the front end's project creation, the Python open
// functions) opens it through `OpenSourceFiles` or `OpenInspectedSource`, so that one file
// is refused by all of them alike, in one line that names the file and the reason, and a
// new format is one row here.
//
// Series kinds (DICOM, TIFF, PNG, JPEG) open the inspected list of files; the others open
// the reference file alone. The reference (the file the person named, or the inspection's)
// goes with the list: a folder of several DICOM series or orientations opens the
// reference's, the others named in a warning. A source is refused when its reader throws, opens
// nothing (size 0), or cannot be read whole (a file cut short: `FindIncompleteInput`). Thread
// safety: the table is constant; the openers run on the caller's thread and may run on several
// threads at once (each opens readers of its own).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/voxels/readers/directorydescription.h"
#include "foundation/voxels/readers/ireader.h"

namespace ProjectIO {
class Project;
}

// The refusal of a source: one line naming the file and the reason. `Usage` marks a request
// that cannot be right whatever the files hold (several files of a single-file kind).
class SourceRefusal : public std::runtime_error {
 public:
  explicit SourceRefusal(const std::string& line, bool usage = false)
      : std::runtime_error(line), m_usage(usage) {}
  bool Usage() const { return m_usage; }

 private:
  bool m_usage;
};

// What an opener of the table is given.
struct SourceRequest {
  // The files, in order; never empty.
  std::vector<std::string> files;
  // The file the person named, or the inspection's reference: a DICOM series is the
  // reference's series and orientation. "" (or a file not among `files`): the first file.
  std::string reference;
  // Each TIFF file holds a stack.
  bool stackPerFile = false;
};

// One row of the table.
struct SourceFormat {
  DirectoryDescription::FileType type;
  // As a person names the format ("TIFF", "Imaris HDF5", "OME-Zarr").
  const char* name;
  // The extensions, lower case with their dot; "" stands for none (DICOM files).
  std::vector<std::string> extensions;
  // True: a series of files (each a plane, or each a stack); false: the reference file alone.
  bool series;
  // Opens the files; may throw.
  DataProvider (*open)(const SourceRequest& request);
  // Why a file of this kind gave nothing to read, when its reader does not say.
  const char* emptyReason;
};

// Every kind the engine reads, in the order the README lists them.
const std::vector<SourceFormat>& SourceFormats();
// The row of a kind; null for a kind nothing reads (Invalid, BMP, Null).
const SourceFormat* FindSourceFormat(DirectoryDescription::FileType type);
// The kind of a lower-case extension (with its dot, "" for none); Invalid when no row names
// it. DICOM files are DICOM only once they parse (the inspection's DICOM test).
DirectoryDescription::FileType SourceTypeOfExtension(const std::string& extension);

// Opens `files` as a source of `type`. Throws SourceRefusal: a kind nothing reads ("cannot
// open '<file>': Unsupported file type."), several files of a single-file kind (a usage
// refusal), or a file its reader refuses, opens empty or cannot read whole. `reference`:
// the file of `files` whose DICOM series is opened ("": the first file).
// `channels` selects the stored channels delivered (numbered from 0, at most
// kMostProjectChannels of them, in the order given); a source that stores more channels than a
// project holds is refused unless a selection chooses them, and so is a selection naming a
// channel the file does not store. Nothing is ever dropped without a word.
// REQUIRES: `files` not empty.
DataProvider OpenSourceFiles(DirectoryDescription::FileType type,
                             const std::vector<std::string>& files, bool stackPerFile = false,
                             const std::string& reference = std::string(),
                             const std::vector<int>& channels = {});

// The most channels a project holds.
constexpr int kMostProjectChannels = 4;

// Opens what an inspection found: the reference alone for single-file kinds, the inspected
// file list for series kinds, with the inspection's reference (a DICOM folder: the
// reference's series and orientation; the series the inspection left out are named in a
// warning). Throws SourceRefusal as `OpenSourceFiles`, and for a
// reference of no kind ("cannot open '<file>': Unsupported file type.", or "no such file").
DataProvider OpenInspectedSource(DirectoryDescription& description, bool stackPerFile = false,
                                 const std::vector<int>& channels = {});

// The refusal line of `file`: "cannot open '<file>': <reason>".
std::string SourceRefusalLine(const std::string& file, const std::string& reason);

// A reader's voxel unit in the form projects store units: UTF-8, the micro sign as the
// Greek mu ("μm"); readers that keep Latin-1 give the micro sign as the byte B5.
std::string SourceUnitInProjectForm(const std::string& unit);

// Gives a project built from `source` the source's voxel size and, when it names one, its
// unit, so that it is drawn and measured as the file says.
void StoreSourceCalibration(ProjectIO::Project& project, const DataProvider& source);

// Records in the project's database how the source's delivered samples map to the values its
// file stores (`IReader::SampleMapping`), so that `info` and the Python module can give the
// file's values: "signedShift" (a whole number), "sampleWidening", "rescaleSlope" and
// "rescaleIntercept" (decimal text); the parts that are neutral are not written. `source` is
// the source the project was built from, after any filter: a filter that changes values
// (a conversion to 8 bits) answers the neutral mapping, and nothing is recorded.
void StoreSampleMapping(ProjectIO::Project& project, const DataProvider& source);

// The mapping a project recorded; neutral where it recorded none. A project of an earlier
// build that recorded only a DICOM series' shift ("dicomSignedShift") gives that shift.
IReader::SampleMapping ReadSampleMapping(ProjectIO::Project& project);
