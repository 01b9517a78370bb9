// The structure model: its stored layout byte for byte (and as Python's struct reads it),
// damaged counts refused before allocating, the element table and the residue dictionary.
#include "foundation/pdbmanager/molecularstructure.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/pdbmanager/molecularfilereader.h"
#include "foundation/pdbmanager/pdb.h"
#include "moleculefixture.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

// Builds structures by hand, encodes them and checks sizes, round trips and damaged input against
// the stored layout. MakeAtom supplies the atoms; it copies four characters of the name without
// looking for an end, so shorter names must be padded with blanks. ElementReader gives access to
// the element table and the residue dictionary without any file format. The last test has Python
// decode the same bytes, so the layout is checked by code that shares nothing with the encoder.
Atom MakeAtom(const char* name, int64_t serial) {
  Atom atom;
  std::memcpy(atom.m_name, name, 4);
  std::memcpy(atom.m_residueName, "ALA ", 4);
  atom.m_serial = serial;
  atom.m_residueNumber = 5;
  atom.m_position = glm::vec3(1.0f, 2.0f, 3.0f);
  atom.m_chainID[0] = 'A';
  MolecularFileReader::LookUpElement("C ");
  atom.m_element[0] = 'C';
  atom.m_color = {35, 35, 35};
  atom.m_radius = 0.85f;
  return atom;
}

// Gives the tests an object on which to call the inherited ApplyElement, FindResidueEntry and
// FinishResidue; its Load returns null for any path.
class ElementReader : public MolecularFileReader {
 public:
  MolecularStructure* Load(const std::string&) override { return nullptr; }
};

TEST(MolecularStructure, StoredSizes) {
  MolecularStructure empty;
  const std::string bytes = EncodeMolecularStructure(empty);
  // Sixteen bytes: the tag 1, then a zero name length, chain count and bond count. The length 4 is
  // passed because the literal would otherwise end at its first null.
  EXPECT_EQ(bytes, std::string("\x01\x00\x00\x00", 4) + std::string(12, '\0'));

  // An atom takes 63 bytes: tag 4, name 4, residue name 3, serial 8, residue number 8, position
  // 12, chain 2, a second tag 4, element 2, colour 12 and radius 4.
  MolecularStructure one;
  one.m_chains.emplace_back();
  one.m_chains[0].m_atoms.push_back(MakeAtom(" CA ", 7));
  // 16 + chain (4 + 2 + 4 + 63 + 4) = 93.
  EXPECT_EQ(EncodeMolecularStructure(one).size(), 93u);
  one.m_bonds.push_back(Bond{MakeAtom(" N  ", 1), MakeAtom(" CA ", 2)});
  // A bond holds two whole atoms and not references to them: tag 4 + 2 * 63 = 130.
  EXPECT_EQ(EncodeMolecularStructure(one).size(), 93u + 130u);
  Residue residue;
  std::memcpy(residue.m_name, "ALA", 3);
  residue.m_number = 5;
  residue.m_atoms.push_back(MakeAtom(" CA ", 7));
  one.m_chains[0].m_residues.push_back(residue);
  // A residue adds tag 4, name 3, number 8, a bond count 4, an atom count 4 and one atom of 63,
  // which makes 86.
  EXPECT_EQ(EncodeMolecularStructure(one).size(), 93u + 130u + 86u);
}

TEST(MolecularStructure, RoundTripKeepsEveryStoredField) {
  MolecularStructure in;
  in.m_name = "1ABC";
  in.m_chains.emplace_back();
  // The reference stays valid because no further chain is added; growing m_chains could move its
  // elements.
  Chain& chain = in.m_chains[0];
  chain.m_id[0] = 'B';
  chain.m_atoms = {MakeAtom(" N  ", 1), MakeAtom(" CA ", 2)};
  Residue residue;
  std::memcpy(residue.m_name, "ALA", 3);
  // A negative number shows that the sign survives storing.
  residue.m_number = -3;
  // The residue gets its own copies of the atoms, so they are stored once under the chain and
  // again under the residue.
  residue.m_atoms = chain.m_atoms;
  residue.m_bonds.push_back(Bond{chain.m_atoms[0], chain.m_atoms[1]});
  chain.m_residues.push_back(residue);
  in.m_bonds.push_back(Bond{chain.m_atoms[1], chain.m_atoms[0]});

  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle file(memory, {});
  SaveMolecularStructure(file, in);
  // Saving leaves the position at the end, so reading has to start over from the beginning.
  file.Seek(0);
  MolecularStructure out;
  LoadMolecularStructure(file, out);
  // Loading must use up every byte that saving wrote; anything left over would mean that the two
  // disagree about the layout.
  EXPECT_EQ(file.Tell(), file.GetSize());
  // Comparing the encodings covers all stored fields at once, but cannot show a field that is not
  // stored.
  EXPECT_EQ(EncodeMolecularStructure(out), EncodeMolecularStructure(in));
  EXPECT_EQ(out.m_name, "1ABC");
  ASSERT_EQ(out.m_chains.size(), 1u);
  EXPECT_EQ(out.m_chains[0].m_residues[0].m_number, -3);
  EXPECT_EQ(std::string(out.m_chains[0].m_residues[0].m_name), "ALA");
  // The residue name's fourth character is not stored: it stays as the new atom had it.
  EXPECT_EQ(out.m_chains[0].m_atoms[0].m_residueName[3], ' ');
  EXPECT_EQ(out.FindAtomBySerial(2).m_name[1], 'C');
  // A serial that is not found gives an atom with serial 0 instead of an error, so callers have to
  // check for it.
  EXPECT_EQ(out.FindAtomBySerial(0).m_serial, 0);
  EXPECT_EQ(out.FindAtomBySerial(99).m_serial, 0);
}

