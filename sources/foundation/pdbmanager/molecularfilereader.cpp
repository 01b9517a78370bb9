/*
 * Gives the structure readers two lookups: from an element symbol to colour and radius, and from a
 * residue code to bonds. Both use process-wide tables that are built once, while the structure,
 * the residue cache, the progress and the cancel flag belong to one reader. A residue lookup goes
 * from the reader's cache to a binary search over the decoded header records; the record found
 * says where its atom names and partner names start in the entries. FinishResidue turns those
 * names into bonds between atoms the residue already holds, so it must run after the atoms are
 * added.
 */
#include "foundation/pdbmanager/molecularfilereader.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

constexpr int kSlots = 27 * 27;
constexpr size_t kHeaderRecord = 12;

// Folds both characters into 0 to 728, so the result fits the table. "C " gives (32 mod 27) x 27 +
// 67 mod 27 = 5 x 27 + 13 = 148. The unsigned casts keep a negative char from giving a negative
// index.
int Slot(char c0, char c1) {
  return (int(uint8_t(c1)) % 27) * 27 + int(uint8_t(c0)) % 27;
}

// The flags start false and are set by the rows alone, which tells an empty slot from a real
// entry.
struct ElementTable {
  ElementInfo slots[kSlots];
  bool filled[kSlots] = {};
  ElementInfo fallback;

  ElementTable() {
    struct Row {
      const char* symbol;
      uint32_t r, g, b;
      float radius;
    };
    static const Row rows[] = {
        {"C ", 35, 35, 35, 0.85f},   {"H ", 255, 255, 255, 0.6f}, {"N ", 135, 200, 255, 0.775f},
        {"O ", 255, 13, 13, 0.76f},  {"P ", 254, 128, 0, 0.9f},   {"S ", 255, 255, 48, 0.9f},
        {"K ", 143, 64, 212, 0.9f},  {"V ", 166, 166, 171, 0.9f}, {"CA", 61, 255, 0, 0.9f},
        {"CO", 240, 144, 160, 0.9f}, {"CU", 200, 128, 51, 0.9f},  {"FE", 224, 102, 51, 0.9f},
        {"MG", 138, 255, 0, 0.9f},   {"MN", 156, 122, 199, 0.9f}, {"NA", 171, 92, 242, 0.9f},
        {"ZN", 125, 128, 176, 0.9f},
    };
    for (const Row& row : rows) {
      // The rows below all fall into different slots; a new row that shares a slot with an earlier
      // one would replace it.
      const int slot = Slot(row.symbol[0], row.symbol[1]);
      ElementInfo& e = slots[slot];
      e.m_symbol = uint32_t(uint8_t(row.symbol[0])) | uint32_t(uint8_t(row.symbol[1])) << 8;
      e.m_color = {row.r, row.g, row.b};
      e.m_radius = row.radius;
      filled[slot] = true;
    }
    fallback.m_symbol = uint32_t(' ') | uint32_t(' ') << 8;
    fallback.m_color = {0, 204, 0};
    fallback.m_radius = 0.9f;
  }
};

const ElementTable& Elements() {
  static const ElementTable table;
  return table;
}

// The two dictionary resources, read once per process and never changed.
struct HETDictionary {
  std::string entries;
  std::string header;
};

std::string ReadResource(const char* name) {
  QF::FileHandle file =
      QF::FileSystem::OpenFile(name, QF::IFile::FILE_READ, QF::Location::Resources);
  if (!file.Valid()) {
    PrintFunc(1, "Missing file: %s", name);
    return {};
  }
  std::string bytes(size_t(file.GetSize()), '\0');
  uint64_t got = 0;
  file.Read(bytes.data(), bytes.size(), &got);
  // Keeps only the bytes really read, as the zero filling left by a short read would otherwise
  // pass for dictionary data.
  bytes.resize(size_t(got));
  return bytes;
}

// A thread that arrives during the first read waits in call_once until both strings are filled.
const HETDictionary& Dictionary() {
  static HETDictionary dictionary;
  static std::once_flag once;
  std::call_once(once, [] {
    dictionary.entries = ReadResource("het_dictionary");
    dictionary.header = ReadResource("het_dictionary_header");
    // Without both halves no residue can be looked up.
    if (dictionary.entries.empty()) dictionary.header.clear();
  });
  return dictionary;
}

// The header records decoded once, in their stored (sorted) order.
const std::vector<MolecularFileReader::ResidueEntry>& HeaderRecords() {
  // The readers' caches keep pointers into this vector, so it must not be resized after this first
  // fill.
  static std::vector<MolecularFileReader::ResidueEntry> records;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string& header = Dictionary().header;
    // An incomplete record at the end is dropped: 30 bytes give 2 records.
    const size_t count = header.size() / kHeaderRecord;
    records.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const char* record = header.data() + i * kHeaderRecord;
      // The fields are copied bytewise because a record has no guaranteed alignment inside the
      // string.
      std::memcpy(records[i].m_code, record, 3);
      std::memcpy(&records[i].m_offset, record + 4, 4);
      std::memcpy(&records[i].m_count, record + 8, 4);
    }
  });
  return records;
}

