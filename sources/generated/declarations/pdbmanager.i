/* `PDBManager`: the molecular structures shown inside a project. A project's own manager is
 * reached through the project and never freed by the caller.
 */

%{
#include "foundation/pdbmanager/pdbmanager.h"
%}

class Core;
class BaseProject;
class GeometryRenderer;

OV_REFUSE_NULL(Core *, GeometryRenderer *, BaseProject *)

class PDBManager {
 public:
  PDBManager(Core *core);
  ~PDBManager();

  bool HasPDBs();
  glm::ivec3 GetAtomColor(Atom const &atom);
  void SetTransform(glm::mat4 const transform);
  void InjectDB(ProjectIO::DBAccessor db);
  void Update(GeometryRenderer *renderer, BaseProject *project);
  void UpdateSynchronous(GeometryRenderer *renderer, BaseProject *project);
};

OV_TAKE_NULL(Core *, GeometryRenderer *, BaseProject *)
