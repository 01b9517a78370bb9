// State processors: each applies one kind of shared-state update (an int32 kind, then its
// payload) to a StateSync::WorldState, and the register that maps kinds to processors.
//
// A processor reads exactly its payload from the stream and writes the value into the
// state; it keeps no data of its own. Processors live in static storage and are never
// destroyed through the interface.
//
// The register's table is process-wide: every `StateProcessorRegister` object sees the
// same processors, hash and scratch state. The processor hash fingerprints the registered
// kinds: the lowercase hexadecimal SHA-256 of their names in first-registration order
// followed by "11"; empty while nothing is registered.
//
// Thread safety: registration and look-up may happen on any thread (one lock guards the
// table, not held while a processor runs). A WorldState is handed to `ProcessState` by one
// thread at a time. Diverted items go to one scratch state, which only the server writes.
#pragma once

#include <cstdint>
#include <string>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace StateSync {
class WorldState;
}

class IStateProcessor {
 public:
  // Reads one payload from `stream` (shared position) and applies it to `state`. Throws the
  // QFSerialisation errors when the payload ends early.
  virtual void UpdateState(StateSync::WorldState* state, QF::FileHandle stream) = 0;
  // True for kinds that describe state shared by the whole session, false for per-user ones.
  virtual bool IsGlobalState() const = 0;

 protected:
  ~IStateProcessor() = default;
};

class IStateProcessorGlobal : public IStateProcessor {
 public:
  bool IsGlobalState() const override { return true; }

 protected:
  ~IStateProcessorGlobal() = default;
};

class IStateProcessorUser : public IStateProcessor {
 public:
  bool IsGlobalState() const override { return false; }

 protected:
  ~IStateProcessorUser() = default;
};

class StateProcessorRegister {
 public:
  // Makes `processor` the one for `kind`, registered under `name`. A kind registered again
  // keeps its place in the hash; its processor and name are replaced.
  // REQUIRES: `processor` lives for the rest of the process.
  static void Register(int32_t kind, const std::string& name, IStateProcessor* processor);

  // Reads one update from `stream` (the int32 kind, then its payload) and applies it.
  // With `divertGlobal`, a global kind is read into the scratch state and `state` stays as
  // it was; otherwise the payload is applied to `state` and its changed flag set.
  // An unregistered kind raises the assertion "Unknown state processor type", reads
  // nothing more and returns false: the rest of that stream cannot be parsed, and callers
  // stop reading it. Processor errors (short payloads) throw to the caller, with the
  // changed flag not set.
  static bool ProcessState(StateSync::WorldState& state, QF::FileHandle stream, bool divertGlobal);

  static std::string GetProcessorHash();
  // The processor of `kind`, or null.
  static IStateProcessor* GetProcessor(int32_t kind);
};
