/*
 * Shows the local time on a 3D watch by swapping the textures of four digit nodes, and keeps the
 * model at an offset from a wrist pose. Init has to run first, since it fills the digit textures
 * and loads the model; without a model, drawing and digit changes do nothing. Update remembers the
 * hour and minute last shown and hands the digits to ShowDigit, and Draw passes the model through
 * a private scene.
 */
#include "virtualdisplay/wristwatch.h"

#include <exception>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "printfunc.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "virtualdisplay/displayclock.h"

namespace {
constexpr const char* kWristwatchModel = "models/Wristwatch/Wristwatch.bdae";
}  // namespace

Wristwatch::Wristwatch(Core* core) : m_core(core), m_scene(std::make_unique<QF::Scene>()) {}

Wristwatch::~Wristwatch() = default;

void Wristwatch::Init(const glm::ivec2&, const glm::ivec2&) {
  for (int d = 0; d < 10; ++d)
    m_digits[size_t(d)] = QF::TextureManager::GetInstance().GetTexture(
        "7_segment_" + std::to_string(d) + ".pvr", true);
  QF::SceneLoader loader(m_core ? m_core->GetMaterialFactory() : nullptr);
  try {
    m_model.reset(loader.LoadScene(kWristwatchModel, false));
  } catch (const std::exception& error) {
    // A failed load is reported and leaves m_model null, which the other methods check for.
    PRINTFUNC_LOCATED(2, "%s: %s", kWristwatchModel, error.what());
  }
  if (!m_model) return;
  m_model->UpdateProxies(true);
  const std::pair<const char*, glm::vec4> colours[] = {{"WatchBody", {0.3f, 0.3f, 0.3f, 1.0f}},
                                                       {"WatchBody2", {0.0f, 0.0f, 0.0f, 1.0f}}};
  for (const auto& [name, colour] : colours)
    if (QF::Mesh* node = m_model->FindByName(name))
      for (QF::RenderProxy& proxy : node->GetProxies()) proxy.SetColor(colour);
}

// Replaces the first texture of the node's materials and leaves further textures alone. The change
// is made in the material itself, so digit nodes must not share one. digit indexes the array
// unchecked and must be 0 to 9.
void Wristwatch::ShowDigit(const char* name, int digit) {
  QF::Mesh* node = m_model ? m_model->FindByName(name) : nullptr;
  if (!node) return;
  for (QF::RenderProxy& proxy : node->GetProxies()) {
    const std::shared_ptr<QF::Material>& material = proxy.GetMaterial();
    if (!material) continue;
    std::vector<std::shared_ptr<QF::Texture>>& textures = material->GetTextures();
    if (textures.empty())
      textures.push_back(m_digits[size_t(digit)]);
    else
      textures[0] = m_digits[size_t(digit)];
  }
}

void Wristwatch::Update(float) {
  const DisplayClock::TimeOfDay now = DisplayClock::GetLocalTime();
  // An impossible time leaves the old digits standing and keeps the indices below in range.
  if (now.hour < 0 || now.hour > 23 || now.minute < 0 || now.minute > 59) return;
  if (now.hour != m_lastHour) {
    // From 09:59 to 10:00 both hour digits are set; from 10:00 to 11:00 just the units are. The
    // remembered values start at 0, so a tens digit of 0 at first keeps the face the model came
    // with.
    if (now.hour / 10 != m_lastHour / 10) ShowDigit("segDisplay_0", now.hour / 10);
    ShowDigit("segDisplay_1", now.hour % 10);
    m_lastHour = now.hour;
  }
  if (now.minute != m_lastMinute) {
    if (now.minute / 10 != m_lastMinute / 10) ShowDigit("segDisplay_2", now.minute / 10);
    ShowDigit("segDisplay_3", now.minute % 10);
    m_lastMinute = now.minute;
  }
}

void Wristwatch::Draw() {
  if (!m_model || !m_core) return;
  // The scene is emptied first so that repeated draws do not pile up copies of the model.
  m_scene->Clear();
  m_scene->AddMesh(m_model.get());
  m_scene->Draw(m_core->GetCamera());
}

glm::vec3 Wristwatch::GetWristOffset(int controllerModel, bool primaryWristHand) {
  const float side = primaryWristHand ? -1.0f : 1.0f;
  switch (controllerModel) {
    case 0:
      return {-0.03f, 0.02f * side, -0.01f};
    case 1:
      return {-0.02f, 0.02f * side, 0.0f};
    case 2:
      // Here z differs between the hands as well, so mirroring y with side is not enough.
      return primaryWristHand ? glm::vec3(-0.03f, -0.15f, 0.0f) : glm::vec3(-0.03f, 0.15f, -0.03f);
    case 3:
      return {-0.03f, 0.05f * side, 0.0f};
    default:
      return glm::vec3(0.0f);
  }
}

void Wristwatch::SetTransform(const glm::mat4& wrist) {
  const glm::vec3 offset =
      GetWristOffset(m_controllerModel, ConfigManager::GetBoolVariable("isPrimaryWristHand"));
  // The offset is applied in the wrist's own axes and so turns with the wrist.
  m_transform = glm::translate(wrist, offset);
  if (m_model) {
    m_model->SetLocalMatrix(m_transform);
    m_model->SetDirty();
  }
}

glm::mat4 Wristwatch::GetTransform() const {
  return m_model ? m_model->GetLocalMatrix() : m_transform;
}