TEST(MolecularStructure, DamagedCountsThrowBeforeAllocating) {
  // Tag, name length 0, then a chain count of 2^31 - 1 in a 40-byte file.
  std::string bytes(40, '\0');
  bytes[0] = 1;
  const int32_t huge = 0x7fffffff;
  // The chain count is at offset 8, after four bytes of tag and four of name length, as the name
  // is empty. Only 28 bytes follow it, far too few for that many chains.
  std::memcpy(&bytes[8], &huge, 4);
  MolecularStructure structure;
  EXPECT_THROW(DecodeMolecularStructure(bytes.data(), bytes.size(), structure), std::runtime_error);
  EXPECT_TRUE(structure.m_chains.empty());
  // An empty list alone would also be seen after a reserve; a capacity of 0 shows that no memory
  // was asked for.
  EXPECT_EQ(structure.m_chains.capacity(), 0u);

  // Every cut of a valid structure throws the serialisation error.
  MolecularStructure valid;
  valid.m_chains.emplace_back();
  valid.m_chains[0].m_atoms.push_back(MakeAtom(" CA ", 7));
  const std::string whole = EncodeMolecularStructure(valid);
  // The structure takes 93 bytes, so the cuts run from 0, an empty input, to 92. The full length
  // is left out because it decodes.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    MolecularStructure partial;
    try {
      DecodeMolecularStructure(whole.data(), cut, partial);
      // Reached only when decoding returned without throwing. It does not end the test, so the
      // remaining cuts are still tried.
      ADD_FAILURE() << "cut at " << cut;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("IO Error. Failed on "), std::string::npos);
    }
  }
  // A negative count too.
  std::string negative = whole;
  // Taken as unsigned, -1 would be 4294967295, so the sign has to be handled as well as the size.
  const int32_t minusOne = -1;
  std::memcpy(&negative[8], &minusOne, 4);
  MolecularStructure refused;
  EXPECT_THROW(DecodeMolecularStructure(negative.data(), negative.size(), refused),
               std::runtime_error);
}

TEST(MolecularFileReader, ElementTable) {
  struct Case {
    const char* symbol;
    const char* stored;
    uint32_t r, g, b;
    float radius;
  };
  // Unknown symbols get a blank element, the colour 0, 204, 0 and radius 0.9. "CV" is not in the
  // table and falls back to the entry for "C". Case counts: "FE" is found, "Fe" is not. The last
  // symbol is two bytes above 127, which are negative where char is signed.
  const Case cases[] = {{"C ", "C ", 35, 35, 35, 0.85f},   {"FE", "FE", 224, 102, 51, 0.9f},
                        {"XX", "  ", 0, 204, 0, 0.9f},     {"CV", "C ", 35, 35, 35, 0.85f},
                        {"Fe", "  ", 0, 204, 0, 0.9f},     {"N ", "N ", 135, 200, 255, 0.775f},
                        {"ZN", "ZN", 125, 128, 176, 0.9f}, {"\xc3\xa9", "  ", 0, 204, 0, 0.9f}};
  ElementReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    Atom atom;
    reader.ApplyElement(atom, c.symbol);
    EXPECT_EQ(std::string(atom.m_element, 2), c.stored);
    EXPECT_EQ(atom.m_color, (std::array<uint32_t, 3>{c.r, c.g, c.b}));
    EXPECT_EQ(atom.m_radius, c.radius);
  }
}

class HETDictionaryTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
  }
};

