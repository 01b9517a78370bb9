// The PDB text reader: notifications for empty and malformed files, line ends, the column
// rules, CONECT bonds, chains that come back, the locale, and counts against python3-gemmi.
#include "foundation/pdbmanager/pdb.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "moleculefixture.h"
#include "support/boxcapture.h"
#include "support/tempdir.h"

namespace {

using OvMoleculeTest::AtomLine;

// Fixture for tests that load files from disk. GoogleTest builds a new object for each test, so
// files written through Write belong to one test only.
class PDBReaderTest : public OvTest::TempHomeTest {
 protected:
  // GoogleTest calls only this override, so the base SetUp has to be called by hand.
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = m_dir / name;
    OvTest::WriteFile(path, text);
    return path.string();
  }
  OvTest::TempDir m_dir;
};

// Sums the bonds held by the residues only. Bonds from CONECT records are kept in the structure's
// own m_bonds and are not part of this count.
size_t CountBonds(const MolecularStructure& s) {
  size_t n = 0;
  for (const Chain& c : s.m_chains)
    for (const Residue& r : c.m_residues) n += r.m_bonds.size();
  return n;
}

TEST_F(PDBReaderTest, EmptyMissingAndMalformedFilesNotify) {
  // Pairs of file path and expected reason. The second file is never written, and the atom line of
  // the third is 21 characters long, while x starts at column 31.
  const std::pair<std::string, std::string> refusals[] = {
      {Write("empty.pdb", ""), "File size is 0."},
      {(m_dir / "none.pdb").string(), "The file does not exist."},
      // An atom line that ends before its coordinates.
      {Write("short.pdb", "ATOM  123456789012345\n"), "\nATOM record has no coordinates on line 1."},
  };
  // The capture is made anew for each file, so a message from an earlier pass cannot satisfy the
  // check.
  for (const auto& [path, reason] : refusals) {
    OvTest::BoxCapture boxes;
    PDB reader;
    EXPECT_EQ(reader.Load(path), nullptr);
    // A reason about a certain line starts on a new line, directly after the full stop. The others
    // follow after one space, as in: Error parsing "empty.pdb". File size is 0.
    EXPECT_TRUE(boxes.Contains("Error parsing \"" + path + "\"." + (reason[0] == '\n' ? "" : " ") +
                               reason))
        << path;
  }
  // Line 3 is an ATOM record of 60 characters whose x columns are blank.
  std::string bad = AtomLine("ATOM", 2, " CA", "ALA", 'A', 1, 1, 2, 3, " C").substr(0, 60);
  // Offset 30 is column 31, where AtomLine puts x in 8 characters. The 60 characters kept above
  // still hold y and z, so only x is unreadable.
  std::memset(&bad[30], ' ', 8);
  const std::string path =
      Write("bad.pdb", "HEADER\n" + AtomLine("ATOM", 1, " N", "ALA", 'A', 1, 1, 2, 3, " N") + "\n" +
                           bad + "\n");
  OvTest::BoxCapture boxes;
  PDB reader;
  EXPECT_EQ(reader.Load(path), nullptr);
  EXPECT_TRUE(
      boxes.Contains("Error parsing \"" + path + "\".\nATOM record is malformed on line 3."));
  // The partial structure stays with the reader.
  ASSERT_NE(reader.GetStructure(), nullptr);
  EXPECT_EQ(reader.GetStructure()->CountAtoms(), 1u);
}

