/* `SHA256`: the running SHA-256 digest. A new state is all zeros and must be started with
 * `init`; `update` adds the host's bytes, `final` writes the 32-byte digest into the host's
 * buffer. A null address of either raises the host's null exception.
 */

%{
#include "qfframework/sha256.h"
%}

%apply char *buffer { unsigned char const *message, unsigned char *digest };

class SHA256 {
 public:
  %immutable;
  static const int DIGEST_SIZE;
  %mutable;
  void init();
  void update(unsigned char const* message, unsigned int length);
  void final(unsigned char* digest);
};

// The digest as 64 lowercase hexadecimal characters: of a text, of a handle's first `count`
// bytes (its position kept; "" when it holds fewer), of `length` bytes at an address.
std::string sha256(std::string input);
std::string sha256(QF::FileHandle file, unsigned int count);
std::string sha256(void const* buffer, unsigned int length);
