// Two people in one session, the way they meet: `orvanta serve` hosts the room and prints its
// access code, and each person's `orvanta view` runs in a home and on an X server of its own
// and joins by that code (`orvanta send 6 CODE`), with the shipped settings but for the
// server's ports and their own looks: no room directory, the engines ask the server itself.
// The server's participant lines name both, with their loss. One person walks up to the
// other and turns round; both click their overlay's
// microphone off and on again. A third client of the test's own, parked far under the floor,
// reads the session's state: where each head is and who is muted. Each screenshot must show
// the other's head in the other's colour where that state puts it, and the red muted badge
// over it exactly while the other's microphone is off.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/hostrun.h"
#include "support/logcapture.h"
#include "support/peerprocess.h"
#include "support/pythonpeer.h"
#include "support/serverports.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

namespace Offset = StateSync::RecordOffset;
using Clock = std::chrono::steady_clock;

const std::string kDriver = std::string(OV_TEST_SOURCE_DIR) + "/multiplayer/pairview.py";
// Runs the driver file as a script of its own (PythonPeer runs a script's text).
const char* kRunFile =
    "import runpy, sys\nsys.argv = sys.argv[1:]\n"
    "runpy.run_path(sys.argv[0], run_name='__main__')\n";
// The tangent of the monitor view's vertical half-angle: the scene is drawn with a field of
// view of 60 degrees.
constexpr float kEyeTangent = 0.57735027f;

// A head as the session's state holds it: right, up and back are its first three columns.
struct Head {
  glm::mat4 m{0.0f};
  glm::vec3 Position() const { return glm::vec3(m[3]); }
  glm::vec3 Forward() const { return -glm::vec3(m[2]); }
  glm::vec3 Up() const { return glm::vec3(m[1]); }
  glm::vec3 Right() const { return glm::vec3(m[0]); }
};

// Where `point` falls in the picture (w x h) of the monitor eye at `eye`, and how many pixels
// a metre at that point spans; nothing when it is behind the eye.
struct Seen {
  glm::vec2 pixel;
  float pixelsPerMetre;
};
std::optional<Seen> Project(const Head& eye, const glm::vec3& point, int w, int h) {
  const glm::vec3 d = point - eye.Position();
  const float depth = glm::dot(d, eye.Forward());
  if (depth <= 0.05f) return std::nullopt;
  const float aspect = float(w) / float(h);
  const float x = glm::dot(d, eye.Right()) / (depth * kEyeTangent * aspect);
  const float y = glm::dot(d, eye.Up()) / (depth * kEyeTangent);
  return Seen{glm::vec2((x + 1.0f) * 0.5f * float(w), (1.0f - y) * 0.5f * float(h)),
              0.5f * float(h) / (depth * kEyeTangent)};
}

class PairSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const OvTest::HostRun sample =
        OvTest::RunHost("sample " + OvTest::ShellQuote((m_dir.Path() / "s.ovg").string()));
    ASSERT_EQ(sample.status, 0) << sample.err;
    m_serving = OvTest::ServeOnFreePorts("pair", m_dir.Path());
    ASSERT_TRUE(m_serving.ready) << m_serving.process->Output();
    // The code is printed on the line after the server's name.
    ASSERT_TRUE(m_serving.process->WaitForOutput("Running server: pair\nAccess code: ",
                                                 std::chrono::seconds(30)));
    ASSERT_TRUE(OvTest::WaitUntil([&] { return !AccessCode().empty(); }, std::chrono::seconds(30)))
        << m_serving.process->Output();
    ConfigManager::m_variables.SetIntVariable("localUDP", 0);
    ServerInfo server;
    server.address = 0x7F000001;
    m_observer.Init();
    m_observer.Connect(server, "");
    ASSERT_TRUE(Until([&] { return m_observer.GetUserId() > 0; }, 30)) << m_log.Text();
    // Far under the floor, unmuted: nobody sees it.
    m_observer.SetIsMuted(false);
    m_driver.emplace(
        kRunFile,
        std::vector<std::string>{kDriver, OV_HOST_PROGRAM, (m_dir.Path() / "s" / "s.ovg").string(),
                                 m_dir.Path().string(), std::to_string(m_serving.port),
                                 std::to_string(m_serving.port + 1), AccessCode()});
    ASSERT_TRUE(m_driver->Ready()) << "the driver did not start";
  }

  void TearDown() override {
    if (m_driver) m_driver->WriteLine("quit");
    Pump(1.0);
    m_driver.reset();
    m_observer.Disconnect();
    // What the people saw and said, kept for a look (the last run's; a copy that fails, as
    // beside a second run of the test, costs nothing but the copy).
    namespace fs = std::filesystem;
    const fs::path kept = fs::path(OV_TEST_BINARY_DIR) / "pairsession";
    std::error_code ignored;
    fs::remove_all(kept, ignored);
    fs::create_directories(kept, ignored);
    for (const auto& entry : fs::directory_iterator(m_dir.Path(), ignored))
      if (entry.path().extension() == ".png" || entry.path().extension() == ".log")
        fs::copy_file(entry.path(), kept / entry.path().filename(),
                      fs::copy_options::overwrite_existing, ignored);
    if (HasFailure()) std::cout << "the screenshots and logs are in " << kept.string() << "\n";
  }

  // The access code `orvanta serve` printed ("" until its line is complete).
  std::string AccessCode() const {
    const std::string out = m_serving.process->Output();
    const std::string label = "\nAccess code: ";
    const size_t at = out.find(label);
    if (at == std::string::npos) return "";
    const size_t end = out.find('\n', at + label.size());
    return end == std::string::npos ? "" : out.substr(at + label.size(), end - at - label.size());
  }
  // The server's last participant line of `name` ("" while it has none).
  std::string ServerLineOf(const std::string& name) const {
    const std::string out = m_serving.process->Output();
    const size_t at = out.rfind(" \t " + name + "\n");
    if (at == std::string::npos) return "";
    const size_t start = out.rfind('\n', at);
    return out.substr(start == std::string::npos ? 0 : start + 1, at - start - 1);
  }

  // One frame of the observer's session.
  void Frame() {
    m_observer.UpdateHeadTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -100)));
    m_observer.Update(0.02f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void Pump(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) Frame();
  }
  bool Until(const std::function<bool()>& holds, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      Frame();
      if (holds()) return true;
    }
    return false;
  }
  // Sends a command to the driver and returns its one-line answer, keeping the session's
  // frames going meanwhile.
  std::string Ask(const std::string& command, double seconds = 60) {
    m_driver->WriteLine(command);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      m_observer.UpdateHeadTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -100)));
      m_observer.Update(0.02f);
      if (std::optional<std::string> line = m_driver->ReadLine(20)) return *line;
    }
    return "no answer to " + command;
  }

  const StateSync::WorldState& Shared() const { return m_sharedState; }
  uint32_t Slots() const { return m_observer.GetClientSlots(); }
  Head HeadOf(int slot) const {
    Head head;
    const auto m =
        Shared().GetField<std::array<float, 16>>(Offset::HeadTransform + 64u * uint32_t(slot));
    std::memcpy(&head.m[0][0], m.data(), sizeof head.m);
    return head;
  }
  bool Muted(int slot) const {
    return (Shared().GetField<uint32_t>(Offset::MutedUsers) & (1u << slot)) != 0;
  }
  // The slot that joins while `join` runs.
  int Joins(const std::string& person) {
    const uint32_t before = Slots() | (1u << m_observer.GetUserId());
    const std::string reply = Ask("join " + person);
    EXPECT_EQ(reply, "0 Connecting to the selected server.") << person;
    int slot = -1;
    Until(
        [&] {
          const uint32_t added = Slots() & ~before;
          if (added == 0) return false;
          slot = __builtin_ctz(added);
          return HeadOf(slot).Position() != glm::vec3(0.0f);
        },
        30);
    return slot;
  }

  OvTest::DefaultSettings m_settings;
  OvTest::LogCapture m_log;
  OvTest::TempDir m_dir;
  OvTest::ServingHost m_serving;
  StateSync::WorldState m_sharedState;
  MultiplayerClient m_observer{&m_sharedState};
  std::optional<OvTest::PythonPeer> m_driver;
};

// What a person sees of the other in one screenshot.
struct Look {
  int colourNear = 0, colourAll = 0, redNear = 0, redAll = 0;
  glm::vec2 centre{-1.0f}, face{-1.0f};
};

