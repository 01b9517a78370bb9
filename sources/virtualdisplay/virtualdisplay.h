// VirtualDisplay: the curved in-world display that carries the menus, with its grab handle.
//
// So far it keeps what it is initialised with and its handle object; the display's geometry,
// panels, pointing and drawing come with the in-world displays.
// Thread safety: the frame thread.
#pragma once

#include <memory>

#include <glm/glm.hpp>

class Core;
class InteractiveObject;

namespace QF {
class IMaterialFactory;
}

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Builds the display: `panels` x `rows` panels of `panelSize`, bent by `curvature`, with the
  // screen's DPI for its text.
  void Init(Core* core, QF::IMaterialFactory* factory, int panels, int rows,
            const glm::vec2& panelSize, float curvature, const glm::ivec2& dpi) {
    m_core = core;
    m_factory = factory;
    m_dpi = dpi;
    (void)panels, (void)rows, (void)panelSize, (void)curvature;
  }
  void SetHandleObject(std::shared_ptr<InteractiveObject> handle) { m_handle = std::move(handle); }
  const std::shared_ptr<InteractiveObject>& GetHandleObject() const { return m_handle; }
  const glm::ivec2& GetDPI() const { return m_dpi; }
  void Update(float) {}

 private:
  Core* m_core = nullptr;
  QF::IMaterialFactory* m_factory = nullptr;
  glm::ivec2 m_dpi{0};
  std::shared_ptr<InteractiveObject> m_handle;
};
