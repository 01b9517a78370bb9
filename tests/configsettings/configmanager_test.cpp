// The settings files: first run, recovery of missing variables, setters, failed writes,
// concurrent saves, the temporary copy and the shipped defaults.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qfcommon.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/mountedarchive.h"
#include "support/tempdir.h"

namespace {

std::mutex g_logMutex;
std::string g_log;
void RecordingHook(const char* format, va_list args) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log += buffer;
}

class ConfigManagerTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    m_saved = LoggingFunc.load();
    LoggingFunc = RecordingHook;
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
  }
  void TearDown() override {
    LoggingFunc = m_saved;
    ConfigManager::Init();
    m_defaults.reset();
  }
  std::filesystem::path Dir() const { return Home() / ".local/share/Orvanta"; }
  std::string Config() const { return OvTest::ReadFile(Dir() / "config.xml"); }
  static std::string Log() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
  }
  // Defaults of the test's own, in a mounted archive: archives come before every search path,
  // so these are read whatever folders other tests of the process added before.
  void UseDefaults(const std::string& body) {
    m_defaults = std::make_unique<OvTest::MountedArchive>(std::map<std::string, std::string>{
        {"DefaultVarConfig.xml", "<?xml version=\"1.0\"?>\n<config>\n" + body + "</config>\n"}});
  }
  // Temporary files a save left beside the settings.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir()))
      if (entry.path().filename().string().find(".tmp") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }
  int XmlLint(const std::filesystem::path& file) {
    std::string out;
    return OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote(file.string()) + " 2>&1",
                              &out);
  }
  LoggingFuncType m_saved = nullptr;
  std::unique_ptr<OvTest::MountedArchive> m_defaults;
};