// A dictionary name against an atom's name: a blank-led atom name matches the dictionary's
// first three characters against its last three; else the four characters must agree. Both
// compare as C strings, so a zero byte ends the comparison.
bool NameMatches(const char* dictionaryName, const char atomName[4]) {
  if (atomName[0] == ' ' && std::strncmp(dictionaryName, atomName + 1, 3) == 0) return true;
  return std::strncmp(dictionaryName, atomName, 4) == 0;
}

// With duplicate names the first atom in the vector wins. At most four bytes of the dictionary
// name are read, so it needs no terminator.
const Atom* FindAtom(const std::vector<Atom>& atoms, const char* dictionaryName) {
  for (const Atom& atom : atoms)
    if (NameMatches(dictionaryName, atom.m_name)) return &atom;
  return nullptr;
}

}  // namespace

// The dictionary is read at the first residue lookup of the process, which the first load
// makes; a reader that never looks a residue up reads nothing.
MolecularFileReader::MolecularFileReader() {
  Elements();
}

MolecularFileReader::~MolecularFileReader() = default;

const ElementInfo& MolecularFileReader::LookUpElement(const char symbol[2]) {
  const ElementTable& table = Elements();
  // Bytes above 127 would also fold onto some slot, so they are turned away first.
  if (uint8_t(symbol[0]) > 127 || uint8_t(symbol[1]) > 127) return table.fallback;
  const int slot = Slot(symbol[0], symbol[1]);
  // Case counts: "CA" is slot 11 x 27 + 13 = 310, but "Ca" is 16 x 27 + 13 = 445, which is empty
  // and gives the fallback.
  return table.filled[slot] ? table.slots[slot] : table.fallback;
}

// Stores the symbol of the entry found, not the one passed in: "CV" leaves "C " in the atom, and
// an empty slot leaves two blanks.
void MolecularFileReader::ApplyElement(Atom& atom, const char symbol[2]) const {
  const ElementInfo& e = LookUpElement(symbol);
  atom.m_element[0] = char(e.m_symbol & 0xff);
  atom.m_element[1] = char((e.m_symbol >> 8) & 0xff);
  atom.m_color = e.m_color;
  atom.m_radius = e.m_radius;
}

// Null means no such record or a cancel during the search. Only hits are cached, so an unknown
// code is searched for again each time.
const MolecularFileReader::ResidueEntry* MolecularFileReader::FindResidueEntry(const char code[3]) {
  const std::string key(code, 3);
  if (auto cached = m_residueCache.find(key); cached != m_residueCache.end()) return cached->second;
  const auto& records = HeaderRecords();
  // The signed bounds let `high` reach -1, for an empty table or a code before the first record,
  // which ends the loop.
  int64_t low = 0, high = int64_t(records.size()) - 1;
  while (!IsCancelled() && low <= high) {
    const int64_t middle = low + (high - low) / 2;
    const int order = std::strncmp(code, records[size_t(middle)].m_code, 3);
    if (order == 0) {
      m_residueCache.emplace(key, &records[size_t(middle)]);
      return &records[size_t(middle)];
    }
    if (order < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return nullptr;
}

void MolecularFileReader::FinishResidue(Residue& residue) {
  const ResidueEntry* entry = FindResidueEntry(residue.m_name);
  if (!entry) {
    PrintFunc(0, "Residue information for \"%.3s\" not found in HET Dictionary\n", residue.m_name);
    return;
  }
  const std::string& entries = Dictionary().entries;
  // Room for every listed partner at once (an upper bound of the bonds found).
  size_t partnersListed = 0;
  for (size_t at = entry->m_offset, i = 0; i < entry->m_count; ++i) {
    // Testing `at` first keeps the unsigned subtraction from wrapping.
    if (at > entries.size() || entries.size() - at < 5) break;
    const size_t n = uint8_t(entries[at + 4]);
    partnersListed += n;
    // An entry with 3 partners takes 5 + 4 x 3 = 17 bytes.
    at += 5 + 4 * n;
  }
  residue.m_bonds.reserve(residue.m_bonds.size() + partnersListed);
  size_t at = entry->m_offset;
  for (uint32_t i = 0; i < entry->m_count && !IsCancelled(); ++i) {
    // An entry that would run past the dictionary ends the residue's bonds.
    if (at > entries.size() || entries.size() - at < 5) return;
    const char* name = entries.data() + at;
    const size_t partners = uint8_t(entries[at + 4]);
    at += 5;
    // Dividing the bytes left checks the whole partner list before any name in it is read.
    if ((entries.size() - at) / 4 < partners) return;
    const Atom* atom = FindAtom(residue.m_atoms, name);
    // An atom the residue lacks gives no bonds, but its partner list is still stepped over below
    // to reach the next entry.
    for (size_t p = 0; atom && p < partners; ++p) {
      const Atom* partner = FindAtom(residue.m_atoms, entries.data() + at + 4 * p);
      if (partner) residue.m_bonds.push_back(Bond{*atom, *partner});
    }
    at += 4 * partners;
  }
}

// Destroys the previous structure, so pointers handed out by an earlier load end here.
void MolecularFileReader::StartStructure() {
  m_structure = std::make_unique<MolecularStructure>();
}

// A total of 0 leaves the last value standing. 2 of 3 gives 67.
void MolecularFileReader::SetProgress(uint64_t done, uint64_t total) {
  if (total == 0) return;
  m_progress.store(int(std::lround(double(done) * 100.0 / double(total))),
                   std::memory_order_relaxed);
}
