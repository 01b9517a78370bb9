/*
 * Binds the class names used by the tool list to code that can build those components. Register
 * makes one factory per class and passes it to RegisterClass, which logs the name and puts the
 * factory in a map shared by the whole process; Create looks a name up there and lets the factory
 * add the component to the tool. RegisterClasses fills the map, and EnsureRegistered lets that
 * happen once, so lookups must come after it. Create sees to this itself, GetClassNames does not.
 * The two ControllerExerciseComponent handlers at the end are separate from the map and pass
 * button events to the learning module state.
 */
#include "toolchain/toolchainclassregistry.h"

#include <mutex>

#include "core.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "printfunc.h"
#include "toolchain/components/cameratool/cameratoollogic.h"
#include "toolchain/components/cameratool/cameratoolmenuhandler.h"
#include "toolchain/components/coordinate/coordinatecomponents.h"
#include "toolchain/components/countingtool/countingtoolcomponents.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/components/decorator/decoratorcomponents.h"
#include "toolchain/components/drawing/drawingcomponents.h"
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"
#include "toolchain/components/dvidslice/dvidslicecomponents.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/components/keyframetool/keyframetoolscene.h"
#include "toolchain/components/label/labelcomponents.h"
#include "toolchain/components/measuring/measuringcomponents.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolmenuhandler.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/components/meshselectortool/meshmover.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"
#include "toolchain/components/multiplayer/multiplayercomponents.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoollogic.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"
#include "toolchain/components/narrator/narratorcomponents.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/components/oniontrackertool/oniontrackertool.h"
#include "toolchain/components/pointtracertool/pointtracertool.h"
#include "toolchain/components/proofreadtool/proofreadtoolcomponents.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"
#include "toolchain/components/roitool/roitoolcomponents.h"
#include "toolchain/components/swctool/swctool.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/components/transformationtool/transformationtoolscene.h"
#include "toolchain/components/voicerecorder/voicerecordercomponents.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/defaulttoolobjectmover.h"
#include "toolchain/movementcomponent.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/toolscene.h"

namespace {

// Has no data of its own, so one instance can serve all tools. T is fixed at compile time, which
// is how a name known only at run time ends up in a typed AddComponent call.
template <typename T>
class ClassFactory final : public ToolchainClassFactory {
 public:
  // The tool is used without a test, so it must not be null.
  ToolComponent* Create(Tool* tool) override { return tool->AddComponent<T>(); }
};

// The map is built on the first call, so it exists whichever function gets here first. It holds
// plain pointers and frees none of them. Being an ordered map, it also gives GetClassNames its
// sorted result.
std::map<std::string, ToolchainClassFactory*>& Classes() {
  static std::map<std::string, ToolchainClassFactory*> classes;
  return classes;
}

// One factory per class for the whole process: registering again reuses it.
template <typename T>
void Register(const char* name) {
  // Each T gets its own static factory, built on the first call for that T. Its address stays the
  // same afterwards, so running RegisterClasses again stores the same pointers. Registering one
  // class under two names would make both names share this object.
  static ClassFactory<T> factory;
  ToolchainClassRegistry::RegisterClass(name, &factory);
}

}  // namespace

