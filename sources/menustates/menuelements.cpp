#include "menustates/menuelements.h"

#include <set>
#include <utility>

#include "printfunc.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfmaterials/qfmaterial.h"

namespace MenuElements {

GUIElement* Find(GUIElement* root, const char* name, const char* layout) {
  GUIElement* found = root ? root->FindElement(name) : nullptr;
  if (found || !root) return found;
  static std::set<std::pair<std::string, std::string>> reported;
  if (reported.emplace(layout, name).second)
    PrintFunc(1, "Menu element %s missing in %s", name, layout);
  return nullptr;
}

void SetVisible(GUIElement* element, bool visible) {
  if (element) element->m_visible = visible;
}

void SetColor(GUIElement* element, const glm::vec4& colour) {
  if (element) element->GetRenderProxy().SetColor(colour);
}

void SetTexture(GUIElement* element, const std::shared_ptr<QF::Texture>& texture) {
  if (!element) return;
  if (const std::shared_ptr<QF::Material>& material = element->GetRenderProxy().GetMaterial())
    material->GetTextures().assign(1, texture);
}

void SetMaterial(GUIElement* element, std::shared_ptr<QF::Material> material) {
  if (!element) return;
  QF::RenderProxy proxy = element->GetRenderProxy();
  proxy.SetMaterial(std::move(material));
  element->SetRenderProxy(proxy);
}

void SetText(GUIElement* element, const std::string& text) {
  if (auto* label = dynamic_cast<Label*>(element)) label->SetText(text);
}

void SetAction(GUIElement* element, const std::string& action) {
  if (auto* button = dynamic_cast<Button*>(element)) button->SetAction(action);
}

void SetArgument(GUIElement* element, const std::string& argument) {
  if (auto* button = dynamic_cast<Button*>(element)) button->SetArgument(argument);
}

const std::string& GetArgument(const GUIElement* element) {
  static const std::string kNone;
  const auto* button = dynamic_cast<const Button*>(element);
  return button ? button->GetArgument() : kNone;
}

}  // namespace MenuElements
