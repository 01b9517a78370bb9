// HeadSlabManager: the slab of the volume that follows the viewer's head.
//
// So far its two flags (on, and locked in place) and the database hand-over, which keeps the
// accessor; the slab itself comes with the annotation tools.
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
  bool GetLocked() const { return m_locked; }
  // Once per frame: the slab follows the head in `world`; nothing until the slab exists.
  void Update(QF::VRWorldTransform* /*world*/, BaseProject* /*project*/) {}
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  bool m_enabled;
  bool m_locked;
  ProjectIO::DBAccessor m_db;
};
