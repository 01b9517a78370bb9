// The volume library's file, "OrvantaProjectsLibrary.json" in the data root: preparing it,
// reading it into the library and writing the library into it.
//
// The document (version "1.2") is one JSON object in the styled layout (three-space
// indentation, members in byte order):
//   "Folders"        array of folder texts, always written;
//   "Hashes"         object hash -> entry name, written only when not empty;
//   "Projects"       object entry name -> project record, null when there is no entry;
//   "SyncedFolders"  array of folder texts, always written;
//   "Version"        "1.2".
// A project record holds every field of an entry ("name", "path", "displayPath", "type",
// "voxelSize", "grade", "thumbnail", "notes", "signed", "mandatory", "local",
// "creationDate", "dataType"); "citation", which older files carry, is handed to the
// project's own database on reading and never written.
//
// Older files: a document without "Version" counts as "1.0"; version "1.1" named folders
// below a root folder "Library", which reading removes; the oldest file,
// "ProjectLibrary.json", is an object of project records alone, in the 1.1 naming.
#include <sys/stat.h>

#include <json/json.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfiles.h"
#include "datalibraries/volumelibrary.h"
#include "printfunc.h"
#include "projectfileio/projectio.h"
#include "qfframework/qfjson.h"

namespace {

using Entry = VolumeLibrary::LibraryEntry;

const char kLibraryFile[] = "OrvantaProjectsLibrary.json";
// Older names, looked at in this order when the library file is missing.
const char kOlderLibraryFile[] = "OrvantaLibrary.json";
const char kOldestLibraryFile[] = "ProjectLibrary.json";
const char kVersion[] = "1.2";

boost::filesystem::path LibraryPath() {
  return DataLibraries::DataPath(kLibraryFile);
}

boost::filesystem::path WithSuffix(boost::filesystem::path path, const char* suffix) {
  path += suffix;
  return path;
}

// Writes the library text; logs the failure.
bool WriteLibraryText(const boost::filesystem::path& path, const std::string& text) {
  std::string error;
  if (DataLibraries::ReplaceFileContent(path, text, 0600, error)) return true;
  PRINTFUNC_LOCATED(2, "Failed to save volume library: %s", error.c_str());
  return false;
}

// The styled JSON layout of the library file, written straight from the library's content.
// It is the layout of JsonCpp's StyledWriter, byte for byte: members one per line,
// indented by three spaces per level, " : " after a name, an array of texts on one line
// ("[ a, b ]") while it has fewer than 25 elements and the line stays under 74
// characters, else one element per line; texts escape '"', '\\', control characters and
// every character beyond ASCII (as \uXXXX, with surrogate pairs; a broken UTF-8 sequence
// as \ufffd); member names end at their first NUL. The document ends with a line feed.
class StyledText {
 public:
  // An object opens right after " : ", or at the start of the document.
  void OpenObject() {
    m_text += '{';
    m_indent += 3;
    m_first.push_back(true);
  }
  void CloseObject() {
    m_indent -= 3;
    m_first.pop_back();
    NewLine();
    m_text += '}';
  }
  // Starts a member of the innermost object.
  void Member(std::string_view name) {
    if (!m_first.back()) m_text += ',';
    m_first.back() = false;
    NewLine();
    Quote(name.substr(0, name.find('\0')));
    m_text += " : ";
  }
  void Raw(std::string_view value) { m_text += value; }
  void TextMember(std::string_view name, std::string_view value) {
    Member(name);
    Quote(value);
  }
  void RawMember(std::string_view name, std::string_view value) {
    Member(name);
    m_text += value;
  }
  void StringArray(const std::vector<std::string>& items) {
    if (items.empty()) {
      m_text += "[]";
      return;
    }
    std::vector<std::string> quoted;
    quoted.reserve(items.size());
    size_t line = 4 + (items.size() - 1) * 2;  // "[ ", the ", " between, " ]"
    for (const std::string& item : items) {
      std::string saved;
      saved.swap(m_text);
      Quote(item);
      quoted.push_back(std::move(m_text));
      m_text.swap(saved);
      line += quoted.back().size();
    }
    if (items.size() * 3 < kRightMargin && line < kRightMargin) {
      m_text += "[ ";
      for (size_t i = 0; i < quoted.size(); ++i) m_text += (i ? ", " : "") + quoted[i];
      m_text += " ]";
      return;
    }
    m_text += '[';
    m_indent += 3;
    for (size_t i = 0; i < quoted.size(); ++i) {
      NewLine();
      m_text += quoted[i];
      if (i + 1 < quoted.size()) m_text += ',';
    }
    m_indent -= 3;
    NewLine();
    m_text += ']';
  }
  // Space for a text of about this many bytes.
  void Reserve(size_t bytes) { m_text.reserve(bytes); }
  std::string Finish() {
    m_text += '\n';
    return std::move(m_text);
  }

