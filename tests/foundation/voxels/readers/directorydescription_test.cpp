// Directory inspection over folders of empty files (numbered series) and of DICOM files
// written by pydicom, with the expected DICOM order derived from dcmdump.
#include "foundation/voxels/readers/directorydescription.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Every test gets its own temporary directory, and each Folder call takes a new numbered subfolder
// in it, so an inspection sees just the names of its own case and cannot pick up files left by
// another.
class DirectoryDescriptionTest : public ::testing::Test {
 protected:
  // Empty files of these names in a fresh folder.
  fs::path Folder(const std::vector<std::string>& names) {
    const fs::path folder = m_dir / std::to_string(m_folders++);
    for (const std::string& name : names) OvTest::WriteFile(folder / name, "");
    return folder;
  }
  // Drops the folder but keeps the sequence, so comparing the result checks the order of the list
  // as well as its members.
  static std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
    return names;
  }
  OvTest::TempDir m_dir;
  int m_folders = 0;
};

TEST_F(DirectoryDescriptionTest, OneKeyVaries) {
  std::vector<std::string> names, expected;
  // Counting down makes the files in the reverse of the expected order, so a list that merely kept
  // creation order would fail.
  for (int z = 120; z >= 1; --z) {
    char name[32];
    std::snprintf(name, sizeof name, "img_t01_z%03d.tif", z);
    names.push_back(name);
    // Inserting at the front turns the countdown round: z120 goes in first and ends last, leaving
    // z001 to z120.
    expected.insert(expected.begin(), name);
  }
  // Decoys that each miss the series by one part: the first has another literal prefix, the second
  // another extension. Their numbers would fit.
  names.push_back("other_t01_z001.tif");
  names.push_back("img_t01_z001.png");
  const fs::path folder = Folder(names);
  DirectoryDescription d;
  // The reference lies inside the series, so the list has to reach back to z001 rather than start
  // at the file given.
  d.InspectByReferenceFile((folder / "img_t01_z005.tif").string());
  EXPECT_EQ(d.GetFileType(), DirectoryDescription::TIFF);
  // Each run of digits becomes a numbered placeholder, counted from the left: 01 is <0> and 005 is
  // <1>. The text between them stays literal.
  EXPECT_EQ(d.GetTemplateString(), "img_t<0>_z<1>.tif");
  EXPECT_EQ(d.GetKeyPosCount(), 2);
  // Both positions are keys, but t is 01 in every matching file, so z alone takes more than one
  // value.
  EXPECT_EQ(d.GetNumberOfKeyPositionsWithUniqueValues(), 1);
  const std::vector<std::string> list = d.GetFileList();
  EXPECT_EQ(Names(list), expected);
  EXPECT_EQ(fs::path(list[0]).parent_path(), folder);
  // The order is read through the type and not through d, so it is static state shared by all
  // instances. {1, 0} means that z is compared first and t breaks ties.
  EXPECT_EQ(DirectoryDescription::FileKeyCombo::keyPosOrder, (std::vector<int>{1, 0}));
  EXPECT_EQ(d.GetOnlyReferenceFile(), "img_t01_z005.tif");
}

TEST_F(DirectoryDescriptionTest, TwoKeysVaryAndTheKeyPositionChoosesTheOrder) {
  std::vector<std::string> names;
  // With t in the outer loop this is also the t-first order, which is why names itself serves as
  // the expected list after SetKeyPos(0).
  for (int t = 1; t <= 3; ++t)
    for (int z = 1; z <= 4; ++z)
      names.push_back("s_t0" + std::to_string(t) + "_z00" + std::to_string(z) + ".tif");
  const fs::path folder = Folder(names);
  DirectoryDescription d;
  d.InspectByReferenceFile((folder / "s_t02_z003.tif").string());
  EXPECT_EQ(d.GetNumberOfKeyPositionsWithUniqueValues(), 2);
  std::vector<std::string> zFirst, tFirst;
  // The same twelve names with the loops swapped: t01_z001, t02_z001, t03_z001, then t01_z002 and
  // so on. This is the default order, led by the last key position.
  for (int z = 1; z <= 4; ++z)
    for (int t = 1; t <= 3; ++t)
      zFirst.push_back("s_t0" + std::to_string(t) + "_z00" + std::to_string(z) + ".tif");
  EXPECT_EQ(Names(d.GetFileList()), zFirst);
  d.SetKeyPos(-1);  // ignored
  EXPECT_EQ(Names(d.GetFileList()), zFirst);
  d.SetKeyPos(0);
  EXPECT_EQ(Names(d.GetFileList()), names);
  d.SetKeyPos(3);  // modulo the count: 1
  EXPECT_EQ(Names(d.GetFileList()), zFirst);
}

