// The back end's base addresses, one setting each, checked before anything is sent.
//
// Every web client reads its base address through `BackendAddress`: an empty setting means
// the service is not configured (one warning per setting and run, then silence), and an
// address that would carry tokens, hashes or usage in clear is refused. Only `https://`
// addresses, or `http://` to a loopback host (tests, a local relay), are accepted; the host
// is the one libcurl reads from the address, and an address with user information
// ("user:password@") is refused whatever its host.
// Thread safety: any thread; the once-per-run memory is locked.
#pragma once

#include <string>

namespace Online {

// The setting's value with exactly one trailing "/", or "" when it may not be used: empty
// ("W: %s is not set", once per run and setting), with user information ("E: %s must not
// hold user information", every time) or not https and not loopback ("E: %s must be an
// https address", every time). "" means: send nothing.
std::string BackendAddress(const char* settingName);

// The same check on a given value (the setting's name only names it in the log).
std::string CheckedBackendAddress(const char* settingName, const std::string& value);

// True for "https://..." and for "http://" to 127.0.0.0/8, "localhost" or "[::1]", each
// without user information.
bool IsAcceptedBaseAddress(const std::string& address);
// True when the address carries a user name or password before its host.
bool HasUserInformation(const std::string& address);

// Forgets which settings have already been reported as not set (tests, a new run).
void ResetBackendAddressWarnings();

}  // namespace Online
