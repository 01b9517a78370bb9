// ISessionShare: what the data floor sends to the other people in a multi-user session.
//
// The renders share their changed uniforms as they change; the multi-user client implements
// this interface, and a unit handed the client (IOctreeCore::GetMultiplayerClient) reaches it
// through `SessionShareOf`, which answers null for a null client.
// Thread safety: the frame thread, as the client's own calls.
#pragma once

#include <string>

class MultiplayerClient;

class ISessionShare {
 public:
  virtual ~ISessionShare() = default;
  // The current render's uniforms as JSON, for the main and for the attached project.
  virtual void UpdateShaderUniforms(const std::string& json) = 0;
  virtual void UpdateAttachedShaderUniforms(const std::string& json) = 0;

  // The octree driver's render state: the active shader variant and the mask display value.
  virtual void UpdateShaderVariant(int variant) = 0;
  virtual void UpdateShowHideMasks(int value) = 0;
};

ISessionShare* SessionShareOf(MultiplayerClient* client);
