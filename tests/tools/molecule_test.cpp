// `orvanta molecule FILE` as a user runs it: the chains, bonds and stored path of a
// structure (counts as python3-gemmi reads them), and the exits for bad files and arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "foundation/pdbmanager/moleculefixture.h"
#include "support/hostrun.h"
#include "support/tempdir.h"

namespace {

class HostMolecule : public OvTest::TempHomeTest {};

TEST_F(HostMolecule, PrintsChainsBondsAndTheStoredPath) {
  const std::filesystem::path file = Home() / "sample.pdb";
  OvTest::WriteFile(file, OvMoleculeTest::SampleStructure());
  OvTest::HostRun run = OvTest::RunHost("molecule " + file.string());
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 5u) << run.out;
  EXPECT_EQ(all[0], "chain A: 2 residues, 8 atoms");
  EXPECT_EQ(all[1], "chain B: 1 residues, 4 atoms");
  EXPECT_EQ(all[2], "chain C: 2 residues, 2 atoms");
  EXPECT_EQ(all[3], "bonds: 11");  // 9 inside residues, 2 CONECT
  EXPECT_TRUE(std::filesystem::exists(all[4])) << all[4];
  EXPECT_EQ(std::filesystem::path(all[4]).filename(), "SAMPLE.bin");

  // The same counts as gemmi's first model.
  std::istringstream gemmi(OvMoleculeTest::GemmiSummary(file));
  for (int i = 0; i < 3; ++i) {
    std::string name;
    size_t residues = 0, atoms = 0;
    gemmi >> name >> residues >> atoms;
    EXPECT_EQ(all[size_t(i)], "chain " + name + ": " + std::to_string(residues) + " residues, " +
                                  std::to_string(atoms) + " atoms");
  }
}

TEST_F(HostMolecule, BadFilesAndArguments) {
  struct Case {
    const char* name;
    const char* text;  // null: no such file
    const char* reason;
  } cases[] = {
      {"bad.pdb", "ATOM      1  N   ALA A   1       x.000   2.000   3.000\n",
       "ATOM record is malformed on line 1."},
      // Atom lines that end before their coordinates (or have them blank) place nothing.
      {"short.pdb",
       "ATOM      1  N   ALA A   1       1.000   2.000   3.000\nHETATM    2  O   HOH A   2\n",
       "HETATM record has no coordinates on line 2."},
      {"blank.pdb", "ATOM      1  N   ALA A   1                                   \n",
       "ATOM record is malformed on line 1."},
      {"missing.pdb", nullptr, "The file does not exist."},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = Home() / c.name;
    if (c.text) OvTest::WriteFile(file, c.text);
    OvTest::HostRun run = OvTest::RunHost("molecule " + file.string());
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(file.string()), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
  EXPECT_EQ(OvTest::RunHost("molecule " + (Home() / "x.txt").string()).status, 1);
  EXPECT_EQ(OvTest::RunHost("molecule").status, 2);
  EXPECT_EQ(OvTest::RunHost("molecule a.pdb b.pdb").status, 2);
}

// A file that reads but holds no atom is refused like an unreadable one: one line naming
// the file and the reason, exit 1, and no structure stored.
TEST_F(HostMolecule, FilesWithoutAtomsAreRefused) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"header.pdb", "HEADER    EMPTY\nREMARK   1 NOTHING HERE\nEND\n"},
      {"ter.pdb", "REMARK   2 RESOLUTION. NOT APPLICABLE.\nTER\nEND\n"},
      {"noloop.cif", "data_none\n_entry.id NONE\n"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = Home() / c.name;
    OvTest::WriteFile(file, c.text);
    OvTest::HostRun run = OvTest::RunHost("molecule " + file.string());
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.out;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.rfind("orvanta molecule: cannot read a structure from " + file.string(), 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("holds no atom records"), std::string::npos) << run.err;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Home()))
    EXPECT_NE(entry.path().extension(), ".bin") << entry.path();
}

}  // namespace