TEST_F(PDBReaderTest, LineEndsAndColumnRules) {
  const std::string lf = OvMoleculeTest::SampleStructure();
  // A copy in which a lone carriage return ends each line, with no line feed left in the text.
  std::string cr = lf;
  for (char& c : cr)
    if (c == '\n') c = '\r';
  PDB a, b;
  const MolecularStructure* fromLF = a.Load(Write("lf.pdb", lf));
  const MolecularStructure* fromCR = b.Load(Write("cr.pdb", cr));
  ASSERT_NE(fromLF, nullptr);
  ASSERT_NE(fromCR, nullptr);
  // Comparing the encoded bytes covers all that the encoding holds, not just the counts.
  EXPECT_EQ(EncodeMolecularStructure(*fromLF), EncodeMolecularStructure(*fromCR));
  EXPECT_EQ(fromLF->m_chains.size(), 3u);
  EXPECT_EQ(a.GetProgress(), 100);

  // Lines cut after their coordinates, residue names, element columns and the integer field
  // rule.
  const std::string lines =
      AtomLine("ATOM", 5, " C1'", "  U", 'B', -12, 1, 2, 3, " C") + "\n" +  // "  U" -> "U  "
      AtomLine("ATOM", 6, " P", " DT", 'B', -12, 1, 2, 3, "FE") + "\n" +    // FE in 77-78
      AtomLine("HETATM", 7, "FE", "HOH", 'B', 7, 1, 2, 3, "  ").substr(0, 70) + "\n" +
      AtomLine("ATOM", 8, " CA", "ALA", 'B', 8, 1, 2, 3, "  ").substr(0, 60) + "\n";
  PDB reader;
  const MolecularStructure* s = reader.Load(Write("columns.pdb", lines));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->m_chains.size(), 1u);
  const std::vector<Atom>& atoms = s->m_chains[0].m_atoms;
  ASSERT_EQ(atoms.size(), 4u);
  // The name is moved to the left and padded with blanks, and the same happens to " DT" and to the
  // element " C" below.
  EXPECT_EQ(std::string(atoms[0].m_residueName, 3), "U  ");
  EXPECT_EQ(atoms[0].m_residueNumber, -12);
  EXPECT_EQ(std::string(atoms[0].m_element, 2), "C ");
  EXPECT_EQ(std::string(atoms[1].m_residueName, 3), "DT ");
  // The element columns win over the atom name, which is " P" here.
  EXPECT_EQ(std::string(atoms[1].m_element, 2), "FE");
  EXPECT_EQ(std::string(atoms[2].m_residueName, 3), "HOH");
  EXPECT_EQ(std::string(atoms[2].m_element, 2), "FE");  // from the name, columns 13-14
  EXPECT_EQ(std::string(atoms[3].m_element, 2), "C ");  // " CA " -> column 14 + blank
  // Cutting at 60 characters leaves the coordinates whole, because z ends at column 54.
  EXPECT_EQ(atoms[3].m_position, glm::vec3(1, 2, 3));
  // Four atoms give three residues: the first two share number -12 and form one residue although
  // their names differ, then come 7 and 8.
  EXPECT_EQ(s->m_chains[0].m_residues.size(), 3u);
}

TEST_F(PDBReaderTest, ConectAddsEachBondOnce) {
  std::string text;
  for (int i = 1; i <= 3; ++i)
    text += AtomLine("ATOM", i, " CA", "ALA", 'A', i, float(i), 0, 0, " C") + "\n";
  // The first record gives bonds 1-2 and 1-3. The second repeats 1-2 from the other end, and the
  // last two name serials 0 and 9, which no atom has, so two bonds remain.
  text += "CONECT    1    2    3\nCONECT    2    1\nCONECT    3    0\nCONECT    9    1\n";
  PDB reader;
  const MolecularStructure* s = reader.Load(Write("conect.pdb", text));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->m_bonds.size(), 2u);
  EXPECT_EQ(s->m_bonds[0].m_first.m_serial, 1);
  EXPECT_EQ(s->m_bonds[0].m_second.m_serial, 2);
  EXPECT_EQ(s->m_bonds[1].m_second.m_serial, 3);
}

