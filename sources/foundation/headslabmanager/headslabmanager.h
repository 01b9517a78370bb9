// HeadSlabManager: the slab of a volume project that hangs in front of the viewer's eyes and
// moves with the head. While enabled, each frame clips the project to the layer from 0.4
// world units in front of the eye to that plus the thickness setting of the controlling hand
// ("slabWidthR" or "slabWidthL", in project units), across the view direction.
//
// Also keeps the locked flag and the project database hand-over. The cut-plane tool's menu
// switches the slab on and picks the hand.
// Thread safety: the frame thread.
#pragma once

#include "projectfileio/dbaccessor.h"

class BaseProject;
namespace QF {
class VRWorldTransform;
}

class HeadSlabManager {
 public:
  HeadSlabManager(bool enabled, bool locked) : m_enabled(enabled), m_locked(locked) {}
  HeadSlabManager(const HeadSlabManager&) = delete;
  HeadSlabManager& operator=(const HeadSlabManager&) = delete;

  bool GetEnabled() const { return m_enabled; }
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool GetLocked() const { return m_locked; }
  // True: the thickness comes from "slabWidthR"; false: "slabWidthL".
  bool GetRightHand() const { return m_rightHand; }
  bool IsRightHand() const { return m_rightHand; }
  void SetRightHand(bool right) { m_rightHand = right; }
  // Once per frame: while enabled, places the slab in `project` from the head pose in
  // `world` (`BaseProject::SetSlab`). Nothing without either.
  void Update(QF::VRWorldTransform* world, BaseProject* project);
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  bool m_enabled;
  bool m_locked;
  bool m_rightHand = true;
  ProjectIO::DBAccessor m_db;
};
