// MenuElements: how the menus reach into their layouts.
//
// Menus address elements by the names their layouts give them. A layout that lacks an element
// a menu looks up makes that step do nothing: `Find` answers null and reports the element
// once per layout and name ("Menu element %s missing in %s", warning level), so a frame loop
// that looks it up again stays quiet. The setters accept null and then do nothing.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

class GUIElement;

namespace QF {
class Material;
class Texture;
}  // namespace QF

namespace MenuElements {

// The element `name` at or below `root`; null when either is missing (reported once).
GUIElement* Find(GUIElement* root, const char* name, const char* layout);
template <typename T>
T* FindAs(GUIElement* root, const char* name, const char* layout) {
  return dynamic_cast<T*>(Find(root, name, layout));
}

void SetVisible(GUIElement* element, bool visible);
void SetColor(GUIElement* element, const glm::vec4& colour);
// The element's material shows exactly this texture.
void SetTexture(GUIElement* element, const std::shared_ptr<QF::Texture>& texture);
// Gives the element its own material (its uniforms are looked up again).
void SetMaterial(GUIElement* element, std::shared_ptr<QF::Material> material);
// A label's text (flagged for rendering); nothing for an element that is not a label.
void SetText(GUIElement* element, const std::string& text);
// A button's action or argument; nothing for an element that is not a button.
void SetAction(GUIElement* element, const std::string& action);
void SetArgument(GUIElement* element, const std::string& argument);
// The button's argument; "" for an element that is not a button.
const std::string& GetArgument(const GUIElement* element);

}  // namespace MenuElements
