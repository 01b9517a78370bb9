// What a person sees of a DVID server's volume: the grabber's slice, fetched over HTTP from a
// loopback server of a numpy volume and drawn under Mesa, shows numpy's slice of that volume.
#include "platform/dvid/httpdvidsource.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <chrono>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/string_cast.hpp>

#include "configsettings/configmanager.h"
#include "online/dvidgrabber/dvidgrabber.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/python.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "support/volumegl.h"

namespace {

using namespace std::chrono_literals;

class HttpDvidGrabberGLTest : public OvTest::VolumeGLTest {};

// The same Python script is used twice: as the server the grabber fetches from, and, cut short, as
// the source of the expected bytes. Both thus see one volume, and a difference in the picture
// comes from fetching, uploading or drawing.
TEST_F(HttpDvidGrabberGLTest, TheDrawnSliceIsNumpysSliceOfTheServersVolume) {
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  const std::string script = OvTest::ReadFile(OV_TEST_SOURCE_DIR "/platform/dvid/dvidpeer.py");
  OvTest::PythonPeer peer(script, {"serve"});
  ASSERT_TRUE(peer.Ready() && peer.Port() > 0) << peer.FirstLine();
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, dir.Path() / "db"));
  // Server, node and instance are stored in the project database before the grabber is given it,
  // so they are there whenever it reads them.
  db.WriteExperimentString("dvid_server", "http://127.0.0.1:" + std::to_string(peer.Port()));
  db.WriteExperimentString("dvid_uuid", "a1b2c3");
  db.WriteExperimentString("dvid_datatypename", "grayscale");
  std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
  grabber->SetProjectDB(db);

  // The slice z = 6, x 10 .. 39, y 12 .. 31.
  DVIDGrabber::SliceParameters slice;
  // The centre lies half a size from the first voxel: 25 - 30 / 2 = 10 and 22 - 20 / 2 = 12.
  slice.center = glm::vec3(25, 22, 6);
  slice.normal = glm::vec3(0, 0, 1);
  slice.width = 30;
  slice.height = 20;
  slice.dim1 = glm::vec3(1, 0, 0);
  slice.dim2 = glm::vec3(0, 1, 0);
  grabber->RequestSlice(slice);
  // Fetches run apart from the caller, so the test waits for them first and lets Update take up
  // the result before it looks at the texture.
  ASSERT_TRUE(grabber->WaitForFetches(5000ms));
  grabber->Update(0.0f);
  ASSERT_EQ(grabber->GetTexture()->GetWidth(), 30);

  std::string out;
  // Cutting the script before its "expect" branch keeps the code that builds the volume and
  // replaces the rest with one line. The array is indexed z, y, x, so x runs fastest in the file.
  ASSERT_EQ(OvTest::RunPythonIn(dir.Str(),
                                script.substr(0, script.find("if sys.argv[1] == \"expect\"")) +
                                    "vol[6, 12:32, 10:40].tofile(sys.argv[1] + '/slice.raw')\n",
                                &out),
            0)
      << out;
  const std::string expected = OvTest::ReadFile(dir / "slice.raw");
  // 30 x 20 voxels of one byte; the indexing in the loop below relies on it.
  ASSERT_EQ(expected.size(), 600u);

  // The rectangle spans x 10 .. 40 and y 12 .. 32; the view maps it onto clip space, four
  // pixels a texel.
  const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1 / 15.0f, 1 / 10.0f, 1)) *
                         glm::translate(glm::mat4(1.0f), glm::vec3(-25, -22, -6));
  // With this view x = 10 lands at (10 - 25) / 15 = -1 and x = 40 at 1; the second matrix is the
  // identity and leaves that as it is.
  QF::Camera camera;
  camera.SetMatrices(view, glm::mat4(1.0f));
  OvTest::SceneTarget scene(120, 80);
  scene.BindAndClear();
  grabber->SetVisible(true);
  grabber->Draw(&camera, nullptr);
  int wrong = 0;
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 30; ++i) {
      // Through uint8_t because char may be signed: a grey of 200 would otherwise read as -56.
      const int grey = uint8_t(expected[size_t(j) * 30 + size_t(i)]);
      // The + 2 samples the middle of each 4 x 4 pixel block, away from its borders. Every wrong
      // texel is counted, but only the first four are printed.
      if (scene.Pixel(4 * i + 2, 4 * j + 2) != glm::ivec4(grey, grey, grey, 255) && ++wrong < 5)
        ADD_FAILURE() << "texel " << i << ", " << j << ": "
                      << glm::to_string(scene.Pixel(4 * i + 2, 4 * j + 2)) << " not " << grey;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
