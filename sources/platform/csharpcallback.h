// The callback object through which the engine tells the host that something happened.
//
// The host implements it (its binding overrides the virtual operations); managers that
// must notify the host keep a raw pointer to one, set by the host, and neither own nor free
// it. The order of the virtual operations is part of the host's interface: destructor,
// `PerformVoidCallback`, `PerformVoidCallbackStringArg`, `PerformVoidCallbackIntArg`,
// `PerformVoidCallbackFloatArg`, `CancelCallback`. Each does nothing here, so a host
// overrides only the ones it listens to.
//
// Thread safety: a callback runs synchronously on the thread that performs it; the host's
// implementation must be safe to call from any thread that triggers it.
#pragma once

#include <string>

class CSharpCallback {
 public:
  CSharpCallback() = default;
  virtual ~CSharpCallback() = default;
  CSharpCallback(const CSharpCallback&) = delete;
  CSharpCallback& operator=(const CSharpCallback&) = delete;

  // The host's callback without arguments (also: a piece of work completed).
  virtual void PerformVoidCallback() {}
  // The host's callback with one text argument.
  virtual void PerformVoidCallbackStringArg(const std::string&) {}
  // The host's callback with one integer argument.
  virtual void PerformVoidCallbackIntArg(const int&) {}
  // The host's callback with one number, for example a percentage.
  virtual void PerformVoidCallbackFloatArg(float) {}
  // A piece of work ended without completing (failed or removed before it started).
  virtual void CancelCallback() {}
};
