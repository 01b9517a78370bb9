// The mesh manager's stored meshes: the database it reads and writes, mesh colours,
// opacities and tags, the transform records and the loading of a project's meshes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "printfunc.h"
#include "taskmanager/taskmanager.h"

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

namespace {

bool ParseVec3(const std::string& value, glm::vec3& out) {
  if (value.size() != sizeof(glm::vec3)) return false;
  glm::vec3 v;
  std::memcpy(&v[0], value.data(), sizeof v);
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  out = v;
  return true;
}

// A loaded mesh on its way from the worker to the frame thread.
struct LoadedMesh {
  std::shared_ptr<SurfaceMesh> mesh;
  MeshMaterialRecord material;
  bool hasMaterial = false;
};

// The worker part of one load: the record, its checks and decoding, tags, the missing box
// and meta records, and the material record.
LoadedMesh LoadOne(MeshManager::Records& records, const std::string& name) {
  LoadedMesh loaded;
  ProjectIO::DBAccessor& db = records.db;
  MeshRecord record;
  std::string why;
  if (!MeshRecords::Read(db, name, record, why)) {
    PRINTFUNC_LOCATED(1, "Mesh record %s is damaged: %s", name.c_str(), why.c_str());
    return loaded;
  }
  if (record.indexSize == -1) return loaded;
  auto mesh = std::make_shared<SurfaceMesh>(record, name, records.cancel);
  if (!mesh->GetLoadError().empty() || mesh->GetVertexCount() == 0) return loaded;
  mesh->BuildCollisionMesh(records.cancel);
  std::vector<std::string> tagNames =
      db.ReadExperimentStringVector(MeshRecords::kSpecificTags + name, {});
  std::vector<std::shared_ptr<MeshTag>> tags;
  for (const std::string& tag : tagNames) tags.push_back(records.Tag(tag));
  mesh->SetTagNames(std::move(tagNames));
  mesh->SetTags(std::move(tags));
  // Projects saved before box and meta records existed get them now.
  std::string value;
  const bool hasMeta = db.Get(db.ExperimentKey(MeshRecords::kMeta + name), value);
  const bool hasBox = db.Get(db.ExperimentKey(MeshRecords::kBoxes + name), value);
  if (!hasMeta || !hasBox) {
    ProjectIO::DBWriteBatch batch;
    if (!hasMeta)
      batch.Put(db.ExperimentKey(MeshRecords::kMeta + name),
                MeshRecords::SerialiseMeta(record.vertexBytes / record.floatsPerVertex / 4,
                                           record.indexBytes / record.indexSize / 3));
    if (!hasBox)
      batch.Put(db.ExperimentKey(MeshRecords::kBoxes + name),
                MeshRecords::SerialiseBox(record.min, record.max));
    if (!db.Write(batch))
      PRINTFUNC_LOCATED(1, "The box and meta records of mesh %s could not be written.",
                        name.c_str());
  }
  if (mesh->HasTexture()) {
    PrintFunc(0, "loading texture image for %s", name.c_str());
    loaded.hasMaterial = MeshRecords::Read(db, name, loaded.material);
  }
  loaded.mesh = std::move(mesh);
  return loaded;
}

}  // namespace

std::shared_ptr<MeshManager::Records> MeshManager::NewRecords(std::weak_ptr<Shared> shared) {
  auto records = std::make_shared<Records>();
  records->shared = std::move(shared);
  return records;
}

void MeshManager::InjectDB(ProjectIO::DBAccessor db) {
  std::map<std::string, glm::vec3> colors;
  std::map<std::string, float> opacities;
  for (auto it = db.NewPrefixIterator(db.ExperimentKey(MeshRecords::kColors)); it.Valid();
       it.Next()) {
    glm::vec3 color;
    const leveldb::Slice value = it.ValueSlice();
    if (ParseVec3(std::string(value.data(), value.size()), color))
      colors[MeshRecords::NameOfKey(it.GetKey())] = color;
  }
  const std::string tagPrefix = "tagOpacities::";
  for (auto it = db.NewPrefixIterator(db.ExperimentKey(tagPrefix)); it.Valid(); it.Next()) {
    const leveldb::Slice value = it.ValueSlice();
    float opacity = 0.0f;
    if (value.size() != sizeof opacity) continue;
    std::memcpy(&opacity, value.data(), sizeof opacity);
    if (std::isfinite(opacity)) opacities[MeshRecords::NameOfKey(it.GetKey())] = opacity;
  }
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->db = std::move(db);
  m_records->hasDB = true;
  m_records->colors = std::move(colors);
  m_records->tagOpacities = std::move(opacities);
}

