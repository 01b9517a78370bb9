// CloudXRConcierge: the cloud-session concierge.
//
// So far it is created in Core's order with its two texts empty; sessions come with the
// online services.
// Thread safety: the frame thread.
#pragma once

#include <string>


class CloudXRConcierge {
 public:
  CloudXRConcierge() = default;
  CloudXRConcierge(const CloudXRConcierge&) = delete;
  CloudXRConcierge& operator=(const CloudXRConcierge&) = delete;

 private:
  std::string m_sessionId;
  std::string m_address;
};
