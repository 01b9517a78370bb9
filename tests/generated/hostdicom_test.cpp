// The DICOM and image-directory exports, called as flat functions with the host's callbacks
// recorded: file headers and their pixel data, the pixel-layout record, study queries against
// a loopback dcmqrscp archive (fixtures written by img2dcm), and stack inspection.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "configsettings/configmanager.h"
#include "generated/hostrecorder.h"
#include "pacs/dicomquery.h"
#include "support/dicomarchive.h"
#include "support/logcapture.h"
#include "support/peerprocess.h"
#include "support/tempdir.h"

extern "C" {
// As flat C symbols these carry no type information, so a declaration must match its definition
// exactly; the linker does not notice a difference. Objects cross as void pointers, flags as
// unsigned int and text as C strings.
void* CSharp_new_DICOMFileInfo__SWIG_0();
void* CSharp_new_DICOMFileInfo__SWIG_1(const char* path);
void CSharp_delete_DICOMFileInfo(void* info);
// The bytes argument points to a std::vector<uint8_t>. This overload sizes the vector itself,
// while the counted one needs a vector that already holds at least count bytes.
unsigned int CSharp_DICOMFileInfo_GetData__SWIG_0(void* info, void* bytes);
unsigned int CSharp_DICOMFileInfo_GetData__SWIG_1(void* info, void* bytes, unsigned int count,
                                                  unsigned int offset);
unsigned int CSharp_DICOMFileInfo_GetJ2kData(void* info, void* bytes);
void CSharp_DICOMFileInfo_SetOffsetToData(void* info, unsigned int offset);
unsigned int CSharp_DICOMFileInfo_GetOffsetToData(void* info);
unsigned int CSharp_DICOMFileInfo_GetDataSize(void* info);
void CSharp_DICOMFileInfo_m_iAllocated_set(void* info, int bits);
void CSharp_DICOMFileInfo_m_iComponentCount_set(void* info, int count);
// Returns a pointer into the record, not a copy, so it must not be freed and dies with the record.
void* CSharp_DICOMFileInfo_m_ivSize_get(void* info);
const char* CSharp_DICOMFileInfo_m_strModality_get(void* info);
void CSharp_DICOMFileInfo_m_strModality_set(void* info, const char* text);
unsigned int CSharp_DICOMFileInfo_m_bSigned_get(void* info);
void CSharp_DICOMFileInfo_m_bSigned_set(void* info, unsigned int flag);

void* CSharp_new_DICOMReader();
void CSharp_delete_DICOMReader(void* reader);
void* CSharp_DICOMReader_SWIGUpcast(void* reader);
unsigned int CSharp_DICOMReader_GetDICOMFileInfo(void* reader, const char* path, void* info);
void CSharp_DICOMReader_OpenFiles(void* reader, void* files);
// Returns a newly allocated glm::ivec3 that the caller deletes.
void* CSharp_DICOMReader_GetSize(void* reader);

void* CSharp_new_DICOMReader_Description();
void CSharp_delete_DICOMReader_Description(void* description);
int CSharp_DICOMReader_Description_m_bitDepth_get(void* description);
unsigned short CSharp_DICOMReader_Description_m_colorchannels_get(void* description);
int CSharp_DICOMReader_Description_m_width_get(void* description);
void* CSharp_DICOMReader_Description_m_pData_get(void* description);

void* CSharp_new_DICOMQuery();
void CSharp_delete_DICOMQuery(void* query);
void* CSharp_DICOMQuery_Query(void* query, void* server, void* filter);
void CSharp_DICOMQuery_SaveServers(void* query, void* servers);
void* CSharp_DICOMQuery_LoadServers(void* query);
void CSharp_delete_DicomServerList(void* list);
void* CSharp_new_DicomServerInfo();
void CSharp_delete_DicomServerInfo(void* server);
void CSharp_DicomServerInfo_aeTitle_set(void* server, const char* text);
void CSharp_DicomServerInfo_host_set(void* server, const char* text);
void CSharp_DicomServerInfo_port_set(void* server, const char* text);
void* CSharp_new_DicomEntry();
void CSharp_delete_DicomEntry(void* entry);
void CSharp_DicomEntry_id_set(void* entry, const char* text);
const char* CSharp_DicomEntry_studyID_get(void* entry);
const char* CSharp_DicomEntry_name_get(void* entry);
unsigned int CSharp_DicomEntryList_size(void* list);
// The entry belongs to the list, so it is read before the list is deleted and never freed by
// itself.
void* CSharp_DicomEntryList_getitem(void* list, int index);
void CSharp_delete_DicomEntryList(void* list);

void* CSharp_new_DirectoryDescription();
void CSharp_delete_DirectoryDescription(void* description);
void CSharp_DirectoryDescription_InspectByReferenceFile__SWIG_1(void* description,
                                                                 const char* path);
int CSharp_DirectoryDescription_GetFileType(void* description);
int CSharp_DirectoryDescription_GetKeyPosCount(void* description);
void CSharp_DirectoryDescription_SetKeyPos(void* description, int pos);
// Returns a newly allocated vector of strings that the caller deletes.
void* CSharp_DirectoryDescription_GetFileList(void* description);
const char* CSharp_DirectoryDescription_GetOnlyReferenceFile(void* description);
void* CSharp_DirectoryDescription_InspectForDicomSeriesByReferenceFile(void* description,
                                                                       const char* path);
void* CSharp_new_DirectoryDescription_FileKeyCombo(const char* name, void* keyValues);
void CSharp_delete_DirectoryDescription_FileKeyCombo(void* combo);
void* CSharp_DirectoryDescription_FileKeyCombo_keyValues_get(void* combo);
const char* CSharp_DirectoryDescription_FileKeyCombo_filename_get(void* combo);
void CSharp_delete_DicomSeriesDescriptionMap(void* map);
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

using OvTest::HostRecorder;

// Fixture with a temporary home for generated files and a recorder for exceptions raised towards
// the host. MakeDicom supplies real DICOM files, so parsing and queries run on files written by
// dcmtk's tools.
class HostDicom : public OvTest::TempHomeTest {
 protected:
  // Tests call HostRecorder::Clear() before a call that should fail, so what is read here comes
  // from that call alone.
  static std::string RaisedNull() { return HostRecorder::RaisedNull(); }

  // A 4 x 4 24-bit BMP turned into a secondary-capture DICOM file by img2dcm, with the given
  // patient and study.
  std::string MakeDicom(const std::string& name, const std::string& patient,
                        const std::string& studyUid) {
    // Builds the BMP by hand: "BM" and 12 more bytes form the file header, followed by a 40-byte
    // info header, so pixels start at byte 54. The whole file is 54 + 48 = 102 bytes.
    std::string bmp = "BM";
    auto u32 = [&](uint32_t v) {
      // BMP fields are little-endian, so the low byte goes first: 102 is written as 66 00 00 00 in
      // hexadecimal.
      for (int i = 0; i < 4; ++i) bmp += char((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](uint16_t v) { bmp += char(v & 0xFF), bmp += char(v >> 8); };
    // Each row takes 4 x 3 = 12 bytes. BMP rows are padded to a multiple of four, so this width
    // needs no padding; another width might.
    const uint32_t pixels = 4 * 4 * 3;
    // The comma operator evaluates from left to right, which keeps the header fields in file
    // order.
    u32(54 + pixels), u32(0), u32(54), u32(40), u32(4), u32(4), u16(1), u16(24), u32(0);
    u32(pixels), u32(2835), u32(2835), u32(0), u32(0);
    // The largest value is 47 x 5 = 235, so no byte wraps and all 48 differ. A shifted or
    // reordered read therefore shows up in a comparison.
    for (uint32_t i = 0; i < pixels; ++i) bmp += char(i * 5);
    const fs::path source = Home() / (name + ".bmp");
    OvTest::WriteFile(source, bmp);
    const std::string target = (Home() / (name + ".dcm")).string();
    // Only the paths are quoted for the shell. The patient and study arguments go in as they are,
    // so pass plain letters, digits and dots.
    const std::string command = "img2dcm -i BMP " + OvTest::ShellQuote(source.string()) + " " +
                                OvTest::ShellQuote(target) + " -k PatientID=" + patient +
                                " -k PatientName=DOE^" + patient + " -k StudyInstanceUID=" +
                                studyUid + " -k StudyDate=20240101 -k Modality=OT 2>&1";
    // EXPECT is used because ASSERT cannot return from a function with a result. The path is
    // returned even if the tool failed, and the command is printed to help find out why.
    EXPECT_EQ(OvTest::RunCommand(command), 0) << command;
    return target;
  }

  // Being a member, the recorder is in place for the whole of each test, SetUp and TearDown
  // included.
  HostRecorder m_recorder;
};

TEST_F(HostDicom, DataSizeFollowsTheLayoutAndReadsRefuseShortOrOversizedTargets) {
  void* info = CSharp_new_DICOMFileInfo__SWIG_0();
  CSharp_DICOMFileInfo_m_iAllocated_set(info, 16);
  CSharp_DICOMFileInfo_m_iComponentCount_set(info, 1);
  // The size field is a handle into the record: writing through it changes the record.
  *static_cast<glm::ivec3*>(CSharp_DICOMFileInfo_m_ivSize_get(info)) = glm::ivec3(512, 512, 1);
  CSharp_DICOMFileInfo_SetOffsetToData(info, 1024);
  // 512 x 512 x 1 samples of 16 bits with one component make 262144 x 2 = 524288 bytes. The offset
  // set above does not count towards the size.
  EXPECT_EQ(CSharp_DICOMFileInfo_GetDataSize(info), 524288u);
  EXPECT_EQ(CSharp_DICOMFileInfo_GetOffsetToData(info), 1024u);

  // A target holding fewer bytes than asked for is refused and left as it was.
  Bytes ten(10, 0xAB);
  // Asks for 100 bytes with a target of 10. The fill value 0xAB shows that nothing was written
  // before the refusal.
  EXPECT_EQ(CSharp_DICOMFileInfo_GetData__SWIG_1(info, &ten, 100, 0), 0u);
  EXPECT_EQ(ten, Bytes(10, 0xAB));

  // 65536 x 65536 x 2 16-bit samples do not fit the 32-bit size: no 4 GiB buffer, no read.
  *static_cast<glm::ivec3*>(CSharp_DICOMFileInfo_m_ivSize_get(info)) = glm::ivec3(65536, 65536, 2);
  CSharp_DICOMFileInfo_SetOffsetToData(info, 0);
  // The true size is 65536 x 65536 x 2 x 2 = 2^34 bytes. The result stops at the largest 32-bit
  // value instead of wrapping, which would give 0 here and look like an empty image.
  EXPECT_EQ(CSharp_DICOMFileInfo_GetDataSize(info), 0xFFFFFFFFu);
  Bytes untouched(3, 7);
  // The refused read must not resize the target either, so its three bytes stay as they were.
  EXPECT_EQ(CSharp_DICOMFileInfo_GetData__SWIG_0(info, &untouched), 0u);
  EXPECT_EQ(untouched, Bytes(3, 7));

  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
  // The unary plus turns each lambda into a plain function pointer. Without it the three lambdas
  // would have different types and the list could not be deduced.
  for (auto call : {+[](void* i) { return CSharp_DICOMFileInfo_GetData__SWIG_0(i, nullptr); },
                    +[](void* i) { return CSharp_DICOMFileInfo_GetData__SWIG_1(i, nullptr, 1, 0); },
                    +[](void* i) { return CSharp_DICOMFileInfo_GetJ2kData(i, nullptr); }}) {
    OvTest::HostRecorder::Clear();
    EXPECT_EQ(call(info), 0u);
    EXPECT_EQ(RaisedNull(), "std::vector< uint8_t > & type is null");
  }
  CSharp_delete_DICOMFileInfo(info);
  // Deleting a null handle is accepted and does nothing.
  CSharp_delete_DICOMFileInfo(nullptr);
}

TEST_F(HostDicom, HeadersParseThroughTheReaderAndFieldsCrossAsTheirKinds) {
  const std::string file = MakeDicom("one", "P1", "1.2.826.0.1.3680043.8.498.501");
  void* reader = CSharp_new_DICOMReader();
  // The base-class pointer has the same address as the reader, so either handle refers to the same
  // object.
  EXPECT_EQ(CSharp_DICOMReader_SWIGUpcast(reader), reader);
  void* info = CSharp_new_DICOMFileInfo__SWIG_1(file.c_str());
  // The size, modality and pixel checks below read what this call stored in the record, so the
  // test stops here if parsing fails.
  ASSERT_EQ(CSharp_DICOMReader_GetDICOMFileInfo(reader, file.c_str(), info), 1u);
  EXPECT_EQ(*static_cast<glm::ivec3*>(CSharp_DICOMFileInfo_m_ivSize_get(info)),
            glm::ivec3(4, 4, 1));
  // Three 8-bit components per pixel: 4 x 4 x 1 x 3 = 48 bytes.
  EXPECT_EQ(CSharp_DICOMFileInfo_GetDataSize(info), 48u);
  EXPECT_STREQ(CSharp_DICOMFileInfo_m_strModality_get(info), "OT");

  Bytes pixels;
  // The target starts out empty and is grown to the full data size by this overload.
  ASSERT_EQ(CSharp_DICOMFileInfo_GetData__SWIG_0(info, &pixels), 1u);
  ASSERT_EQ(pixels.size(), 48u);
  // The bytes dcmtk's own dump writes out of the pixel data element.
  const fs::path dumped = Home() / "dump";
  fs::create_directories(dumped);
  // An independent reader of the same file gives the reference bytes. The dump directory must
  // exist before dcmdump writes into it.
  ASSERT_EQ(OvTest::RunCommand("dcmdump +W " + OvTest::ShellQuote(dumped.string()) + " " +
                               OvTest::ShellQuote(file) + " >/dev/null 2>&1"),
            0);
  // dcmdump names the raw file after the DICOM file and the number of the dumped element.
  const std::string raw = OvTest::ReadFile(dumped / "one.dcm.0.raw");
  EXPECT_EQ(pixels, Bytes(raw.begin(), raw.end()));
  Bytes part(4);
  // Offset 44 plus 4 bytes ends exactly at byte 48, so this checks the last range that still fits.
  ASSERT_EQ(CSharp_DICOMFileInfo_GetData__SWIG_1(info, &part, 4, 44), 1u);
  EXPECT_EQ(part, Bytes(pixels.begin() + 44, pixels.end()));

  // Text setters copy, refuse a null text and keep the value; flags store non-zero as true.
  OvTest::HostRecorder::Clear();
  CSharp_DICOMFileInfo_m_strModality_set(info, nullptr);
  EXPECT_EQ(RaisedNull(), "null string");
  EXPECT_STREQ(CSharp_DICOMFileInfo_m_strModality_get(info), "OT");
  CSharp_DICOMFileInfo_m_bSigned_set(info, 7);
  // The flag comes back as 1 and not as the 7 that was stored, because it passes through a bool.
  EXPECT_EQ(CSharp_DICOMFileInfo_m_bSigned_get(info), 1u);
  // A null record is passed to the setter and the test carries on; the recorder is cleared right
  // after.
  CSharp_DICOMFileInfo_m_bSigned_set(nullptr, 1);

  OvTest::HostRecorder::Clear();
  // The reader and the path are valid here, so the refusal is due to the record alone. The next
  // call swaps the roles and leaves out the path.
  EXPECT_EQ(CSharp_DICOMReader_GetDICOMFileInfo(reader, file.c_str(), nullptr), 0u);
  EXPECT_EQ(RaisedNull(), "DICOMFileInfo & type is null");
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_DICOMReader_GetDICOMFileInfo(reader, nullptr, info), 0u);
  EXPECT_EQ(RaisedNull(), "null string");
  OvTest::HostRecorder::Clear();
  CSharp_DICOMReader_OpenFiles(reader, nullptr);
  EXPECT_EQ(RaisedNull(), "std::vector< std::string > const & type is null");

  Strings files = {file};
  CSharp_DICOMReader_OpenFiles(reader, &files);
  // The size crosses as a separate heap copy, so it is deleted here and stays independent of the
  // reader.
  glm::ivec3* size = static_cast<glm::ivec3*>(CSharp_DICOMReader_GetSize(reader));
  EXPECT_EQ(*size, glm::ivec3(4, 4, 1));
  delete size;
  CSharp_delete_DICOMFileInfo(info);
  CSharp_delete_DICOMReader(reader);
}

// A fresh description must not carry leftover memory: the numeric fields read zero and the data
// pointer is null.
TEST_F(HostDicom, ANewDescriptionIsAllZero) {
  void* description = CSharp_new_DICOMReader_Description();
  EXPECT_EQ(CSharp_DICOMReader_Description_m_bitDepth_get(description), 0);
  EXPECT_EQ(CSharp_DICOMReader_Description_m_colorchannels_get(description), 0);
  EXPECT_EQ(CSharp_DICOMReader_Description_m_width_get(description), 0);
  EXPECT_EQ(CSharp_DICOMReader_Description_m_pData_get(description), nullptr);
  CSharp_delete_DICOMReader_Description(description);
}

// Runs a real query over the loopback network against an archive process. Files are made first,
// then indexed, then served, and only after that does the query run.
TEST_F(HostDicom, QueriesByPatientIdFindEveryStudyOfTheArchive) {
  OvTest::AddShippedResources();
  // The configuration is loaded first, so the values set below are applied on top of it.
  ConfigManager::LoadConfig();
  // The title is the same one given to the archive below, which has to know the caller that
  // queries it.
  ConfigManager::m_variables.SetStringVariable("aeTitle", "ENGINE");
  ConfigManager::m_variables.SetIntVariable("dicomTimeoutSeconds", 30);
  // Two studies belong to P7 and one to P8, so a query that ignored the patient filter would
  // return three entries instead of two.
  const std::map<std::string, std::string> studies = {
      {"1.2.826.0.1.3680043.8.498.601", "P7"},
      {"1.2.826.0.1.3680043.8.498.602", "P7"},
      {"1.2.826.0.1.3680043.8.498.603", "P8"}};
  Strings files;
  int n = 0;
  // The map iterates in key order, so the files are named s0 to s2 by ascending study UID.
  for (const auto& [uid, patient] : studies)
    files.push_back(MakeDicom("s" + std::to_string(n++), patient, uid));
  // A free port is picked at run time, so the test does not depend on a fixed port being unused.
  OvTest::DcmqrscpArchive archive("ENGINE", OvTest::FreePort());
  ASSERT_TRUE(archive.Index(files));
  ASSERT_TRUE(archive.Start()) << archive.Log();

  void* query = CSharp_new_DICOMQuery();
  void* server = CSharp_new_DicomServerInfo();
  CSharp_DicomServerInfo_aeTitle_set(server, "ARCHIVE");
  CSharp_DicomServerInfo_host_set(server, "127.0.0.1");
  CSharp_DicomServerInfo_port_set(server, std::to_string(archive.Port()).c_str());
  void* filter = CSharp_new_DicomEntry();
  // Only the patient id is filled in; the other filter fields keep their initial values.
  CSharp_DicomEntry_id_set(filter, "P7");

  void* found = CSharp_DICOMQuery_Query(query, server, filter);
  ASSERT_NE(found, nullptr);
  // Asserted and not just expected, since the loop below reads indexes 0 and 1.
  ASSERT_EQ(CSharp_DicomEntryList_size(found), 2u) << archive.Log();
  // Collected in a set, so the test does not depend on the order in which the archive answers. A
  // study returned twice would also be caught, as the set would then hold one UID.
  std::set<std::string> uids;
  for (int i = 0; i < 2; ++i) {
    void* entry = CSharp_DicomEntryList_getitem(found, i);
    uids.insert(CSharp_DicomEntry_studyID_get(entry));
    EXPECT_STREQ(CSharp_DicomEntry_name_get(entry), "DOE^P7");
  }
  EXPECT_EQ(uids, (std::set<std::string>{"1.2.826.0.1.3680043.8.498.601",
                                         "1.2.826.0.1.3680043.8.498.602"}));
  CSharp_delete_DicomEntryList(found);

  // A null server is tested before the filter; either stops the export before the query.
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_DICOMQuery_Query(query, server, nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "DicomEntry const & type is null");
  OvTest::HostRecorder::Clear();
  // Both arguments are null, and the message names the server, which shows the order of the tests.
  EXPECT_EQ(CSharp_DICOMQuery_Query(query, nullptr, nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "Attempt to dereference null DicomServerInfo");

  // The archive list goes through the settings and comes back as a new list.
  std::vector<DicomServerInfo> servers = {*static_cast<DicomServerInfo*>(server)};
  CSharp_DICOMQuery_SaveServers(query, &servers);
  auto* loaded = static_cast<std::vector<DicomServerInfo>*>(CSharp_DICOMQuery_LoadServers(query));
  ASSERT_EQ(loaded->size(), 1u);
  // The port is kept as text, so it is compared with the number turned into a string.
  EXPECT_EQ((*loaded)[0].port, std::to_string(archive.Port()));
  // The loaded list is separate from the one saved and is freed through its own export.
  CSharp_delete_DicomServerList(loaded);
  OvTest::HostRecorder::Clear();
  CSharp_DICOMQuery_SaveServers(query, nullptr);
  EXPECT_EQ(RaisedNull(), "Attempt to dereference null std::vector< DicomServerInfo >");

  CSharp_delete_DicomEntry(filter);
  CSharp_delete_DicomServerInfo(server);
  CSharp_delete_DICOMQuery(query);
}

// Checks that a stack is found from one of its files, that it lists in numeric order, and that
// refused calls leave the description usable.
TEST_F(HostDicom, NumberedStacksListInNumericOrderAndKeepTheirKeyPosition) {
  const fs::path folder = Home() / "stack";
  fs::create_directories(folder);
  Strings expected;
  // Written out of order; "img_010" must follow "img_009".
  for (int i : {10, 3, 1, 7, 2, 9, 4, 8, 6, 5}) {
    char name[32];
    // Three digits with leading zeros: 10 becomes "img_010.tif" and 3 becomes "img_003.tif".
    std::snprintf(name, sizeof name, "img_%03d.tif", i);
    OvTest::WriteFile(folder / name, "");
  }
  for (int i = 1; i <= 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%03d.tif", i);
    expected.push_back((folder / name).string());
  }
  void* description = CSharp_new_DirectoryDescription();
  // A description that has inspected nothing reports type 14; inspecting the TIFF below changes it
  // to 3.
  EXPECT_EQ(CSharp_DirectoryDescription_GetFileType(description), 14);
  const std::string reference = (folder / "img_004.tif").string();
  // The full path goes in, but the reference file is reported as its name alone, while the listing
  // gives full paths.
  CSharp_DirectoryDescription_InspectByReferenceFile__SWIG_1(description, reference.c_str());
  EXPECT_EQ(CSharp_DirectoryDescription_GetFileType(description), 3);
  EXPECT_STREQ(CSharp_DirectoryDescription_GetOnlyReferenceFile(description), "img_004.tif");
  // Each call to the export allocates a new vector. The lambda copies it and frees the original,
  // so the checks can call it repeatedly.
  auto list = [&] {
    Strings* files = static_cast<Strings*>(CSharp_DirectoryDescription_GetFileList(description));
    Strings copy = *files;
    delete files;
    return copy;
  };
  EXPECT_EQ(list(), expected);
  // A key position of -1 must not disturb the listing, which has to stay the same ten files in the
  // same order.
  CSharp_DirectoryDescription_SetKeyPos(description, -1);
  EXPECT_EQ(list(), expected);

  OvTest::HostRecorder::Clear();
  CSharp_DirectoryDescription_InspectByReferenceFile__SWIG_1(description, nullptr);
  EXPECT_EQ(RaisedNull(), "null string");
  // The refused null leaves the result of the earlier inspection in place: the type is still 3.
  EXPECT_EQ(CSharp_DirectoryDescription_GetFileType(description), 3);
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_DirectoryDescription_InspectForDicomSeriesByReferenceFile(description, nullptr),
            nullptr);
  EXPECT_EQ(RaisedNull(), "null string");
  // A TIFF reference has no DICOM series: an empty map that the host frees.
  void* series = CSharp_DirectoryDescription_InspectForDicomSeriesByReferenceFile(
      description, reference.c_str());
  ASSERT_NE(series, nullptr);
  EXPECT_TRUE((static_cast<std::map<uint32_t, std::string>*>(series)->empty()));
  CSharp_delete_DicomSeriesDescriptionMap(series);
  CSharp_delete_DirectoryDescription(description);

  Strings keys = {"004"};
  // The key list is passed as a pointer to a vector of strings; the getter below must give back
  // equal values.
  void* combo = CSharp_new_DirectoryDescription_FileKeyCombo("img_004.tif", &keys);
  EXPECT_STREQ(CSharp_DirectoryDescription_FileKeyCombo_filename_get(combo), "img_004.tif");
  EXPECT_EQ(*static_cast<Strings*>(CSharp_DirectoryDescription_FileKeyCombo_keyValues_get(combo)),
            keys);
  CSharp_delete_DirectoryDescription_FileKeyCombo(combo);
  OvTest::HostRecorder::Clear();
  // With a null key list no object is built: the result is null and there is nothing to free.
  EXPECT_EQ(CSharp_new_DirectoryDescription_FileKeyCombo("x", nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "std::vector< std::string > const & type is null");
}

}  // namespace
