/* `NNGDialer`: the client end of the local IPC channel, which sends one command to the
 * engine running for this user and prints its replies on standard output. Not copyable.
 */

%{
#include "ipc/nngdialer.h"
%}

class NNGDialer {
 public:
  NNGDialer();
  ~NNGDialer();
  bool Connect();
  // `size` bytes at `data` as one message.
  int SendMessage(void* data, size_t size);
  // The command type's four bytes, little-endian, then the text's bytes.
  int SendMessage(int type, const std::string& text);
};
