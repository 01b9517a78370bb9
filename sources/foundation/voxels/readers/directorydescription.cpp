#include "foundation/voxels/readers/directorydescription.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/readers/nd2reader.h"
#include "foundation/voxels/readers/sourceformats.h"
#include "qfframework/qffilesystem/qffilesystem.h"

std::vector<int> DirectoryDescription::FileKeyCombo::keyPosOrder;
std::mutex DirectoryDescription::s_keyPosOrderMutex;

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The name and extension parts of a path, split at the last '/' and the name's last '.'
// (a leading dot is part of the name, as in ".zattrs"... which then has that extension).
struct PathParts {
  std::string folder;  // without the trailing '/'; empty for a bare name
  std::string name;    // with the extension
  std::string stem;
  std::string extension;  // with its dot, as written
};

PathParts Split(const std::string& path) {
  PathParts p;
  const size_t slash = path.rfind('/');
  p.folder = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  p.name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = p.name.rfind('.');
  if (dot == std::string::npos || p.name == "." || p.name == "..") {
    p.stem = p.name;
  } else if (dot == 0) {
    // ".zattrs": all extension, as the folder-listing convention of those datasets has it.
    p.extension = p.name;
  } else {
    p.stem = p.name.substr(0, dot);
    p.extension = p.name.substr(dot);
  }
  return p;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Splits a name into its non-digit and digit runs: literals[0] digits[0] literals[1] ...
// literals[n]; `literals` always has one more entry than `digits`.
void Tokenise(const std::string& name, std::vector<std::string>& literals,
              std::vector<std::string>& digits) {
  literals.assign(1, std::string());
  digits.clear();
  for (size_t i = 0; i < name.size();) {
    if (IsDigit(name[i])) {
      size_t end = i;
      while (end < name.size() && IsDigit(name[end])) ++end;
      digits.push_back(name.substr(i, end - i));
      literals.emplace_back();
      i = end;
    } else {
      literals.back() += name[i++];
    }
  }
}

// Digit runs by value: leading zeros dropped, then the shorter is smaller, then digit by
// digit. Any length works; nothing throws.
int CompareNumbers(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i + 1 < a.size() && a[i] == '0') ++i;
  while (j + 1 < b.size() && b[j] == '0') ++j;
  const size_t la = a.size() - i, lb = b.size() - j;
  if (la != lb) return la < lb ? -1 : 1;
  const int c = a.compare(i, la, b, j, lb);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string DirectoryDescription::ListingFolder() const {
  return m_directory.empty() ? std::string(".") : m_directory;
}

std::string DirectoryDescription::GetOnlyReferenceFile() const {
  return Split(m_referenceFile).name;
}

void DirectoryDescription::SetKeyPos(int pos) {
  if (pos >= 0) m_keyPos = pos;
}

void DirectoryDescription::InspectByReferenceFile(std::string referenceFile, bool assumeDicom) {
  m_dicomFiles.clear();
  m_otherDicomSeries.clear();
  m_fileKeyCombos.clear();
  m_templateString.clear();
  m_keyPosCount = 0;
  m_keyPos = 0;
  m_numberOfKeyPositionsWithUniqueValues = 0;
  // An OME-Zarr image is a folder: named as the folder, it is inspected by its attributes
  // (as `convert` and the Python open function take it).
  struct stat folder {};
  if (stat(referenceFile.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
    const std::string attributes = Join(referenceFile, ".zattrs");
    struct stat st {};
    if (stat(attributes.c_str(), &st) == 0 && S_ISREG(st.st_mode)) referenceFile = attributes;
  }
  m_referenceFile = referenceFile;
  m_fileType = Invalid;
  if (!Exists(referenceFile)) return;

  const PathParts parts = Split(referenceFile);
  m_extension = parts.extension;
  const std::string ext = AsciiLower(parts.extension);
  // The kinds and their extensions are the format table's (sourceformats.h).
  const FileType byExtension = SourceTypeOfExtension(ext);
  bool dicomTest = false;
  if (byExtension == TIFF || byExtension == Imaris || byExtension == PNG || byExtension == JPEG) {
    m_fileType = byExtension;
  } else if (ext == ".dcm") {
    dicomTest = true;
  } else if (!ext.empty() && !assumeDicom) {
    if (byExtension == ND2) {
      Nd2Reader reader;
      reader.OpenFile(referenceFile);
      if (!reader.LastOpenFileSucceeded()) return;
    }
    if (byExtension != DICOM) m_fileType = byExtension;
  } else {
    dicomTest = true;
  }

  DICOMFileInfo reference(referenceFile);
  DICOMReader dicom;
  if (dicomTest) {
    if (!dicom.GetDICOMFileInfo(referenceFile, reference)) return;
    m_fileType = DICOM;
  }

  m_directory = parts.folder;
  std::vector<std::string> listing;
  QF::FileSystem::GetFileList(ListingFolder() + "/*" + (assumeDicom ? "" : m_extension), listing,
                              false);

  if (m_fileType == DICOM && reference.m_hasImageIndex) {
    struct Slice {
      uint32_t index;
      std::string name;
    };
    std::vector<Slice> slices;
    for (const std::string& name : listing) {
      DICOMFileInfo info(Join(m_directory, name));
      if (!dicom.GetDICOMFileInfo(info.m_strFileName, info)) continue;
      if (info.m_iSeries == reference.m_iSeries)
        slices.push_back({info.m_iImageIndex, name});
      else
        ++m_otherDicomSeries[info.m_iSeries];
    }
    // Files that share an index are all kept, in name order.
    std::sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) {
      return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    for (const Slice& s : slices) m_dicomFiles.push_back(s.name);
    m_templateString = "<0>";
    m_keyPosCount = 1;
    if (m_dicomFiles.empty()) m_fileType = Invalid;
    return;
  }
  m_dicomFiles = listing;
  AnalyseSeriesKeys(listing);
}

void DirectoryDescription::AnalyseSeriesKeys(const std::vector<std::string>& listing) {
  std::vector<std::string> literals, digits;
  Tokenise(Split(m_referenceFile).name, literals, digits);
  m_keyPosCount = int(digits.size());
  m_templateString = literals[0];
  for (size_t k = 0; k < digits.size(); ++k)
    m_templateString += "<" + std::to_string(k) + ">" + literals[k + 1];

  // A name belongs to the series when it differs from the reference only in its digit runs.
  std::vector<std::string> nameLiterals, nameDigits;
  for (const std::string& name : listing) {
    Tokenise(name, nameLiterals, nameDigits);
    if (nameLiterals == literals) m_fileKeyCombos.push_back({name, nameDigits});
  }

  m_numberOfKeyPositionsWithUniqueValues = 0;
  for (int i = 0; i < m_keyPosCount && m_numberOfKeyPositionsWithUniqueValues <= 1; ++i) {
    for (const FileKeyCombo& combo : m_fileKeyCombos) {
      // Compared as text here: 01 and 1 differ.
      if (combo.keyValues[i] != m_fileKeyCombos.front().keyValues[i]) {
        ++m_numberOfKeyPositionsWithUniqueValues;
        m_keyPos = i;
        break;
      }
    }
  }
}

std::map<unsigned int, std::string> DirectoryDescription::InspectForDicomSeriesByReferenceFile(
    const std::string& referenceFile) {
  const PathParts parts = Split(referenceFile);
  m_referenceFile = referenceFile;
  m_directory = parts.folder;
  m_extension = parts.extension;
  m_fileType = Invalid;
  m_templateString = "<0>";
  m_keyPosCount = 1;
  m_dicomSeriesFiles.clear();
  m_otherDicomSeries.clear();
  std::map<unsigned int, std::string> series;

  DICOMReader dicom;
  DICOMFileInfo reference(referenceFile);
  if (!dicom.GetDICOMFileInfo(referenceFile, reference) || !reference.m_hasImageIndex)
    return series;
  m_fileType = DICOM;
  m_dicomFiles.clear();
  QF::FileSystem::GetFileList(ListingFolder() + "/*" + m_extension, m_dicomFiles, false);
  for (const std::string& name : m_dicomFiles) {
    DICOMFileInfo info(Join(m_directory, name));
    if (!dicom.GetDICOMFileInfo(info.m_strFileName, info) ||
        info.m_strStudyID != reference.m_strStudyID)
      continue;
    series[info.m_iSeries] = info.m_strSeriesDesc;
    m_dicomSeriesFiles[info.m_iSeries].push_back(name);
  }
  return series;
}

void DirectoryDescription::SelectDicomFilesBySeries(uint32_t series) {
  const auto it = m_dicomSeriesFiles.find(series);
  m_dicomFiles = it == m_dicomSeriesFiles.end() ? std::vector<std::string>() : it->second;
  m_otherDicomSeries.clear();
  for (const auto& [number, names] : m_dicomSeriesFiles)
    if (number != series) m_otherDicomSeries[number] = names.size();
  // Choosing a series that exists after one that did not makes the description usable again.
  m_fileType = m_dicomFiles.empty() ? Invalid : DICOM;
}

std::vector<std::string> DirectoryDescription::GetFileList() {
  std::vector<std::string> files;
  switch (m_fileType) {
    case Invalid:
      return files;
    case Imaris:
    case VSI:
    case OIR:
    case ND2:
    case CZI:
    case LIF:
    case SLD:
      files.push_back(Split(m_referenceFile).stem);
      return files;
    case DICOM:
      for (const std::string& name : m_dicomFiles) files.push_back(Join(m_directory, name));
      return files;
    default:
      break;
  }
  std::vector<int> order;
  for (int i = 0; i < m_keyPosCount; ++i) order.push_back((i + m_keyPos) % m_keyPosCount);
  {
    std::lock_guard<std::mutex> lock(s_keyPosOrderMutex);
    FileKeyCombo::keyPosOrder = order;
  }
  // A strict weak ordering: the first position (in order) whose values differ as numbers
  // decides; names that agree everywhere go by name.
  std::sort(m_fileKeyCombos.begin(), m_fileKeyCombos.end(),
            [&order](const FileKeyCombo& a, const FileKeyCombo& b) {
              for (int p : order) {
                const int c = CompareNumbers(a.keyValues[p], b.keyValues[p]);
                if (c != 0) return c < 0;
              }
              return a.filename < b.filename;
            });
  for (const FileKeyCombo& combo : m_fileKeyCombos)
    files.push_back(Join(m_directory, combo.filename));
  return files;
}