// Keys compare as numbers, with fallbacks on ties. The 30-digit name is beyond any 64-bit integer,
// so a plain integer conversion would overflow or throw, while n9 before n10 rules out comparing
// as text.
TEST_F(DirectoryDescriptionTest, EqualNumbersAndLongRunsSortWithoutThrowing) {
  const struct {
    std::vector<std::string> names;
    const char* reference;
    std::vector<std::string> expected;
  } cases[] = {
      // z first: 01 and 1 are equal at z, so t decides.
      {{"t2_z1.tif", "t1_z01.tif", "t1_z02.tif"},
       "t1_z01.tif",
       {"t1_z01.tif", "t2_z1.tif", "t1_z02.tif"}},
      // Equal as numbers everywhere: by name.
      {{"a1.tif", "a01.tif", "a2.tif"}, "a1.tif", {"a01.tif", "a1.tif", "a2.tif"}},
      {{"n123456789012345678901234567890.tif", "n10.tif", "n9.tif"},
       "n10.tif",
       {"n9.tif", "n10.tif", "n123456789012345678901234567890.tif"}},
  };
  for (const auto& c : cases) {
    const fs::path folder = Folder(c.names);
    DirectoryDescription d;
    d.InspectByReferenceFile((folder / c.reference).string());
    std::vector<std::string> list;
    // The list is declared outside the macro so that it outlives the statement. If the call
    // throws, it stays empty and the comparison below fails too.
    EXPECT_NO_THROW(list = d.GetFileList());
    EXPECT_EQ(Names(list), c.expected) << c.reference;
  }
}

TEST_F(DirectoryDescriptionTest, KindsFromTheExtension) {
  // The files are empty, so the kinds here come from the names alone. They share one folder, so
  // each inspection must also leave out the neighbours: x1.TIF takes x2.TIF but not x3.tif, whose
  // extension differs in case.
  const fs::path folder = Folder({"scan.tif", "x1.TIF", "x2.TIF", "x3.tif", "run1.czi", "run2.czi",
                                  "cells.nd2", "a.ims", "b.vsi", "c.oir", "d.lif", "e.sld",
                                  "f.sldy", "g.png", "h.JPEG", "notes.txt", ".zattrs"});
  // For container kinds the list is the reference's bare stem: run1.czi gives run1 and leaves out
  // run2.czi, although the names differ just in a number. A missing file is Invalid even with a
  // known extension.
  const struct {
    const char* reference;
    DirectoryDescription::FileType type;
    std::vector<std::string> list;
  } cases[] = {
      {"scan.tif", DirectoryDescription::TIFF, {"scan.tif"}},
      {"x1.TIF", DirectoryDescription::TIFF, {"x1.TIF", "x2.TIF"}},
      {"run1.czi", DirectoryDescription::CZI, {"run1"}},
      {"cells.nd2", DirectoryDescription::Invalid, {}},
      {"a.ims", DirectoryDescription::Imaris, {"a"}},
      {"b.vsi", DirectoryDescription::VSI, {"b"}},
      {"c.oir", DirectoryDescription::OIR, {"c"}},
      {"d.lif", DirectoryDescription::LIF, {"d"}},
      {"e.sld", DirectoryDescription::SLD, {"e"}},
      {"f.sldy", DirectoryDescription::SLD, {"f"}},
      {"g.png", DirectoryDescription::PNG, {"g.png"}},
      {"h.JPEG", DirectoryDescription::JPEG, {"h.JPEG"}},
      {".zattrs", DirectoryDescription::ZARR, {".zattrs"}},
      {"notes.txt", DirectoryDescription::Invalid, {}},
      {"missing.tif", DirectoryDescription::Invalid, {}},
  };
  for (const auto& c : cases) {
    DirectoryDescription d;
    // Null means not inspected yet, and is distinct from the Invalid that a failed inspection
    // leaves.
    EXPECT_EQ(d.GetFileType(), DirectoryDescription::Null);
    d.InspectByReferenceFile((folder / c.reference).string());
    EXPECT_EQ(d.GetFileType(), c.type) << c.reference;
    const std::vector<std::string> list = d.GetFileList();
    // Image and Zarr entries are paths and are cut to file names first. The others are compared as
    // returned, because cutting them would hide a folder that should not be there.
    EXPECT_EQ(d.GetFileType() == DirectoryDescription::TIFF ||
                      d.GetFileType() == DirectoryDescription::PNG ||
                      d.GetFileType() == DirectoryDescription::JPEG ||
                      d.GetFileType() == DirectoryDescription::ZARR
                  ? Names(list)
                  : list,
              c.list)
        << c.reference;
  }
  DirectoryDescription scan;
  scan.InspectByReferenceFile((folder / "scan.tif").string());
  // A name without digits has no key positions, so the template is the name itself and matches one
  // file.
  EXPECT_EQ(scan.GetKeyPosCount(), 0);
  EXPECT_EQ(scan.GetTemplateString(), "scan.tif");
}

// Extension-less DICOM files of two series (and another study), shuffled names.
const char* kDicomFolder = R"PY(
import sys, os, subprocess, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
d = sys.argv[1]
rng = np.random.default_rng(106)
def write(name, series, index, study='S1', desc='AX'):
    ds = Dataset(); ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.StudyID, ds.SeriesNumber, ds.SeriesDescription = study, series, desc
    if index is not None: ds.InstanceNumber = index
    ds.Rows, ds.Columns, ds.SamplesPerPixel = 2, 2, 1
    ds.BitsAllocated, ds.BitsStored, ds.PixelRepresentation = 8, 8, 0
    ds.PixelData = bytes(4)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(os.path.join(d, name), write_like_original=False)
