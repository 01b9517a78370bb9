// TransformationToolMenuHandler: the transformation tool's wrist panel
// ("TransformationToolMenu.xml"): the point-set mode, clearing and confirming the
// registration points, resetting the transformation, saving the surfaces' alignment, the
// project lock and the wrist selection. As the point set is shared, choosing a mode on one
// hand makes the other hand's tool drop its mode at its next update (process-wide flags,
// index 0 the primary hand).
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <string>

#include "toolchain/toolmenuhandler.h"

class TransformationTool;

class TransformationToolMenuHandler : public ToolMenuHandler {
 public:
  explicit TransformationToolMenuHandler(Tool* tool);

  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  bool AcceptsBroadcastActions() override { return true; }
  void Update(float seconds) override;
  // After a project was opened: no pending resets, and the hand's point set and mode go.
  void Reset() override;

  // Selects "None" when `select`; clears both hands' pending resets.
  void ResetPointSetSelection(bool select);
  // The reset of the "reset_transformation" prompt, with the mode of when it was opened.
  void ResetTransformation(int mode);

  static const std::array<bool, 2>& GetPendingModeReset() { return s_pendingModeReset; }
  static const std::array<bool, 2>& GetPendingSelectionReset() { return s_pendingSelectionReset; }

 private:
  TransformationTool* Logic() const;
  int HandIndex() const;
  void FillPointSetOptions();
  void ConfirmPointSet();
  void SaveSurfaceAlignment();

  static std::array<bool, 2> s_pendingModeReset;
  static std::array<bool, 2> s_pendingSelectionReset;
  static std::array<bool, 2> s_projectLockRefresh;
};
