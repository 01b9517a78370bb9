/*
 * Rebuilds the project's slab from the current head pose on each enabled call, by mapping two
 * points along the view direction into object space and passing a pair of opposed planes through
 * them.
 */
#include "foundation/headslabmanager/headslabmanager.h"

#include <glm/glm.hpp>

#include "configsettings/configmanager.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

void HeadSlabManager::Update(QF::VRWorldTransform* world, BaseProject* project) {
  if (!m_enabled || !world || !project) return;
  ITransformation* transformation = project->GetTransformation();
  if (!transformation) return;
  const glm::vec3 view = -glm::vec3(world->GetRotatedViewMatrix()[2]);
  const glm::vec3 eye = world->GetEyeWorldPosition();
  const glm::vec3 near = eye + view * 0.4f;
  const float unit = transformation->GetScale();
  const float width = ConfigManager::GetFloatVariable(m_rightHand ? "slabWidthR" : "slabWidthL");
  const glm::vec3 far = near + view * width * unit;
  const glm::mat4 worldToObject = transformation->GetInverseCorrectedTransform();
  const glm::vec3 nearObject = glm::vec3(worldToObject * glm::vec4(near, 1.0f));
  const glm::vec3 farObject = glm::vec3(worldToObject * glm::vec4(far, 1.0f));
  const glm::mat3 inverseWorld(transformation->GetInverseTransform());
  const glm::vec3 normal = glm::normalize(transformation->GetVoxelAspect() * (inverseWorld * view));
  // The first plane is zero at nearObject, the second at farObject, and both are positive between
  // them: with normal (0, 0, 1), near z 2 and far z 5, a point at z 3 gives 1 and 2.
  project->SetSlab(glm::vec4(normal, -glm::dot(normal, nearObject)),
                   glm::vec4(-normal, glm::dot(normal, farObject)), true);
}
