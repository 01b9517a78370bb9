// `orvanta molecule FILE`: reads a structure file (.pdb, .ent, .brk, .cif), stores it as the
// engine stores structures and prints what it holds.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

int RunMolecule(const std::vector<std::string>& args);

}  // namespace OrvantaHost
