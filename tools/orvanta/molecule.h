// `orvanta molecule FILE`: reads a structure file (.pdb, .ent, .brk, .cif), stores it as the
// engine stores structures and prints what it holds.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

int RunMolecule(const Invocation& call);

}  // namespace OrvantaHost
