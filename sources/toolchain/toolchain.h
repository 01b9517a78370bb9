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

 private:
  UsageReporter* m_usageReporter = nullptr;
};
