/* `DecoratorToolManager`: the arrow and box decorations of a project, and the decorations
 * themselves as lists carry them.
 *
 * A decoration's corners and colours (`glm::vec4`, `glm::ivec4`) cross as values: each read
 * answers a new copy the caller frees, and a write takes a value (a null one changes nothing).
 * Its selection range is the record's own pair of floats, handed out in place.
 */

%{
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
%}

OV_NESTED_NAME(DecoratorToolManager, Arrow)
OV_NESTED_NAME(DecoratorToolManager, Box)

class Core;
class GeometryRenderer;
class BaseProject;

OV_REFUSE_NULL(Core *, GeometryRenderer *, BaseProject *)

class DecoratorToolManager {
 public:
  struct Arrow {
    Arrow();
    %extend {
      OV_VALUE_FIELD(glm::vec4, a)
      OV_VALUE_FIELD(glm::vec4, b)
      OV_VALUE_FIELD(glm::ivec4, color)
      OV_VALUE_FIELD(glm::ivec4, alternativeColor)
      OV_PLACED_FIELD(glm::vec2, threshold_along)
    }
    float length;
    float aRadius;
    float bRadius;
    bool isSelected;
    int id;
  };
  struct Box {
    Box();
    %extend {
      OV_VALUE_FIELD(glm::vec4, min)
      OV_VALUE_FIELD(glm::vec4, max)
      OV_VALUE_FIELD(glm::ivec4, color)
      OV_VALUE_FIELD(glm::ivec4, alternativeColor)
    }
    float edgeRadius;
    bool isSelected;
    int id;
  };

  DecoratorToolManager();
  ~DecoratorToolManager();

  void ClearArrows();
  void ClearBoxes();
  void DeleteSelectedArrows();
  void DeleteSelectedBoxes();
  void UnselectAll();
  std::vector< DecoratorToolManager::Arrow > GetArrowContainer();
  std::vector< DecoratorToolManager::Box > GetBoxContainer();
  bool GetIsShowingDecorations();
  void SetIsShowingDecorations(bool showing);
  void PushArrow(glm::vec4 a, glm::vec4 b, float radius, glm::ivec4 color);
  void PushBox(glm::vec4 min, glm::vec4 max, float edgeRadius, glm::ivec4 color);
  void SelectArrow(glm::vec4 point);
  void SelectBox(glm::vec4 point);
  void InjectCore(Core *core);
  void InjectDB(ProjectIO::DBAccessor db);
  void Update(GeometryRenderer *renderer, BaseProject *project, float seconds);
};

OV_TAKE_NULL(Core *, GeometryRenderer *, BaseProject *)
