// The secret probe on its own, for memcheck: ORVANTA_SECRET_PROBE=leak adds the branch on a
// secret. Prints "shared secrets agree" and exits 0 when both sides computed the same secret.
#include <cstdlib>
#include <cstring>

#include "ed25519secretprobe.h"

int main() {
  const char* probe = std::getenv("ORVANTA_SECRET_PROBE");
  const OvTest::SecretProbeResult r = OvTest::RunSecretProbe(probe && !std::strcmp(probe, "leak"));
  if (r.pqStatus != 1 || r.qpStatus != 1 || std::memcmp(r.pq, r.qp, sizeof r.pq) != 0) {
    std::printf("shared secrets differ\n");
    return 1;
  }
  std::printf("shared secrets agree\n");
  return 0;
}
