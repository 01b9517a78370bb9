// Toolchain: the tool manager, the one object that knows which tool each hand holds.
//
// Each hand (right = primary, left = secondary) has three tool slots, one of them active.
// When the back end reports a hand's controller its slots are refilled with
// "transformTool", "CutplaneTool" and "None", slot 0 active. Controller events go to the
// active tool of the event's hand; a short press (at most 0.25 s) of the second face button,
// or of the grip where the headset's controllers allow it, moves to the next slot that does
// not hold "None". Each frame the active tools update and draw, the tools in use are
// reported to the session and the usage reporter, and the other participants' tools are
// drawn from the shared world state.
// Ownership: always held through a shared pointer (the application, the menu manager, the
// screen saver, the learning-module state and the VR selector share it). It owns the tool
// factory and the controller labels.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfvr/qfivr.h"
#include "toolchain/toolfactory/controllerlabels.h"
#include "toolchain/toolfactory/toolfactory.h"

class Core;
class Tool;
class UsageReporter;

namespace QF {
class Camera;
}

class Toolchain : public QF::VR::IControllerEventHandler,
                  public std::enable_shared_from_this<Toolchain> {
 public:
  using ToolPtr = std::shared_ptr<Tool>;
  using ControllerPtr = QF::VR::IControllerPtr;
  // Slot cycling counts only presses released within this many seconds.
  static constexpr float kShortPressSeconds = 0.25f;

  explicit Toolchain(Core* core);
  ~Toolchain();
  Toolchain(const Toolchain&) = delete;
  Toolchain& operator=(const Toolchain&) = delete;

  // Loads the tool list and the controller labels and gives the remote transform tools the
  // placeholder controller that carries the other participants' poses. Throws
  // std::bad_weak_ptr when the object is not held by a shared pointer.
  void Init();
  void SetUsageReporter(UsageReporter* reporter) { m_usageReporter = reporter; }

  // The controllers' events: offered to the active tool of the controller's hand. An empty
  // controller is ignored.
  void OnPress(ControllerPtr controller, ControllerPtr other,
               QF::VR::IController::Button button) override;
  void OnUnpress(ControllerPtr controller, ControllerPtr other,
                 QF::VR::IController::Button button) override;
  void OnTouch(ControllerPtr controller, ControllerPtr other,
               QF::VR::IController::Button button) override;
  void OnUntouch(ControllerPtr controller, ControllerPtr other,
                 QF::VR::IController::Button button) override;
  // New controllers: the hands' slots are refilled; the same pair again changes nothing.
  void OnControllersChanged(const std::vector<std::shared_ptr<QF::VR::IDevice>>& devices,
                            ControllerPtr left, ControllerPtr right) override;

  // Per frame: the active tools' components, the labels, the session and usage reports.
  void Update(float seconds);
  // Places the wristwatch (and the flip menu on it) at the wrist hand's controller.
  void UpdateWristDisplay();
  // The active tools' scenes (right hand first).
  void Draw(QF::Camera* camera);
  // The other participants' tools, from the shared world state.
  void DrawRemoteTools(QF::Camera* camera);

  // Puts the named local tool into the active slot of the right (left) hand and reports the
  // change to the session. Without a controller for the hand only the tool is returned. An
  // unknown name is logged ("Unknown tool: %s"), keeps the slot and gives an empty handle.
  ToolPtr SetPrimaryTool(const std::string& name);
  ToolPtr SetSecondaryTool(const std::string& name);
  // Makes slot `index` (0-2) active through the menu manager; returns its tool.
  ToolPtr SelectSlot(bool right, size_t index);
  // The next slot that does not hold "None"; the active tool when there is none.
  ToolPtr SelectNextSlot(bool right);
  size_t GetActiveSlot(bool right) const { return right ? m_primarySlot : m_secondarySlot; }
  // Both hands back to the transform tool (the screen saver's exhibit mode).
  void ResetHandsToTransformTool();
  // Every tool in a hand's slots keeps its work in progress (the project is about to close).
  // A tool put away (another one taken into its hand) does so as it goes.
  void FinishWorkInProgress();

  // The active tool of the controller's hand; empty for an empty controller.
  ToolPtr GetActiveTool(const ControllerPtr& controller) const;
  ToolPtr GetSlotTool(bool right, size_t index) const;
  // The active tool's name while the hand has a controller; "" otherwise.
  const std::string& GetPrimaryToolName() const;
  const std::string& GetSecondaryToolName() const;
  ControllerPtr GetPrimaryController() const { return m_rightController; }
  ControllerPtr GetSecondaryController() const { return m_leftController; }
  ToolFactory& GetToolFactory() { return m_factory; }
  ControllerLabels& GetControllerLabels() { return *m_controllerLabels; }
  const ControllerPtr& GetFakeController() const { return m_fakeController; }

  // Rebuilds the display names of the tools that cannot be used now.
  void RefreshUnavailableTools();
  const std::vector<std::string>& GetUnavailableTools() const { return m_unavailableTools; }
  // What the tool of that name needs, now: the reason of its first component that answers
  // unavailable (a generic one when that component gives none); empty when the tool is
  // available or unknown.
  std::string GetUnavailableReason(const std::string& name);
  // The VR selector changed state: every tool's scene is set up again on its next hand-out.
  void RequestSceneInit();

  // The usage key of the current hands ("<right>R_<left>L", "NoToolR"/"NoToolL" without).
  const std::string& GetUsageKey();

 private:
  ToolPtr SetHandTool(bool right, const std::string& name);
  void Dispatch(const ControllerPtr& controller, const ControllerPtr& other,
                QF::VR::IController::Button button, int kind);
  void PressCycling(const ControllerPtr& controller, QF::VR::IController::Button button);
  void ReleaseCycling(const ControllerPtr& controller, QF::VR::IController::Button button);
  bool IsCyclingButton(QF::VR::IController::Button button) const;
  // Fills a hand's slots with "None", "CutplaneTool", "transformTool" (slots 2, 1, 0).
  void FillSlots(bool right);
  const ToolPtr& ActiveTool(bool right) const {
    return right ? m_primaryTools[m_primarySlot] : m_secondaryTools[m_secondarySlot];
  }
  // Translation to the controller's world position times its world rotation.
  glm::mat4 WorldHandTransform(const ControllerPtr& controller) const;
  void UpdateHand(bool right, float seconds, glm::mat4& transform);
  void DrawRemoteHand(int user, bool right, bool replayed, bool seated, int own,
                      const std::vector<std::string>& names, QF::Camera* camera);

  std::array<ToolPtr, 3> m_primaryTools;
  std::array<ToolPtr, 3> m_secondaryTools;
  size_t m_primarySlot = 0;
  size_t m_secondarySlot = 0;
  ControllerPtr m_leftController;
  ControllerPtr m_rightController;
  ControllerPtr m_fakeController;
  std::vector<std::string> m_unavailableTools;
  std::vector<std::shared_ptr<QF::VR::IDevice>> m_controllers;
  QF::Scene m_scene;
  ToolFactory m_factory;
  Core* m_core;
  std::unique_ptr<ControllerLabels> m_controllerLabels;
  UsageReporter* m_usageReporter = nullptr;
  bool m_rightHoldActive = false;
  bool m_leftHoldActive = false;
  float m_rightHoldTime = 0.0f;
  float m_leftHoldTime = 0.0f;
  // Reused every frame so that the key costs no allocation once warm.
  std::string m_usageKey;
  // The remote tool-name lists, read while a session is live.
  std::vector<std::string> m_remoteLeftNames;
  std::vector<std::string> m_remoteRightNames;
};
