/*
 * Keeps a button's state between frames and turns it into geometry on demand. The setters only
 * store values; Draw works out the world point from place and frame, moves the grab handle there
 * and queues the model instance or sphere, then the label. Frame, place and shown state therefore
 * have to be set before Draw, and a button that isn't drawn leaves its handle where it last was.
 */
#include "presentations/podiumbutton.h"

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"

namespace {

constexpr float kButtonLabelVertexSize = 0.0005f;

// The first proxy of the model's node `name`, or null.
QF::RenderProxy* ButtonNodeProxy(QF::Mesh* model, const char* name) {
  QF::Mesh* node = model ? model->FindByName(name) : nullptr;
  return node && !node->m_proxies.empty() ? &node->m_proxies.front() : nullptr;
}

}  // namespace

PodiumButton::PodiumButton(Core* core, QF::Mesh* model)
    : m_core(core), m_handle(std::make_shared<InteractivePointDualTransformation>(0)),
      m_model(model) {
  m_handle->SetRadius(0.045f);
  // Matches the initial m_shown of false, so the button can't be grabbed before SetShown(true).
  m_handle->m_enabled = false;
}

glm::vec3 PodiumButton::PolarPlace(const glm::vec3& origin, const glm::mat3& frame, float angle,
                                   float distance, float height) {
  // The zero w makes this a pure direction. With an identity frame, origin 0, angle 90, distance 1
  // and height 0.1, X turns onto Y and the result is (0, 0.4, 0.1).
  const glm::vec3 turned = glm::vec3(glm::rotate(glm::mat4(1.0f), glm::radians(angle), frame[2]) *
                                     glm::vec4(frame[0], 0.0f));
  return origin - 0.6f * frame[1] + distance * turned + height * frame[2];
}

void PodiumButton::SetLabel(const std::string& text, const std::string& style) {
  // A missing texture defeats this shortcut, so a label that failed to render is tried again on
  // the next call.
  if (m_labelTexture && text == m_labelText && style == m_labelStyle) return;
  m_labelText = text;
  m_labelStyle = style;
  LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr;
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  // The engine is a shared singleton: measuring and rendering both need 72 DPI, and the previous
  // value is put back at the end for other users.
  engine.SetDPI(72, 72);
  const int32_t index = engine.GetFontStyleIndex(style);
  m_labelSize = engine.MeasureString(text, glm::ivec4(255), index);
  m_labelTexture =
      labels ? labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), index, m_labelSize)
             : nullptr;
  engine.SetDPI(dpi);
}

void PodiumButton::SetCallback(std::function<void()> action) {
  m_handle->SetGrabStartCallback(std::move(action));
}

void PodiumButton::SetShown(bool shown) {
  m_shown = shown;
  m_handle->m_enabled = shown;
}

void PodiumButton::Draw(const glm::vec3& base) {
  if (!m_shown) return;
  const glm::mat3 axes(m_frame);
  const glm::vec3 offset(m_frame[3]);
  glm::vec3 p = offset + PolarPlace(base, axes, m_place.x, m_place.y, 0.0f);
  if (m_absolute) {
    glm::mat4 rotation = m_frame;
    // The position is passed separately, so the translation is cleared to leave a pure rotation.
    rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m_handle->SetRotationMatrix(m_place, rotation);
    p = m_place;
  } else {
    m_handle->SetRotationMatrix(p, glm::mat4(1.0f));
  }

  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  if (m_hasModel) {
    if (m_model) {
      m_model->SetDirty();
      // Appends one matrix here and one colour per part found below, which keeps instances and
      // colours in step.
      m_model->m_localTransforms.push_back(
          glm::mat4(glm::vec4(axes[0], 0.0f), glm::vec4(axes[1], 0.0f), glm::vec4(axes[2], 0.0f),
                    glm::vec4(p, 1.0f)));
      m_model->m_dirty = true;
      if (QF::RenderProxy* sphere = ButtonNodeProxy(m_model, "Sphere")) sphere->AddColor(m_colour);
      for (const char* name : {"Cylinder", "Cylinder.001"})
        if (QF::RenderProxy* part = ButtonNodeProxy(m_model, name)) part->AddColor(glm::vec4(1.0f));
    }
  } else if (renderer) {
    // Scales 0..1 to 0..255 and truncates, so 0.5 becomes 127.
    const glm::ivec4 c(m_colour * 255.0f);
    renderer->AddVertex(p, m_size, c.r, c.g, c.b, c.a);
    renderer->EndSpheres();
  }

  if (!m_hasLabel || !renderer) return;
  const glm::vec3 label =
      m_absolute ? m_place + offset + 0.025f * axes[1]
                 : offset + 0.05f * axes[2] + PolarPlace(base, axes, m_place.x, m_place.y, 0.0f);
  renderer->AddVertex(label, kButtonLabelVertexSize, 255, 255, 255, 255);
  // The rectangle holds the size followed by its integer half: a 101 by 20 label gives (101, 20,
  // 50, 10).
  renderer->SetBillboardTexture(m_labelTexture, glm::ivec4(m_labelSize, m_labelSize / 2));
  renderer->EndBillboards();
}
