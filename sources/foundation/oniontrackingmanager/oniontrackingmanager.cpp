#include "foundation/oniontrackingmanager/oniontrackingmanager.h"

#include "projectfileio/dbaccessor.h"

void OnionTrackingManager::InjectDB(const ProjectIO::DBAccessor& db) {
  m_db = std::make_shared<ProjectIO::DBAccessor>(db);
}
