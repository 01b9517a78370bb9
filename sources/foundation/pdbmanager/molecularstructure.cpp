/*
 * Converts a MolecularStructure to and from a flat binary form, and finds and counts its atoms.
 * Encoder and Decoder walk the same sequence of tags, counts and fields, so a change to one needs
 * the same change in the other and in the minimum record sizes. Writing builds all bytes in memory
 * and hands them to the file in one call. Reading decodes from memory and then places the file
 * just behind the structure, so that whatever follows can be read next.
 */
#include "foundation/pdbmanager/molecularstructure.h"

#include <cstring>
#include <stdexcept>

#include "qfframework/qfserialisation.h"

// Scans the chains' own atom lists, not those of the residues, and returns the first match. Serial
// 0 counts as no atom and gives a default Atom, as an unknown serial does.
Atom MolecularStructure::FindAtomBySerial(int64_t serial) const {
  if (serial == 0) return Atom();
  for (const Chain& chain : m_chains)
    for (const Atom& atom : chain.m_atoms)
      if (atom.m_serial == serial) return atom;
  return Atom();
}

size_t MolecularStructure::CountAtoms() const {
  size_t count = 0;
  for (const Chain& chain : m_chains) count += chain.m_atoms.size();
  return count;
}

namespace {

// The fewest bytes each stored record takes: a count is refused when that many records
// could not fit in the bytes left.
constexpr uint64_t kAtomBytes = 63;
// A tag and two whole atoms, as a bond stores its atoms in full and not by serial.
constexpr uint64_t kBondBytes = 4 + 2 * kAtomBytes;    // 130
// Tag, three name characters, number, and the counts of bonds and atoms, both of which may be 0.
constexpr uint64_t kResidueBytes = 4 + 3 + 8 + 4 + 4;  // 23
constexpr uint64_t kChainBytes = 4 + 2 + 4 + 4;        // 14

// Appends values as their raw bytes in the machine's byte order. The type of a field sets its
// stored width, so changing a member's type changes the format.
class Encoder {
 public:
  std::string bytes;
  template <typename T>
  void Put(const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void PutRaw(const char* data, size_t size) { bytes.append(data, size); }
  void Count(size_t n) { Put(int32_t(n)); }
  void Tag() { Put(uint32_t(1)); }

  // The fields add up to kAtomBytes: 4 + 4 + 3 + 8 + 8 + 12 + 2 for the first part, then 4 + 2 +
  // 12 + 4 for the element, 63 in all. Names go out at fixed length without a terminator.
  void AtomRecord(const Atom& a) {
    Tag();
    PutRaw(a.m_name, 4);
    PutRaw(a.m_residueName, 3);
    Put(a.m_serial);
    Put(a.m_residueNumber);
    Put(a.m_position.x);
    Put(a.m_position.y);
    Put(a.m_position.z);
    PutRaw(a.m_chainID, 2);
    Tag();
    PutRaw(a.m_element, 2);
    for (uint32_t c : a.m_color) Put(c);
    Put(a.m_radius);
  }
  void Atoms(const std::vector<Atom>& atoms) {
    Count(atoms.size());
    for (const Atom& a : atoms) AtomRecord(a);
  }
  void Bonds(const std::vector<Bond>& bonds) {
    Count(bonds.size());
    for (const Bond& b : bonds) {
      Tag();
      AtomRecord(b.m_first);
      AtomRecord(b.m_second);
    }
  }
};

// Reads from a buffer it does not own, which must outlive it. The position moves only after a size
// check, so it never passes the end and the subtraction in each check cannot wrap.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  size_t Position() const { return m_position; }

  template <typename T>
  void Get(T& value, const char* operation, int line) {
    // The operation and line given by the caller serve only to describe the failure.
    if (m_size - m_position < sizeof value) QFSerialisation::Fail(operation, line);
    std::memcpy(&value, m_data + m_position, sizeof value);
    m_position += sizeof value;
  }
  void GetRaw(char* out, size_t size) {
    if (m_size - m_position < size) QFSerialisation::Fail("ReadByte", 183);
    std::memcpy(out, m_data + m_position, size);
    m_position += size;
  }
  void Tag() {
    uint32_t tag;
    Get(tag, "ReadUInt", 199);
  }
  // A count that `minimum`-byte records cannot satisfy from the bytes left throws before
  // the caller sizes anything.
  size_t Count(uint64_t minimum) {
    int32_t count;
    Get(count, "ReadInt", 191);
    // With 200 bytes left and 63-byte atoms, a count of 3 passes (200 / 63 = 3) and 4 is refused.
    // Dividing avoids the overflow that multiplying the count could bring.
    if (count < 0 || uint64_t(count) > (m_size - m_position) / minimum)
      QFSerialisation::Fail("ReadInt", 191);
    return size_t(count);
  }

