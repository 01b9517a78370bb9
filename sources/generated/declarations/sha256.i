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
