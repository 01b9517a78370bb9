/*
 * Turns a file kind and a list of paths into a checked DataProvider through one static table, and
 * carries a source's calibration and sample mapping into a project and the mapping back out.
 * OpenInspectedSource chooses the files from an inspection and hands them to OpenSourceFiles,
 * which finds the row, calls its opener, applies the channel selection, looks for incomplete input
 * and checks the size, in that order. Openers fail by throwing or by returning a provider without
 * a size; both become a SourceRefusal, except running out of memory. StoreSampleMapping and
 * ReadSampleMapping must agree on the keys and on skipping neutral parts.
 */
#include "foundation/voxels/readers/sourceformats.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <locale>
#include <map>
#include <memory>
#include <new>
#include <sstream>

#include "foundation/voxels/readers/czireader.h"
#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/readers/hdf5reader.h"
#include "foundation/voxels/readers/iiireader.h"
#include "foundation/voxels/readers/jpegreader.h"
#include "foundation/voxels/readers/lifreader.h"
#include "foundation/voxels/readers/nd2reader.h"
#include "foundation/voxels/readers/olympusreader.h"
#include "foundation/voxels/readers/pngreader.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "foundation/voxels/readers/wholeinput.h"
#include "foundation/voxels/readers/zarrreader.h"
#include "platform/nd2/nd2sdk.h"
#include "printfunc.h"
#include "projectfileio/projectio.h"

