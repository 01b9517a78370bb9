// ControllerLabels: the texts beside a controller's buttons that say what the tool in that
// hand does with each, and, while the hand's radial menu is open, its direction labels.
//
// "ControllerConstants.xml" gives the texts (per tool, button and state), the two label
// colours and the label positions per controller model; texts are measured once at load.
// A label key is tool name + button + "_str" + state. Labels whose text holds "Teleport"
// hide in demo mode, exhibit mode or with the hand's teleport setting off.
// Owned by the tool manager. Thread safety: the frame thread.
#pragma once

#include <array>
#include <map>
#include <string>

#include <glm/glm.hpp>

#include "qfframework/qfvr/qficontroller.h"

class Core;
class Tool;

class ControllerLabels {
 public:
  static constexpr const char* kConstantsFile = "ControllerConstants.xml";

  explicit ControllerLabels(Core* core);
  ControllerLabels(const ControllerLabels&) = delete;
  ControllerLabels& operator=(const ControllerLabels&) = delete;

  // Reads the constants; a missing file leaves the tables empty, silently.
  void Load(const std::string& file = kConstantsFile);
  // Draws the labels of `controller` for `tool` this frame.
  void Update(const QF::VR::IControllerPtr& controller, Tool* tool);
  // Draws one label (`state` selects the text; `line` asks for the connector).
  void DrawButtonLabel(const QF::VR::IControllerPtr& controller, Tool* tool,
                       const std::string& button, bool line, unsigned state);

  // The tables, read-only; absent entries read as zeros or "".
  glm::vec4 GetVector(const std::string& key) const;
  glm::ivec2 GetLabelSize(const std::string& key) const;
  const std::string& GetString(const std::string& key) const;
  // The model name of the active back end's headset family.
  std::string GetModelName() const;

 private:
  glm::ivec2 Measure(const std::string& text) const;

  Core* m_core;
  int32_t m_labelStyle = 0;
  std::map<std::string, glm::vec4> m_vectors;
  std::map<std::string, glm::ivec2> m_labelSizes;
  std::map<std::string, std::string> m_strings;
  // Reused per label so that a frame's keys cost no allocation once warm.
  std::string m_key;
  std::string m_offsetKey;
  std::string m_referenceKey;
};
