// Test helpers of the structure readers: PDB records in their fixed columns, a small
// structure of three chains, and the counts python3-gemmi reads from a file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace OvMoleculeTest {

// One ATOM/HETATM line in the standard columns (element in 77-78).
inline std::string AtomLine(const char* record, int serial, const char* name, const char* residue,
                            char chain, int sequence, float x, float y, float z,
                            const char* element) {
  char line[128];
  std::snprintf(line, sizeof line,
                "%-6s%5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s", record, serial,
                name, residue, chain, sequence, x, y, z, 1.0, 0.0, element);
  return line;
}

// Chains A (ALA 1, GLY 2), B (SER 1) and C (two waters): 14 atoms, then CONECT 1 -> 2, 3.
inline std::string SampleStructure() {
  struct Row {
    const char* record;
    const char* name;
    const char* residue;
    char chain;
    int sequence;
    const char* element;
  };
  const Row rows[] = {
      {"ATOM", " N", "ALA", 'A', 1, " N"},   {"ATOM", " CA", "ALA", 'A', 1, " C"},
      {"ATOM", " C", "ALA", 'A', 1, " C"},   {"ATOM", " O", "ALA", 'A', 1, " O"},
      {"ATOM", " CB", "ALA", 'A', 1, " C"},  {"ATOM", " N", "GLY", 'A', 2, " N"},
      {"ATOM", " CA", "GLY", 'A', 2, " C"},  {"ATOM", " C", "GLY", 'A', 2, " C"},
      {"ATOM", " N", "SER", 'B', 1, " N"},   {"ATOM", " CA", "SER", 'B', 1, " C"},
      {"ATOM", " CB", "SER", 'B', 1, " C"},  {"ATOM", " OG", "SER", 'B', 1, " O"},
      {"HETATM", " O", "HOH", 'C', 1, " O"}, {"HETATM", " O", "HOH", 'C', 2, " O"},
  };
  std::string text = "HEADER    TEST STRUCTURE\n";
  int serial = 0;
  for (const Row& row : rows) {
    ++serial;
    text += AtomLine(row.record, serial, row.name, row.residue, row.chain, row.sequence,
                     1.5f * float(serial), -0.25f * float(serial), 10.125f - float(serial),
                     row.element) +
            "\n";
  }
  text += "CONECT    1    2    3\nEND\n";
  return text;
}

// What python3-gemmi reads from a structure file: "chain residues atoms" per chain of the
// first model, then "x y z" per atom in order. Empty when gemmi could not run.
inline std::string GemmiSummary(const std::filesystem::path& file) {
  const std::string script =
      "import sys, gemmi\n"
      "st = gemmi.read_structure(sys.argv[1])\n"
      "for ch in st[0]:\n"
      "    print(ch.name, len(ch), sum(len(r) for r in ch))\n"
      "for ch in st[0]:\n"
      "    for r in ch:\n"
      "        for a in r:\n"
      "            print('%.3f %.3f %.3f' % (a.pos.x, a.pos.y, a.pos.z))\n";
  std::string out;
  if (OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                             OvTest::ShellQuote(file.string()),
                         &out) != 0)
    return "";
  return out;
}

}  // namespace OvMoleculeTest