 private:
  static constexpr size_t kRightMargin = 74;

  void NewLine() {
    m_text += '\n';
    m_text.append(m_indent, ' ');
  }
  // The code point of the UTF-8 sequence at `s` (advancing `s` to its last byte), or
  // U+FFFD for a sequence that is cut short, overlong, a surrogate or otherwise broken.
  static unsigned CodePoint(const unsigned char*& s, const unsigned char* end) {
    constexpr unsigned kReplacement = 0xFFFD;
    const unsigned first = *s;
    if (first < 0x80) return first;
    if (first < 0xE0) {
      if (end - s < 2) return kReplacement;
      const unsigned c = ((first & 0x1F) << 6) | (s[1] & 0x3F);
      s += 1;
      return c < 0x80 ? kReplacement : c;
    }
    if (first < 0xF0) {
      if (end - s < 3) return kReplacement;
      const unsigned c = ((first & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3F);
      s += 2;
      if (c >= 0xD800 && c <= 0xDFFF) return kReplacement;
      return c < 0x800 ? kReplacement : c;
    }
    if (first < 0xF8) {
      if (end - s < 4) return kReplacement;
      const unsigned c =
          ((first & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3F);
      s += 3;
      return c < 0x10000 ? kReplacement : c;
    }
    return kReplacement;
  }

  void Hex(unsigned unit) {
    static const char kDigits[] = "0123456789abcdef";
    const char escaped[] = {'\\',
                            'u',
                            kDigits[(unit >> 12) & 15],
                            kDigits[(unit >> 8) & 15],
                            kDigits[(unit >> 4) & 15],
                            kDigits[unit & 15]};
    m_text.append(escaped, sizeof escaped);
  }

  void Quote(std::string_view value) {
    m_text += '"';
    const auto* s = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = s + value.size();
    for (; s != end; ++s) {
      // Plain characters go in runs.
      const unsigned char* run = s;
      while (s != end && *s >= 0x20 && *s < 0x80 && *s != '"' && *s != '\\') ++s;
      m_text.append(reinterpret_cast<const char*>(run), size_t(s - run));
      if (s == end) break;
      switch (*s) {
        case '"':
          m_text += "\\\"";
          break;
        case '\\':
          m_text += "\\\\";
          break;
        case '\b':
          m_text += "\\b";
          break;
        case '\f':
          m_text += "\\f";
          break;
        case '\n':
          m_text += "\\n";
          break;
        case '\r':
          m_text += "\\r";
          break;
        case '\t':
          m_text += "\\t";
          break;
        default: {
          const unsigned c = CodePoint(s, end);
          if (c < 0x20) {
            Hex(c);
          } else if (c < 0x80) {
            m_text += static_cast<char>(c);
          } else if (c < 0x10000) {
            Hex(c);
          } else {
            Hex(0xD800 + (((c - 0x10000) >> 10) & 0x3FF));
            Hex(0xDC00 + ((c - 0x10000) & 0x3FF));
          }
        }
      }
    }
    m_text += '"';
  }

  std::string m_text;
  size_t m_indent = 0;
  std::vector<bool> m_first;
};

// What a read of the document gives besides the content: the citations to hand on and
// the records and values that did not read.
struct ReadNotes {
  std::vector<std::pair<std::string, std::string>> citations;  // project path, citation
  int skipped = 0;
};

// Reads one project record into `entry`, a relative path resolved against `base` (the
// library file's folder). A record that is not an object, or whose member has a JSON type
// that does not convert, is reported with `label` and gives false.
bool ReadProjectRecord(const Json::Value& record, const std::string& label, bool libraryFolders,
                       const boost::filesystem::path& base, Entry& entry, ReadNotes& notes) {
  std::string citation;
  try {
    if (!record.isObject()) throw std::runtime_error("the record is not an object");
    entry.name = record["name"].asString();
    entry.path = record["path"].asString();
    // A relative path typed into the file means the file's own folder, not wherever the
    // engine happens to run.
    if (!entry.path.empty() && entry.path.find("://") == std::string::npos &&
        boost::filesystem::path(entry.path).is_relative())
      entry.path = (base / entry.path).lexically_normal().string();
    entry.voxelSize = record["voxelSize"].asString();
    entry.displayPath = record["displayPath"].asString();
    entry.notes = record["notes"].asString();
    if (record.isMember("citation")) citation = record["citation"].asString();
    entry.grade = record["grade"].asInt();
    entry.thumbnail = record["thumbnail"].asString();
    if (libraryFolders) {
      if (entry.displayPath.rfind("Library", 0) == 0) entry.displayPath.erase(0, 7);
      if (entry.displayPath.rfind('\\', 0) == 0) entry.displayPath.erase(0, 1);
    }
    if (record.isMember("signed")) {
      const Json::Value& value = record["signed"];
      entry.isSigned = value.asInt();
      // "Unknown" is settled from the project file when there is one.
      if (value.isIntegral() && entry.isSigned == Entry::UNKNOWN &&
          ProjectIO::IsAProjectFile(entry.path))
        entry.isSigned = ProjectIO::IsProjectSigned(entry.path) ? Entry::SIGNED : Entry::NOT_SIGNED;
    }
    if (record.isMember("local")) entry.local = record["local"].asBool();
    if (record.isMember("mandatory")) entry.mandatory = record["mandatory"].asBool();
    const Json::Value& type = record["type"];
    entry.type = type.isString() && type.asString() == "sparse" ? Entry::SPARSE : Entry::DENSE;
    entry.creationDate = record["creationDate"].asString();
    entry.dataType = record["dataType"].asString();
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(1, "Volume library: project record %s skipped: %s", label.c_str(), e.what());
    ++notes.skipped;
    return false;
  }
  if (!citation.empty()) notes.citations.emplace_back(entry.path, citation);
  return true;
}

// Appends the texts of an array's elements; an element that is not a text, number, bool
// or null is skipped with a warning.
void ReadFolderList(const Json::Value& array, const char* member, bool libraryFolders,
                    std::vector<std::string>& list, ReadNotes& notes) {
  for (const Json::Value& item : array) {
    if (!item.isConvertibleTo(Json::stringValue)) {
      PRINTFUNC_LOCATED(1, "Volume library: an element of \"%s\" skipped: not a text", member);
      ++notes.skipped;
      continue;
    }
    std::string folder = item.asString();
    // Folders of older files lay below a root folder "Library", which is gone.
    if (libraryFolders) {
      if (folder == "Library") continue;
      if (folder.rfind("Library\\", 0) == 0) folder.erase(0, 8);
    }
    list.push_back(std::move(folder));
  }
}

// Stores each citation in its project's own database under "citation".
void HandOnCitations(const ReadNotes& notes) {
  for (const auto& [path, citation] : notes.citations) {
    if (ProjectIO::IsAProjectFile(path)) {
      ProjectIO::Project project = ProjectIO::OpenProject(path);
      if (project.GetStatus() == ProjectIO::PS_VALID) {
        project.GetDBAccessor().PutSerialised("citation", citation);
        continue;
      }
    }
    PRINTFUNC_LOCATED(1, "Volume library: the citation of %s is dropped: the project does not open",
                      path.c_str());
  }
}

}  // namespace

VolumeLibrary::FileIdentity VolumeLibrary::IdentityOf(const std::string& path) {
  FileIdentity identity;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return identity;
  identity.device = uint64_t(st.st_dev);
  identity.inode = uint64_t(st.st_ino);
  identity.size = uint64_t(st.st_size);
  identity.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return identity;
}

void VolumeLibrary::InitLibrary() {
  const boost::filesystem::path file = LibraryPath();
  boost::system::error_code code;
  boost::filesystem::create_directories(file.parent_path(), code);
  if (boost::filesystem::is_regular_file(file, code)) return;
  // A save of an older version of this program could stop after moving the library to
  // ".bak": that file is the newest library there is.
  const boost::filesystem::path backup = WithSuffix(file, ".bak");
  if (boost::filesystem::is_regular_file(backup, code)) {
    boost::filesystem::rename(backup, file, code);
    if (!code) return;
  }
  for (const char* older : {kOlderLibraryFile, kOldestLibraryFile}) {
    const boost::filesystem::path source = DataLibraries::DataPath(older);
    std::string text;
    if (!boost::filesystem::is_regular_file(source, code)) continue;
    if (!DataLibraries::ReadWholeFile(source, text)) {
      PRINTFUNC_LOCATED(1, "Volume library: %s does not read", source.c_str());
      continue;
    }
    if (!WriteLibraryText(file, text)) return;
    m_oldestLayoutPending = older == kOldestLibraryFile;
    return;
  }
  WriteLibraryText(file, "{}");
}

std::string VolumeLibrary::GetFilePath() {
  std::lock_guard<std::mutex> lock(m_fileMutex);
  InitLibrary();
  return LibraryPath().string();
}

void VolumeLibrary::ReloadLibrary() {
  const boost::filesystem::path file = LibraryPath();
  std::string text;
  Json::Value document;
  bool oldestLayout = false;
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(m_fileMutex);
    InitLibrary();
    oldestLayout = m_oldestLayoutPending;
    m_oldestLayoutPending = false;
    std::string errors;
    bool parsed = DataLibraries::ReadWholeFile(file, text);
    if (!parsed) {
      errors = "the file does not read";
    } else {
      parsed = QF::ParseJson(text, document, &errors);
      if (parsed && !document.isObject() && !document.isNull()) {
        parsed = false;
        errors = "the document is not an object";
      }
    }
    if (!parsed) {
      // Kept aside, the file cannot be saved over; the next save starts a new one.
      boost::system::error_code code;
      if (boost::filesystem::exists(file, code)) DataLibraries::SetAside(file);
      while (!errors.empty() && errors.back() == '\n') errors.pop_back();
      PRINTFUNC_LOCATED(1, "Failed to parse volume library: %s", errors.c_str());
      failed = true;
    }
  }
  if (failed) {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    m_entries.clear();
    m_hashes.clear();
    m_folders.clear();
    m_syncedFolders.clear();
    BumpLocked();
    return;
  }

