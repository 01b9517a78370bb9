// GUILoader: turns the in-world GUI layouts (XML files in the GUI folder, "Menus/" after
// start-up) into trees of GUIElements, and keeps the application's named colours (read
// from "_ColorVariables.xml" in the same folder) and the registered actor prototypes.
//
// A layout's top-level element holds a `body` child; `body` and every nested `element`
// carry `name`, `class` (one of 18 widget kinds; any other text is a plain container) and
// class attributes, a first `position` child whose attributes are layout constraints (a
// kind prefix such as "left." and a unit "abs", "rel" or "pt"), a first `proxy` child (shader,
// textures, colour, uv0, uvt, radius) and nested `element` children. A colour "$Name" names
// a colour variable. Loading never stops half way: every XML element yields an element.
// Errors are logged ("E: ...") with a location line.
//
// Ownership: the loader owns the actor prototypes; every loaded tree belongs to its caller.
// Thread safety: creation is thread-safe; everything else runs on the frame thread, with
// the actors registered once before the first layout is read.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "qfframework/qfgui/guielement.h"

namespace pugi {
class xml_node;
}

class GUILoader {
 public:
  static GUILoader& GetInstance();
  GUILoader(const GUILoader&) = delete;
  GUILoader& operator=(const GUILoader&) = delete;

  // Sets the folder every layout path is prefixed with and loads its colour variables.
  void SetGUIFolder(const std::string& folder);
  const std::string& GetGUIFolder() const { return m_guiFolder; }
  // Replaces the colour variables with those of guiFolder + "_ColorVariables.xml"; a
  // missing file leaves none. An entry whose value is not four numbers is reported and
  // skipped.
  void LoadColorVariables();
  // The colour of a variable (the file's values / 255); an unknown name is reported and
  // gives (0, 0, 0, 0).
  glm::vec4 GetColorVariable(const std::string& name) const;
  const std::map<std::string, glm::vec4>& GetColorVariables() const { return m_colorVariables; }

  // The tree of guiFolder + path; null (reported) when the file is missing or has no
  // `body` under its top-level element. The caller owns the tree.
  std::unique_ptr<GUIElement> LoadDOC(const char* path);
  // One XML element and its subtree.
  std::unique_ptr<GUIElement> ParseElement(const pugi::xml_node& element);

  // The prototype slot of an actor name (inserted empty when new); layouts naming the
  // actor get clones of what is stored there.
  std::unique_ptr<GUIActor>& RegisterActor(const std::string& name);
  const std::map<std::string, std::unique_ptr<GUIActor>>& GetActorPrototypes() const {
    return m_actorPrototypes;
  }

 private:
  GUILoader() = default;

  std::map<std::string, std::unique_ptr<GUIActor>> m_actorPrototypes;
  std::map<std::string, glm::vec4> m_colorVariables;
  std::map<std::string, std::string> m_colorVariableValues;
  std::string m_guiFolder;
};