// The strings are the lookup keys and stand apart from the C++ names: ToolScene is found as
// "DefaultToolScene" and not as "ToolScene". Renaming a class here must leave its string alone, or
// tool lists using the old string get null from Create. A new component class needs a line here
// before a tool list can name it. The order of the lines affects the log but not the lookups, as
// long as no string appears twice.
void ToolchainClassRegistry::RegisterClasses() {
  Register<ToolScene>("DefaultToolScene");
  Register<DefaultToolDevices>("DefaultToolDevices");
  Register<DefaultToolMenuAction>("DefaultToolMenuAction");
  Register<DefaultToolObjectMover>("DefaultToolObjectMover");
  Register<TeleportComponent>("TeleportComponent");
  Register<LinePointerComponent>("LinePointerComponent");
  Register<TransformationTool>("TransformationTool");
  Register<CutPlane>("CutPlane");
  Register<CutPlaneToolScene>("CutPlaneToolScene");
  Register<SWCToolScene>("SWCToolScene");
  Register<SWCToolLogic>("SWCToolLogic");
  Register<CountingToolScene>("CountingToolScene");
  Register<CountingToolLogic>("CountingToolLogic");
  Register<MeasuringToolLogic>("MeasuringToolLogic");
  Register<MeasuringToolScene>("MeasuringToolScene");
  Register<RoiToolLogic>("RoiToolLogic");
  Register<RoiToolScene>("RoiToolScene");
  Register<RoiToolMenuHandler>("RoiToolMenuHandler");
  Register<CoordinateReaderScene>("CoordinateReaderScene");
  Register<OnionTrackerToolLogic>("OnionTrackerToolLogic");
  Register<OnionTrackerToolScene>("OnionTrackerToolScene");
  Register<DecoratorToolScene>("DecoratorToolScene");
  Register<DecoratorToolLogic>("DecoratorToolLogic");
  Register<MeshSelectorToolLogic>("MeshSelectorToolLogic");
  Register<MeshCorrectorToolLogic>("MeshCorrectorToolLogic");
  Register<MeshCorrectorToolScene>("MeshCorrectorToolScene");
  Register<PointTracerLogic>("PointTracerLogic");
  Register<PointTracerToolScene>("PointTracerToolScene");
  Register<CameraToolLogic>("CameraToolLogic");
  Register<CameraToolMenuHandler>("CameraToolMenuHandler");
  Register<MultivariateDataToolLogic>("MultivariateDataToolLogic");
  Register<MultivariateDataToolMenuHandler>("MultivariateDataToolMenuHandler");
  Register<VoiceRecorderToolLogic>("VoiceRecorderToolLogic");
  Register<VoiceRecorderToolMenuHandler>("VoiceRecorderToolMenuHandler");
  Register<RadialMenuComponent>("RadialMenuComponent");
  Register<MultiplayerToolMenuHandler>("MultiplayerToolMenuHandler");
  Register<MultiplayerToolLogic>("MultiplayerToolLogic");
  Register<SwipeControlComponent>("SwipeControlComponent");
  Register<LabelToolLogic>("LabelToolLogic");
  Register<LabelToolMenuHandler>("LabelToolMenuHandler");
  Register<KeyFrameToolLogic>("KeyFrameToolLogic");
  Register<KeyFrameToolScene>("KeyFrameToolScene");
  Register<KeyFrameToolMenuHandler>("KeyFrameToolMenuHandler");
  Register<ProofreadToolLogic>("ProofreadToolLogic");
  Register<ProofreadToolScene>("ProofreadToolScene");
  Register<MeshReviewToolLogic>("MeshReviewToolLogic");
  Register<MeshReviewToolScene>("MeshReviewToolScene");
  Register<MeshReviewToolMenuHandler>("MeshReviewToolMenuHandler");
  Register<DVIDSliceToolLogic>("DVIDSliceToolLogic");
  Register<DVIDSliceToolScene>("DVIDSliceToolScene");
  Register<DVIDSliceToolMenuHandler>("DVIDSliceToolMenuHandler");
  Register<DroneDirectorToolLogic>("DroneDirectorToolLogic");
  Register<DroneDirectorToolScene>("DroneDirectorToolScene");
  Register<DroneDirectorToolMenuHandler>("DroneDirectorToolMenuHandler");
  Register<RayCasterToolLogic>("RayCasterToolLogic");
  Register<RayCasterToolMenuHandler>("RayCasterToolMenuHandler");
  Register<NarratorToolLogic>("NarratorToolLogic");
  Register<NarratorToolMenuHandler>("NarratorToolMenuHandler");
  Register<SWCToolMenuHandler>("SWCToolMenuHandler");
  Register<TransformationToolMenuHandler>("TransformationToolMenuHandler");
  Register<TransformationToolScene>("TransformationToolScene");
  Register<CutPlaneToolMenuHandler>("CutPlaneToolMenuHandler");
  Register<CountingToolMenuHandler>("CountingToolMenuHandler");
  Register<MeasuringToolMenuHandler>("MeasuringToolMenuHandler");
  Register<CoordinateToolMenuHandler>("CoordinateToolMenuHandler");
  Register<OnionTrackerToolMenuHandler>("OnionTrackerToolMenuHandler");
  Register<DecoratorToolMenuHandler>("DecoratorToolMenuHandler");
  Register<MeshSelectorToolMenuHandler>("MeshSelectorToolMenuHandler");
  Register<MeshCorrectorToolMenuHandler>("MeshCorrectorToolMenuHandler");
  Register<PointTracerToolMenuHandler>("PointTracerToolMenuHandler");
  Register<DrawingToolLogic>("DrawingToolLogic");
  Register<DrawingToolMenuHandler>("DrawingToolMenuHandler");
  Register<MovementComponent>("MovementComponent");
  Register<ControllerExerciseComponent>("ControllerExerciseComponent");
  Register<MeshMover>("MeshMover");
}