TEST_F(HETDictionaryTest, FindsEveryResidueAndBondsByName) {
  ElementReader reader;
  // The first, the second and the last codes, and one in between.
  for (const char* code : {"A  ", "ALA", "VAL", "HOH", "DT ", "TYR"}) {
    SCOPED_TRACE(code);
    const auto* entry = reader.FindResidueEntry(code);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->m_code, 3), code);
    EXPECT_EQ(reader.FindResidueEntry(code), entry);  // from the cache
  }
  EXPECT_EQ(reader.FindResidueEntry("XYZ"), nullptr);
  // "AAA" sorts between the first two codes, "A  " and "ALA", while "XYZ" and "ZZZ" sort after the
  // last one, "VAL", so the misses fall at both ends.
  EXPECT_EQ(reader.FindResidueEntry("AAA"), nullptr);
  EXPECT_EQ(reader.FindResidueEntry("ZZZ"), nullptr);

  // Blank-led PDB names and plain mmCIF names both match; a missing atom adds nothing.
  Residue ala;
  std::memcpy(ala.m_name, "ALA", 3);
  for (const char* name : {" N  ", " CA ", "C   ", " O  "})
    ala.m_atoms.push_back(MakeAtom(name, 1));
  // Adds a bond for each pair in the dictionary entry whose two atoms are both present, in the
  // order of the entry. " CA " and "C   " are padded differently and still pair up.
  reader.FinishResidue(ala);
  ASSERT_EQ(ala.m_bonds.size(), 3u);  // N-CA, CA-C, C-O; no CB, no OXT
  EXPECT_EQ(std::string(ala.m_bonds[0].m_first.m_name, 4), " N  ");
  EXPECT_EQ(std::string(ala.m_bonds[0].m_second.m_name, 4), " CA ");
  EXPECT_EQ(std::string(ala.m_bonds[2].m_second.m_name, 4), " O  ");

  OvTest::LogCapture log;
  Residue unknown;
  std::memcpy(unknown.m_name, "UNK", 3);
  unknown.m_atoms.push_back(MakeAtom(" CA ", 1));
  // Called twice on purpose: a missing entry is logged on each call and not just the first time,
  // which gives the two lines counted below.
  reader.FinishResidue(unknown);
  reader.FinishResidue(unknown);
  EXPECT_TRUE(unknown.m_bonds.empty());
  size_t lines = 0;
  for (const std::string& line : log.Lines())
    if (line.find("Residue information for \"UNK\" not found in HET Dictionary") !=
        std::string::npos)
      ++lines;
  EXPECT_EQ(lines, 2u);
}

// A stored structure decoded with Python's struct module gives the reader's atoms.
TEST_F(HETDictionaryTest, PythonStructReadsTheStoredLayout) {
  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "x.pdb", OvMoleculeTest::SampleStructure());
  PDB reader;
  const MolecularStructure* structure = reader.Load((dir / "x.pdb").string());
  ASSERT_NE(structure, nullptr);
  OvTest::WriteFile(dir / "x.bin", EncodeMolecularStructure(*structure));
  // The "<" means little-endian without padding, so the fields must lie back to back. Bonds and
  // atoms of residues are read just to move past them. Data that is too short makes unpack_from
  // raise, and the command then fails.
  const std::string script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
def take(fmt):
    global pos
    values = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return values
def atom():
    (tag, name, res, serial, seq, x, y, z, chain, tag2, element, r, g, b, radius) = take('I4s3sqq3f2sI2s3If')
    return (name.decode(), serial, seq, x, y, z, chain.decode(), element.decode(), r, g, b, radius)
def bonds():
    return [(take('I'), atom(), atom())[1:] for _ in range(take('i')[0])]
take('I'); name_length = take('i')[0]; pos += name_length
for _ in range(take('i')[0]):
    take('I'); chain = take('2s')[0].decode()
    atoms = [atom() for _ in range(take('i')[0])]
    for _ in range(take('i')[0]):
        take('I3sq'); bonds(); [atom() for _ in range(take('i')[0])]
    for a in atoms:
        print('%s %s %d %d %.3f %.3f %.3f %s %d %d %d %.3f' % (chain, a[0], a[1], a[2], a[3], a[4], a[5], a[7], a[8], a[9], a[10], a[11]))
print('bonds', len(bonds()), 'end', pos == len(data))
)";
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                   OvTest::ShellQuote((dir / "x.bin").string()),
                               &out),
            0);
  std::string expected;
  for (const Chain& chain : structure->m_chains)
    for (const Atom& a : chain.m_atoms) {
      char line[160];
      // The precisions, as in %.4s, stop the output at the field width, since the names need not
      // end in a null. The casts fit %lld whatever type int64_t is. Format and field order must
      // match the print in the script.
      std::snprintf(line, sizeof line, "%.2s %.4s %lld %lld %.3f %.3f %.3f %.2s %u %u %u %.3f\n",
                    chain.m_id, a.m_name, (long long)a.m_serial, (long long)a.m_residueNumber,
                    a.m_position.x, a.m_position.y, a.m_position.z, a.m_element, a.m_color[0],
                    a.m_color[1], a.m_color[2], a.m_radius);
      expected += line;
    }
  // Counts the bonds of the structure itself, not those inside residues. "True" means that the
  // script ended exactly at the last byte.
  expected += "bonds " + std::to_string(structure->m_bonds.size()) + " end True\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
