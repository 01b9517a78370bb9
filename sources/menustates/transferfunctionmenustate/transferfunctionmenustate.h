// TransferFunctionMenuState: the transfer-function editor (type 5). It edits the current
// project's transfer function in place: colour points as anchors of a colour bar, opacity
// points drawn onto the live histogram, a colour picker with a hue slider, and named presets
// read from "transferFunctionPresets.json" (the user's copy of the shipped
// "transferFunctionDefaultPresets.json").
//
// Every edit goes to the transfer function at once; `Refresh` samples it into the widgets'
// colour table and hands the points to the session (only with sync, while connected and no
// narration plays) or to a narration being recorded (every refresh). While the user presses
// on the histogram the transfer function is locked, so lists arriving from peers wait.
// Elements taken out of the layout during an action are queued and unlinked by the next
// Update. Unknown GUI actions are ignored without a message.
//
// The presets file is outside input: a document that does not parse gives no presets (with
// a warning), a point whose "step", "color" or "value" is not a number is skipped (with a
// warning), and saves replace the file whole, so a crash mid-write keeps the old presets.
//
// The transfer function belongs to the project it was taken from; the editor touches it only
// while that project is still open (the main or the attached one) and still holds that
// function, so a project closed under the editor (or before it, when Core goes) leaves a
// stale pointer unused, also when the next project is made at the closed one's address.
// Ownership: the machine owns the state; the state owns its tree and both templates.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>
#include <glm/glm.hpp>

#include "foundation/voxels/renderschemes/transferfunction.h"
#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class TransferFunctionMenuState : public MenuState,
                                  public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  // Preset buttons shown on one page of the preset window.
  static constexpr int k_presetsPerPage = 6;
  // The opacity anchors the widget shaders declare; the transfer function keeps any number.
  static constexpr int kShownOpacityAnchors = 64;
  // Entries of the colour table the widgets draw from.
  static constexpr int kColorTableSize = 256;

  explicit TransferFunctionMenuState(MenuStateMachine* machine);
  // Unlocks the transfer function (while its project is open) and leaves preview mode.
  ~TransferFunctionMenuState() override;

  // Nothing without a current project; else subscribes, loads "TransferFunctionMenu.xml" and
  // the presets, builds the anchors and the first preset page, fetches (or asks for) the
  // histogram and refreshes with sync.
  void Enter() override;
  // Unlinks the queued elements; takes over a histogram that was still pending at entry.
  void Update(float seconds) override;
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 5; }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // Drops both templates and pops the top of the menu stack.
  void Close();

  // ---- colour anchors, opacity points, preview and refresh ---------------------------------
  // Removes every anchor and adds one per colour point of the transfer function.
  void RebuildColorAnchors();
  // Samples the transfer function into the colour table, hands it and the opacity points to
  // the widgets and, as said above, the points to the session or the narration recording.
  void Refresh(bool sync);
  void OpenColorMenu(bool open, bool edit);
  // While on, only the histogram, the colour bar and the removal label stay visible, and
  // views 1 and 4 of the display are hidden.
  void SetPreviewMode(bool on);

  // ---- presets ------------------------------------------------------------------------------
  // Copies the defaults into the user's folder when the user file is missing, then reads it
  // into the preset document (no presets, with a warning, when it does not parse as an
  // object).
  void LoadPresets();
  // Fills the preset window with the buttons of `page` (six per page).
  void ShowPresetPage(int page);
  void AddPresetButton(const std::string& name, float top);
  void OpenPresetMenu(bool open);
  // Reads preset `name` of the user document (or, with `fromDefaults`, of the shipped file)
  // into the transfer function; a name the source lacks clears it. Locked: nothing changes.
  void ApplyPreset(const std::string& name, bool fromDefaults);
  // Stores the transfer function's points under `name` and rewrites the user file (never the
  // shipped one, whose preset of the name Reset still brings back), saying where it went. A
  // file that cannot be written is left as it was (reported); the document keeps the preset.
  void SavePreset(const std::string& name);

  // The points of one preset object; entries that are not numbers are skipped (reported).
  // A number may also be written as text ("0.5").
  static void ReadPresetPoints(const Json::Value& preset,
                               std::vector<TransferFunction::ColorPoint>& colors,
                               std::vector<TransferFunction::OpacityPoint>& opacities);
  // The pure hue colour of `hue` degrees (0 red, 60 yellow, 120 green ... 330 rose).
  static glm::vec3 HueColor(float hue);

  // ---- read back ----------------------------------------------------------------------------
  const std::vector<glm::vec4>& GetColorTable() const { return m_colorTable; }
  const glm::vec3& GetPickedColor() const { return m_pickedColor; }
  const Json::Value& GetPresets() const { return m_presets; }
  const std::string& GetCurrentPreset() const { return m_currentPreset; }
  int32_t GetPresetPage() const { return m_presetPage; }
  bool GetRemoveOpacityAnchorMode() const { return m_removeOpacityAnchorMode; }
  int32_t GetColorAnchorCount() const { return m_colorAnchorCount; }
  // The transfer function while its project is open and holds it; else null.
  TransferFunction* GetTransferFunction() const;

 private:
  void DragHistogram(const QF::BasicEvents::GUIAction& action);
  void DragColor(const QF::BasicEvents::GUIAction& action);
  void SlideHue(float hue);
  void AddColorAnchor(const glm::vec3& color, float value);
  void RemoveColor();
  // Reads the colour drawn into view 0's frame buffer under panel position `p`.
  void PickColorAt(const glm::vec2& p);
  // Moves the picker's cursor so that its centre lies at panel position `p`.
  void PlacePickerCursor(const glm::vec2& p);
  // Queues an element to be unlinked by the next Update (once).
  void QueueRemoval(GUIElement* element);
  GUIElement* Find(const char* name) const;
  GUIElement* Anchor(int index) const;
  void SetPresetOptionsShown(bool shown, bool alsoEnable);
  void SetAnchorButtonsEnabled(bool enabled);

  std::unique_ptr<GUIElement> m_anchorTemplate;
  std::unique_ptr<GUIElement> m_presetButtonTemplate;
  TransferFunction* m_transferFunction = nullptr;
  // The project the transfer function belongs to.
  VoxelProject* m_project = nullptr;
  bool m_removeOpacityAnchorMode = false;
  bool m_wasPressed = false;
  bool m_histogramPending = false;
  int32_t m_editColorIndex = 0;
  int32_t m_colorAnchorCount = 0;
  int32_t m_presetPage = 0;
  glm::vec3 m_pickedColor{0.0f};
  // Where the picker's cursor stands, in panel units.
  glm::vec2 m_pickerCursor{0.0f};
  Json::Value m_presets;
  std::string m_currentPreset;
  std::vector<glm::vec4> m_colorTable;
  std::vector<GUIElement*> m_removedElements;
};