void MeshManager::LoadMeshList(const std::shared_ptr<MeshSet>& set) {
  if (!set) return;
  std::shared_ptr<Records> records = m_records;
  ProjectIO::DBAccessor db;
  {
    std::lock_guard<std::mutex> lock(records->mutex);
    if (!records->hasDB) return;
    db = records->db;
    records->cancel = false;
  }
  glm::mat4 transform(1.0f);
  std::string value;
  if (db.Get(db.ExperimentKey(MeshRecords::kTransform), value))
    MeshRecords::ParseMatrix(value, transform);
  set->SetTransform(transform);

  std::vector<std::pair<std::string, Box>> boxes;
  for (auto it = db.NewPrefixIterator(db.ExperimentKey(MeshRecords::kBoxes)); it.Valid();
       it.Next()) {
    Box box;
    const leveldb::Slice bytes = it.ValueSlice();
    // A damaged box still lists its mesh; the load writes no box over it.
    if (!MeshRecords::ParseBox(std::string(bytes.data(), bytes.size()), box.min, box.max))
      box = Box{};
    boxes.emplace_back(it.GetKey(), box);
  }
  if (!boxes.empty()) {
    set->AddPendingBoxes(boxes);
  } else {
    for (auto it = db.NewPrefixIterator(db.ExperimentKey(MeshRecords::kMeshes), false);
         it.Valid(); it.Next())
      set->AddPendingMesh(MeshRecords::NameOfKey(it.GetKey()));
  }

  std::vector<std::string> names = set->GetPendingMeshNames();
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::weak_ptr<MeshSet> weakSet = set;
  for (const std::string& name : names) {
    if (auto shared = records->shared.lock()) AdjustShared(shared, 1);
    auto work = [records, weakSet, name](std::function<void()>& completion) {
      auto loaded = std::make_shared<LoadedMesh>(LoadOne(*records, name));
      completion = [records, weakSet, name, loaded]() {
        if (auto shared = records->shared.lock()) AdjustShared(shared, -1);
        std::shared_ptr<MeshSet> target = weakSet.lock();
        if (!target) return;
        if (const std::shared_ptr<SurfaceMesh>& mesh = loaded->mesh) {
          if (loaded->hasMaterial) mesh->LoadMaterialTexture(loaded->material);
          glm::mat4 own(1.0f);
          std::string bytes;
          if (records->db.Get(records->db.ExperimentKey(MeshRecords::kMeshTransform + name),
                              bytes))
            MeshRecords::ParseMatrix(bytes, own);
          mesh->SetTransform(own);
          mesh->Upload(true);
          target->AddMesh(mesh);
        }
        // A mesh that could not be loaded leaves the pending list too: its box would
        // otherwise stand in for it for good.
        target->OnMeshLoaded(name, false);
      };
    };
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(std::move(work)));
  }
}

void MeshManager::CancelLoads() {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->cancel = true;
}

glm::vec3 MeshManager::GetMeshColor(const SurfaceMesh& mesh) {
  const std::string name = mesh.GetName();
  std::lock_guard<std::mutex> lock(m_records->mutex);
  auto stored = m_records->colors.find(name);
  if (stored != m_records->colors.end()) return stored->second / 255.0f;
  auto assigned = m_records->newColors.find(name);
  if (assigned != m_records->newColors.end()) return assigned->second / 255.0f;
  const glm::vec3 fallback(204.0f);
  m_records->colors[name] = fallback;
  return fallback / 255.0f;
}

float MeshManager::GetMeshOpacity(const SurfaceMesh& mesh) {
  const bool highest = ConfigManager::GetBoolVariable("useHighestMeshTagOpacity");
  std::lock_guard<std::mutex> lock(m_records->mutex);
  float opacity = m_records->globalOpacity;
  for (const std::string& tag : mesh.GetTagNames()) {
    auto entry = m_records->tagOpacities.emplace(tag, 1.0f).first;
    opacity = highest ? std::max(opacity, entry->second) : std::min(opacity, entry->second);
  }
  return std::min(opacity, 1.0f);
}

float MeshManager::GetGlobalOpacity() const {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  return m_records->globalOpacity;
}

void MeshManager::SetGlobalOpacity(float opacity) {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->globalOpacity = opacity;
}

void MeshManager::SetTagOpacity(const std::string& tag, float opacity) {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->tagOpacities[tag] = opacity;
}

std::map<std::string, float> MeshManager::GetTagOpacities() const {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  return m_records->tagOpacities;
}

std::vector<std::string> MeshManager::GetMeshSpecificTags(const SurfaceMesh& mesh) const {
  ProjectIO::DBAccessor db;
  {
    std::lock_guard<std::mutex> lock(m_records->mutex);
    if (!m_records->hasDB) return mesh.GetTagNames();
    db = m_records->db;
  }
  return db.ReadExperimentStringVector(MeshRecords::kSpecificTags + mesh.GetName(), {});
}

std::map<std::string, std::shared_ptr<MeshTag>> MeshManager::GetTags() const {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  return m_records->tags;
}

std::shared_ptr<MeshTag> MeshManager::GetOrAddTag(const std::string& name) {
  return m_records->Tag(name);
}

void MeshManager::SetNewMeshColor(const std::string& name, const glm::vec3& color) {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->newColors[name] = color;
}

void MeshManager::ClearNewMeshColors() {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->newColors.clear();
}

bool MeshManager::SaveMeshTransform(const glm::mat4& matrix, const std::string& name) {
  if (!MeshRecords::IsStorableName(name)) {
    PRINTFUNC_LOCATED(1, "Mesh name cannot be stored: %s", name.c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(m_records->mutex);
  if (!m_records->hasDB) return false;
  ProjectIO::DBAccessor& db = m_records->db;
  return db.Put(db.ExperimentKey(MeshRecords::kMeshTransform + name),
                MeshRecords::SerialiseMatrix(matrix));
}

bool MeshManager::SaveMeshSetTransform(const glm::mat4& matrix) {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  if (!m_records->hasDB) return false;
  ProjectIO::DBAccessor& db = m_records->db;
  return db.Put(db.ExperimentKey(MeshRecords::kTransform), MeshRecords::SerialiseMatrix(matrix));
}