// Callers that arrive while the first is still registering wait until it has finished, so none
// goes on with a half-filled map. Nothing run by RegisterClasses may call this function or Create,
// because entering call_once again on the same flag from inside can deadlock.
void ToolchainClassRegistry::EnsureRegistered() {
  static std::once_flag once;
  // The flag knows only about calls made through here. If RegisterClasses was called directly
  // before, this still runs it once more: the log lines repeat and the map ends up the same.
  std::call_once(once, [] { RegisterClasses(); });
}

// The name is copied into the map's key, so its text need only last for the call. The factory is
// kept as a bare pointer and must outlive every later Create. The map has no lock, so a call must
// not overlap a lookup on another thread.
void ToolchainClassRegistry::RegisterClass(const char* name, ToolchainClassFactory* factory) {
  PrintFunc(0, "Registered toolchain class: %s", name);
  // A factory displaced by a later registration of the same name is left as it is: factories
  // live until the process ends.
  Classes()[name] = factory;
}

// Uses find and not the index operator, which would insert a null factory for an unknown name and
// make that name show up in GetClassNames. Case counts: "CutPlane" gives a component, "Cutplane"
// gives null. Callers have to test the result.
ToolComponent* ToolchainClassRegistry::Create(Tool* tool, const std::string& name) {
  // Has to run before the lookup. On an empty map every name would look unknown.
  EnsureRegistered();
  const auto& classes = Classes();
  const auto it = classes.find(name);
  return it == classes.end() ? nullptr : it->second->Create(tool);
}

// Reads the map as it stands and registers nothing, so it returns an empty list before the first
// registration. Byte order puts capitals before small letters: "DVIDSliceToolLogic" comes before
// "DecoratorToolLogic", since 'V' sorts before 'e'.
std::vector<std::string> ToolchainClassRegistry::GetClassNames() {
  std::vector<std::string> names;
  for (const auto& entry : Classes()) names.push_back(entry.first);
  return names;
}

// The component keeps no state and returns the module state's answer unchanged. The tool, its core
// and the learning module state are used without a null test, so all three must exist by the time
// a tool with this component receives events.
bool ControllerExerciseComponent::OnButtonPress(ControllerPtr controller, ControllerPtr other,
                                                Button button) {
  return m_tool->GetCore()->GetLearningModuleState()->OnPress(controller, other, button);
}

// Goes to the same state object as the press, so the module can pair the two.
bool ControllerExerciseComponent::OnButtonUnpress(ControllerPtr controller, ControllerPtr other,
                                                  Button button) {
  return m_tool->GetCore()->GetLearningModuleState()->OnUnpress(controller, other, button);
}
