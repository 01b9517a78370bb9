#include "tutorial/tutorial.h"

#include <pugixml.hpp>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

namespace {

bool TutorialFlag(const pugi::xml_attribute& value) {
  const char first = value.as_string()[0];
  return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

}  // namespace

void Tutorial::Init(Core* core) {
  m_core = core;
  Load();
}

void Tutorial::Load() {
  const QF::FileHandle file =
      QF::FileSystem::OpenFile("Tutorial.xml", QF::IFile::FILE_READ, QF::Location::Resources);
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", "Tutorial.xml");
    return;
  }
  LoadFromText(file.ReadToString());
}

void Tutorial::LoadFromText(const std::string& text) {
  pugi::xml_document document;
  document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  m_steps.clear();
  for (pugi::xml_node node : document.child("tutorial").children("step")) {
    Step step;
    step.name = node.attribute("name").as_string();
    step.text = node.attribute("text").as_string();
    step.endEvent = node.attribute("endevent").as_string();
    step.duration = node.attribute("duration").as_int();
    for (pugi::xml_node var : node.children("var"))
      step.variables[var.attribute("name").as_string()] = TutorialFlag(var.attribute("value"));
    m_steps.push_back(std::move(step));
  }
  m_currentStep = 0;
}

void Tutorial::Start() {
  m_currentStep = 0;
  m_elapsed = 0;
  m_active = true;
}

bool Tutorial::GetVariable(const std::string& name) const {
  if (!m_active || m_currentStep < 0 || size_t(m_currentStep) >= m_steps.size()) return false;
  const std::map<std::string, bool>& variables = m_steps[size_t(m_currentStep)].variables;
  const auto found = variables.find(name);
  return found != variables.end() && found->second;
}

void Tutorial::OnEvent(const std::string& name) {
  if (!m_active || size_t(m_currentStep) >= m_steps.size()) return;
  if (name == m_steps[size_t(m_currentStep)].endEvent) {
    m_elapsed = 0;
    ++m_currentStep;
  }
  if (size_t(m_currentStep) == m_steps.size()) {
    m_elapsed = 0;
    m_active = false;
    m_currentStep = 0;
  }
}

void Tutorial::Update(float seconds) {
  m_elapsed += int64_t(seconds * 1000.0f);
  if (!m_active) return;
  if (size_t(m_currentStep) >= m_steps.size()) {
    m_active = false;
    m_currentStep = 0;
    m_elapsed = 0;
    return;
  }
  const Step& step = m_steps[size_t(m_currentStep)];
  if (!step.text.empty()) Draw(step);
  if (step.duration != 0 && m_elapsed > step.duration) {
    ++m_currentStep;
    m_elapsed = 0;
  }
}

void Tutorial::Draw(const Step& step) {
  if (!m_core) return;
  LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (!labels || !world || !renderer) return;
  const glm::ivec2 size(900, 300);
  const std::shared_ptr<QF::Texture> label = labels->GetLabelTexture(
      step.text, glm::vec4(255.0f), glm::vec4(0.4f, 0.4f, 0.4f, 0.1f), 3, size);
  // One unit in front of the head.
  const glm::vec3 position =
      world->GetHeadWorldPosition() - glm::vec3(world->GetRotatedViewMatrix()[2]);
  renderer->AddVertexRGB(position, 0.0012f, 255, 255, 255);
  renderer->SetBillboardTexture(label, glm::ivec4(size, size / 2));
  renderer->EndBillboards();
}
