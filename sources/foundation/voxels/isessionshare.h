// ISessionShare: what the data floor sends to the other people in a multi-user session.
//
// The renders share their changed uniforms as they change; the multi-user client implements
// this interface, and a unit handed the client (IOctreeCore::GetMultiplayerClient) reaches it
// through `SessionShareOf`, which answers null for a null client.
// Thread safety: the frame thread, as the client's own calls.
#pragma once

#include <map>
#include <string>

#include <glm/fwd.hpp>

class MultiplayerClient;

class ISessionShare {
 public:
  virtual ~ISessionShare() = default;
  // The current render's uniforms as JSON, for the main and for the attached project.
  virtual void UpdateShaderUniforms(const std::string& json) = 0;
  virtual void UpdateAttachedShaderUniforms(const std::string& json) = 0;

  // For the meshes: the client's state (its `GetState`: 2 connected), and the mesh state the
  // session shares: one mesh's transform, the tag and global surface opacities, the selected
  // mesh's name (empty for none).
  virtual int GetSessionState() const = 0;
  virtual void UpdateMeshTransforms(const std::string& name, const glm::mat4& transform) = 0;
  virtual void UpdateSurfaceTagOpacities(const std::map<std::string, float>& opacities) = 0;
  virtual void UpdateSurfaceGlobalOpacity(float opacity) = 0;
  virtual void UpdateSelectedMesh(const std::string& name) = 0;

  // The octree driver's render state: the active shader variant and the mask display value.
  virtual void UpdateShaderVariant(int variant) = 0;
  virtual void UpdateShowHideMasks(int value) = 0;
};

ISessionShare* SessionShareOf(MultiplayerClient* client);
