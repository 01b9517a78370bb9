// Toolchain: the tool manager: the tools on the controllers, their radial menu and the
// controllers' events.
//
// So far it is created over Core, initialised and updated in the application's order; the
// tool list, the tools and their controller handling come with the tool framework. Always
// held through a shared pointer.
// Thread safety: the frame thread.
#pragma once

#include "qfframework/qfvr/qfivr.h"

class Core;
class UsageReporter;

class Toolchain : public QF::VR::IControllerEventHandler {
 public:
  explicit Toolchain(Core*) {}
  Toolchain(const Toolchain&) = delete;
  Toolchain& operator=(const Toolchain&) = delete;

  // Loads the tool list and builds the tools.
  void Init() {}
  void SetUsageReporter(UsageReporter* reporter) { m_usageReporter = reporter; }
  void Update() {}
  void UpdateVirtualDisplayPointer(float) {}

  // The controllers' events; the tools' reactions come with the tool framework.
  void OnPress(QF::VR::IControllerPtr, QF::VR::IControllerPtr, QF::VR::IController::Button) override {}
  void OnUnpress(QF::VR::IControllerPtr, QF::VR::IControllerPtr,
                 QF::VR::IController::Button) override {}
  void OnTouch(QF::VR::IControllerPtr, QF::VR::IControllerPtr, QF::VR::IController::Button) override {}
  void OnUntouch(QF::VR::IControllerPtr, QF::VR::IControllerPtr,
                 QF::VR::IController::Button) override {}
  // Keeps the two hands' controllers and tells each which hand it is in.
  void OnControllersChanged(const std::vector<std::shared_ptr<QF::VR::IDevice>>&,
                            QF::VR::IControllerPtr left, QF::VR::IControllerPtr right) override {
    if (left) left->SetIsRightHand(false);
    if (right) right->SetIsRightHand(true);
    m_left = std::move(left);
    m_right = std::move(right);
  }
  const QF::VR::IControllerPtr& GetLeftController() const { return m_left; }
  const QF::VR::IControllerPtr& GetRightController() const { return m_right; }

 private:
  UsageReporter* m_usageReporter = nullptr;
  QF::VR::IControllerPtr m_left;
  QF::VR::IControllerPtr m_right;
};
