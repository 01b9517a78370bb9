// Test helper: runs one request on a connection, on the calling thread, and returns its
// response (empty when the connection did not take the request).
#pragma once

#include <memory>

#include "online/urlconnection.h"

namespace OvTest {

inline WebUtils::UrlResponsePtr RunOn(WebUtils::UrlConnection& connection,
                                      WebUtils::UrlRequest request) {
  auto response = std::make_shared<WebUtils::UrlResponse>();
  if (connection.AttachRequest(request, response)) connection.RunRequest();
  return response;
}

}  // namespace OvTest
