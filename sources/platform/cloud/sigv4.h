// Signature Version 4: the request signing of the cloud's HTTP APIs (storage, machines,
// commands), and the hashing and encoding it needs (HMAC-SHA-256 and SHA-256 by OpenSSL).
//
// The canonical request is the method, the path as it is sent (already percent-encoded; it
// is not encoded again, as the storage service expects), the query sorted by encoded name
// and value, every header given (names lowercased, values trimmed, runs of spaces made one),
// the signed-header list and the payload's hash. The signer adds "X-Amz-Date", with a session
// token "X-Amz-Security-Token", signs those too and returns the "Authorization" value.
// Thread safety: pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud/cloudservices.h"

namespace Cloud {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RequestToSign {
  std::string method;       // "GET", "PUT"...
  std::string path;         // as sent, percent-encoded; "/" at least
  HeaderList query;         // names and values before encoding
  HeaderList headers;       // as sent; "host" among them
  std::string payloadHash;  // lowercase hex SHA-256 of the body
};

// The headers to send besides the request's own: "X-Amz-Date", "X-Amz-Security-Token" (with
// a session token) and "Authorization", for `when` (seconds since the epoch, UTC).
HeaderList SignV4(const RequestToSign& request, const Credentials& credentials,
                  const std::string& region, const std::string& service, std::time_t when);

// RFC 3986 encoding: every byte but A-Z a-z 0-9 - _ . ~ as %XX (upper case); "/" kept when
// `keepSlash`.
std::string UriEncode(const std::string& text, bool keepSlash = false);
// The query as sent: encoded pairs joined by "&", in the given order.
std::string QueryString(const HeaderList& query);

std::string Sha256Hex(const void* data, size_t length);
inline std::string Sha256Hex(const std::string& text) {
  return Sha256Hex(text.data(), text.size());
}
// SHA-256 of `length` bytes of a file from `offset`; empty when it cannot be read whole.
std::string Sha256HexOfFile(const std::string& path, uint64_t offset, uint64_t length);
std::string HmacSha256(const std::string& key, const std::string& message);
std::string HexOf(const std::string& bytes);

// The ISO 8601 basic form "YYYYMMDDTHHMMSSZ" of `when`.
std::string AmzDate(std::time_t when);

}  // namespace Cloud
