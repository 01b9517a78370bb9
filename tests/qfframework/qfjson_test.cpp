// JSON text read without exceptions: the reader's own cases, then every place the engine
// reads JSON from a file, a reply, a setting or a library, fed documents nested far past
// the reader's depth. Each must refuse the text the way it refuses any unreadable one.
#include "qfframework/qfjson.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "aboutjsonparser.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/readers/nd2reader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/readers/zarrreader.h"
#include "online/datasuppliers/publishingsupplier.h"
#include "online/urlrequest.h"
#include "pacs/dicomquery.h"
#include "platform/nd2/nd2sdk.h"
#include "projectfileio/projectimplvirurivedo.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/webpeer.h"
#include "usagereporter/usagereporter.h"

namespace {

std::string NestedArrays(int depth) {
  return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}
std::string NestedObjects(int depth) {
  std::string text;
  for (int i = 1; i < depth; ++i) text += "{\"a\":";
  return text + "{}" + std::string(size_t(depth - 1), '}');
}

TEST(ParseJson, RefusesWhatIsNotJsonOrNestsTooDeep) {
  const struct {
    std::string text;
    bool parses;
  } cases[] = {
      {R"({"a": [1, 2, {"b": null}]})", true},
      {"// a comment\n{\"a\": 1} /* and another */", true},
      {"7", true},
      {NestedArrays(QF::kMaxJsonDepth), true},
      {NestedObjects(QF::kMaxJsonDepth), true},
      {NestedArrays(QF::kMaxJsonDepth + 1), false},
      {NestedObjects(QF::kMaxJsonDepth + 1), false},
      {NestedArrays(1000), false},
      {NestedObjects(1000), false},
      {NestedArrays(200000), false},
      {NestedObjects(200000), false},
      {std::string(200000, '['), false},
      {"{\"a\": ", false},
      {"", false},
      {"\xff\xfe", false},
  };
  for (const auto& c : cases) {
    Json::Value value(5);
    std::string reason = "unset";
    EXPECT_EQ(QF::ParseJson(c.text, value, &reason), c.parses) << c.text.substr(0, 40);
    if (c.parses) {
      EXPECT_EQ(reason, "unset");
    } else {
      EXPECT_TRUE(value.isNull());
      EXPECT_FALSE(reason.empty());
      EXPECT_NE(reason.back(), '\n');
    }
  }
  Json::Value value;
  std::string reason;
  ASSERT_FALSE(QF::ParseJson(NestedArrays(1000), value, &reason));
  EXPECT_EQ(reason, "nested deeper than 256 levels");
  ASSERT_TRUE(QF::ParseJson(std::string(R"({"x": [1, "two"]})"), value));
  EXPECT_EQ(value["x"][1].asString(), "two");
}

// An ND2 library whose files have the test's attributes.
class TextNd2Sdk : public Nd2Sdk {
 public:
  std::string attributes;
  bool IsAvailable() const override { return true; }
  bool FileOpenForReadUtf8(const std::string&, Nd2File& file) override {
    file = this;
    return true;
  }
  void FileClose(Nd2File) override {}
  bool FileGetAttributes(Nd2File, char*& text) override {
    text = strdup(attributes.c_str());
    return true;
  }
  bool FileGetMetadata(Nd2File, char*& text) override {
    text = strdup(attributes.c_str());
    return true;
  }
  void FileFreeString(char* text) override { free(text); }
  bool FileGetCoordSize(Nd2File, uint32_t& count) override {
    count = 0;
    return true;
  }
  bool FileGetCoordInfo(Nd2File, uint32_t, std::string&, uint32_t&) override { return false; }
  bool InitPicture(Nd2Picture&, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
  bool FileGetImageData(Nd2File, uint32_t, Nd2Picture&) override { return false; }
  void DestroyPicture(Nd2Picture&) override {}
};

class JsonSitesTest : public ::testing::Test {
 protected:
  OvTest::DefaultSettings m_settings;
  OvTest::LogCapture m_log;
  OvTest::TempDir m_dir;
};

// Every reader of JSON text, each given the same hostile documents: none may throw or
// abort, and each takes the path it documents for text it cannot read.
TEST_F(JsonSitesTest, DeeplyNestedDocumentsTakeEachSitesUnreadablePath) {
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());
  const std::filesystem::path dir = m_dir.Path();

