// PDB: reads a protein structure from a fixed-column PDB text file: chains, residues and
// atoms from "ATOM" and "HETATM" records, bonds from "CONECT" records. Every other record is
// ignored, so the atoms of all models of a file end up in one structure.
//
// Lines end at line feeds; a file without any line feed is read with carriage returns as
// line ends. A field is read only when the line reaches its last column. Coordinates convert
// as stof does in the "C" locale, whatever the process's locale; a coordinate that holds no
// number fails the load ("Error parsing "<path>".\nATOM record is malformed on line N.").
// Residues are identified by their number within the current chain; each gets its bonds
// from the residue dictionary once, after the whole file was read.
// Thread safety: as MolecularFileReader.
#pragma once

#include "foundation/pdbmanager/molecularfilereader.h"

class PDB : public MolecularFileReader {
 public:
  PDB() = default;
  MolecularStructure* Load(const std::string& path) override;
};

// Finishes every residue of every chain once (what both readers do after a load).
void FinishAllResidues(MolecularFileReader& reader, MolecularStructure& structure);
