// RoomManager: the virtual meeting room around the volume: its scene (room, tables, chairs),
// visibility, brightness and seating, the TV screens' text or image, and the progress bar
// that long operations report to the host.
//
// While a session is live (client state 2) or a narration plays or pauses, the room follows
// the shared world state (IsRoomOn, SkyboxID, RoomBrightness, UseAutoBrightness,
// FurnitureSettingID, ChairCount); otherwise the local settings ("skyboxID",
// "useAutoRoomBrightness", "roomBrightness") and its own members. At most 32 chairs are laid
// out. A model or node the room needs that is missing is skipped with one warning: without
// the room model there is no node to draw, and the chairs are still laid out.
//
// TV text: lines pushed during a frame are rendered by the next `Update` (while the TVs show
// text) and then discarded; `GetShownText` is the text of the last update. Rasters shown on
// the TVs are 8-bit RGB(A) after conversion (16-bit keeps its high byte, floats are clamped
// to 0..1 x 255, two channels become (a, b, 0)).
//
// Progress bar: without the host's callback, opening, updating and closing do nothing;
// fractions that are not finite or not below 1.0 are ignored.
// Thread safety: the thread that owns the OpenGL context; callbacks run on the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"

class Core;
class CSharpCallback;
class ITransformation;

namespace QF {
class FBO;
class Mesh;
class Scene;
class Shader;
}  // namespace QF

class RoomManager {
 public:
  // A line is formatted into this many bytes (the terminator included).
  static constexpr size_t kLineBytes = 1024;
  // At most this many chairs are laid out (the session's count is a byte up to 255).
  static constexpr int kMaxChairs = 32;
  static constexpr int kTvWidth = 640;
  static constexpr int kTvHeight = 420;

  RoomManager();
  ~RoomManager();
  RoomManager(const RoomManager&) = delete;
  RoomManager& operator=(const RoomManager&) = delete;

  // The shipped models (the room, both tables, the chair drawn instanced).
  static constexpr const char* kRoomModel = "models/room/room_0_windows.bdae";
  static constexpr const char* kConferenceTableModel =
      "models/ConferenceTable/ConferenceTable.bdae";
  static constexpr const char* kRoundTableModel = "models/RoundTable/RoundTable.bdae";
  static constexpr const char* kChairModel = "models/OfficeChair/OfficeChair.bdae";

  // Loads the scene (when its models are there) and sets up the TVs' frame buffer (with a
  // current GL context); brightness 1.0, bright, text display.
  void Init(Core* core);
  // Brightness, the TV text, then the chair layout.
  void Update(float seconds);
  // The room's scene node for the current skybox and visibility; null without a room model.
  QF::Mesh* GetNode();

  // ---- Visibility, windows, brightness ----
  // 1 shown, 0 hidden. Nothing when unchanged; otherwise the floor and TVs are kept as the
  // skybox asks.
  void SetRoomVisibleState(int state);
  int GetRoomVisibilityState() const { return m_roomVisible ? 1 : 0; }
  bool GetKeepTVandFloor() const { return m_keepTVandFloor; }
  void KeepFloorAndTV(bool keep);
  // Shows the closed wall ("wall_px001") for skyboxes of their own (negative ids) and the
  // wall with windows ("wall_px002") otherwise; the calls are counted.
  void HideWindows(bool hide);
  bool GetWindowsHidden() const { return m_windowsHidden; }
  int GetHideWindowsCalls() const { return m_hideWindowsCalls; }
  // Colours every node of the room with `b` (the TVs with 1.0).
  void SetBrightness(float brightness);
  float GetBrightness() const { return m_brightness; }
  int GetBrightnessState() const { return m_brightnessState; }
  // Whether a project is open (the brightness follows it); `Core`'s project by default.
  void SetProjectOpenQuery(std::function<bool()> query) { m_projectOpen = std::move(query); }
  // Whether the room follows the shared state; the client's and narration's states by default.
  void SetFollowsSessionQuery(std::function<bool()> query) { m_followsSession = std::move(query); }

  // ---- Furniture and seats ----
  // 1 conference table, 2 round table, 3 two chairs without a table; others keep the last
  // layout. The layout follows at the next `Update`.
  void SetTableSeating(uint8_t mode) { m_tableMode = mode; }
  void SetChairCount(int count) { m_chairCount = count; }
  uint8_t GetTableMode() const { return m_tableMode; }
  int GetChairCount() const { return m_chairCount; }
  std::vector<glm::mat4> GetChairTransforms() const { return m_chairTransforms; }
  // Chairs placed from outside (a room without a table mode keeps them).
  void SetChairTransforms(std::vector<glm::mat4> chairs) { m_chairTransforms = std::move(chairs); }
  // Places the chairs of the table mode (the last step of `Update`).
  void LayoutChairs();
  // Draws the chairs into `scene` with the application's camera: the highlight pass over the
  // highlighted chairs (when any), then every placed chair.
  void RenderNodes(QF::Scene* scene);
  // With `add` the matrix joins the highlighted chairs; without, none is highlighted.
  void SetHighlightedChair(bool add, const glm::mat4& chair);
  const std::vector<glm::mat4>& GetHighlightedChairs() const { return m_highlighted; }
  void SetSelectedChairTransform(const glm::mat4& chair);
  bool GetChairSelected() const { return m_chairSelected; }
  // Puts a project in front of the selected chair, turned to face it; nothing before a chair
  // was selected.
  void MoveTransformToFrontOfChair(ITransformation* transform);
  glm::vec3 GetMinWalkingArea() const { return m_walkingMin; }
  glm::vec3 GetMaxWalkingArea() const { return m_walkingMax; }
  // The corners of the walkable floor (none until set).
  void SetWalkingArea(const glm::vec3& minimum, const glm::vec3& maximum) {
    m_walkingMin = minimum;
    m_walkingMax = maximum;
  }
  QF::Mesh* GetTable() { return m_conferenceTable.get(); }
  QF::Mesh* GetRoundTable() { return m_roundTable.get(); }
  QF::Mesh* GetChair() { return m_chair.get(); }
  // The TV screens: "TV", then "TV001" and "TV002" where the room has them.
  const std::vector<QF::Mesh*>& GetTVNodes() const { return m_tvNodes; }

