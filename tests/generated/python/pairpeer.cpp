// The engine's end of the local IPC channel, as the Python module's tests need it: listens
// with a pair socket on the address given, prints "ready" once it listens, and then for every
// message prints its bytes in hex on a line of their own ("07 00 00 00"), answers with one
// informational reply naming the count ("received 4 bytes") and the closing reply, a single
// tab. It runs until it is stopped by a signal.
#include <cstdio>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

namespace {

bool Reply(nng_socket socket, const char* text) {
  // Replies are texts with their terminator.
  size_t length = 0;
  while (text[length]) ++length;
  return nng_send(socket, const_cast<char*>(text), length + 1, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ipc://PATH\n", argv[0]);
    return 2;
  }
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  int error = nng_pair0_open(&socket);
  if (error == 0) error = nng_listen(socket, argv[1], nullptr, 0);
  if (error != 0) {
    std::fprintf(stderr, "cannot listen on %s: %s\n", argv[1], nng_strerror(error));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    void* message = nullptr;
    size_t size = 0;
    error = nng_recv(socket, &message, &size, NNG_FLAG_ALLOC);
    if (error != 0) {
      std::fprintf(stderr, "receive failed: %s\n", nng_strerror(error));
      return 1;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(message);
    for (size_t i = 0; i < size; ++i) std::printf(i ? " %02x" : "%02x", bytes[i]);
    std::printf("\n");
    std::fflush(stdout);
    nng_free(message, size);
    char count[64];
    std::snprintf(count, sizeof count, "received %zu bytes", size);
    if (!Reply(socket, count) || !Reply(socket, "\t")) {
      std::fprintf(stderr, "reply failed\n");
      return 1;
    }
  }
}
