/* The state processors of a multi-user session: the registry (`StateProcessorRegister`,
 * whose constructor fills the process-wide table) and the processor interface with its two
 * kinds. The processors are the registry's own statics: no host frees one, so their delete
 * exports free nothing.
 */

%{
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
%}

%nodefaultctor IStateProcessor;
class IStateProcessor {
 public:
  virtual void UpdateState(StateSync::WorldState *state, QF::FileHandle stream) = 0;
  virtual bool IsGlobalState() const = 0;
};

%nodefaultctor IStateProcessorGlobal;
class IStateProcessorGlobal : public IStateProcessor {};

%nodefaultctor IStateProcessorUser;
class IStateProcessorUser : public IStateProcessor {};

%extend IStateProcessor {
  ~IStateProcessor() {
    if ($self) OvExportFailed("CSharp_delete_IStateProcessor", "owned by the state processor registry");
  }
}
%extend IStateProcessorGlobal {
  ~IStateProcessorGlobal() {
    if ($self) OvExportFailed("CSharp_delete_IStateProcessorGlobal", "owned by the state processor registry");
  }
}
%extend IStateProcessorUser {
  ~IStateProcessorUser() {
    if ($self) OvExportFailed("CSharp_delete_IStateProcessorUser", "owned by the state processor registry");
  }
}

class StateProcessorRegister {
 public:
  StateProcessorRegister();
  static std::string GetProcessorHash();
};

%extend StateProcessorRegister {
  // Applies one item of the stream to the state (the registry's ProcessState); a null state
  // is refused in the log.
  static void ProcessState(StateSync::WorldState *state, QF::FileHandle stream, bool divertGlobal) {
    if (!state) {
      OvExportFailed("CSharp_StateProcessorRegister_ProcessState", "no world state");
      return;
    }
    StateProcessorRegister::ProcessState(*state, stream, divertGlobal);
  }
}
