// MMCIF: reads a protein structure from a PDBx/mmCIF file through the CIF tokenizer
// (platform/cif): "atom_site" gives chains (label_asym_id, two characters), residues
// (named by auth_comp_id, else by label_comp_id, which writers give alone when both agree)
// and atoms; "struct_conn" gives connections, which become bonds when their rows come before
// an "atom_site" table (later ones stay pending). Values follow fixed rules without any
// locale: "?" and "." give 0 for integers and not-a-number for coordinates.
// Any error of the tokenizer or a callback ends the load with the notification
// "Error parsing "<path>".\n<error>."
// Thread safety: as MolecularFileReader.
#pragma once

#include <memory>
#include <vector>

#include "foundation/pdbmanager/molecularfilereader.h"

namespace Platform::CIF {
class Parser;
}

class MMCIF : public MolecularFileReader {
 public:
  MMCIF();
  ~MMCIF() override;
  MolecularStructure* Load(const std::string& path) override;

  // The value rules (exposed for tests).
  static int64_t ParseInteger(const char* start, const char* end);
  static float ParseNumber(const char* start, const char* end);

 private:
  void OnAtomSite();
  void OnStructConn();
  void ResolveConnections();

  uint64_t m_fileSize = 0;
  std::vector<Bond> m_pendingConnections;
  size_t m_resolvedConnections = 0;
  std::unique_ptr<Platform::CIF::Parser> m_parser;
};
