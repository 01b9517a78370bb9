// orvanta render PROJECT OUT [--size WxH] [--view auto|x|y|z]
//
// The engine starts in manual mode with a hidden window, opens the project at its place in
// the room and looks at it as a project thumbnail does: along the axis in which the volume
// is thinnest (or the one asked for), with z up and a vertical field of view of 60 degrees,
// but towards the centre of the volume's box in the world and from one metre or farther, as
// far as the whole box needs to fit the picture's smaller field of view. Frames (the application's
// update, then an off-screen picture) run until two updates in a row find every wanted block on the
// card, at most 120 s; the last picture is drawn with the ray jitter restarted, so that equal runs
// give equal files. A view that wants more blocks than the card's budget holds is drawn a level
// coarser at a time (said in the log) until all it wants fit: which of too many blocks reach the
// card would otherwise depend on the order the reads finish in. OUT's extension picks the format:
// .png, .jpg/.jpeg (quality 90) or .tif/.tiff (rows top first, as in the other two). The file
// replaces OUT only once it is complete; its path is printed. Ctrl-C or SIGTERM before then ends
// the command with "orvanta render: interrupted" (exit 130, 143), OUT as it was.
#include "render.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "capture/saveimage.h"
#include "commands.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "executiondriver.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interruption.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "ovapplication.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "progress.h"
#include "projectfileio/projectio.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfcameraaim.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "reports.h"
#include "windowsystem.h"

namespace OrvantaHost {

namespace {

constexpr int kMaxSide = 8192;
constexpr float kFieldOfView = 60.0f;
constexpr uint8_t kJpegQuality = 90;
constexpr std::chrono::seconds kLoadBound{120};
// A captured frame waits at most this long for its blocks.
constexpr std::chrono::seconds kSettleBound{5};

enum class Format { PNG, JPEG, TIFF };

}  // namespace

bool ParsePictureSize(const std::string& text, glm::ivec2& size) {
  const size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  const auto side = [&](const std::string& digits, int& out) {
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
      return false;
    out = std::atoi(digits.c_str());
    return out >= 1 && out <= kMaxSide;
  };
  return side(text.substr(0, x), size.x) && side(text.substr(x + 1), size.y);
}

namespace {

bool ParseFormat(const boost::filesystem::path& out, Format& format) {
  std::string extension = out.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == ".png")
    format = Format::PNG;
  else if (extension == ".jpg" || extension == ".jpeg")
    format = Format::JPEG;
  else if (extension == ".tif" || extension == ".tiff")
    format = Format::TIFF;
  else
    return false;
  return true;
}

// Which levels of the tree the picture drew, for the verbose log: "Drew 8 blocks: level 1 x 8".
void LogDrawnLevels(const OctreeDriver& octree) {
  std::map<int, int> levels;
  for (const DrawListEntry& entry : octree.GetDrawList())
    ++levels[octree.GetBlockLevel(entry.blockID)];
  std::string text;
  for (const auto& [level, count] : levels)
    text += (text.empty() ? ": level " : ", level ") + std::to_string(level) + " x " +
            std::to_string(count);
  PrintFunc(0, "Drew %zu blocks%s", octree.GetDrawList().size(), text.c_str());
}

bool Write(const Raster& picture, const std::string& path, Format format) {
  switch (format) {
    case Format::PNG:
      return WritePngFileNow(picture, path);
    case Format::JPEG:
      return WriteJpegFileNow(picture, path, kJpegQuality);
    case Format::TIFF:
      // The picture's first row is its bottom; TIFF files keep the memory's order.
      return WriteTiffFileNow(picture.MirrorY(), 3, 0, false, path);
  }
  return false;
}

}  // namespace

VoxelProject* StartEngineWithProject(ExecutionDriver& driver, const std::string& projectPath,
                                     HeldReports& held, std::string& error) {
  if (!ProjectIO::IsAProjectFile(projectPath)) {
    error = "not a project: " + projectPath;
    return nullptr;
  }
  error = DrawingWindowProblem();
  if (error.empty()) error = EngineDataProblem();
  if (!error.empty()) return nullptr;
  if (driver.Initialize(false) != 0 || !driver.GetApp()->GetHasGlfw()) {
    const std::string reason = held.FirstReport();
    error = "the engine could not start" + (reason.empty() ? "" : ": " + reason);
    return nullptr;
  }
  ovApplication* app = driver.GetApp();
  if (!QF::GL::HasVersion(4, 3) || !QF::GL::HasTextureBarrier()) {
    error = "OpenGL 4.3 with glTextureBarrier is needed to draw volumes";
    return nullptr;
  }
  Core* core = app->GetCore();
  auto* project = new VoxelProject(core, false);
  core->SetProject(project);
  project->SetIsCurrent(true);
  try {
    project->Init();
    project->OpenProjectFile(projectPath.c_str(), false, true);
  } catch (const std::exception& e) {
    error = "could not open " + projectPath + ": " + e.what();
    return nullptr;
  }
  // Without the shipped renders nothing would be drawn: that is no picture of the volume.
  if (project->GetRenderSchemes()->GetRenderCount() == 0) {
    error = "the engine has no renders: its data files are missing";
    return nullptr;
  }
  return project;
}

