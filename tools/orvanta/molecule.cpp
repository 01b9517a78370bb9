#include "molecule.h"

#include <cstdio>

#include "commands.h"
#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/moleculardownloader.h"
#include "foundation/pdbmanager/molecularstructure.h"
#include "ovapplication.h"
#include "reports.h"

namespace OrvantaHost {

// Prints "chain C: R residues, N atoms" per chain, "bonds: B" (residue bonds and the file's
// connections) and the stored path. A file the reader refuses, or one without atoms, exits 1
// with one line that carries the reader's reason; nothing is stored then.
int RunMolecule(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  // The residue dictionary comes from the data archive.
  [[maybe_unused]] static const bool mounted = ovApplication::MountDataArchive().Valid();
  ConfigManager::LoadConfig();
  MolecularDownloader loader;
  bool loaded = false;
  std::string reason;
  {
    HeldReports held;
    loaded = loader.LoadPDB(args[0]);
    if (!loaded) {
      reason = held.WholeFirstReport();
      if (!ReportsAreVerbose()) held.Discard();
    }
  }
  if (!loaded)
    return Fail("molecule", "cannot read a structure from " + args[0] +
                                (reason.empty() ? std::string() : ": " + reason));
  const MolecularStructure* structure = loader.GetStructure();
  if (!structure) return Fail("molecule", "cannot read a structure from " + args[0]);
  size_t bonds = structure->m_bonds.size();
  for (const Chain& chain : structure->m_chains) {
    std::string id(chain.m_id, 2);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    for (const Residue& residue : chain.m_residues) bonds += residue.m_bonds.size();
    std::printf("chain %s: %zu residues, %zu atoms\n", id.c_str(), chain.m_residues.size(),
                chain.m_atoms.size());
  }
  std::printf("bonds: %zu\n%s\n", bonds, loader.GetStoredPath().c_str());
  return 0;
}

}  // namespace OrvantaHost
