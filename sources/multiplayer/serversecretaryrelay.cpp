#include "multiplayer/serversecretaryrelay.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

bool ServerSecretaryRelay::IsValidAccessCode(const std::string& code) {
  return code.size() == kAccessCodeLength && std::all_of(code.begin(), code.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
         });
}

std::string ServerSecretaryRelay::GenerateAccessCode() {
  constexpr unsigned kAlphabetSize = sizeof(kAccessCodeAlphabet) - 1;
  // Bytes of 252 and above are redrawn: 252 is the largest multiple of 36 below 256.
  constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;
  std::string code;
  uint8_t bytes[16];
  while (code.size() < kAccessCodeLength) {
    const ssize_t got = getrandom(bytes, sizeof bytes, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      PrintFunc(2, "No random source for an access code");
      return "";
    }
    for (ssize_t i = 0; i < got && code.size() < kAccessCodeLength; ++i)
      if (bytes[i] < kLimit) code += kAccessCodeAlphabet[bytes[i] % kAlphabetSize];
  }
  return code;
}

std::string ServerSecretaryRelay::ChooseAccessCode(const std::vector<std::string>& inUse,
                                                   const std::function<std::string()>& draw) {
  for (int i = 0; i < kMaxAccessCodeDraws; ++i) {
    std::string code = draw();
    if (IsValidAccessCode(code) && std::find(inUse.begin(), inUse.end(), code) == inUse.end())
      return code;
  }
  PrintFunc(2, "No free access code after %d draws", kMaxAccessCodeDraws);
  return "";
}

bool ServerSecretaryRelay::DeleteTokenPath() {
  const std::string path =
      QF::FileSystem::GetAbsolutePath("token.json", QF::Location::ProgramData).string();
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  // Only a file or a link: a folder of that name is not the token and is not emptied.
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}