bool SettleVolumeBlocks(ovApplication* app, glm::ivec2 size, float fieldOfView) {
  Core* core = app->GetCore();
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  const auto settled = [core] {
    for (VoxelProject* p : {core->GetCurrentProject(), core->GetAttachedProject()})
      if (p && !p->GetOctree()->IsViewLoaded()) return false;
    return true;
  };
  // What a picture drawn now depends on and an update with the clock standing still may
  // change: each view's block selection, where the camera and the world stand, and how far
  // a narration has placed the viewer.
  const auto drawnState = [core] {
    std::vector<double> state;
    for (VoxelProject* p : {core->GetCurrentProject(), core->GetAttachedProject()})
      state.push_back(p ? double(p->GetOctree()->GetDrawSelectionEpoch()) : -1.0);
    const QF::Camera* camera = core->GetCamera();
    for (const glm::vec3& v :
         {camera->GetPosition(), camera->GetViewDirection(), camera->GetUpVector()})
      state.insert(state.end(), {v.x, v.y, v.z});
    if (const QF::VRWorldTransform* world = core->GetVRWorldTransform()) {
      const glm::vec3 p = world->GetPosition();
      state.insert(state.end(), {p.x, p.y, p.z, world->GetRotationAngle()});
    }
    if (const NarrationPlayer* narration = core->GetNarrationPlayer())
      state.insert(state.end(), {double(narration->GetState()), narration->GetElapsedSeconds(),
                                 narration->GetHasAppliedViewerPosition() ? 1.0 : 0.0});
    return state;
  };
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int inARow = 0;
  while (keyFrames->GetIsCapturing() && inARow < 2 && Clock::now() - start < kSettleBound) {
    const std::vector<double> drawnWith = drawnState();
    const bool pictured = app->OffScreenDraw(size, fieldOfView);
    app->Update(0.0f);
    if (!settled()) {
      inARow = 0;
      continue;
    }
    // The update after the picture changed nothing it was drawn from: it is what the
    // frame's draw would give, so the frame is drawn once.
    if (pictured && drawnState() == drawnWith) return true;
    ++inARow;
  }
  return false;
}

ToolsOffForPictures::ToolsOffForPictures()
    : m_was(ConfigManager::GetBoolVariable("RenderToolsForScreenshot")) {
  if (m_was) ConfigManager::SetBoolVariable("RenderToolsForScreenshot", false);
}

ToolsOffForPictures::~ToolsOffForPictures() {
  if (m_was) ConfigManager::SetBoolVariable("RenderToolsForScreenshot", true);
}

