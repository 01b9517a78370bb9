/*
 * Turns the operands of a conversion into one opened DataProvider, or into an error line and an
 * exit code. A single directory is searched for a reference file, which is inspected to describe
 * the whole source; otherwise the operands are taken as a list of files of one kind. Both paths
 * end in the source format readers, whose SourceRefusal is caught here and turned into the same
 * error and code pair as the checks made before opening.
 */
#include "convertinputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "foundation/voxels/readers/directorydescription.h"
#include "foundation/voxels/readers/sourceformats.h"

namespace OrvantaHost {
namespace {

namespace fs = std::filesystem;

// Only the last extension counts, so "a.NII.GZ" gives ".gz". Only A to Z are folded, whatever the
// locale.
std::string LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// The kind of a file by its extension, from the format table (Invalid: none of ours).
DirectoryDescription::FileType KindOf(const std::string& path) {
  // std::filesystem gives ".zattrs" an empty extension, so the table lookup below could not
  // recognise it.
  const std::string name = fs::path(path).filename().string();
  // ".zattrs" is all extension, as the inspection takes it.
  if (name == ".zattrs") return DirectoryDescription::ZARR;
  return SourceTypeOfExtension(LowerExtension(path));
}

bool IsSeriesKind(DirectoryDescription::FileType kind) {
  const SourceFormat* format = FindSourceFormat(kind);
  return format != nullptr && format->series;
}

// stat follows symbolic links, so a link to a regular file passes, while a directory or a pipe
// does not.
bool IsRegularReadable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Returns the empty provider so that a caller can set both outputs and leave in one statement.
DataProvider Fail(std::string& error, int& code, const std::string& text, int exitCode = 1) {
  error = text;
  code = exitCode;
  return DataProvider();
}

// Opens through the format table; its refusal is the command's one line.
DataProvider Opened(DirectoryDescription::FileType kind, const std::vector<std::string>& files,
                    const ConvertOptions& options, std::string& error, int& code) {
  try {
    return OpenSourceFiles(kind, files, false, "", options.channels);
  } catch (const SourceRefusal& refusal) {
    return Fail(error, code, refusal.what(), refusal.Usage() ? 2 : 1);
  }
}

DataProvider OpenFolder(const std::string& folder, const ConvertOptions& options,
                        std::string& error, int& code) {
  // An OME-Zarr image is a folder whose attributes say so.
  const std::string attributes = (fs::path(folder) / ".zattrs").string();
  // Tested before the folder is listed: a readable .zattrs decides the kind, whatever else lies
  // beside it.
  if (IsRegularReadable(attributes)) {
    if (options.series || options.keyPos)
      return Fail(error, code, "--series and --key-pos apply to a folder of image files", 2);
    return Opened(DirectoryDescription::ZARR, {attributes}, options, error, code);
  }
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads report a failure in ec instead of throwing. It ends the loop and is
  // checked right after, so a partial listing is never used.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.') names.push_back(name);
  }
  if (ec) return Fail(error, code, "cannot list '" + folder + "': " + ec.message());
  // Directory order is unspecified; sorting makes the choice of reference repeatable. The order is
  // by bytes, so "img10" comes before "img2".
  std::sort(names.begin(), names.end());

  // The reference: the first file of a series kind by its extension, else the first DICOM
  // file. Files that each hold a volume of their own are converted one by one.
  std::string reference, single;
  bool assumeDicom = false;
  for (const std::string& name : names) {
    const std::string path = (fs::path(folder) / name).string();
    // Names without an extension are left to the DICOM probe below.
    if (!IsRegularReadable(path) || LowerExtension(name).empty()) continue;
    const DirectoryDescription::FileType kind = KindOf(name);
    if (IsSeriesKind(kind)) {
      reference = path;
      break;
    }
    // Remembered without stopping, because a series file later in the order still wins.
    if (single.empty() && FindSourceFormat(kind) != nullptr) single = path;
  }
  // Second pass, by inspection instead of extension. It also tries the file kept in `single`, so a
  // DICOM file found here takes precedence over it.
  if (reference.empty()) {
    for (const std::string& name : names) {
      const std::string path = (fs::path(folder) / name).string();
      if (!IsRegularReadable(path)) continue;
      DirectoryDescription probe;
      probe.InspectByReferenceFile(path, true);
      if (probe.GetFileType() == DirectoryDescription::DICOM) {
        reference = path;
        assumeDicom = true;
        break;
      }
    }
  }
  if (reference.empty() && !single.empty())
    return Fail(
        error, code,
        "'" + folder + "' holds no image series: convert its file '" + single + "' on its own", 2);
  if (reference.empty()) return Fail(error, code, "no image files in '" + folder + "'");

  DirectoryDescription description;
  // Repeats the assumption under which the probe recognised the file; a reference found by its
  // extension is inspected without it.
  description.InspectByReferenceFile(reference, assumeDicom);
  if (options.keyPos) description.SetKeyPos(*options.keyPos);
  const DirectoryDescription::FileType type = description.GetFileType();
  if (options.series && type != DirectoryDescription::DICOM)
    return Fail(error, code, "--series applies to a folder of DICOM files", 2);
  if (type == DirectoryDescription::DICOM && options.series) {
    const std::map<unsigned int, std::string> series =
        description.InspectForDicomSeriesByReferenceFile(reference);
    // With series 3 and 7 present and 5 asked for, the message ends "series here: 3, 7", ascending
    // because the map is ordered.
    if (!series.count(*options.series)) {
      std::string here;
      for (const auto& [number, name] : series)
        here += (here.empty() ? "" : ", ") + std::to_string(number);
      return Fail(error, code,
                  "series " + std::to_string(*options.series) +
                      " not found; series here: " + (here.empty() ? "none" : here));
    }
    description.SelectDicomFilesBySeries(*options.series);
  }
  try {
    return OpenInspectedSource(description, false, options.channels);
  } catch (const SourceRefusal& refusal) {
    return Fail(error, code, refusal.what(), refusal.Usage() ? 2 : 1);
  }
}

}  // namespace

// `inputs` must not be empty, since its first element is read unchecked. `error` and `code` are
// written only on a refusal.
DataProvider OpenConvertInputs(const std::vector<std::string>& inputs,
                               const ConvertOptions& options, std::string& error, int& code) {
  struct stat st {};
  // A directory given along with other operands is not opened as a folder; the file check below
  // refuses it.
  if (inputs.size() == 1 && stat(inputs[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return OpenFolder(inputs[0], options, error, code);
  if (options.series || options.keyPos)
    return Fail(error, code, "--series and --key-pos apply to a folder", 2);
  for (const std::string& input : inputs)
    if (!IsRegularReadable(input))
      return Fail(error, code, "cannot read '" + input + "': not a readable file");

  // Kinds are compared, not extensions, so differently named files may be mixed if the table maps
  // them to one kind.
  const DirectoryDescription::FileType kind = KindOf(inputs[0]);
  for (const std::string& input : inputs)
    if (KindOf(input) != kind)
      return Fail(error, code, "mixed kinds of input: '" + inputs[0] + "' and '" + input + "'");
  return Opened(kind, inputs, options, error, code);
}

}  // namespace OrvantaHost
