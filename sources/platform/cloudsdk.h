// The cloud SDK's process-wide start and stop.
//
// The application starts the SDK with a log level during its start-up and stops it at its
// release. This machine has no cloud SDK: both do nothing.
// Thread safety: start and stop from the application's thread.
#pragma once

namespace CloudSdk {

// 4 is the SDK's informational level.
inline void Init(int /*logLevel*/) {}
inline void Shutdown() {}

}  // namespace CloudSdk