int RunRender(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  // Ctrl-C and SIGTERM end the frames before the picture is written (interruption.h).
  CatchInterruptions();
  // A picture only reads the project: its archive and backup stay as they are.
  ProjectIO::SetReadingOnly(true);
  glm::ivec2 size(1024, 768);
  char view = 'a';
  if (call.Has("size") && !ParsePictureSize(call.Value("size"), size))
    return Fail("render", "--size takes WxH with each side 1 to 8192", 2);
  if (call.Has("view")) {
    const std::string v = call.Value("view");
    if (v != "auto" && v != "x" && v != "y" && v != "z")
      return Fail("render", "--view takes auto, x, y or z", 2);
    view = v[0];
  }
  const std::string projectPath = args[0];
  const boost::filesystem::path out = boost::filesystem::absolute(args[1]);
  Format format = Format::PNG;
  if (!ParseFormat(out, format))
    return Fail("render", "OUT must end in .png, .jpg, .jpeg, .tif or .tiff", 2);
  // A picture that could never be written is refused before the volume is loaded and drawn,
  // rather than after; the write itself is still checked at the end.
  boost::system::error_code folderError;
  if (!boost::filesystem::is_directory(out.parent_path(), folderError))
    return Fail("render", "could not write " + out.string());

  // The engine's reports are held back: a refusal is one line in the command's words; a
  // picture that was written lets them through.
  HeldReports held;
  // From the engine's start on: the blocks on the card of those the view wants.
  ProgressBar bar("render", "blocks");
  const auto refuse = [&held, &bar](const std::string& text) {
    bar.Abandon();
    held.Discard();
    return Fail("render", text);
  };
  ExecutionDriver driver;
  std::string problem;
  VoxelProject* project = StartEngineWithProject(driver, projectPath, held, problem);
  if (!project) return refuse(problem);
  ovApplication* app = driver.GetApp();
  Core* core = app->GetCore();
  const ToolsOffForPictures toolsOff;
  // Nor does the meeting room: skybox -2 leaves it out of the scene (the intro would show it
  // even while hidden), its screen colour black rather than the person's green screen, and
  // both settings are put back however the command ends. Its walls would otherwise stand
  // between a far camera and a large volume.
  struct RoomOff {
    int was = ConfigManager::GetIntVariable("skyboxID");
    int screen = ConfigManager::GetIntVariable("greenScreenColorARGB");
    RoomOff() {
      ConfigManager::SetIntVariable("skyboxID", -2);
      ConfigManager::SetIntVariable("greenScreenColorARGB", int(0xFF000000u));
    }
    ~RoomOff() {
      ConfigManager::SetIntVariable("greenScreenColorARGB", screen);
      ConfigManager::SetIntVariable("skyboxID", was);
    }
  } roomOff;
  QF::Camera* camera = core->GetCamera();
  ITransformation* placement = project->GetTransformation();
  project->Update(0.0f);  // the voxel aspect follows the settings
  const Box box = placement->GetBoundingBox();
  const QF::CameraAim aim = QF::AimAtBox(view, placement->GetCorrectedTransform(), box.min, box.max,
                                         std::tan(glm::radians(kFieldOfView * 0.5f)),
                                         float(size.x) / float(size.y), 1.0f);
  // The application's frame update puts the desktop camera at the VR world's eye point (the
  // free-flight controller owns it between frames), so the aim is set again after every
  // update, right before the picture is drawn.
  const auto aimCamera = [&] {
    camera->SetPosition(aim.eye);
    camera->SetViewDirection(aim.target - aim.eye);
    camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
  };
  // The octree refines for the camera that drew the last picture, so the blocks follow the aim.
  OctreeDriver* octree = project->GetOctree();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  Raster picture;
  // The blocks of the level the view refines to, and those of the coarser levels it came by.
  struct {
    int wanted = 0, onCard = 0, earlier = 0;
  } arrival;
  bar.AllowFalling();
  int settled = 0;
  bool finished = false;
  while (!finished) {
    // Nothing is written yet: an earlier file at OUT stays as it was.
    if (Interruption() != 0) {
      bar.Abandon();
      held.Discard();
      return FailInterrupted("render");
    }
    const Clock::time_point now = Clock::now();
    app->Update(std::chrono::duration<float>(now - last).count());
    aimCamera();
    last = now;
    settled = octree->CanKeyFramingProceed() ? settled + 1 : 0;
    // Settled with blocks still missing, or with the last picture drawing a block in place of
    // wanted children that are not on the card: the view wants more of them than the card's
    // budget holds, and which ones reached the card depends on the order the reads finished
    // in, so the picture would differ from run to run. It is drawn one level coarser, from an
    // empty cache, until every block it wants is on the card.
    if (settled >= 2 && (octree->GetCountOfMissingBlock() > 0 || !octree->IsDrawListComplete())) {
      const int cap =
          octree->GetLevelCap() == 0 ? octree->GetPyramidHeight() + 1 : octree->GetLevelCap();
      if (cap > 1) {
        octree->SetLevelCap(cap - 1);
        octree->ClearCache();
        settled = 0;
        PrintFunc(1,
                  "The blocks this view wants at level %d do not fit the video memory budget; "
                  "the picture is drawn down to level %d.",
                  cap - 1, cap - 2);
      }
    }
    finished = settled >= 2;
    if (finished) {
      if (auto renderer = project->GetDVR().lock()) renderer->RestartNoise();
    } else if (Clock::now() - start > kLoadBound) {
      return refuse("the volume did not finish loading within 120 s");
    }
    picture = app->OffScreenRender(size, false, kFieldOfView);
    // The share of the blocks the view wants at the level it refines to that are on the card:
    // it falls back when the view refines to a finer level (whose blocks are the work now,
    // the time left estimated from their arrivals) or a level does not fit the card, and
    // rises as reads find empty blocks. The rate counts every block that came to the card.
    const OctreeDriver::ViewBlocks blocks = octree->GetViewBlocks();
    if (blocks.wanted > arrival.wanted && arrival.wanted > 0) arrival.earlier += arrival.onCard;
    arrival.wanted = blocks.wanted;
    arrival.onCard = blocks.onCard;
    const double share = finished            ? 100.0
                         : blocks.wanted > 0 ? std::min(99.9, 100.0 * blocks.onCard / blocks.wanted)
                                             : -1.0;
    bar.Update(share, double(arrival.earlier + arrival.onCard));
  }
  // The last safe point: once the picture is being written it replaces OUT whole.
  if (Interruption() != 0) {
    bar.Abandon();
    held.Discard();
    return FailInterrupted("render");
  }
  bar.Finish();
  LogDrawnLevels(*octree);
  if (!picture.Valid() || !Write(picture, out.string(), format))
    return refuse("could not write " + out.string());
  std::printf("%s\n", out.string().c_str());
  // Records lost with a damaged entry of the archive (the voxel size, the palette): the
  // picture is drawn with what was read, and the command says so.
  const auto impl = project->GetProjectFile().GetImplementation();
  if (impl && impl->IsDatabasePartial())
    return Fail("render", impl->GetDatabaseNotice() + "; the picture is drawn with what was read");
  return 0;
}

}  // namespace OrvantaHost