  // Only const access: a missing member must not be added to the document.
  const Json::Value& version = std::as_const(document)["Version"];
  const bool libraryFolders = oldestLayout || (version.isString() && version.asString() == "1.1");
  if (oldestLayout) {
    Json::Value converted(Json::objectValue);
    converted["Folders"] = Json::Value(Json::arrayValue);
    converted["Projects"] = std::move(document);
    converted["Version"] = "1.0";
    document = std::move(converted);
  }

  const Json::Value& root = document;
  std::map<std::string, Entry> entries;
  std::map<std::string, std::string> hashes;
  std::vector<std::string> folders, syncedFolders;
  ReadNotes notes;
  const Json::Value& projects = root["Projects"];
  if (projects.isObject() || projects.isArray()) {
    int index = 0;
    for (auto it = projects.begin(); it != projects.end(); ++it, ++index) {
      const std::string label =
          projects.isObject() ? "\"" + it.name() + "\"" : "#" + std::to_string(index);
      Entry entry;
      if (ReadProjectRecord(*it, label, libraryFolders, file.parent_path(), entry, notes))
        entries[entry.name] = std::move(entry);
    }
  }
  ReadFolderList(root["Folders"], "Folders", libraryFolders, folders, notes);
  ReadFolderList(root["SyncedFolders"], "SyncedFolders", false, syncedFolders, notes);
  const Json::Value& hashMap = root["Hashes"];
  if (hashMap.isObject()) {
    for (auto it = hashMap.begin(); it != hashMap.end(); ++it) {
      if (!it->isConvertibleTo(Json::stringValue)) {
        PRINTFUNC_LOCATED(1, "Volume library: hash %s skipped: not a text", it.name().c_str());
        ++notes.skipped;
        continue;
      }
      const std::string hash = DataLibraries::UnpaddedHash(it.name());
      if (!hash.empty()) hashes[hash] = it->asString();
    }
  }
  if (notes.skipped > 0) {
    // What did not read is dropped by the next save: the file as read is kept beside it.
    std::string error;
    const boost::filesystem::path kept = WithSuffix(file, ".corrupt");
    if (!DataLibraries::ReplaceFileContent(kept, text, 0600, error))
      PRINTFUNC_LOCATED(2, "Can not keep the volume library as %s: %s", kept.c_str(),
                        error.c_str());
  }
  HandOnCitations(notes);

  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    m_entries.swap(entries);
    m_hashes.swap(hashes);
    m_folders.swap(folders);
    m_syncedFolders.swap(syncedFolders);
    BumpLocked();
  }
  AddMandatoryProjects();
  SaveLibrary();
}