// A chain that comes back after another bonds like the contiguous file, and the last
// residue of every chain gets its bonds.
TEST_F(PDBReaderTest, ReturningChainBondsLikeContiguousFile) {
  // x equals the serial, so each atom has its own position and a changed order shows in the
  // encoded bytes.
  auto atom = [](int serial, const char* name, char chain, int sequence) {
    return AtomLine("ATOM", serial, name, "ALA", chain, sequence, float(serial), 1, 2, " C") + "\n";
  };
  // Chain B interrupts residue 1 of chain A: its C, serial 5, comes after B and must still join
  // the N and CA read before.
  const std::string split = atom(1, " N", 'A', 1) + atom(2, " CA", 'A', 1) + atom(3, " N", 'B', 1) +
                            atom(4, " CA", 'B', 1) + atom(5, " C", 'A', 1) + atom(6, " N", 'A', 2) +
                            atom(7, " CA", 'A', 2);
  // Same atoms with the same serials, only regrouped, so the two encodings can be equal byte for
  // byte.
  const std::string contiguous = atom(1, " N", 'A', 1) + atom(2, " CA", 'A', 1) +
                                 atom(5, " C", 'A', 1) + atom(6, " N", 'A', 2) +
                                 atom(7, " CA", 'A', 2) + atom(3, " N", 'B', 1) +
                                 atom(4, " CA", 'B', 1);
  PDB a, b;
  const MolecularStructure* s1 = a.Load(Write("split.pdb", split));
  const MolecularStructure* s2 = b.Load(Write("contiguous.pdb", contiguous));
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(EncodeMolecularStructure(*s1), EncodeMolecularStructure(*s2));
  // A: residue 1 N-CA, CA-C; residue 2 N-CA. B: N-CA.
  EXPECT_EQ(CountBonds(*s1), 4u);
}

TEST_F(PDBReaderTest, CommaLocaleChangesNothing) {
  const std::string path = Write("x.pdb", OvMoleculeTest::SampleStructure());
  PDB plain;
  const std::string expected = EncodeMolecularStructure(*plain.Load(path));
  // setlocale returns null and leaves the locale as it was when the name is unknown, so the skip
  // has nothing to restore.
  const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (!german) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  PDB reader;
  const MolecularStructure* s = reader.Load(path);
  // Put back before the assertions, since a failed ASSERT leaves the function and later tests
  // would run with a decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(EncodeMolecularStructure(*s), expected);
}

TEST_F(PDBReaderTest, CancelReturnsNull) {
  PDB reader;
  // The request comes before Load and must survive its start; a Load that reset the flag first
  // would return a structure here.
  reader.Cancel();
  EXPECT_EQ(reader.Load(Write("x.pdb", OvMoleculeTest::SampleStructure())), nullptr);
}

TEST_F(PDBReaderTest, CountsAndCoordinatesEqualGemmi) {
  const std::string path = Write("x.pdb", OvMoleculeTest::SampleStructure());
  const std::string gemmi = OvMoleculeTest::GemmiSummary(path);
  // GemmiSummary returns an empty text when the command fails, so a machine without gemmi fails
  // this test instead of skipping it.
  ASSERT_FALSE(gemmi.empty()) << "python3-gemmi is needed";
  PDB reader;
  const MolecularStructure* s = reader.Load(path);
  ASSERT_NE(s, nullptr);
  std::string ours;
  // The loops follow the order of the script's output: first a line per chain, "A 2 8" for the
  // first, then the atoms of all chains.
  for (const Chain& chain : s->m_chains)
    ours += std::string(1, chain.m_id[0]) + " " + std::to_string(chain.m_residues.size()) + " " +
            std::to_string(chain.m_atoms.size()) + "\n";
  for (const Chain& chain : s->m_chains)
    for (const Atom& atom : chain.m_atoms) {
      char line[64];
      // Three decimals as in the script, so the texts can be compared directly; atom 1 gives
      // "1.500 -0.250 9.125".
      std::snprintf(line, sizeof line, "%.3f %.3f %.3f\n", atom.m_position.x, atom.m_position.y,
                    atom.m_position.z);
      ours += line;
    }
  EXPECT_EQ(ours, gemmi);
}

}  // namespace
