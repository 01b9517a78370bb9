// The mmCIF reader over our CIF tokenizer: required columns, value rules, two-character
// chains, connections before and after the atoms, and gemmi's own conversion of a PDB file.
#include "foundation/pdbmanager/mmcif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/pdbmanager/pdb.h"
#include "moleculefixture.h"
#include "platform/cif/cifparser.h"
#include "support/boxcapture.h"
#include "support/tempdir.h"

namespace {

// Writes small CIF texts to a temporary folder, loads them through MMCIF::Load and compares the
// returned structure with values worked out by hand. The text constants are joined in different
// orders, so the same atoms and connections give three bonds or none depending on which loop comes
// first. The number parsers and the tokenizer are also called directly, without a file. The last
// test needs the gemmi command and reads one structure through both PDB and MMCIF. Readers stay in
// scope for as long as the structures they returned are used.
const char* kAtomSiteHeader =
    "loop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
    "_atom_site.label_atom_id\n_atom_site.label_asym_id\n_atom_site.auth_seq_id\n"
    "_atom_site.AUTH_COMP_ID\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n";

// The values stand in the column order of kAtomSiteHeader, ten to a row. The quotes in row 3 keep
// 'H O H' one value; without them that row would have twelve. Row 4 goes back to chain AA, residue
// 1, after a row of chain AB.
const char* kAtoms =
    "ATOM 1 N N AA 1 ALA 1.5 -2.25 3e1\n"
    "ATOM 2 C CA AA 1 ALA ? 0.5 .\n"
    "ATOM 3 FE FE AB . 'H O H' 1.0E-1 -0.5 7\n"
    "ATOM 4 C C AA 1 ALA 4 5 6\n";

// c1 names the FE atom by residue number 0, because the "." in its atom row is read as 0. c2 and
// c3 differ only in their id, to show that a repeated connection is kept.
const char* kConnections =
    "loop_\n_struct_conn.id\n_struct_conn.ptnr1_label_atom_id\n_struct_conn.ptnr1_auth_seq_id\n"
    "_struct_conn.ptnr1_label_asym_id\n_struct_conn.ptnr2_label_atom_id\n"
    "_struct_conn.ptnr2_auth_seq_id\n_struct_conn.ptnr2_label_asym_id\n"
    "c1 N 1 AA FE 0 AB\nc2 CA 1 AA C 1 AA\nc3 CA 1 AA C 1 AA\n";

class MMCIFReaderTest : public OvTest::TempHomeTest {
 protected:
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

TEST(MMCIFValues, NumberAndIntegerRules) {
  struct Case {
    const char* text;
    float value;  // NaN: not a number
  };
  const float nan = std::nanf("");
  // A leading minus is read, but a leading plus or a bare exponent gives NaN. "12.5(3)" ends at
  // the bracket, and the second point of "1.2.3" is passed over, giving 1.23. The 21-digit value
  // is larger than 64 bits can hold, so the digits cannot be gathered in a 64-bit integer.
  const Case cases[] = {
      {"1.5", 1.5f},       {"-2.25", -2.25f}, {"3e1", 30.0f},
      {"1.0E-1", 0.1f},    {"?", nan},        {".", nan},
      {"+1.5", nan},       {"e5", nan},       {"12.5(3)", 12.5f},
      {"-0.001", -0.001f}, {"1.2.3", 1.23f},  {"123456789012345678901", 1.23456789e20f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const float v = MMCIF::ParseNumber(c.text, c.text + std::strlen(c.text));
    // NaN is not near anything, itself included, so it needs its own check. The tolerance is
    // relative to suit both -0.001 and 1.2e20.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(v));
    else
      EXPECT_NEAR(v, c.value, std::abs(c.value) * 1e-6f);
  }
  // Integers have no counterpart to NaN: "?", "." and empty text all give 0, the same as a real 0.
  // Reading stops at the first character that is no digit, so "12x" gives 12.
  for (auto [text, value] : {std::pair<const char*, int64_t>{"42", 42},
                             {"-7", -7},
                             {"?", 0},
                             {".", 0},
                             {"12x", 12},
                             {"", 0}})
    EXPECT_EQ(MMCIF::ParseInteger(text, text + std::strlen(text)), value) << text;
}

TEST_F(MMCIFReaderTest, AtomsChainsAndConnectionsBeforeTheAtoms) {
  MMCIF reader;
  const MolecularStructure* s = reader.Load(
      Write("x.cif", std::string("data_x\n# comment\n") + kConnections + kAtomSiteHeader + kAtoms));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->m_chains.size(), 2u);  // "AA" and "AB" are two chains
  // The length is passed so that the comparison takes in padding blanks and does not depend on a
  // terminating null.
  EXPECT_EQ(std::string(s->m_chains[0].m_id, 2), "AA");
  EXPECT_EQ(std::string(s->m_chains[1].m_id, 2), "AB");
  const Atom& n = s->m_chains[0].m_atoms[0];
  // mmCIF names start in the first column and are padded to four characters, whereas a PDB file
  // would give " N  " for the same atom.
  EXPECT_EQ(std::string(n.m_name, 4), "N   ");
  EXPECT_EQ(std::string(n.m_residueName, 4), "ALA ");
  EXPECT_EQ(std::string(n.m_element, 2), "N ");
  EXPECT_EQ(n.m_position, glm::vec3(1.5f, -2.25f, 30.0f));
  const Atom& ca = s->m_chains[0].m_atoms[1];
  // Unknown coordinates do not drop the atom: "?" and "." become NaN, and the atom still takes its
  // place in the chain and its bonds.
  EXPECT_TRUE(std::isnan(ca.m_position.x));
  EXPECT_TRUE(std::isnan(ca.m_position.z));
  EXPECT_EQ(std::string(ca.m_element, 2), "C ");
  const Atom& fe = s->m_chains[1].m_atoms[0];
  EXPECT_EQ(fe.m_residueNumber, 0);
  // "H O H" has five characters and is cut to the four that the field holds.
  EXPECT_EQ(std::string(fe.m_residueName, 4), "H O ");
  EXPECT_EQ(std::string(fe.m_element, 2), "FE");
  // Chain AA returned to after AB: atom 4 joins residue 1.
  ASSERT_EQ(s->m_chains[0].m_residues.size(), 1u);
  // Atoms 1, 2 and 4; the FE row between them neither ends the residue nor starts a second one.
  EXPECT_EQ(s->m_chains[0].m_residues[0].m_atoms.size(), 3u);
  // Residue bonds N-CA and CA-C; three connections, two of them the same.
  EXPECT_EQ(s->m_chains[0].m_residues[0].m_bonds.size(), 2u);
  // In file order: c1 joins atoms 1 and 3, c2 and c3 both join atoms 2 and 4.
  ASSERT_EQ(s->m_bonds.size(), 3u);
  EXPECT_EQ(s->m_bonds[0].m_second.m_serial, 3);
  EXPECT_EQ(s->m_bonds[1].m_first.m_serial, 2);
  EXPECT_EQ(s->m_bonds[2].m_second.m_serial, 4);
  EXPECT_EQ(reader.GetProgress() > 0, true);
}

// Uses the same texts as the test before with the connections moved to the end. The load must
// still succeed, so late connections are not an error, they just give no bonds.
TEST_F(MMCIFReaderTest, ConnectionsAfterTheAtomsAddNoBond) {
  MMCIF reader;
  const MolecularStructure* s = reader.Load(
      Write("x.cif", std::string("data_x\n") + kAtomSiteHeader + kAtoms + kConnections));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->m_bonds.empty());
}

TEST_F(MMCIFReaderTest, ErrorsNotifyWithTheLine) {
  std::string header = kAtomSiteHeader;
  // The row in the first case leaves out the residue name as well, so nine values meet nine
  // columns and the missing column is the only fault.
  header.erase(header.find("_atom_site.AUTH_COMP_ID\n"), std::strlen("_atom_site.AUTH_COMP_ID\n"));
  struct Case {
    std::string text;
    std::string fragment;
  };
  const Case cases[] = {
      {"data_x\n" + header + "ATOM 1 N N A 1 1 2 3\n",
       "Missing column 'auth_comp_id' near line 2."},
      {std::string("data_x\n") + kAtomSiteHeader + "ATOM 1 N N A 1 ALA 1 2\n",
       "Wrong number of values in loop near line"},
      {"data_x\n_cell.length_a 'unterminated\n", "Unterminated quoted value near line 2."},
      {"data_x\n_cell.length_a\n;text field\n", "Unterminated text field near line 3."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    const std::string path = Write("bad.cif", c.text);
    OvTest::BoxCapture boxes;
    MMCIF reader;
    EXPECT_EQ(reader.Load(path), nullptr);
    // The full path is part of the expected text. The check for an empty list keeps the failure
    // message from indexing a box that is not there.
    EXPECT_TRUE(boxes.Contains("Error parsing \"" + path + "\".\n" + c.fragment))
        << (boxes.Texts().empty() ? "" : boxes.Texts()[0]);
  }
  OvTest::BoxCapture boxes;
  MMCIF reader;
  EXPECT_EQ(reader.Load((m_dir / "none.cif").string()), nullptr);
  EXPECT_TRUE(boxes.Contains("opening file for reading"));
}

TEST_F(MMCIFReaderTest, TokenizerHandsPairsTextFieldsAndQuotes) {
  Platform::CIF::Parser parser;
  std::vector<std::string> seen;
  // The callback runs inside Parse, and the columns and rows are asked for from there.
  parser.RegisterCategory("cell", [&] {
    // Column names match in any case: LENGTH_B finds _cell.length_b. With false as the second
    // argument an absent column gives -1.
    const int a = parser.GetColumn("length_a"), b = parser.GetColumn("LENGTH_B");
    EXPECT_EQ(parser.GetColumn("length_c", false), -1);
    // The lambdas do the work, so the loop has no body; it ends when ParseRow finds no further
    // row.
    while (parser.ParseRow({{a, [&](const char* s, const char* e) { seen.emplace_back(s, e); }},
                            {b, [&](const char* s, const char* e) { seen.emplace_back(s, e); }}}))
      ;
  });
  // A quote closes a value only when white space follows, so the doubled quotes in 'it''s' come
  // through unchanged. A "#" inside a value starts no comment. The text field loses its opening
  // semicolon and the line break before the closing one. _other.x stands between the two groups of
  // cell pairs, and its value must not turn up in the result.
  const std::string text =
      "data_x\n_cell.length_a 'it''s'\n_cell.length_b\n;line one\nline two\n;\n"
      "_other.x 1\n_cell.length_a \"q\"\n_cell.length_b x#y\n";
  parser.Parse(text.data(), text.size());
  EXPECT_EQ(seen, (std::vector<std::string>{"it''s", "line one\nline two", "q", "x#y"}));
  EXPECT_EQ(parser.BytesConsumed(), text.size());
}

TEST_F(MMCIFReaderTest, GemmiConversionReadsToThePDBReadersAtoms) {
  const std::string pdbPath = Write("x.pdb", OvMoleculeTest::SampleStructure());
  const std::string cifPath = (m_dir / "x.cif").string();
  ASSERT_EQ(OvTest::RunCommand("gemmi convert " + OvTest::ShellQuote(pdbPath) + " " +
                               OvTest::ShellQuote(cifPath)),
            0)
      << "the Debian package gemmi is needed";
  PDB pdb;
  MMCIF cif;
  const MolecularStructure* a = pdb.Load(pdbPath);
  const MolecularStructure* b = cif.Load(cifPath);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Flattening the chains compares the atoms by their order in the file, whatever chains each
  // reader put them in. The pointers lead into the two structures, which must not change
  // meanwhile.
  std::vector<const Atom*> atomsA, atomsB;
  for (const Chain& c : a->m_chains)
    for (const Atom& atom : c.m_atoms) atomsA.push_back(&atom);
  for (const Chain& c : b->m_chains)
    for (const Atom& atom : c.m_atoms) atomsB.push_back(&atom);
  ASSERT_EQ(atomsA.size(), atomsB.size());
  for (size_t i = 0; i < atomsA.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(atomsA[i]->m_serial, atomsB[i]->m_serial);
    EXPECT_EQ(atomsA[i]->m_residueNumber, atomsB[i]->m_residueNumber);
    // Three characters are compared because residue names have at most that many here. Atom names
    // are left out, since the two readers pad them differently.
    EXPECT_EQ(std::string(atomsA[i]->m_residueName, 3), std::string(atomsB[i]->m_residueName, 3));
    EXPECT_EQ(std::string(atomsA[i]->m_element, 2), std::string(atomsB[i]->m_element, 2));
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(atomsA[i]->m_position[k], atomsB[i]->m_position[k], 1e-3f);
  }
  // Equal counts show that residue bonds are found in spite of the different padding of atom
  // names.
  size_t bondsA = 0, bondsB = 0;
  for (const Chain& c : a->m_chains)
    for (const Residue& r : c.m_residues) bondsA += r.m_bonds.size();
  for (const Chain& c : b->m_chains)
    for (const Residue& r : c.m_residues) bondsB += r.m_bonds.size();
  EXPECT_EQ(bondsA, bondsB);
}

}  // namespace
