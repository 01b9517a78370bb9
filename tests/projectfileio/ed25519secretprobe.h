// The run that memcheck watches for branches on secrets: two key pairs derived from seeds
// and their shared secret computed both ways. Under memcheck, seeds and private keys are
// marked undefined: any branch or table index that depends on them is reported.
// `branchOnSecret` adds one such branch on purpose, proving that the probe would see one.
// Shared by the test program and the small program that runs under valgrind (a test
// program's hundred libraries would cost memcheck seconds to load, twice, for a run of a
// millisecond).
#pragma once

#include <valgrind/memcheck.h>

#include <cstdio>

#include "projectfileio/ed25519.h"

namespace OvTest {

struct SecretProbeResult {
  int pqStatus = 0, qpStatus = 0;
  unsigned char pq[32] = {}, qp[32] = {};
};

inline SecretProbeResult RunSecretProbe(bool branchOnSecret) {
  unsigned char seedP[32], seedQ[32];
  for (int i = 0; i < 32; ++i) {
    seedP[i] = static_cast<unsigned char>(i * 7 + 1);
    seedQ[i] = static_cast<unsigned char>(i * 13 + 5);
  }
  (void)VALGRIND_MAKE_MEM_UNDEFINED(seedP, sizeof seedP);
  (void)VALGRIND_MAKE_MEM_UNDEFINED(seedQ, sizeof seedQ);
  if (branchOnSecret && seedP[3] == 22) std::printf("branch on a secret\n");

  unsigned char pubP[32], privP[64], pubQ[32], privQ[64];
  Ed25519::CreateKeyPairFromSeed(pubP, privP, seedP);
  Ed25519::CreateKeyPairFromSeed(pubQ, privQ, seedQ);
  // Public keys are public; the private keys stay secret.
  (void)VALGRIND_MAKE_MEM_DEFINED(pubP, sizeof pubP);
  (void)VALGRIND_MAKE_MEM_DEFINED(pubQ, sizeof pubQ);
  (void)VALGRIND_MAKE_MEM_UNDEFINED(privP, sizeof privP);
  (void)VALGRIND_MAKE_MEM_UNDEFINED(privQ, sizeof privQ);

  SecretProbeResult result;
  // The answer is declassified inside: branching on it must not be reported.
  result.pqStatus = Ed25519::ComputeSharedSecret(result.pq, pubP, privQ);
  result.qpStatus = Ed25519::ComputeSharedSecret(result.qp, pubQ, privP);
  (void)VALGRIND_MAKE_MEM_DEFINED(result.pq, sizeof result.pq);
  (void)VALGRIND_MAKE_MEM_DEFINED(result.qp, sizeof result.qp);
  return result;
}

}  // namespace OvTest