std::string VolumeLibrary::StyledTextLocked() const {
  StyledText text;
  text.Reserve(m_entries.size() * 512 + 256);
  text.OpenObject();
  text.Member("Folders");
  text.StringArray(m_folders);
  if (!m_hashes.empty()) {
    text.Member("Hashes");
    text.OpenObject();
    for (const auto& [hash, name] : m_hashes) text.TextMember(hash, name);
    text.CloseObject();
  }
  text.Member("Projects");
  if (m_entries.empty()) {
    text.Raw("null");
  } else {
    text.OpenObject();
    // A record's members in byte order of their names, as the file keeps every object.
    for (const auto& [name, entry] : m_entries) {
      text.Member(name);
      text.OpenObject();
      text.TextMember("creationDate", entry.creationDate);
      text.TextMember("dataType", entry.dataType);
      text.TextMember("displayPath", entry.displayPath);
      text.RawMember("grade", std::to_string(entry.grade));
      text.RawMember("local", entry.local ? "true" : "false");
      text.RawMember("mandatory", entry.mandatory ? "true" : "false");
      text.TextMember("name", entry.name);
      text.TextMember("notes", entry.notes);
      text.TextMember("path", entry.path);
      text.RawMember("signed", std::to_string(entry.isSigned));
      text.TextMember("thumbnail", entry.thumbnail);
      text.TextMember("type", Entry::GetTypeString(entry.type));
      text.TextMember("voxelSize", entry.voxelSize);
      text.CloseObject();
    }
    text.CloseObject();
  }
  text.Member("SyncedFolders");
  text.StringArray(m_syncedFolders);
  text.TextMember("Version", kVersion);
  text.CloseObject();
  return text.Finish();
}

void VolumeLibrary::SaveLibrary() {
  uint64_t wanted = 0;  // the content this call must see in the file
  {
    std::lock_guard<std::mutex> content(m_contentMutex);
    wanted = m_generation;
  }
  std::lock_guard<std::mutex> lock(m_fileMutex);
  const boost::filesystem::path file = LibraryPath();
  // A save that ran while this one waited may have written this content, or newer.
  if (wanted <= m_writtenGeneration && IdentityOf(file.string()) == m_writtenIdentity) return;
  // The snapshot is taken with the file lock held, so saves reach the file in the order of
  // their snapshots and the file always ends with the newest.
  std::string text;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> content(m_contentMutex);
    generation = m_generation;
    text = StyledTextLocked();
  }
  if (!WriteLibraryText(file, text)) return;
  m_oldestLayoutPending = false;
  m_writtenGeneration = generation;
  m_writtenIdentity = IdentityOf(file.string());
}