indices = [5, 1, 4, 2, 3, 3]
names = ['IM%04d' % n for n in rng.permutation(9000)[:12] + 1000]
for i, idx in enumerate(indices): write(names[i], 3, idx)
for i in range(3): write(names[6 + i], 4, i + 1, desc='COR')
write(names[9], 3, 9, study='S2')
write(names[10], 7, 1, study='S2', desc='OTHER')
open(os.path.join(d, 'notes.txt'), 'w').write('x')
# The expected order of series 3, from dcmdump: by instance number, then by name.
rows = []
for n in sorted(os.listdir(d)):
    out = subprocess.run(['dcmdump', '-q', '+P', '0020,0011', '+P', '0020,0013', os.path.join(d, n)],
                         capture_output=True, text=True).stdout
    vals = [l.split('[')[1].split(']')[0] for l in out.splitlines() if '[' in l]
    if len(vals) == 2 and int(vals[0]) == 3: rows.append((int(vals[1]), n))
print('REFERENCE', names[0])
print('ORDER', ' '.join(n for _, n in sorted(rows)))
)PY";

TEST_F(DirectoryDescriptionTest, DicomSeries) {
  const fs::path folder = m_dir / "dicom";
  fs::create_directories(folder);
  std::string out;
  // The script writes the files and prints the reference name and the order found by dcmdump, so
  // the expectation does not depend on the reader under test.
  ASSERT_EQ(OvTest::RunPythonIn(folder.string(), kDicomFolder, &out), 0) << out;
  std::string reference, word;
  std::vector<std::string> expected;
  std::istringstream in(out);
  // Words before the two markers are skipped, so other output does no harm. ORDER is printed last,
  // which lets the inner loop take everything up to the end.
  while (in >> word) {
    if (word == "REFERENCE") in >> reference;
    if (word == "ORDER")
      while (in >> word) expected.push_back(word);
  }
  // Six files of series 3 in study S1 plus one with the same series number in study S2. Instance
  // number 3 occurs twice, so the name has to settle that tie.
  ASSERT_EQ(expected.size(), 7u) << out;

  DirectoryDescription d;
  d.InspectByReferenceFile((folder / reference).string());
  EXPECT_EQ(d.GetFileType(), DirectoryDescription::DICOM);
  EXPECT_EQ(d.GetTemplateString(), "<0>");
  EXPECT_EQ(Names(d.GetFileList()), expected);

  const std::map<unsigned int, std::string> series =
      d.InspectForDicomSeriesByReferenceFile((folder / reference).string());
  // Series 7 is absent because it belongs to study S2 and the reference to S1. DICOM pads text to
  // an even length, hence the space after COR and none after AX.
  EXPECT_EQ(series, (std::map<unsigned int, std::string>{{3, "AX"}, {4, "COR "}}));
  // Eleven DICOM files and notes.txt: at this stage the text file still counts.
  EXPECT_EQ(d.GetFileList().size(), 12u) << "every file until a series is chosen";
  d.SelectDicomFilesBySeries(4);
  EXPECT_EQ(d.GetFileType(), DirectoryDescription::DICOM);
  EXPECT_EQ(d.GetFileList().size(), 3u);
  // Series 7 exists in the folder, but in the other study, so choosing it gives Invalid and an
  // empty list.
  d.SelectDicomFilesBySeries(7);
  EXPECT_EQ(d.GetFileType(), DirectoryDescription::Invalid);
  EXPECT_TRUE(d.GetFileList().empty());
  d.SelectDicomFilesBySeries(3);
  // A failed choice does not spoil the next one. There are six files now and not seven, since the
  // S2 file is left out here despite its series number 3.
  EXPECT_EQ(d.GetFileList().size(), 6u);

  // With assumeDicom any extension but the image ones is tried as DICOM.
  OvTest::WriteFile(folder / "x.img", OvTest::ReadFile(folder / reference));
  // The copied content is the same in both inspections of x.img, so the flag alone decides between
  // DICOM and Invalid.
  DirectoryDescription assumed;
  assumed.InspectByReferenceFile((folder / "x.img").string(), true);
  EXPECT_EQ(assumed.GetFileType(), DirectoryDescription::DICOM);
  DirectoryDescription notAssumed;
  notAssumed.InspectByReferenceFile((folder / "x.img").string(), false);
  EXPECT_EQ(notAssumed.GetFileType(), DirectoryDescription::Invalid);
  // The flag allows the attempt but does not replace the check of the content: a text file stays
  // Invalid.
  DirectoryDescription text;
  text.InspectByReferenceFile((folder / "notes.txt").string(), true);
  EXPECT_EQ(text.GetFileType(), DirectoryDescription::Invalid);
}

}  // namespace
