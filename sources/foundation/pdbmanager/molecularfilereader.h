// MolecularFileReader: the base of the structure file readers (PDB text, mmCIF). It owns the
// structure of its last `Load`, the element table (colour and display radius per element)
// and a cache of the residue bond dictionary.
//
// Element table: 27 x 27 slots indexed by (c1 mod 27) x 27 + (c0 mod 27) of a two-character
// symbol; the lookup does not compare symbols, so any symbol whose slot is filled takes that
// entry ("CV" reads as carbon). An empty slot gives "  ", (0, 204, 0) and radius 0.9.
//
// HET dictionary: the resources "het_dictionary_header" (12-byte records sorted by their
// first three bytes: residue code, one unused byte, uint32 offset and uint32 entry count into
// "het_dictionary") and "het_dictionary" (entries: 4-byte atom name, 1-byte partner count n,
// n 4-byte partner names). Both are read once per process, at the first residue lookup;
// a missing one logs
// "Missing file: <name>" once and no residue gets bonds. Offsets and counts are checked
// against the buffers: an entry that would run past them ends the residue's bonds.
//
// Thread safety: `Load` runs on one thread; `Cancel` and `GetProgress` may be called from
// any other thread meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/pdbmanager/molecularstructure.h"

struct ElementInfo {
  // The two symbol characters, the first in the lowest byte.
  uint32_t m_symbol = 0;
  std::array<uint32_t, 3> m_color{0, 0, 0};
  float m_radius = 0.0f;
};

class MolecularFileReader {
 public:
  // One header record of the residue dictionary (12 bytes as stored).
  struct ResidueEntry {
    char m_code[3];
    uint32_t m_offset;
    uint32_t m_count;
  };

  MolecularFileReader();
  virtual ~MolecularFileReader();
  MolecularFileReader(const MolecularFileReader&) = delete;
  MolecularFileReader& operator=(const MolecularFileReader&) = delete;

  // Reads one file into a new structure and returns it (owned by the reader), or null on
  // failure (a notification names the file and the fault) or when cancelled. A failed load
  // leaves the partly read structure with the reader.
  virtual MolecularStructure* Load(const std::string& path) = 0;

  // Sets the atom's element, colour and radius from the table.
  void ApplyElement(Atom& atom, const char symbol[2]) const;
  // Appends the residue's bonds from the dictionary, in dictionary order.
  void FinishResidue(Residue& residue);
  // The dictionary's header record of a three-character code, or null.
  const ResidueEntry* FindResidueEntry(const char code[3]);

  void Cancel() { m_cancel.exchange(true); }
  bool IsCancelled() const { return m_cancel.load(std::memory_order_relaxed); }
  int GetProgress() const { return m_progress.load(std::memory_order_relaxed); }
  MolecularStructure* GetStructure() const { return m_structure.get(); }

  // The table's entry for a symbol (tests, the host).
  static const ElementInfo& LookUpElement(const char symbol[2]);

 protected:
  // Replaces the structure by a new, empty one.
  void StartStructure();
  // Sets the progress to round(done x 100 / total).
  void SetProgress(uint64_t done, uint64_t total);

  std::unique_ptr<MolecularStructure> m_structure;
  std::unordered_map<std::string, const ResidueEntry*> m_residueCache;
  std::atomic<int> m_progress{0};
  std::atomic<bool> m_cancel{false};
  std::mutex m_mutex;
};
