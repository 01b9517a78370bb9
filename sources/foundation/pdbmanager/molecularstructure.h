// MolecularStructure: a protein structure as the readers fill it and projects draw it:
// chains of residues of atoms, the bonds inside residues and the explicit bonds of the file.
//
// Every atom is held twice: once in its chain's `m_atoms` (drawn as spheres) and once in its
// residue (bonds and interaction). Copies are values; only an atom's interactive object is
// shared between copies.
//
// Stored layout (".bin" files and "embeddedPDBs::" records), little-endian, no padding:
//   uint32 tag 1, int32 name length + bytes, int32 chain count + chains, int32 bond count +
//   bonds. Chain: tag, 2-byte id, atoms (count + records), residues (count + records).
//   Residue: tag, 3-byte name, int64 number, bonds, atoms. Bond: tag, two atom records.
//   Atom (63 bytes): tag, name (4), residue name (first 3), int64 serial, int64 residue
//   number, 3 float32 position, chain id (2), tag, element (2), 3 uint32 colour, float radius.
// Tags are written as 1 and not checked on reading. Counts read from stored bytes are checked
// against the bytes left (each atom record at least 63 bytes, bond 130, residue 23, chain
// 14) before anything is allocated, so a damaged file throws instead of asking for memory.
// Thread safety: none; a structure is used by one thread at a time (see PDBManager).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qffilesystem/qffilehandle.h"

class InteractivePointObject;

struct Atom {
  char m_name[4] = {' ', ' ', ' ', ' '};
  // Only the first three characters are stored.
  char m_residueName[4] = {' ', ' ', ' ', ' '};
  int64_t m_serial = 0;
  int64_t m_residueNumber = 0;
  glm::vec3 m_position{0.0f};
  char m_chainID[2] = {' ', ' '};
  char m_element[2] = {' ', ' '};
  std::array<uint32_t, 3> m_color{0, 0, 0};
  float m_radius = 0.0f;
  std::shared_ptr<InteractivePointObject> m_interactiveObject;
};

struct Bond {
  Atom m_first;
  Atom m_second;
};

struct Residue {
  char m_name[4] = {0, 0, 0, 0};  // three characters and a zero
  int64_t m_number = 0;
  std::vector<Bond> m_bonds;
  std::vector<Atom> m_atoms;
};

struct Chain {
  char m_id[2] = {' ', ' '};
  std::vector<Atom> m_atoms;
  std::vector<Residue> m_residues;
};

struct MolecularStructure {
  std::string m_name;
  std::vector<Chain> m_chains;
  // Explicit connections of the file (CONECT, struct_conn), in file order.
  std::vector<Bond> m_bonds;
  // Run-time only: what the user last hovered or selected (see PDBManager).
  Atom m_highlightedAtom;
  Residue m_highlightedResidue;
  bool m_isSelected = false;
  bool m_isHovered = false;
  std::string m_atomInfo;

  // A copy of the first atom with this serial (chains in order, each chain's atoms in order);
  // a blank atom for 0 or a serial no atom has.
  Atom FindAtomBySerial(int64_t serial) const;
  // The number of atoms of all chains.
  size_t CountAtoms() const;
};

namespace QFSerialisation {
// Write or read the stored layout at the handle's position. A failed write throws
// "IO Error. Failed on WriteInt ..."; a read that runs short, or a count that the bytes left
// cannot hold, throws "IO Error. Failed on ReadInt in QFSerialisation line 191" (or the
// read that ran short) and leaves the structure filled as far as it got.
void WriteMolecularStructure(QF::FileHandle file, const MolecularStructure& structure);
void ReadMolecularStructure(QF::FileHandle file, MolecularStructure& structure);
}  // namespace QFSerialisation

// The stored layout as bytes, and back (throws as ReadMolecularStructure does).
std::string EncodeMolecularStructure(const MolecularStructure& structure);
void DecodeMolecularStructure(const void* data, size_t size, MolecularStructure& structure);

// Whole structures through a copy of the handle (the copy shares the open file).
void SaveMolecularStructure(QF::FileHandle file, const MolecularStructure& structure);
void LoadMolecularStructure(QF::FileHandle file, MolecularStructure& structure);
