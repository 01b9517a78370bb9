// MeshManager::Records: the stored-mesh state the manager shares with its load, save and
// new-mesh tasks (which keep it alive until they end): the database, colour and opacity
// tables and tags. `mutex` guards every member; the file jobs and the update take it too.
// Internal to the mesh manager's files.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <glm/glm.hpp>

#include "foundation/meshset/meshmanager.h"
#include "projectfileio/dbaccessor.h"

// What the manager's load tasks share with it; they keep it alive until they end.
struct MeshManager::Records {
  std::weak_ptr<Shared> shared;
  mutable std::mutex mutex;
  ProjectIO::DBAccessor db;
  bool hasDB = false;
  std::map<std::string, glm::vec3> colors;     // 0-255, stored or assigned
  std::map<std::string, glm::vec3> newColors;  // 0-255, new meshes
  std::map<std::string, float> tagOpacities;
  std::map<std::string, std::shared_ptr<MeshTag>> tags;
  float globalOpacity = 1.0f;
  // Read by the record constructors between their steps.
  bool cancel = false;

  std::shared_ptr<MeshTag> Tag(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<MeshTag>& tag = tags[name];
    if (!tag) {
      tag = std::make_shared<MeshTag>();
      tag->name = name;
    }
    return tag;
  }
};