TEST_F(ConfigManagerTest, FirstRunWritesTheDefaultsReadableByTheOwnerOnly) {
  ConfigManager::LoadConfig();
  ASSERT_TRUE(std::filesystem::is_regular_file(Dir() / "config.xml"));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(XmlLint(Dir() / "config.xml"), 0);
  std::string config = Config();
  // The remote volume service's settings ship with the defaults the engine names.
  EXPECT_NE(config.find(std::string("<string name=\"") + kRemoteVolumeTokenSetting + "\" value=\"" +
                        kRemoteVolumeTokenDefault + "\" />"),
            std::string::npos);
  EXPECT_NE(config.find(std::string("<string name=\"") + kRemoteVolumeServiceBaseSetting +
                        "\" value=\"" + kRemoteVolumeServiceBase + "\" />"),
            std::string::npos);
  EXPECT_NE(config.find("<bool name=\"MSAA\" value=\"False\" />"), std::string::npos);
  // Grouped by type in the fixed order.
  EXPECT_LT(config.find("<bool "), config.find("<int "));
  EXPECT_LT(config.rfind("<int "), config.find("<float "));
  EXPECT_LT(config.rfind("<vec3 "), config.find("<string "));
  struct stat st {};
  ASSERT_EQ(::stat((Dir() / "config.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ConfigManager::GetStringVariable("bossdbToken"), "public");
  EXPECT_EQ(Log().find("public"), std::string::npos) << "the token reached the log";
}

TEST_F(ConfigManagerTest, AMissingVariableIsRestoredFromTheDefaultsAndSaved) {
  UseDefaults("\t<int name=\"restoreMe\" value=\"42\" />\n");
  OvTest::WriteFile(Dir() / "config.xml",
                    "<?xml version=\"1.0\"?>\n<config>\n\t<bool name=\"MSAA\" value=\"True\" "
                    "/>\n</config>\n");
  ConfigManager::LoadConfig();
  EXPECT_TRUE(ConfigManager::GetBoolVariable("MSAA"));
  EXPECT_EQ(ConfigManager::GetIntVariable("restoreMe"), 42);
  EXPECT_NE(
      Log().find("W: Trying to get a variable \"restoreMe\" that does not exist!!! Trying "
                 "to reset it\nFile:sources/configsettings/variableconfigurations.cpp\nline:"),
      std::string::npos)
      << Log();
  EXPECT_EQ(Log().find("Reset of settings didn't help"), std::string::npos);
  EXPECT_NE(Config().find("<int name=\"restoreMe\" value=\"42\" />"), std::string::npos);

  // In neither file: both warnings, the zero value, and the file is rewritten.
  std::filesystem::remove(Dir() / "config.xml");
  EXPECT_EQ(ConfigManager::GetFloatVariable("inNoFile"), 0.f);
  EXPECT_EQ(ConfigManager::GetStringVariable("inNoFile"), "");
  EXPECT_EQ(ConfigManager::GetVec3Variable("inNoFile"), glm::vec3(0));
  EXPECT_NE(Log().find("W: Reset of settings didn't help. Stopping\nFile:"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Dir() / "config.xml"));
}

TEST_F(ConfigManagerTest, ASetterSavesThenNotifiesAndItsVariableSurvivesReload) {
  ConfigManager::LoadConfig();
  int calls = 0;
  std::string seenByCallback;
  ConfigManager::SetVariableChangedCallback([&] {
    ++calls;
    seenByCallback = Config();
  });
  ConfigManager::SetIntVariable("createdBySetter", 7);
  ConfigManager::SetVec2Variable("podiumOffset", glm::vec2(0.5f, -1));
  EXPECT_EQ(calls, 2);
  EXPECT_NE(seenByCallback.find("<int name=\"createdBySetter\" value=\"7\" />"), std::string::npos);
  EXPECT_NE(seenByCallback.find("<vec2 name=\"podiumOffset\" value=\"0.500000 -1.000000\" />"),
            std::string::npos);
  ConfigManager::SetVariableChangedCallback(nullptr);
  ConfigManager::SetIntVariable("createdBySetter", 8);
  EXPECT_EQ(calls, 2);

  ConfigManager::LoadConfig();
  EXPECT_EQ(ConfigManager::GetIntVariable("createdBySetter"), 8);
  EXPECT_EQ(Log().find("createdBySetter"), std::string::npos) << Log();
}

// A variable set before the settings were ever loaded (a tool that sets one early) must
// not replace the user's file with that one variable. The check runs in a fresh process,
// where nothing has loaded the settings yet.
TEST_F(ConfigManagerTest, NothingIsSavedBeforeTheSettingsAreLoaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string users =
      "<?xml version=\"1.0\"?>\n<config>\n\t<int name=\"keptByUser\" value=\"5\" />\n</config>\n";
  EXPECT_EXIT(
      {
        OvTest::WriteFile(Dir() / "config.xml", users);
        ConfigManager::SetIntVariable("setEarly", 3);
        const bool kept = Config() == users && Log().find("not loaded yet") != std::string::npos;
        ConfigManager::LoadConfig();
        ConfigManager::SetIntVariable("setLater", 4);
        const bool savedAfterLoad = Config().find("keptByUser") != std::string::npos &&
                                    Config().find("setLater") != std::string::npos;
        std::error_code ec;
        std::filesystem::remove_all(Home(), ec);
        std::exit(kept && savedAfterLoad ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigManagerTest, AFailedWriteLeavesTheFileAsItWas) {
  ConfigManager::LoadConfig();
  const std::string before = Config();
  ASSERT_FALSE(before.empty());
  // A file size limit below the document's size: the write fails part way, as on a full
  // disk.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const sighandler_t previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ConfigManager::SetIntVariable("skyboxID", 3);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Config(), before);
  EXPECT_NE(Log().find("W: Could not save the settings"), std::string::npos) << Log();
  EXPECT_TRUE(Leftovers().empty());
  ConfigManager::SaveConfig();
  EXPECT_NE(Config().find("<int name=\"skyboxID\" value=\"3\" />"), std::string::npos);
}

TEST_F(ConfigManagerTest, ConcurrentSettersLeaveOneCompleteDocument) {
  ConfigManager::LoadConfig();
  std::thread a([] {
    for (int i = 0; i < 200; ++i) ConfigManager::SetIntVariable("threadA", i);
  });
  std::thread b([] {
    for (int i = 0; i < 200; ++i) ConfigManager::SetFloatVariable("threadB", float(i));
  });
  a.join();
  b.join();
  EXPECT_EQ(XmlLint(Dir() / "config.xml"), 0);
  std::string config = Config();
  EXPECT_NE(config.find("<int name=\"threadA\" value=\"199\" />"), std::string::npos);
  EXPECT_NE(config.find("<float name=\"threadB\" value=\"199.000000\" />"), std::string::npos);
  EXPECT_TRUE(Leftovers().empty());
}

// A process killed at any moment of a save leaves the old settings or the new ones, whole.
TEST_F(ConfigManagerTest, AKillDuringASaveLeavesTheOldOrTheNewFile) {
  ConfigManager::LoadConfig();
  // Long values, so that a save takes many writes and a kill can fall between them.
  const std::string first(300000, 'a'), second(300000, 'b');
  ConfigManager::SetStringVariable("avatarName", first);
  const std::string firstFile = Config();
  ConfigManager::SetStringVariable("avatarName", second);
  const std::string secondFile = Config();
  ASSERT_NE(firstFile, secondFile);
  std::mt19937 random(std::random_device{}());
  for (int run = 0; run < 20; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Starts as the application does, then saves one version after the other until
      // killed (or for at most 20 s).
      ConfigManager::LoadConfig();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
        ConfigManager::SetStringVariable("avatarName", i % 2 ? first : second);
      _exit(0);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 60000)(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "run " << run << ": the saver ended by itself";
    const std::string file = Config();
    EXPECT_TRUE(file == firstFile || file == secondFile)
        << "run " << run << ": a file of " << file.size() << " bytes";
    // Each start removed what the saves killed before it left: at most this run's remains,
    // and it is private.
    const std::vector<std::string> left = Leftovers();
    EXPECT_LE(left.size(), 1u) << "run " << run << ": " << left.front();
    for (const std::string& name : left) {
      struct stat st {};
      ASSERT_EQ(::stat((Dir() / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
  }
  ConfigManager::LoadConfig();
  EXPECT_TRUE(Leftovers().empty());
  const std::string loaded = ConfigManager::GetStringVariable("avatarName");
  EXPECT_TRUE(loaded == first || loaded == second);
}

// A load removes only what killed saves of the settings left: the temporaries of
// "config.xml" and "temp_config.xml", not files that merely look alike, links or the
// temporary of a save that still runs.
TEST_F(ConfigManagerTest, ALoadRemovesOnlyTheTemporariesOfKilledSaves) {
  ConfigManager::LoadConfig();
  const std::string settings = Config();
  std::filesystem::create_directories(Home() / "elsewhere");
  OvTest::WriteFile(Home() / "elsewhere/kept.xml", "kept");
  for (const char* name : {"config.xml.tmpAb3dE9", "temp_config.xml.tmpZZ0000",
                           "config.xml.tmp12345", "config.xml.tmp1234567", "config.xml.tmp-12345",
                           "other.xml.tmpAb3dE9", "config.xml.bakAb3dE9"})
    OvTest::WriteFile(Dir() / name, "partial");
  std::filesystem::create_symlink(Home() / "elsewhere/kept.xml", Dir() / "config.xml.tmpLink01");
  std::filesystem::create_directory(Dir() / "config.xml.tmpDir001");
  {
    // A save of another process, still writing.
    Platform::ReplacementFile running((Dir() / "config.xml").string(), Platform::kContentTag, 0600);
    ASSERT_TRUE(running.Valid());
    ConfigManager::LoadConfig();
    std::vector<std::string> left = Leftovers(),
                             kept{"config.xml.tmp-12345",
                                  "config.xml.tmp12345",
                                  "config.xml.tmp1234567",
                                  "config.xml.tmpDir001",
                                  "config.xml.tmpLink01",
                                  std::filesystem::path(running.Path()).filename().string(),
                                  "other.xml.tmpAb3dE9"};
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    ASSERT_TRUE(running.WriteAll(settings.data(), settings.size()));
    EXPECT_TRUE(running.Commit());
  }
  EXPECT_EQ(Config(), settings);
  EXPECT_EQ(OvTest::ReadFile(Home() / "elsewhere/kept.xml"), "kept");
  EXPECT_TRUE(std::filesystem::exists(Dir() / "config.xml.bakAb3dE9"));
}

TEST_F(ConfigManagerTest, TemporaryCopyAndBack) {
  ConfigManager::LoadConfig();
  ConfigManager::SetIntVariable("copied", 1);
  boost::filesystem::path temp = ConfigManager::CreateTempConfig();
  EXPECT_EQ(temp.string(), (Dir() / "temp_config.xml").string());
  EXPECT_EQ(OvTest::ReadFile(temp.string()), Config());
  struct stat st {};
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string edited = OvTest::ReadFile(temp.string());
  size_t at = edited.find("name=\"copied\" value=\"1\"");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, 23, "name=\"copied\" value=\"2\"");
  // The user's editor saves beside it and renames (the strace test below watches every
  // creation of a settings file by the engine).
  OvTest::WriteFile(Dir() / "edited.xml", edited);
  std::filesystem::rename(Dir() / "edited.xml", temp.string());
  ConfigManager::CopyTempToConfig();
  EXPECT_EQ(Config(), edited);
  EXPECT_EQ(ConfigManager::GetIntVariable("copied"), 1);  // not reloaded yet
  ConfigManager::LoadConfig();
  EXPECT_EQ(ConfigManager::GetIntVariable("copied"), 2);
}

// Settings hold tokens: every settings file is born private, created exclusively with mode
// 0600, and never widened or narrowed afterwards. The saving tests run again under strace,
// which shows each file's creation.
TEST_F(ConfigManagerTest, SettingsFilesAreCreatedPrivateUnderStrace) {
  const std::string trace = (Home() / "trace.txt").string();
  std::string out;
  const int status = OvTest::RunCommand(
      "strace -f -e trace=openat,open,creat,chmod,fchmod,fchmodat -o " + OvTest::ShellQuote(trace) +
          " /proc/" + std::to_string(getpid()) +
          "/exe --gtest_filter=ConfigManagerTest.FirstRun*:ConfigManagerTest.TemporaryCopyAndBack:"
          "ConfigManagerTest.ASetterSavesThenNotifiesAndItsVariableSurvivesReload 2>&1",
      &out);
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(OvTest::ReadFile(trace));
  std::set<std::string> created;
  for (std::string line; std::getline(lines, line);) {
    const bool settings = line.find("config.xml") != std::string::npos;
    if (!settings) continue;
    EXPECT_EQ(line.find("chmod"), std::string::npos) << line;
    if (line.find("O_CREAT") == std::string::npos) continue;
    EXPECT_NE(line.find("O_EXCL"), std::string::npos) << line;
    // With the program's other threads making calls meanwhile, strace may end the line
    // after the arguments with "<unfinished ...>" and print the result on a later line.
    EXPECT_TRUE(line.find(", 0600)") != std::string::npos ||
                line.find(", 0600 <unfinished ...>") != std::string::npos)
        << line;
    // Every file is created as a temporary "<name>.tmpXXXXXX" and renamed into place.
    for (const char* name : {"/config.xml", "/temp_config.xml"})
      if (line.find(std::string(name) + ".tmp") != std::string::npos) created.insert(name);
    EXPECT_EQ(line.find("config.xml\""), std::string::npos) << line;
  }
  EXPECT_EQ(created, (std::set<std::string>{"/config.xml", "/temp_config.xml"}));
}

TEST_F(ConfigManagerTest, ResetsRestoreTheDefaults) {
  ConfigManager::LoadConfig();
  ConfigManager::SetBoolVariable("FXAA", true);
  ConfigManager::SetStringVariable("avatarName", "someone");
  ConfigManager::ResetVariable("FXAA");
  EXPECT_FALSE(ConfigManager::GetBoolVariable("FXAA"));
  EXPECT_EQ(ConfigManager::GetStringVariable("avatarName"), "someone");
  ConfigManager::ResetConfig();
  EXPECT_EQ(ConfigManager::GetStringVariable("avatarName"), "");
  EXPECT_NE(Config().find("<string name=\"avatarName\" value=\"\" />"), std::string::npos);
}

// Every variable the system uses has a default, of its type, in the shipped file.
TEST(ShippedSettingsFiles, DefaultsHoldTheWholeCatalogue) {
  const std::string catalogue =
      "bool autoCountUseLowRes cloudPathStyle autoCountVROff cameraToolSkipConfirmation childWindow "
      "colorMeshesByLabel componentColoring cutMesh cutplaneMaskInteraction cutSWC "
      "cylinderPreviewSWC demoMode dilateCurrentMask distanceFade dvrStressTest "
      "enablePDBInteraction eraseCurrentMask forceIsotropicity FXAA GrabMove grabMove "
      "highResCameraCapture interpolateVoxels isPrimaryWristHand lockRadiusL lockRadiusR "
      "loopControl maskBlank mcConnectedComponents mcSegmentation mcSimpl measureLineSegments "
      "measureWithinCutplanes meshTexLuminanceOn MSAA pdbChainColoring positiveMask "
      "primaryFreeFly primaryRadialMenuTouchpadMode primarySwipeToRotate primaryTeleport "
      "rayCastOnLaunch renderMeshBackFaces renderScaleBar RenderToolsForScreenshot "
      "roiShowDimensions scaleBar secondaryFreeFly secondaryRadialMenuTouchpadMode "
      "secondarySwipeToRotate secondaryTeleport shinySurfaces showAllPlanes showAllProofPoints "
      "showBoundingBox showButtonLabels desktopHeadset showCitation showLabels showLastCountResult "
      "showOnionSeriesNumbers showOnionTrails showPatchL showPatchR showPresentationsInMainMenu "
      "showProofRegionOvelap showSubBoundBoxs showThresholdedMasks SingleScript snapToAxis "
      "splitEyeDisplay swcCutL swcCutR toggleFixedLocation useAutoRoomBrightness "
      "useColorBlindMode useHighDataQuality useHighestMeshTagOpacity useMSAA useProjectGridView "
      "useSlabClippingL useSlabClippingR useSpatialAudio watertight webDebugLog OrvantaUpdate0\n"
      "int assistedTracingCh.L assistedTracingCh.R autoCountChn avatarColorARGB avatarEmotion "
      "avatarGlbVersion bossdbRetries bossdbRetryDelayMs captureFrameRate captureResolution "
      "cloudMaxDownloadMiB dicomRetrievePort dicomTimeoutSeconds dilateDirLock multiplayerServerTcpBasePort freeVideoMemoryKiB "
      "greenScreenColorARGB imagingPlaneFor2DSegmentation localUDP maxLevel multiplayerServerPort "
      "ROIBrushType "
      "shollRadiusInterval skyboxID "
      "sliceDistL sliceDistR sliceSizeL sliceSizeR stereoResolution tcpSendQueueBytes "
      "teleprompterFontSize "
      "videoCaptureResolution webDownloadSeconds webMaxBodyBytes webMaxDownloadMegabytes "
      "webWaitSeconds\n"
      "float autoCountKernel blockStop cameraSmoothing captureBitRateMbps controllerSmoothing "
      "cutplaneAngleOffset headClippingRadius mcDepth mcSmoothness menuBrightness mirrorSize "
      "narratorVolume patchSizeL patchSizeR radiusMultiplier roomBrightness scrollSpeed "
      "skyboxBrightness slabWidthL slabWidthR slicePatchSizeL slicePatchSizeR surfaceCutOffset "
      "timelineZoomL timelineZoomR voxelDistortionCoeff\n"
      "vec2 podiumOffset\n"
      "vec3 lastDronePosition teleprompterPosition\n"
      "string activeSupplementalDirectory aeTitle avatarAffiliation avatarGlbURL avatarName "
      "defaultAudioInput defaultAudioOutput dicomServerJsonStr exhibitModeKeywords swcTypes "
      "videoCaptureMode voltageFolder authorityPublicKey lanDiscoveryAddress "
      "bossdbBaseUrl bossdbToken webCaBundle webUserAgent roomDirectoryBaseUrl "
      "accountBaseUrl accountServiceUrl usageReportBaseUrl presentationsBaseUrl projectsBaseUrl "
      "conciergeBaseUrl supportEmail onlineTutorialsUrl pdbArchiveAddress speechDataFolder "
      "voiceScrambleKey quilloraBaseUrl uploadAddressBaseUrl userDataBucket cloudStorageEndpoint "
      "cloudMachineEndpoint cloudCommandEndpoint cloudRegion cloudCredentialsFile\n";
  std::set<std::string> expected;
  std::istringstream lines(catalogue);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string type, name;
    words >> type;
    while (words >> name) expected.insert(type + " " + name);
  }
  ASSERT_EQ(expected.size(), 189u);

  const std::string defaults = std::string(OV_RESOURCES_DIR) + "/DefaultVarConfig.xml";
  const std::string constants = std::string(OV_RESOURCES_DIR) + "/ConstantsConfig.xml";
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote(defaults) + " " +
                                   OvTest::ShellQuote(constants) + " 2>&1",
                               &out),
            0)
      << out;
  ASSERT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as ET\n"
                "for e in ET.parse(sys.argv[1]).getroot(): print(e.tag, e.get('name'))\n"
                "c = ET.parse(sys.argv[2]).getroot(); assert c.tag == 'config' and len(c) == 0\" " +
                    OvTest::ShellQuote(defaults) + " " + OvTest::ShellQuote(constants),
                &out),
            0)
      << out;
  std::set<std::string> shipped;
  std::istringstream rows(out);
  while (std::getline(rows, line)) EXPECT_TRUE(shipped.insert(line).second) << "twice: " << line;
  EXPECT_EQ(shipped, expected);
}

}  // namespace
