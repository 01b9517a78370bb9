// ToolScene: the base of every scene component (registered as `DefaultToolScene`): draws the
// model of the controller that holds the tool.
//
// So far it keeps its material factory, the hand it was set up for and its flags, and counts
// its model loads; the controller models, their moving parts and the highlight pass come
// with the tool scenes. Every scene class shares the one scene slot of a tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"

namespace QF {
class Camera;
class IMaterialFactory;
class Scene;
}  // namespace QF

class ToolScene : public ToolComponent {
 public:
  using ComponentSlotGroup = ToolScene;

  explicit ToolScene(Tool* tool) : ToolComponent(tool) {}

  bool IsSceneless() override { return false; }
  bool IsUnavailable() override { return false; }

  // Loads the controller model of the hand (true: right).
  virtual void LoadControllerModel(bool primary) {
    m_loadedForPrimary = primary;
    ++m_modelLoads;
  }
  // Queues the model at the tool's controller into `scene`.
  virtual void Draw(QF::Scene& /*scene*/, QF::Camera* /*camera*/) { ++m_draws; }
  virtual void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
  virtual bool IsHighlighted() { return m_highlighted; }
  virtual void SetShowIndicator(bool show) { m_showIndicator = show; }

  void SetMaterialFactory(QF::IMaterialFactory* factory) { m_materialFactory = factory; }
  QF::IMaterialFactory* GetMaterialFactory() const { return m_materialFactory; }
  bool GetShowIndicator() const { return m_showIndicator; }
  int GetModelLoadCount() const { return m_modelLoads; }
  bool GetLoadedForPrimary() const { return m_loadedForPrimary; }
  int GetDrawCount() const { return m_draws; }

 private:
  QF::IMaterialFactory* m_materialFactory = nullptr;
  bool m_showIndicator = false;
  bool m_highlighted = false;
  bool m_loadedForPrimary = false;
  int m_modelLoads = 0;
  int m_draws = 0;
};
