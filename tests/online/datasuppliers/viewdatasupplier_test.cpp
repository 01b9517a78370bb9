/*
 * Drives ViewDataSupplier against a local HTTPS stub that answers from a route table, then checks
 * the paths and bodies the stub recorded and the records the supplier returned. The fixture points
 * the process-wide projectsBaseUrl setting at the stub before a test uses its supplier, and clears
 * it afterwards so that later tests don't inherit the address.
 */
#include "online/datasuppliers/viewdatasupplier.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "support/boxcapture.h"
#include "support/httpsstub.h"
#include "support/tempdir.h"
#include "support/webpeer.h"

namespace {

// The projects back end takes the presentations' requests under its own words; what both
// share is tested with the presentations supplier.
class ProjectsTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    Json::Value routes = OvTest::JsonOf(R"({
      "/v1/project/": [{"status": 200}],
      "/v1/project/9": [{"json": {"id": 9, "title": "P", "author": "ignored",
          "description": "cite", "hyperlink": "h", "thumbnailUrl": "u", "is_active": true,
          "dataSize": 3}}],
      "/v1/project/10": [{"json": {"id": 10, "title": "P", "is_active": false}}],
      "/v1/unpublishProject/7": [{"status": 200}],
      "/v1/publishProject/7": [{"status": 200}]
    })");
    m_stub = OvTest::StartTrustedStub(routes);
    ASSERT_TRUE(m_stub);
    ASSERT_TRUE(m_links.Ready());
    // BaseUrl ends in /v1 without a slash, so the added slash lets project/9 join up as
    // /v1/project/9.
    ConfigManager::m_variables.SetStringVariable("projectsBaseUrl", m_stub->BaseUrl() + "/");
  }
  void TearDown() override {
    ConfigManager::m_variables.SetStringVariable("projectsBaseUrl", "");
    ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  }
  std::unique_ptr<OvTest::HttpsStub> m_stub;
  OvTest::WebPeer m_links;
};

TEST_F(ProjectsTest, RequestsUseTheProjectWords) {
  ViewDataSupplier supplier;
  OvTest::BoxCapture boxes;
  EXPECT_TRUE(supplier.CreateEntry(m_links.Url("/size/2000"), "T", "A", "D", "C", "U"));
  EXPECT_TRUE(boxes.Contains("Your project has been submitted for review."));
  EXPECT_TRUE(supplier.SetPublished(7, false));
  EXPECT_TRUE(supplier.SetPublished(7, true));
  // The route table has no entry for /v1/project/7, so the delete reports failure, yet its path
  // still shows up in the list below.
  EXPECT_FALSE(supplier.DeleteEntry(7));
  const std::vector<std::string> expected = {"/v1/project/", "/v1/unpublishProject/7",
                                             "/v1/publishProject/7", "/v1/project/7"};
  EXPECT_EQ(m_stub->Paths(), expected);
  // The size of 2000 behind the link is divided by 1,000,000 and sent as quoted text with six
  // decimals.
  EXPECT_NE(m_stub->Requests()[0]["body"].asString().find("\"dataSize\":\"0.002000\""),
            std::string::npos);
}

TEST_F(ProjectsTest, LookUpsFillTheProjectRecord) {
  ViewDataSupplier supplier;
  const ViewProject project = supplier.GetViewProject(9);
  EXPECT_EQ(project.id, 9);
  EXPECT_EQ(project.projectName, "P");
  EXPECT_EQ(project.citation, "cite");
  EXPECT_EQ(project.dataURL, "h");
  EXPECT_EQ(project.thumbnailURL, "u");
  EXPECT_TRUE(project.thumbnailData.empty());
  EXPECT_TRUE(project.published);
  EXPECT_FLOAT_EQ(project.dataSizeMB, 3.0f);  // a number reads as its text
  // Project 10 is answered but inactive, and 11 has no route; both must give the same blank
  // record, without the title P leaking through.
  for (int id : {10, 11}) {
    const ViewProject none = supplier.GetViewProject(id);
    EXPECT_EQ(none.id, 0);
    EXPECT_TRUE(none.projectName.empty());
    EXPECT_FALSE(none.published);
  }
}

}  // namespace