namespace {

using FileType = DirectoryDescription::FileType;

// With several plain one-page files, stackPerFile decides the axis: ten of them become 10 z-slices
// in one frame, or with the flag set 10 frames of one slice. A single file needs no flag, since
// the reader then treats its pages as the stack anyway.
DataProvider SourceFormatsOpenTiff(const SourceRequest& r) {
  return r.files.size() == 1 ? OpenTIFF(r.files[0]) : OpenTIFFs(r.files, r.stackPerFile);
}
// The reference goes along because it selects which series and orientation of the list is opened;
// the other openers ignore it.
DataProvider SourceFormatsOpenDicom(const SourceRequest& r) {
  return OpenDICOMs(r.files, r.reference);
}
DataProvider SourceFormatsOpenPng(const SourceRequest& r) {
  return OpenPNGs(r.files);
}
DataProvider SourceFormatsOpenJpeg(const SourceRequest& r) {
  return OpenJPEGs(r.files);
}
// Using files[0] alone is enough here: OpenSourceFiles lets a row whose `series` is false through
// only with exactly one file.
DataProvider SourceFormatsOpenImaris(const SourceRequest& r) {
  return OpenHDF5(r.files[0]);
}
DataProvider SourceFormatsOpenCzi(const SourceRequest& r) {
  auto reader = std::make_shared<CZIReader>();
  // A failed open is not thrown here. It relies on such a reader reporting no size, which
  // OpenSourceFiles turns into a refusal with the CZI row's emptyReason.
  if (!reader->OpenFile(r.files[0])) return DataProvider(reader);
  // Sub-blocks the reader does not decode would be converted as zeros.
  const int undecoded = reader->GetUndecodedSubBlockCount();
  // The text leaves out the file's name, and OpenSourceFiles puts it in front: "cannot open
  // 'a.czi': 3 of its 40 sub-blocks are compressed ...".
  if (undecoded > 0)
    throw std::runtime_error(std::to_string(undecoded) + " of its " +
                             std::to_string(reader->GetSubBlockCount()) +
                             " sub-blocks are compressed or stored scaled, which this reader "
                             "does not decode");
  return DataProvider(reader);
}
DataProvider SourceFormatsOpenLif(const SourceRequest& r) {
  return OpenLIF(r.files[0]);
}
DataProvider SourceFormatsOpenZarr(const SourceRequest& r) {
  // An OME-Zarr image is a folder: given as the folder, it opens by its attributes.
  const std::string& path = r.files[0];
  struct stat st {};
  const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // Both "/data/a" and "/data/a/" become "/data/a/.zattrs". back() is reached only for an existing
  // folder, so the path is not empty there; a path that stat cannot find goes to the reader
  // unchanged, which then gives the reason.
  const std::string attributes = folder ? path + (path.back() == '/' ? "" : "/") + ".zattrs" : path;
  auto reader = std::make_shared<ZarrReader>();
  if (!reader->OpenFile(attributes)) throw std::runtime_error(reader->GetOpenFailure());
  return DataProvider(reader);
}
// Both failures throw, so the ND2 row's emptyReason is left for a file that opens but has no
// voxels.
DataProvider SourceFormatsOpenNd2(const SourceRequest& r) {
  // Asked first: without a library every file would be "refused" for the wrong reason.
  if (!GetNd2Sdk()->IsAvailable())
    throw std::runtime_error("this build has no ND2 reading library");
  auto reader = std::make_shared<Nd2Reader>();
  reader->OpenFile(r.files[0]);
  if (!reader->LastOpenFileSucceeded()) throw std::runtime_error("the ND2 library refused it");
  return DataProvider(reader);
}
DataProvider SourceFormatsOpenOlympus(const SourceRequest& r) {
  return OpenOlympus(r.files[0]);
}
DataProvider SourceFormatsOpenSlideBook(const SourceRequest& r) {
  return Open3i(r.files[0]);
}

// Applies the channel selection, or refuses a source whose stored channels a project cannot
// hold: the channels past the fourth would be lost without a word.
void SourceFormatsSelectChannels(DataProvider& provider, const std::string& file,
                                 const std::vector<int>& channels) {
  // An invalid provider is left for the size check in OpenSourceFiles, which can give the format's
  // own reason.
  if (!provider.Valid()) return;
  const int stored = provider.GetStoredChannelCount();
  if (!channels.empty()) {
    // The length of the selection is what counts, so five entries are refused even if they repeat
    // one channel. The refusal is marked as usage because no file could make such a request right.
    if (int(channels.size()) > kMostProjectChannels)
      throw SourceRefusal("a project holds at most " + std::to_string(kMostProjectChannels) +
                              " channels: " + std::to_string(channels.size()) + " were chosen",
                          true);
    // Indices count from 0 here but from 1 in the message: with 3 stored channels, index 3 is
    // refused with "there is no channel 4 to choose". The whole selection is checked before the
    // provider is given it.
    for (int c : channels)
      if (c < 0 || c >= stored)
        throw SourceRefusal(SourceRefusalLine(
            file, "it stores " + std::to_string(stored) + " channel" + (stored == 1 ? "" : "s") +
                      ", so there is no channel " + std::to_string(c + 1) + " to choose"));
    provider.SetIncludedChannels(channels);
    return;
  }
  // Reached only without a selection, which means every stored channel is wanted. For 6 stored
  // channels the hint reads "--channels 1,2,3,6", showing that the last one can be chosen too.
  if (stored > kMostProjectChannels)
    throw SourceRefusal(SourceRefusalLine(
        file, "it stores " + std::to_string(stored) + " channels and a project holds at most " +
                  std::to_string(kMostProjectChannels) +
                  ": choose which with convert's --channels (for example --channels 1,2,3," +
                  std::to_string(stored) + ")"));
}

// Follows symbolic links, so a link whose target is gone counts as missing, as does a path that
// may not be searched.
bool SourceFormatsExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

const std::vector<SourceFormat>& SourceFormats() {
  // Built on the first call, with initialisation the language makes thread-safe, and never changed
  // afterwards, so pointers to its rows stay valid while the program runs. An extension belongs in
  // one row only, because the lookup stops at the first match.
  static const std::vector<SourceFormat> table = {
      {DirectoryDescription::TIFF,
       "TIFF",
       {".tif", ".tiff"},
       true,
       SourceFormatsOpenTiff,
       "no strip-mode image in it (tile-mode TIFF files are not read)"},
      {DirectoryDescription::DICOM,
       "DICOM",
       {".dcm", ""},
       true,
       SourceFormatsOpenDicom,
       "no readable DICOM image in it"},
      {DirectoryDescription::PNG, "PNG", {".png"}, true, SourceFormatsOpenPng, "no image in it"},
      {DirectoryDescription::JPEG,
       "JPEG",
       {".jpg", ".jpeg"},
       true,
       SourceFormatsOpenJpeg,
       "no image in it"},
      {DirectoryDescription::Imaris,
       "Imaris HDF5",
       {".ims"},
       false,
       SourceFormatsOpenImaris,
       "no image in it"},
      {DirectoryDescription::ZARR,
       "OME-Zarr",
       {".zattrs"},
       false,
       SourceFormatsOpenZarr,
       "no image in it"},
      {DirectoryDescription::CZI,
       "CZI",
       {".czi"},
       false,
       SourceFormatsOpenCzi,
       "not a CZI file the reader can serve (no ZISRAWFILE segment, no directory or "
       "metadata, or a pixel type other than Gray8, Gray16 and Gray32)"},
      {DirectoryDescription::LIF,
       "LIF",
       {".lif"},
       false,
       SourceFormatsOpenLif,
       "not a LIF file the reader can serve (its description names no channel or a zero "
       "size)"},
      {DirectoryDescription::ND2, "ND2", {".nd2"}, false, SourceFormatsOpenNd2, "no image in it"},
      {DirectoryDescription::VSI,
       "Olympus VSI",
       {".vsi"},
       false,
       SourceFormatsOpenOlympus,
       "this build has no Olympus image library"},
      {DirectoryDescription::OIR,
       "Olympus OIR",
       {".oir"},
       false,
       SourceFormatsOpenOlympus,
       "this build has no Olympus image library"},
      {DirectoryDescription::SLD,
       "SlideBook",
       {".sld", ".sldy"},
       false,
       SourceFormatsOpenSlideBook,
       "this build has no SlideBook reading library"},
  };
  return table;
}

// The result points into the static table: callers do not own it, and must test it for null before
// use.
const SourceFormat* FindSourceFormat(FileType type) {
  for (const SourceFormat& format : SourceFormats())
    if (format.type == type) return &format;
  return nullptr;
}

FileType SourceTypeOfExtension(const std::string& extension) {
  // The comparison is exact: ".tif" gives TIFF but ".TIF" gives Invalid, so callers lower the case
  // first. An empty extension matches the DICOM row.
  for (const SourceFormat& format : SourceFormats())
    for (const std::string& e : format.extensions)
      if (e == extension) return format.type;
  return DirectoryDescription::Invalid;
}

std::string SourceRefusalLine(const std::string& file, const std::string& reason) {
  return "cannot open '" + file + "': " + reason;
}

DataProvider OpenSourceFiles(FileType type, const std::vector<std::string>& files,
                             bool stackPerFile, const std::string& reference,
                             const std::vector<int>& channels) {
  if (files.empty()) throw SourceRefusal("no files to open", true);
  const SourceFormat* format = FindSourceFormat(type);
  if (format == nullptr) throw SourceRefusal(SourceRefusalLine(files[0], "Unsupported file type."));
  // The empty list was refused above, so a size other than 1 means at least two files and files[1]
  // exists for the message.
  if (!format->series && files.size() != 1)
    throw SourceRefusal(std::string(format->name) + " files are converted one at a time: '" +
                            files[0] + "' and '" + files[1] + "'",
                        true);
  DataProvider provider;
  try {
    // The braces follow the member order of SourceRequest, where the reference comes before the
    // flag, unlike this function's parameters.
    provider = format->open(SourceRequest{files, reference, stackPerFile});
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the next one, which would catch bad_alloc too and blame the
    // file for a lack of memory.
    throw;
  } catch (const std::exception& e) {
    // A reader's own text names the file already (a file cut short) or not at all.
    const std::string what = e.what();
    // The whole list is searched because a series reader may blame a later file. Its text then
    // passes unchanged, instead of being pinned on files[0] or naming the file twice.
    for (const std::string& file : files)
      if (what.find(file) != std::string::npos) throw SourceRefusal(what);
    throw SourceRefusal(SourceRefusalLine(files[0], what));
  }
  // Kept outside the try block: a SourceRefusal is itself a std::exception, and the handler above
  // would rebuild it without its usage flag.
  SourceFormatsSelectChannels(provider, files[0], channels);
  // A file cut short would convert into planes of zeros or grey rows.
  const std::string incomplete = FindIncompleteInput(provider);
  // Tested before the size, so that a truncated file is refused with its specific reason and not
  // with the row's general one. The text is used as it stands, without a "cannot open" prefix.
  if (!incomplete.empty()) throw SourceRefusal(incomplete);
  // An invalid provider counts as size 0 and is not asked for its size; a single axis of 0 is
  // enough to refuse the source.
  const glm::ivec3 size = provider.Valid() ? provider.GetSize() : glm::ivec3(0);
  if (size.x <= 0 || size.y <= 0 || size.z <= 0)
    throw SourceRefusal(SourceRefusalLine(files[0], format->emptyReason));
  return provider;
}

DataProvider OpenInspectedSource(DirectoryDescription& description, bool stackPerFile,
                                 const std::vector<int>& channels) {
  const std::string& reference = description.GetReferenceFile();
  const FileType type = description.GetFileType();
  const SourceFormat* format = FindSourceFormat(type);
  if (format == nullptr) {
    // A missing file is ruled out first, as it would otherwise be reported as an unsupported type.
    if (!SourceFormatsExists(reference))
      throw SourceRefusal(SourceRefusalLine(reference, "no such file"));
    // A DICOM file whose header cannot be believed says why.
    DICOMReader probe;
    DICOMFileInfo info(reference);
    // A probe that fails without giving a fault falls through to the general "Unsupported file
    // type." line.
    if (!probe.GetDICOMFileInfo(reference, info) && !info.m_strHeaderFault.empty())
      throw SourceRefusal("DICOM file " + reference + " is refused: " + info.m_strHeaderFault);
    throw SourceRefusal(SourceRefusalLine(reference, "Unsupported file type."));
  }
  // The inspected list is not used for these kinds: a folder with two such files would make
  // OpenSourceFiles refuse the one that was asked for.
  if (!format->series) return OpenSourceFiles(type, {reference}, stackPerFile, "", channels);
  const std::vector<std::string> files = description.GetFileList();
  if (files.empty()) throw SourceRefusal(SourceRefusalLine(reference, "no image files"));
  DataProvider provider = OpenSourceFiles(type, files, stackPerFile, reference, channels);
  // The series the inspection left out would otherwise go unmentioned: a folder of three
  // series converts one, and the person is told which others are there.
  const std::map<uint32_t, size_t>& others = description.GetOtherDicomSeries();
  if (type == DirectoryDescription::DICOM && !others.empty()) {
    // Becomes, for 40 files of series 2 and 12 of series 5, "series 2: 40 files; series 5: 12
    // files"; the map keeps the numbers ascending.
    std::string list;
    for (const auto& [number, count] : others)
      list += (list.empty() ? "series " : "; series ") + std::to_string(number) + ": " +
              std::to_string(count) + " files";
    // The inspection lists one series number (the reference's, or the one selected).
    DICOMReader probe;
    DICOMFileInfo opened(files.front());
    probe.GetDICOMFileInfo(files.front(), opened);
    PrintFunc(1, "DICOM folder of %s: series %u opened, its other series left out (%s).",
              reference.c_str(), opened.m_iSeries, list.c_str());
  }
  return provider;
}

// Works in two passes: the first decides for the whole string whether its bytes are formed as
// UTF-8, the second converts. "\xB5m" fails the first pass, since B5 cannot start a character, and
// comes out as CE BC followed by "m".
std::string SourceUnitInProjectForm(const std::string& unit) {
  // Readers give UTF-8 (Zarr) or Latin-1 (TIFF, Imaris: the micro sign is the byte B5).
  bool utf8 = true;
  for (size_t i = 0; i < unit.size() && utf8; ++i) {
    const unsigned char c = static_cast<unsigned char>(unit[i]);
    if (c < 0x80) continue;
    // The high bits of a lead byte tell how many continuation bytes follow; 0 marks a byte that
    // cannot lead, which makes the string Latin-1.
    const size_t extra = (c & 0xE0) == 0xC0   ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : 0;
    utf8 = extra != 0;
    for (size_t k = 1; utf8 && k <= extra; ++k)
      utf8 = i + k < unit.size() && (static_cast<unsigned char>(unit[i + k]) & 0xC0) == 0x80;
    // Skips the continuation bytes just checked; the loop's own increment passes the lead byte.
    i += extra;
  }
  std::string out;
  for (size_t i = 0; i < unit.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(unit[i]);
    if (utf8 && c == 0xC2 && i + 1 < unit.size() &&
        static_cast<unsigned char>(unit[i + 1]) == 0xB5) {
      out += "\xCE\xBC";  // U+00B5 micro sign -> U+03BC
      ++i;
    } else if (utf8 || c < 0x80) {
      // UTF-8 text passes byte by byte, so a unit already written with the Greek mu is left
      // unchanged.
      out += char(c);
    } else if (c == 0xB5) {
      out += "\xCE\xBC";
    } else {
      // Other Latin-1 bytes become two UTF-8 bytes: C5 gives C0 | 3 = C3 and 80 | 05 = 85.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void StoreSourceCalibration(ProjectIO::Project& project, const DataProvider& source) {
  if (!source.GetReader()) return;
  project.SetVoxelSize(source.GetReader()->GetVoxelDimensions());
  const std::string unit = SourceUnitInProjectForm(source.GetVoxelUnit());
  // Without a unit the project keeps the one it has, although the voxel size above has been set.
  if (!unit.empty()) project.SetVoxelUnit(unit);
}

namespace {

// The database keys of a project's sample mapping.
constexpr char kSignedShiftKey[] = "signedShift";
// Only read, never written: ReadSampleMapping turns to it when the current key gives no shift.
constexpr char kOlderSignedShiftKey[] = "dicomSignedShift";
constexpr char kWideningKey[] = "sampleWidening";
constexpr char kSlopeKey[] = "rescaleSlope";
constexpr char kInterceptKey[] = "rescaleIntercept";

// A decimal that reads back as the same double (C locale).
std::string SourceFormatsExactDecimal(double value) {
  char text[40];
  // Seventeen significant digits identify a double exactly: 0.1 is written as 0.10000000000000001
  // and reads back as the same value.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The stored text as a finite number; `fallback` for none or anything else.
double SourceFormatsStoredNumber(ProjectIO::Project& project, const char* key, double fallback) {
  const std::string text = project.GetDBAccessor().GetSerialised(key, "");
  if (text.empty()) return fallback;
  std::istringstream in(text);
  // A new stream takes the global locale, which may expect a decimal comma; the stored text uses a
  // point.
  in.imbue(std::locale::classic());
  double value = 0.0;
  // The entire text must be one number: "1.5 " is accepted, while "1.5x" leaves a character unread
  // and gives the fallback.
  if (!(in >> value) || !(in >> std::ws).eof() || !std::isfinite(value)) return fallback;
  return value;
}

}  // namespace

void StoreSampleMapping(ProjectIO::Project& project, const DataProvider& source) {
  if (!source.GetReader()) return;
  const IReader::SampleMapping mapping = source.GetSampleMapping();
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  // Neutral parts are skipped, not written over an older entry, so this expects a project without
  // these keys. A signed 16-bit TIFF stores the text "32768" here.
  if (mapping.signedShift != 0)
    db.PutSerialised(kSignedShiftKey, std::to_string(mapping.signedShift));
  if (mapping.widening != 1.0)
    db.PutSerialised(kWideningKey, SourceFormatsExactDecimal(mapping.widening));
  if (mapping.slope != 1.0) db.PutSerialised(kSlopeKey, SourceFormatsExactDecimal(mapping.slope));
  if (mapping.intercept != 0.0)
    db.PutSerialised(kInterceptKey, SourceFormatsExactDecimal(mapping.intercept));
}

IReader::SampleMapping ReadSampleMapping(ProjectIO::Project& project) {
  IReader::SampleMapping mapping;
  double shift = SourceFormatsStoredNumber(project, kSignedShiftKey, 0.0);
  // Zero can stand for "not recorded" because a shift of 0 is never stored. A fractional or too
  // large shift, such as 0.5 or 1e12, leaves the mapping's default below.
  if (shift == 0.0) shift = SourceFormatsStoredNumber(project, kOlderSignedShiftKey, 0.0);
  // A shift is a whole number within what any sample type can be shifted by.
  if (shift == std::floor(shift) && std::fabs(shift) <= 4294967296.0)
    mapping.signedShift = int64_t(shift);
  const double widening = SourceFormatsStoredNumber(project, kWideningKey, 1.0);
  // Zero and negative widenings leave the default in place; slope and intercept below accept any
  // finite number. Each part falls back on its own, so one unreadable entry does not discard the
  // others.
  if (widening > 0.0) mapping.widening = widening;
  mapping.slope = SourceFormatsStoredNumber(project, kSlopeKey, 1.0);
  mapping.intercept = SourceFormatsStoredNumber(project, kInterceptKey, 0.0);
  return mapping;
}