  struct Site {
    const char* name;
    // Feeds the document to the site; true when the site took its unreadable path. The
    // depth is what the peer is asked for where the text travels as a reply.
    std::function<bool(const std::string& text, int depth)> run;
  };
  const Site sites[] = {
      {"reply body",
       [](const std::string& text, int) {
         WebUtils::UrlResponse response;
         response.SetHeader("Content-Type", "application/json");
         auto* body = new QF::MemoryFileAppenable();
         body->Write(text.data(), text.size());
         response.SetBody(QF::FileHandle::FileHandle_FromFile(body, ""));
         return response.ParseJson().isNull();
       }},
      {"published entry",
       [&](const std::string&, int depth) {
         ConfigManager::m_variables.SetStringVariable(
             "projectsBaseUrl", peer.Url("/nested/" + std::to_string(depth) + "/"));
         const PublishingSupplier::Words words{"projectsBaseUrl", "entry/", "p", "u", "m", "T"};
         PublishingSupplier supplier(words);
         Online::ReplyReader reader("T");
         return supplier.GetEntry(1, reader).isNull();
       }},
      {"volume library",
       [&](const std::string& text, int) {
         VolumeLibrary library;
         const std::string file = library.GetFilePath();
         OvTest::WriteFile(file, text);
         library.ReloadLibrary();
         const bool setAside = OvTest::ReadFile(file + ".corrupt") == text;
         std::filesystem::remove(file + ".corrupt");
         return setAside && library.GetLibraryEntries().empty() &&
                m_log.Contains("W: Failed to parse volume library: nested deeper than");
       }},
      {"usage log",
       [&](const std::string& text, int) {
         std::string scrambled = text;
         QF::XorScramble(scrambled.data(), scrambled.size(), UsageReporter::kLogKey);
         OvTest::WriteFile(UsageReporter::LogFilePath(), scrambled);
         UsageReporter reporter("1");
         EXPECT_TRUE(reporter.WaitForWrites(5));
         return !reporter.HasDeliverableLog() && m_log.Contains("W: Failed to parse log file");
       }},
      {"OME-Zarr attributes",
       [&](const std::string& text, int) {
         const std::filesystem::path image = dir / "image.zarr";
         OvTest::WriteFile(image / ".zgroup", R"({"zarr_format": 2})");
         OvTest::WriteFile(image / ".zattrs", text);
         ZarrReader reader;
         return !reader.OpenFile(image.string()) && m_log.Contains("W: Not an OME-Zarr image");
       }},
      {"ND2 attributes",
       [&](const std::string& text, int) {
         auto sdk = std::make_shared<TextNd2Sdk>();
         sdk->attributes = text;
         const std::shared_ptr<Nd2Sdk> previous = SetNd2Sdk(sdk);
         Nd2Reader reader;
         reader.OpenFile((dir / "image.nd2").string());
         SetNd2Sdk(previous);
         return reader.GetSize() == glm::ivec3(0);
       }},
      {"neuron file",
       [&](const std::string& text, int) {
         const std::string file = (dir / "neurons.json").string();
         OvTest::WriteFile(file, text);
         SWCManager manager;
         return !manager.ImportDragAndDroppedVirurIvedoJSON(file) &&
                m_log.Contains("is not valid JSON: nested deeper than");
       }},
      {"render settings",
       [&](const std::string& text, int) {
         RenderSchemes schemes;
         schemes.Deserialize(Json::Value(text));
         return m_log.Contains("W: Render settings JSON ignored: nested deeper than");
       }},
      {"project description",
       [&](const std::string& text, int) {
         const std::string file = (dir / "tree.json").string();
         OvTest::WriteFile(file, text);
         ProjectIO::ProjectImplVirurivedo project;
         // Too large a description is refused before it is parsed.
         return !project.ReadDescription(file) &&
                (m_log.Contains("E: Error parsing json file") ||
                 m_log.Contains("(the description is too large)"));
       }},
      {"DICOM server list",
       [&](const std::string& text, int) {
         ConfigManager::m_variables.SetStringVariable("dicomServerJsonStr", text);
         DICOMQuery query;
         return query.LoadServers().empty();
       }},
  };
  for (const int depth : {1000, 200000}) {
    for (const std::string& text : {NestedArrays(depth), NestedObjects(depth)}) {
      for (const Site& site : sites) {
        m_log.Clear();
        EXPECT_TRUE(site.run(text, depth)) << site.name << ", depth " << depth << "\n"
                                           << m_log.Text().substr(0, 2000);
      }
    }
  }
}

}  // namespace
