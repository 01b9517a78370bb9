#include "convertinputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "foundation/voxels/dicomreader.h"
#include "foundation/voxels/directorydescription.h"
#include "foundation/voxels/jpegreader.h"
#include "foundation/voxels/nd2reader.h"
#include "foundation/voxels/pngreader.h"
#include "foundation/voxels/tiffreader.h"
#include "foundation/voxels/wholeinput.h"
#include "platform/nd2/nd2sdk.h"

namespace OrvantaHost {
namespace {

namespace fs = std::filesystem;

std::string LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// The reader family of an extension ("" none of ours).
std::string KindOf(const std::string& extension) {
  if (extension == ".tif" || extension == ".tiff") return "TIFF";
  if (extension == ".png") return "PNG";
  if (extension == ".jpg" || extension == ".jpeg") return "JPEG";
  if (extension == ".dcm" || extension.empty()) return "DICOM";
  if (extension == ".nd2") return "ND2";
  return "";
}

bool IsRegularReadable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

DataProvider Fail(std::string& error, int& code, const std::string& text, int exitCode = 1) {
  error = text;
  code = exitCode;
  return DataProvider();
}

// A source with nothing to convert is refused here rather than by the conversion.
DataProvider Checked(DataProvider provider, const std::string& what, std::string& error,
                     int& code) {
  const glm::ivec3 size = provider.Valid() ? provider.GetSize() : glm::ivec3(0);
  if (size.x <= 0 || size.y <= 0 || size.z <= 0)
    return Fail(error, code, "no readable image in '" + what + "'");
  return provider;
}

// A series with a file that does not decode whole would convert into planes of zeros or grey
// rows: it is refused, naming the file, before anything is made.
DataProvider CheckedWhole(DataProvider provider, const std::string& what, std::string& error,
                          int& code) {
  const std::string incomplete = FindIncompleteInput(provider);
  if (!incomplete.empty()) return Fail(error, code, incomplete);
  return Checked(std::move(provider), what, error, code);
}

// A file cut short would convert into pages of zeros: it is refused before anything is made.
DataProvider OpenTiffs(const std::vector<std::string>& files, std::string& error, int& code) {
  try {
    DataProvider provider = files.size() == 1 ? OpenTIFF(files[0]) : OpenTIFFs(files, false);
    auto* reader = dynamic_cast<TIFFReader*>(provider.GetReader().get());
    const std::string incomplete = reader ? reader->FindIncompleteFile() : std::string();
    if (!incomplete.empty()) return Fail(error, code, incomplete);
    return provider;
  } catch (const std::exception& e) {
    return Fail(error, code, "cannot open '" + files[0] + "': " + e.what());
  }
}

DataProvider OpenDicoms(const std::vector<std::string>& files, const std::string& what,
                        std::string& error, int& code, const std::string& reference = "") {
  try {
    return Checked(OpenDICOMs(files, reference), what, error, code);
  } catch (const DICOMReader::SeriesError& e) {
    // The refusal names the file or the series and the reason.
    return Fail(error, code, e.what());
  } catch (const std::exception& e) {
    return Fail(error, code, "cannot open '" + what + "': " + e.what());
  }
}

DataProvider OpenFolder(const std::string& folder, const ConvertOptions& options,
                        std::string& error, int& code) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.') names.push_back(name);
  }
  if (ec) return Fail(error, code, "cannot list '" + folder + "': " + ec.message());
  std::sort(names.begin(), names.end());

  // The reference: the first image file by its extension, else the first DICOM file.
  std::string reference;
  bool assumeDicom = false;
  for (const std::string& name : names) {
    const std::string path = (fs::path(folder) / name).string();
    const std::string kind = KindOf(LowerExtension(name));
    if (IsRegularReadable(path) && !LowerExtension(name).empty() &&
        (kind == "TIFF" || kind == "PNG" || kind == "JPEG" || kind == "DICOM")) {
      reference = path;
      break;
    }
  }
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
  if (reference.empty()) return Fail(error, code, "no image files in '" + folder + "'");

  DirectoryDescription description;
  description.InspectByReferenceFile(reference, assumeDicom);
  if (options.keyPos) description.SetKeyPos(*options.keyPos);
  const DirectoryDescription::FileType type = description.GetFileType();
  if (options.series && type != DirectoryDescription::DICOM)
    return Fail(error, code, "--series applies to a folder of DICOM files", 2);
  switch (type) {
    case DirectoryDescription::DICOM:
      if (options.series) {
        const std::map<unsigned int, std::string> series =
            description.InspectForDicomSeriesByReferenceFile(reference);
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
      return OpenDicoms(description.GetFileList(), folder, error, code, reference);
    case DirectoryDescription::TIFF:
      return OpenTiffs(description.GetFileList(), error, code);
    case DirectoryDescription::PNG:
      return CheckedWhole(OpenPNGs(description.GetFileList()), folder, error, code);
    case DirectoryDescription::JPEG:
      return CheckedWhole(OpenJPEGs(description.GetFileList()), folder, error, code);
    default:
      return Fail(error, code, "Unsupported file type.");
  }
}

}  // namespace

DataProvider OpenConvertInputs(const std::vector<std::string>& inputs,
                               const ConvertOptions& options, std::string& error, int& code) {
  struct stat st {};
  if (inputs.size() == 1 && stat(inputs[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return OpenFolder(inputs[0], options, error, code);
  if (options.series || options.keyPos)
    return Fail(error, code, "--series and --key-pos apply to a folder", 2);
  for (const std::string& input : inputs)
    if (!IsRegularReadable(input))
      return Fail(error, code, "cannot read '" + input + "': not a readable file");

  const std::string kind = KindOf(LowerExtension(inputs[0]));
  for (const std::string& input : inputs)
    if (KindOf(LowerExtension(input)) != kind)
      return Fail(error, code, "mixed kinds of input: '" + inputs[0] + "' and '" + input + "'");
  if (kind == "TIFF") return OpenTiffs(inputs, error, code);
  if (kind == "DICOM") return OpenDicoms(inputs, inputs[0], error, code);
  if (kind == "PNG") return CheckedWhole(OpenPNGs(inputs), inputs[0], error, code);
  if (kind == "JPEG") return CheckedWhole(OpenJPEGs(inputs), inputs[0], error, code);
  if (kind == "ND2") {
    if (inputs.size() != 1) return Fail(error, code, "an ND2 file is converted on its own", 2);
    if (!GetNd2Sdk()->IsAvailable())
      return Fail(error, code,
                  "cannot open '" + inputs[0] + "': this build has no ND2 reading library");
    DataProvider provider = OpenNd2(inputs[0]);
    auto* reader = dynamic_cast<Nd2Reader*>(provider.GetReader().get());
    if (reader == nullptr || !reader->LastOpenFileSucceeded())
      return Fail(error, code, "cannot open '" + inputs[0] + "': the ND2 library refused it");
    return provider;
  }
  return Fail(error, code, "Unsupported file type.");
}

}  // namespace OrvantaHost