  // ---- TVs ----
  // Appends a line feed and the formatted line to the TV text. Text from elsewhere goes in
  // as an argument ("%s"), never as the format.
  void PushTextline(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& GetShownText() const { return m_shownText; }
  // Renders the TV text into the frame buffer and hands it to the TVs.
  void UpdateDisplayContent();
  void ClearFrameBuffer();
  // Shows a raster on the TVs (display state 1); with `store` it is kept for
  // `DisplaySlideRaster`.
  void DisplayRaster(const Raster& raster, bool store = false);
  void DisplaySlideRaster();
  // One frame of a video being rendered, with its progress, keeping the display state.
  void DisplayOffscreenCapture(const Raster& raster, float fraction);
  void SetDisplayState(int state);
  int GetDisplayState() const { return m_displayState; }
  QF::FBO* GetFrameBuffer() { return m_frameBuffer.get(); }
  // The 8-bit RGB or RGBA raster shown for `raster` (decision by type; see the file comment).
  static Raster ToDisplayRaster(const Raster& raster);

  // ---- Progress bar ----
  void SetProgressBarCallback(CSharpCallback* callback) { m_openCallback = callback; }
  void SetUpdateProgressBarCallback(CSharpCallback* callback) { m_updateCallback = callback; }
  void SetCloseProgressBarCallback(CSharpCallback* callback) { m_closeCallback = callback; }
  void OpenProgressBar(std::string caption);
  void UpdateProgressBar(float fraction);
  void CloseProgressBar();
  bool HasProgressBar() const { return m_progressOpen; }
  bool IsProgressBarOpen() const { return HasProgressBar(); }
  const std::string& GetProgressBarCaption() const { return m_progressCaption; }
  float GetProgressBarValue() const { return m_progress; }

 private:
  bool FollowsSession() const;
  bool ProjectOpen() const;
  void UpdateBrightness(float seconds);
  void ShowOnTVs(bool fullyLit);
  void LoadScene();
  void RenderInstanced(QF::Mesh* node, QF::Scene* scene, const std::vector<glm::mat4>& transforms,
                       bool highlighted);

  Core* m_core = nullptr;
  QF::Shader* m_highlightProgram = nullptr;
  std::unique_ptr<QF::Mesh> m_room;
  std::unique_ptr<QF::Mesh> m_conferenceTable;
  std::unique_ptr<QF::Mesh> m_roundTable;
  std::unique_ptr<QF::Mesh> m_chair;
  std::vector<QF::Mesh*> m_tvNodes;
  // Scratch arrays of the chair drawing, kept so that a frame allocates nothing.
  std::vector<glm::mat4> m_instanceMatrices;
  std::vector<glm::vec4> m_instanceColors;
  std::vector<glm::mat4> m_chairTransforms;
  std::vector<glm::mat4> m_highlighted;
  glm::mat4 m_selectedChair{1.0f};
  glm::vec3 m_walkingMin{0.0f};
  glm::vec3 m_walkingMax{0.0f};
  bool m_roomVisible = true;
  bool m_keepTVandFloor = false;
  bool m_manualLatch = false;
  bool m_highlightActive = false;
  bool m_chairSelected = false;
  uint8_t m_tableMode = 0;
  int m_chairCount = 0;
  float m_phaseTime = 0.0f;
  float m_brightness = 1.0f;
  int m_brightnessState = 0;
  bool m_windowsHidden = false;
  int m_hideWindowsCalls = 0;
  std::function<bool()> m_projectOpen;
  std::function<bool()> m_followsSession;

  // TVs.
  int m_fontStyle = 0;
  Raster m_storedRaster;
  std::string m_tvText;
  std::string m_shownText;
  // The text the TVs' page holds, while `m_textDrawn` (nothing else was drawn into it since).
  std::string m_drawnText;
  bool m_textDrawn = false;
  std::unique_ptr<QF::FBO> m_frameBuffer;
  int m_displayState = 0;

  // Progress bar.
  CSharpCallback* m_openCallback = nullptr;
  CSharpCallback* m_updateCallback = nullptr;
  CSharpCallback* m_closeCallback = nullptr;
  bool m_progressOpen = false;
  std::string m_progressCaption;
  float m_progress = 0.0f;
};