TEST_F(PairSession, EachSeesTheOtherWhereTheSessionPutsItWithTheBadgeOfItsMicrophone) {
  ASSERT_EQ(Ask("start", 150), "up");
  // Alone, neither window shows anything of the other's colour.
  for (const char* alone : {"look settle-a 0 0 1 b", "look settle-b 0 0 1 g"}) {
    std::istringstream seen(Ask(alone));
    int near = 0, all = -1;
    seen >> near >> all;
    EXPECT_LT(all, 20) << alone;
  }
  const int a = Joins("a");
  const int b = Joins("b");
  ASSERT_GT(a, 0) << m_log.Text();
  ASSERT_GT(b, 0) << m_log.Text();
  ASSERT_NE(a, b);
  Pump(1.0);
  // The server's lines name both, each with the share of the server's packets it missed: on
  // loopback none but what a starved engine's socket overflowed (the fault this catches read
  // 90 % and more, every fragment of a state but its last counted lost).
  for (const char* person : {"person a", "person b"}) {
    ASSERT_TRUE(Until([&] { return !ServerLineOf(person).empty(); }, 30))
        << person << " is not named: " << m_serving.process->Output();
    const std::string line = ServerLineOf(person);
    std::cout << "the server's line: " << line << "\n";
    const size_t at = line.find(" \t loss: ");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_LE(std::stoi(line.substr(at + 9)), 50) << line;
  }
  const glm::vec3 start = HeadOf(b).Position();
  const glm::vec3 facing = HeadOf(b).Forward();

  // B walks until 1 to 1.3 m from A, a short step at a time: each step is
  // a key held for a moment by the driver, and the next is chosen from where the session's
  // state puts B once B stands still. (A key held until the test had seen the distance pass
  // a metre carried B on for as long as a loaded machine took to show it and let go: 3 m.)
  const auto apart = [&] { return glm::distance(HeadOf(b).Position(), HeadOf(a).Position()); };
  const auto standStill = [&] {
    glm::vec3 last = HeadOf(b).Position();
    auto since = Clock::now();
    return Until(
        [&] {
          const glm::vec3 now = HeadOf(b).Position();
          if (glm::distance(now, last) > 0.002f) {
            last = now;
            since = Clock::now();
          }
          return Clock::now() - since > std::chrono::milliseconds(600);
        },
        30);
  };
  double hold = 0.2;
  bool moved = false;
  for (int step = 0; step < 40 && (apart() < 1.0f || apart() > 1.3f); ++step) {
    const glm::vec3 before = HeadOf(b).Position();
    std::ostringstream command;
    command << "step b " << (apart() < 1.0f ? "w" : "s") << " " << hold;
    ASSERT_EQ(Ask(command.str()), "ok");
    ASSERT_TRUE(standStill()) << "B does not stand still";
    const float went = glm::distance(before, HeadOf(b).Position());
    moved = moved || went > 0.01f;
    // A step the engine drew no frame of moves nothing: the next is held longer. One that
    // went further than the window is wide is halved.
    if (went < 0.01f)
      hold = std::min(2 * hold, 1.6);
    else if (went > 0.25f)
      hold = std::max(hold / 2, 0.05);
  }
  std::cout << "B stands " << apart() << " m from A\n";
  ASSERT_TRUE(moved) << "B did not move";
  ASSERT_GE(apart(), 1.0f) << "B could not be placed";
  ASSERT_LE(apart(), 1.3f) << "B could not be placed";
  // B's head goes the way it looks.
  const glm::vec3 walk = HeadOf(b).Position() - start;
  ASSERT_GT(glm::length(walk), 0.05f);
  EXPECT_GT(glm::dot(glm::normalize(walk), facing), 0.95f)
      << "the head B shows looks elsewhere than B walks";

  // B turns round to face A, a right-drag at a time.
  const auto towardA = [&] {
    const glm::vec3 to = glm::normalize(HeadOf(a).Position() - HeadOf(b).Position());
    return glm::dot(HeadOf(b).Forward(), to);
  };
  for (int turn = 0; turn < 12 && towardA() < 0.97f; ++turn) {
    ASSERT_EQ(Ask("turn b " + std::to_string(towardA() > 0.5f ? 60 : 300)), "ok");
    Pump(0.5);
  }
  ASSERT_GT(towardA(), 0.97f) << "B could not turn to face A";
  // A looks at B as well.
  const glm::vec3 toB = glm::normalize(HeadOf(b).Position() - HeadOf(a).Position());
  EXPECT_GT(glm::dot(HeadOf(a).Forward(), toB), 0.97f);

  // The screenshot of `viewer` and what it shows of `other` (in colour channel `channel`).
  const auto look = [&](const std::string& name, const std::string& viewer, int eye, int other,
                        const char* channel) {
    // The heads as the state has them just before and just after the screenshot, which the
    // driver takes once the viewer's picture has stayed the same for many of its frames (an
    // engine on a loaded machine may still show a head or a badge as it was a frame ago):
    // when either head moved meanwhile, or the picture did not settle, it is taken again.
    const auto still = [](const Head& before, const Head& after) {
      return glm::distance(before.Position(), after.Position()) < 0.005f &&
             glm::dot(before.Forward(), after.Forward()) > 0.9999f;
    };
    std::string word, settled;
    int w = 0, h = 0;
    Head seen, head;
    for (int attempt = 0; attempt < 5; ++attempt) {
      seen = HeadOf(eye);
      head = HeadOf(other);
      settled.clear();
      std::istringstream size(Ask("shot " + viewer + " " + name, 120));
      size >> word >> w >> h >> settled;
      EXPECT_EQ(word, "size") << size.str();
      Pump(0.2);
      const bool stillHeads = still(seen, HeadOf(eye)) && still(head, HeadOf(other));
      if (stillHeads && settled.empty()) break;
      std::cout << name << ": " << (stillHeads ? "the picture did not settle" : "a head moved")
                << " while the screenshot was taken; taken again\n";
      Pump(0.5);
    }
    EXPECT_EQ(settled, "") << name << ": the picture never settled";
    const std::optional<Seen> at = Project(seen, head.Position(), w, h);
    Look result;
    if (!at) {
      ADD_FAILURE() << name << ": the other is behind the viewer";
      return result;
    }
    const std::optional<Seen> badge = Project(seen, head.Position() + 0.2f * head.Up(), w, h);
    std::ostringstream command;
    command << "look " << name << " " << at->pixel.x << " " << at->pixel.y << " "
            << 0.3f * at->pixelsPerMetre << " " << channel;
    std::istringstream nearHead(Ask(command.str()));
    nearHead >> result.colourNear >> result.colourAll >> result.redNear >> result.redAll >>
        result.centre.x >> result.centre.y >> result.face.x >> result.face.y;
    std::ostringstream badgeCommand;
    badgeCommand << "look " << name << " " << badge->pixel.x << " " << badge->pixel.y << " "
                 << 0.06f * badge->pixelsPerMetre << " " << channel;
    std::istringstream nearBadge(Ask(badgeCommand.str()));
    int ignored = 0;
    nearBadge >> ignored >> ignored >> result.redNear;
    std::cout << name << ": head at " << at->pixel.x << "," << at->pixel.y << " ("
              << at->pixelsPerMetre << " px/m), colour " << result.colourNear << " of "
              << result.colourAll << " near, centre " << result.centre.x << "," << result.centre.y
              << ", face " << result.face.x << "," << result.face.y << "; red " << result.redNear
              << " of " << result.redAll << " at the badge\n";
    // The head's lines in the other's colour around where the state puts it, and nowhere
    // else; its face centred there (the centre of its lines leans to the side of the head's
    // box that a head turned a little shows, by up to 3 cm).
    EXPECT_GT(result.colourNear, 200) << name;
    EXPECT_GT(result.colourNear, 0.8 * result.colourAll) << name;
    EXPECT_LT(glm::distance(result.face, at->pixel), 0.03f * at->pixelsPerMetre) << name;
    return result;
  };

  // Joined, both start muted; a click on each microphone turns both on, another off again.
  struct Step {
    const char* name;
    bool click;
    bool muted;
  };
  struct Viewer {
    const char* person;
    int eye, other;
    const char* otherColour;
  };
  for (const Step& step :
       {Step{"muted", false, true}, Step{"open", true, false}, Step{"muted-again", true, true}}) {
    SCOPED_TRACE(step.name);
    if (step.click) {
      ASSERT_EQ(Ask("mic a"), "ok");
      ASSERT_EQ(Ask("mic b"), "ok");
    }
    ASSERT_TRUE(Until([&] { return Muted(a) == step.muted && Muted(b) == step.muted; }, 10))
        << "the microphones do not follow the clicks";
    Pump(0.5);
    for (const Viewer& viewer : {Viewer{"a", a, b, "b"}, Viewer{"b", b, a, "g"}}) {
      const Look seen = look(std::string(viewer.person) + "-" + step.name, viewer.person,
                             viewer.eye, viewer.other, viewer.otherColour);
      if (step.muted)
        EXPECT_GT(seen.redNear, 100) << viewer.person << " sees no badge";
      else
        EXPECT_LT(seen.redNear, 10) << viewer.person << " still sees the badge";
    }
  }
}

}  // namespace
