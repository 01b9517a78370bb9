// DVIDGrabber: slices of a remote connectomics volume shown beside a project.
//
// So far what the project calls: the per-frame update (no remote volume is attached yet) and
// the database hand-over, which keeps the accessor. It is always owned by a shared pointer and
// keeps a weak reference to itself for the requests that come with the remote reader.
// Thread safety: the frame thread.
#pragma once

#include <memory>

#include "projectfileio/dbaccessor.h"

class BaseProject;
namespace QF {
class Camera;
}

class DVIDGrabber : public std::enable_shared_from_this<DVIDGrabber> {
 public:
  DVIDGrabber() = default;
  DVIDGrabber(const DVIDGrabber&) = delete;
  DVIDGrabber& operator=(const DVIDGrabber&) = delete;

  void Update(float) {}
  // Draws the remote slices for `camera`; none until a remote volume is attached.
  void Render(QF::Camera* /*camera*/, BaseProject* /*project*/) {}
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  ProjectIO::DBAccessor m_db;
};
