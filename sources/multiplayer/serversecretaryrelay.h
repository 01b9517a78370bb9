// ServerSecretaryRelay: the engine's client of the back end's room directory.
//
// So far the parts that need no request: access codes (6 characters of [0-9a-z], drawn from
// the system's random source, never the same as one the directory lists as in use), their
// check before one becomes part of a request path, and the removal of the directory's
// "token.json". The relay is a plain value holding the owner key under which scheduled
// private rooms are filed ("-1" until the host sets one).
// Thread safety: a relay's owner key is read and written by one thread; the static
// functions keep no state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One scheduled private room; a plain value.
struct PrivateRoomInfo {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  double duration = 0.0;  // in the unit the directory uses
  std::string accessCode;
};

class ServerSecretaryRelay {
 public:
  static constexpr const char kAccessCodeAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static constexpr size_t kAccessCodeLength = 6;
  // Codes drawn before `ChooseAccessCode` gives up.
  static constexpr int kMaxAccessCodeDraws = 1000;

  const std::string& GetOwnerKey() const { return m_ownerKey; }
  void SetOwnerKey(const std::string& key) { m_ownerKey = key; }

  // True for exactly 6 characters of the access-code alphabet.
  static bool IsValidAccessCode(const std::string& code);
  // A fresh code from the system's random source (rejection sampling keeps every character
  // equally likely); "" when the source fails.
  static std::string GenerateAccessCode();
  // The first drawn code that is valid and not in `inUse`; after kMaxAccessCodeDraws draws
  // without one, "" and the error "No free access code after %d draws".
  static std::string ChooseAccessCode(const std::vector<std::string>& inUse,
                                      const std::function<std::string()>& draw);
  // Removes "token.json" from the per-user program-data folder when it is a file or a link;
  // a folder of that name is left alone. False when nothing was removed.
  static bool DeleteTokenPath();

 private:
  std::string m_ownerKey = "-1";
};
