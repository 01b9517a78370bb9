#include "foundation/pdbmanager/pdb.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/readonlymapping.h"
#include "qfframework/qfassert.h"

namespace {

// The integer rule of the identity fields: read from the last character back; a blank ends
// the number, a minus ends it and negates what was read; other characters are not refused.
int64_t IntegerField(std::string_view field) {
  int64_t value = 0, scale = 1;
  for (size_t i = field.size(); i-- > 0;) {
    const char c = field[i];
    if (c == ' ') break;
    if (c == '-') return -value;
    value += int64_t(c - '0') * scale;
    scale *= 10;
  }
  return value;
}

// stof in the "C" locale: leading white space skipped, then the longest number; false when
// no number starts there or it is beyond the range of float.
bool ParseFloat(std::string_view field, float& value) {
  size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r'))) ++at;
  bool plus = false;
  if (at < field.size() && field[at] == '+') {
    ++at;
    plus = true;
  }
  if (at >= field.size() || (plus && field[at] == '-')) return false;
  const auto result = std::from_chars(field.data() + at, field.data() + field.size(), value);
  return result.ec == std::errc();
}

void LeftJustifyResidueName(char name[4]) {
  if (name[0] != ' ') return;
  if (name[1] == ' ') {
    name[0] = name[2];
  } else {
    name[0] = name[1];
    name[1] = name[2];
  }
  name[2] = ' ';
}

// Where an atom sits: its chain and its place in the chain's atoms (stable while atoms are
// appended, unlike a pointer).
struct AtomPlace {
  uint32_t chain;
  uint32_t atom;
};

class LoadState {
 public:
  explicit LoadState(MolecularStructure& structure) : m_structure(structure) {}

  void AddAtom(const Atom& atom, std::mutex& mutex) {
    std::vector<Chain>& chains = m_structure.m_chains;
    if (!m_current || m_current->m_id[0] != atom.m_chainID[0]) {
      m_current = nullptr;
      for (Chain& chain : chains)
        if (chain.m_id[0] == atom.m_chainID[0]) {
          m_current = &chain;
          break;
        }
      if (!m_current) {
        chains.emplace_back();
        chains.back().m_id[0] = atom.m_chainID[0];
        chains.back().m_id[1] = ' ';
        m_current = &chains.back();
      }
    }
    Chain& chain = *m_current;
    if (chain.m_residues.empty() || chain.m_residues.back().m_number != atom.m_residueNumber) {
      // Residues of a chain tend to be alike: room for as many atoms as the last one took
      // saves most regrowth of the small vectors.
      const size_t expected = chain.m_residues.empty() ? 1 : chain.m_residues.back().m_atoms.size();
      std::lock_guard<std::mutex> guard(mutex);
      chain.m_residues.emplace_back();
      Residue& residue = chain.m_residues.back();
      residue.m_atoms.reserve(expected);
      std::memcpy(residue.m_name, atom.m_residueName, 3);
      residue.m_number = atom.m_residueNumber;
    }
    chain.m_residues.back().m_atoms.push_back(atom);
    chain.m_atoms.push_back(atom);
    m_indexDirty = true;
  }

  // The first atom with the serial, chains in order, each chain's atoms in order; null for 0
  // or an unknown serial. The index is rebuilt when atoms came since it was made.
  const Atom* FindBySerial(int64_t serial) {
    if (serial == 0) return nullptr;
    if (m_indexDirty) {
      m_index.clear();
      const auto& chains = m_structure.m_chains;
      size_t atoms = 0;
      for (const Chain& chain : chains) atoms += chain.m_atoms.size();
      m_index.reserve(atoms);
      for (uint32_t c = 0; c < chains.size(); ++c)
        for (uint32_t a = 0; a < chains[c].m_atoms.size(); ++a)
          m_index.emplace(chains[c].m_atoms[a].m_serial, AtomPlace{c, a});
      m_indexDirty = false;
    }
    const auto found = m_index.find(serial);
    if (found == m_index.end()) return nullptr;
    return &m_structure.m_chains[found->second.chain].m_atoms[found->second.atom];
  }

  void Connect(const Atom& first, const Atom& second) {
    if (first.m_serial == 0 || second.m_serial == 0) return;
    const int64_t low = std::min(first.m_serial, second.m_serial);
    const int64_t high = std::max(first.m_serial, second.m_serial);
    if (!m_bonded.Insert(low, high)) return;
    m_structure.m_bonds.push_back(Bond{first, second});
  }

 private:
  // The pairs already bonded, in an open-addressed table of packed keys: files list most bonds
  // twice (once from each end), and a node per pair cost more than the rest of the record.
  // Serials come from five-character fields, so each half fits 32 bits; 0 (two zero serials,
  // never bonded) marks a free slot.
  class PairSet {
   public:
    bool Insert(int64_t low, int64_t high) {
      const uint64_t key = (uint64_t(uint32_t(low)) << 32) | uint32_t(high);
      if ((m_count + 1) * 2 > m_slots.size()) Grow();
      const size_t mask = m_slots.size() - 1;
      for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
        if (m_slots[i] == key) return false;
        if (m_slots[i] == 0) {
          m_slots[i] = key;
          ++m_count;
          return true;
        }
      }
    }