  void AtomRecord(Atom& a) {
    Tag();
    GetRaw(a.m_name, 4);
    GetRaw(a.m_residueName, 3);
    Get(a.m_serial, "ReadInt64", 223);
    Get(a.m_residueNumber, "ReadInt64", 223);
    Get(a.m_position.x, "ReadFloat", 239);
    Get(a.m_position.y, "ReadFloat", 239);
    Get(a.m_position.z, "ReadFloat", 239);
    GetRaw(a.m_chainID, 2);
    Tag();
    GetRaw(a.m_element, 2);
    for (uint32_t& c : a.m_color) Get(c, "ReadUInt", 199);
    Get(a.m_radius, "ReadFloat", 239);
  }
  void Atoms(std::vector<Atom>& atoms) {
    atoms.resize(Count(kAtomBytes));
    for (Atom& a : atoms) AtomRecord(a);
  }
  void Bonds(std::vector<Bond>& bonds) {
    bonds.resize(Count(kBondBytes));
    for (Bond& b : bonds) {
      Tag();
      AtomRecord(b.m_first);
      AtomRecord(b.m_second);
    }
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
};

}  // namespace

std::string EncodeMolecularStructure(const MolecularStructure& structure) {
  Encoder e;
  // Each atom is expected twice, in its chain and in its residue: 1000 atoms reserve 126,016
  // bytes. Bonds are left out, so the string may still grow.
  e.bytes.reserve(16 + structure.CountAtoms() * 2 * kAtomBytes);
  e.Tag();
  e.Count(structure.m_name.size());
  e.PutRaw(structure.m_name.data(), structure.m_name.size());
  e.Count(structure.m_chains.size());
  for (const Chain& chain : structure.m_chains) {
    e.Tag();
    e.PutRaw(chain.m_id, 2);
    e.Atoms(chain.m_atoms);
    e.Count(chain.m_residues.size());
    for (const Residue& residue : chain.m_residues) {
      e.Tag();
      e.PutRaw(residue.m_name, 3);
      e.Put(residue.m_number);
      // A residue stores its bonds before its atoms, and Decode relies on that order.
      e.Bonds(residue.m_bonds);
      e.Atoms(residue.m_atoms);
    }
  }
  e.Bonds(structure.m_bonds);
  // A member is not moved out by a plain return, so without std::move the whole string would be
  // copied.
  return std::move(e.bytes);
}

namespace {
// Returns the number of bytes used. A failure part way leaves the structure partly filled.
size_t Decode(const uint8_t* data, size_t size, MolecularStructure& structure) {
  Decoder d(data, size);
  d.Tag();
  // A name character takes one byte, so the length may be at most the bytes left.
  structure.m_name.resize(d.Count(1));
  d.GetRaw(structure.m_name.data(), structure.m_name.size());
  structure.m_chains.resize(d.Count(kChainBytes));
  for (Chain& chain : structure.m_chains) {
    d.Tag();
    d.GetRaw(chain.m_id, 2);
    d.Atoms(chain.m_atoms);
    chain.m_residues.resize(d.Count(kResidueBytes));
    for (Residue& residue : chain.m_residues) {
      d.Tag();
      d.GetRaw(residue.m_name, 3);
      // Only three characters are stored; the fourth is set here to end the string.
      residue.m_name[3] = 0;
      d.Get(residue.m_number, "ReadInt64", 223);
      d.Bonds(residue.m_bonds);
      d.Atoms(residue.m_atoms);
    }
  }
  d.Bonds(structure.m_bonds);
  return d.Position();
}
}  // namespace

// Drops the number of bytes used, so data behind the structure is ignored.
void DecodeMolecularStructure(const void* data, size_t size, MolecularStructure& structure) {
  Decode(static_cast<const uint8_t*>(data), size, structure);
}

namespace QFSerialisation {

void WriteMolecularStructure(QF::FileHandle file, const MolecularStructure& structure) {
  const std::string bytes = EncodeMolecularStructure(structure);
  if (!file.Valid() || !file.Write(bytes.data(), bytes.size())) Fail("WriteInt", 78);
}

void ReadMolecularStructure(QF::FileHandle file, MolecularStructure& structure) {
  if (!file.Valid()) Fail("ReadInt", 191);
  // The rest of the file is read in one go and decoded from memory: a memory file is
  // decoded in place.
  const uint64_t start = file.Tell(), size = file.GetSize();
  // A position at or past the end gives 0 bytes, and decoding then fails at the first tag.
  const uint64_t left = start < size ? size - start : 0;
  if (const uint8_t* memory = file.GetPointerConst()) {
    const size_t used = Decode(memory + start, size_t(left), structure);
    file.Seek(start + used);
    return;
  }
  std::string bytes(size_t(left), '\0');
  uint64_t got = 0;
  file.Read(bytes.data(), left, &got);
  // After a short read the decoder must meet the real end of the data, not the zero filling.
  bytes.resize(size_t(got));
  size_t used = 0;
  try {
    used = Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), structure);
  } catch (...) {
    // Leaves the file behind the bytes read, then passes the same exception on.
    file.Seek(start + got);
    throw;
  }
  // The read took everything to the end, so the file goes back: from position 100 with 600 bytes
  // used, it ends at 700.
  file.Seek(start + used);
}

}  // namespace QFSerialisation

void SaveMolecularStructure(QF::FileHandle file, const MolecularStructure& structure) {
  QFSerialisation::WriteMolecularStructure(file, structure);
}

void LoadMolecularStructure(QF::FileHandle file, MolecularStructure& structure) {
  QFSerialisation::ReadMolecularStructure(file, structure);
}
