// One HTTP exchange over libcurl for the platform's HTTP back ends (cloud services, DVID):
// http and https only, no redirects, TLS peers and host names verified against the setting
// "webCaBundle" (empty: the system's store), a 10 s connect limit and a stalled-transfer
// limit (under one byte a second for a minute). Bodies go from memory or a file range; a
// successful reply's body to memory (at most `maxBody` bytes) or a file (at most `maxFile`).
// The path is sent exactly as given, dot segments included, so that what a request signs is
// what arrives. Nothing is logged.
// Thread safety: any thread; the call blocks it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/cloud/sigv4.h"

namespace Cloud {

struct HttpCall {
  std::string method;
  std::string url;
  HeaderList headers;
  std::string body;      // sent when `bodyFile` is empty
  std::string bodyFile;  // or `bodyLength` bytes of this file from `bodyOffset`
  uint64_t bodyOffset = 0;
  uint64_t bodyLength = 0;
  std::string outFile;        // a successful reply's body goes here, not into `reply.body`
  size_t maxBody = 4u << 20;  // a longer body in memory stops the exchange (`tooLong`)
  uint64_t maxFile = 0;       // more bytes than this to `outFile` stop it too (0: no bound)
  // Called as bytes move (sent, received); false stops the exchange.
  std::function<bool(uint64_t, uint64_t)> progress;
};

struct HttpReply {
  long status = 0;
  std::string body;
  HeaderList headers;
  std::string transportError;  // set when no reply came
  bool stopped = false;        // `progress` said stop
  bool tooLong = false;        // the body passed `maxBody`
};

// Performs the call once on the calling thread.
HttpReply PerformHttp(const HttpCall& call);

}  // namespace Cloud