   private:
    static size_t Hash(uint64_t key) {
      key ^= key >> 33;
      key *= 0xff51afd7ed558ccdull;
      return size_t(key ^ (key >> 33));
    }
    void Grow() {
      std::vector<uint64_t> old(std::max<size_t>(64, m_slots.size() * 2), 0);
      old.swap(m_slots);
      const size_t mask = m_slots.size() - 1;
      for (uint64_t key : old) {
        if (key == 0) continue;
        size_t i = Hash(key) & mask;
        while (m_slots[i] != 0) i = (i + 1) & mask;
        m_slots[i] = key;
      }
    }
    std::vector<uint64_t> m_slots;
    size_t m_count = 0;
  };
  MolecularStructure& m_structure;
  Chain* m_current = nullptr;
  std::unordered_map<int64_t, AtomPlace> m_index;
  bool m_indexDirty = true;
  PairSet m_bonded;
};

}  // namespace

void FinishAllResidues(MolecularFileReader& reader, MolecularStructure& structure) {
  for (Chain& chain : structure.m_chains)
    for (Residue& residue : chain.m_residues) {
      if (reader.IsCancelled()) return;
      reader.FinishResidue(residue);
    }
}

MolecularStructure* PDB::Load(const std::string& path) {
  Platform::ReadOnlyMapping file;
  if (!file.Open(path)) {
    std::error_code missing;
    if (!std::filesystem::exists(path, missing))
      NotificationMessage("Error parsing \"%s\". The file does not exist.", path.c_str());
    else
      NotificationMessage("Error parsing \"%s\". The file cannot be read.", path.c_str());
    return nullptr;
  }
  if (file.Size() == 0) {
    NotificationMessage("Error parsing \"%s\". File size is 0.", path.c_str());
    return nullptr;
  }
  StartStructure();
  MolecularStructure& structure = *m_structure;
  LoadState state(structure);
  const char* const begin = file.Data();
  const size_t size = file.Size();
  // A file without a single line feed has carriage returns as line ends.
  const char terminator = std::memchr(begin, '\n', size) ? '\n' : '\r';

  size_t at = 0;
  int lineNumber = 0;
  while (at < size) {
    if (IsCancelled()) return nullptr;
    const char* lineStart = begin + at;
    const char* found = static_cast<const char*>(std::memchr(lineStart, terminator, size - at));
    const size_t length = found ? size_t(found - lineStart) : size - at;
    at += found ? length + 1 : length;
    ++lineNumber;
    SetProgress(at, size);
    const std::string_view line(lineStart, length);

    const bool isAtom = length >= 6 && (line.starts_with("ATOM") || line.starts_with("HETATM"));
    if (isAtom) {
      Atom atom;
      if (length >= 26) {
        atom.m_serial = IntegerField(line.substr(6, 5));
        std::memcpy(atom.m_name, lineStart + 12, 4);
        std::memcpy(atom.m_residueName, lineStart + 17, 3);
        LeftJustifyResidueName(atom.m_residueName);
        atom.m_chainID[0] = line[21];
        atom.m_residueNumber = IntegerField(line.substr(22, 4));
        char symbol[2] = {' ', ' '};
        if (length >= 78 && line[76] != ' ') {
          symbol[0] = line[76];
          symbol[1] = line[77];
        } else if (length >= 78 && line[77] != ' ') {
          symbol[0] = line[77];
        } else if (line[12] != ' ') {
          symbol[0] = line[12];
          symbol[1] = line[13];
        } else {
          symbol[0] = line[13];
        }
        ApplyElement(atom, symbol);
      }
      // An atom without its three coordinates would stand at the origin.
      if (length < 54) {
        NotificationMessage("Error parsing \"%s\".\n%s record has no coordinates on line %d.",
                            path.c_str(), line.starts_with("ATOM") ? "ATOM" : "HETATM", lineNumber);
        return nullptr;
      }
      {
        float* xyz = &atom.m_position.x;
        for (int k = 0; k < 3; ++k)
          if (!ParseFloat(line.substr(30 + 8 * size_t(k), 8), xyz[k])) {
            NotificationMessage("Error parsing \"%s\".\n%s record is malformed on line %d.",
                                path.c_str(), line.starts_with("ATOM") ? "ATOM" : "HETATM",
                                lineNumber);
            return nullptr;
          }
      }
      state.AddAtom(atom, m_mutex);
    } else if (length >= 11 && line.starts_with("CONECT")) {
      // Lookups never move atoms: the pointer stays good for the whole record.
      const Atom* own = state.FindBySerial(IntegerField(line.substr(6, 5)));
      if (!own) continue;
      for (size_t field = 11; field + 5 <= length && field < 31; field += 5) {
        const Atom* partner = state.FindBySerial(IntegerField(line.substr(field, 5)));
        if (partner) state.Connect(*own, *partner);
      }
    }
  }
  FinishAllResidues(*this, structure);
  if (IsCancelled()) return nullptr;
  return m_structure.get();
}
