/*
 * Builds the headers that authenticate a request under Signature Version 4. SignV4 reduces the
 * request to one canonical text, hashes it, and signs the hash with a key derived from the secret,
 * the day, the region and the service. The server rebuilds that text from what it receives, so the
 * encoding, trimming and sorting here must agree with the request as sent. HmacSha256 returns raw
 * bytes, because its output keys the next HMAC, while the SHA-256 helpers return hex.
 */
#include "platform/cloud/sigv4.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace Cloud {

namespace {

// A space is held back until another character follows, which trims both ends and folds runs in
// one pass: "  a   b " gives "a b".
std::string SigV4Trimmed(const std::string& value) {
  std::string out;
  bool space = false;
  for (const char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string SigV4Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The loop variable is unsigned so that bytes from 0x80 up index the digit table correctly: 0xC3
// gives "%C3", and a space gives "%20".
std::string UriEncode(const std::string& text, bool keepSlash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
        (keepSlash && c == '/')) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string QueryString(const HeaderList& query) {
  std::string out;
  for (const auto& [name, value] : query) {
    if (!out.empty()) out += '&';
    out += UriEncode(name) + "=" + UriEncode(value);
  }
  return out;
}

std::string HexOf(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string Sha256Hex(const void* data, size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr);
  return HexOf(std::string(reinterpret_cast<const char*>(digest), size));
}

std::string Sha256HexOfFile(const std::string& path, uint64_t offset, uint64_t length) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.seekg(std::streamoff(offset))) return {};
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<char> buffer(1 << 16);
  while (length > 0) {
    // Reads go in 64 KiB steps: 150000 bytes take 65536, 65536 and 18928. A short read fails the
    // whole hash, while a length of 0 gives the hash of no bytes, not the empty failure value.
    const std::streamsize want = std::streamsize(std::min<uint64_t>(length, buffer.size()));
    if (!in.read(buffer.data(), want)) return {};
    EVP_DigestUpdate(context.get(), buffer.data(), size_t(want));
    length -= uint64_t(want);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  return HexOf(std::string(reinterpret_cast<const char*>(digest), size));
}

std::string HmacSha256(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string AmzDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

HeaderList SignV4(const RequestToSign& request, const Credentials& credentials,
                  const std::string& region, const std::string& service, std::time_t when) {
  const std::string date = AmzDate(when);
  HeaderList added = {{"X-Amz-Date", date}};
  if (!credentials.sessionToken.empty())
    added.emplace_back("X-Amz-Security-Token", credentials.sessionToken);

  // Repeated headers join with commas, in the order given.
  std::map<std::string, std::string> headers;
  // The map sorts by lowercased name and merges spellings: "X-A: 1" and "x-a: 2" become one entry,
  // "1,2".
  auto add = [&headers](const std::string& name, const std::string& value) {
    std::string& joined = headers[SigV4Lower(name)];
    joined += (joined.empty() ? "" : ",") + SigV4Trimmed(value);
  };
  for (const auto& [name, value] : request.headers) add(name, value);
  // These are signed as well, so the caller must send them unchanged; a request header of the same
  // name would be joined with the one added here.
  for (const auto& [name, value] : added) add(name, value);

  std::vector<std::pair<std::string, std::string>> query;
  for (const auto& [name, value] : request.query)
    query.emplace_back(UriEncode(name), UriEncode(value));
  // Sorting follows the encoding because the two orders differ: raw "a-" precedes "a/", but
  // encoded "a%2F" precedes "a-".
  std::sort(query.begin(), query.end());
  std::string canonicalQuery, canonicalHeaders, signedHeaders;
  for (const auto& [name, value] : query)
    canonicalQuery += (canonicalQuery.empty() ? "" : "&") + name + "=" + value;
  for (const auto& [name, value] : headers) {
    canonicalHeaders += name + ":" + value + "\n";
    signedHeaders += (signedHeaders.empty() ? "" : ";") + name;
  }
  // `canonicalHeaders` already ends in a newline, so the one added after it makes the blank line
  // that the format requires.
  const std::string canonical =
      request.method + "\n" + (request.path.empty() ? "/" : request.path) + "\n" + canonicalQuery +
      "\n" + canonicalHeaders + "\n" + signedHeaders + "\n" + request.payloadHash;
  const std::string scope = date.substr(0, 8) + "/" + region + "/" + service + "/aws4_request";
  const std::string toSign =
      "AWS4-HMAC-SHA256\n" + date + "\n" + scope + "\n" + Sha256Hex(canonical);
  // Each result keys the next HMAC, so the order is fixed and the final key holds for one day,
  // region and service. The day must be the one in `scope`.
  std::string key = HmacSha256("AWS4" + credentials.secretKey, date.substr(0, 8));
  key = HmacSha256(key, region);
  key = HmacSha256(key, service);
  key = HmacSha256(key, "aws4_request");
  const std::string signature = HexOf(HmacSha256(key, toSign));
  // This header joins `added` only after signing, since it carries the signature and can't be part
  // of what is signed.
  added.emplace_back("Authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyID +
                                          "/" + scope + ", SignedHeaders=" + signedHeaders +
                                          ", Signature=" + signature);
  return added;
}

}  // namespace Cloud
