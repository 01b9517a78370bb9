// PublishingSupplier: what the presentations and the projects suppliers share, the client
// of one publishing back end.
//
// Both back ends take the same seven requests and differ only in their base address
// setting, their path words and their message texts (`Words`). Every operation blocks its
// caller: look-ups and changes at most "webWaitSeconds", a download at most
// "webDownloadSeconds" (and no longer than its announced length, or
// "webMaxDownloadMegabytes" without one). An unset or refused base address sends nothing and gives
// the failure value. The bearer token lives in memory only: it is never stored or logged, and while
// it is empty no `Authorization` header is sent. Thread safety: any thread but a request worker;
// the download percentage may be read from any thread at any moment; the token is set while no
// operation runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "online/webcall.h"

class PublishingSupplier {
 public:
  struct Words {
    const char* baseSetting;       // the base address setting
    const char* entryPath;         // "presentation/"
    const char* publishPath;       // "publishPresentation"
    const char* unpublishPath;     // "unpublishPresentation"
    const char* submittedMessage;  // shown after a submission was accepted
    const char* what;              // names the back end in warnings
  };
  // Thumbnails larger than this are refused rather than held and encoded.
  static constexpr uint64_t kMaxThumbnailBytes = 16u << 20;

  explicit PublishingSupplier(const Words& words) : m_words(words) {}
  PublishingSupplier(const PublishingSupplier&) = delete;
  PublishingSupplier& operator=(const PublishingSupplier&) = delete;

  // Probes the data link for its size; without one, the no-data notification and false,
  // and nothing is submitted. Otherwise posts the entry document ("dataSize" in megabytes
  // as "%f" text) and, when accepted, shows the submitted message.
  bool CreateEntry(const std::string& hyperlink, const std::string& title,
                   const std::string& author, const std::string& description,
                   const std::string& contact, const std::string& thumbnailUrl);
  bool DeleteEntry(int32_t id);
  bool SetPublished(int32_t id, bool published);
  // The entry's reply object when the back end answered 200 with an active entry; else
  // null. The caller reads its members through the same `reader`.
  Json::Value GetEntry(int32_t id, Online::ReplyReader& reader);
  // The image as standard Base64, or "" on failure.
  std::string GetThumbnail(const std::string& url);
  // Streams the data into `target` (relative to the working directory); an existing
  // target is replaced only when the download completed. The percentage is 0 afterwards.
  bool Download(const std::string& url, const std::string& target);
  int32_t GetDownloadPercentage() const { return m_downloadPercentage.load(); }

  void SetBearerToken(const std::string& token) { m_bearerToken = token; }

  // Spaces as "%20"; every other character is sent as it is.
  static std::string EncodeSpaces(const std::string& url);
  // The probe's size in bytes as megabytes, "%f".
  static std::string SizeText(double bytes);

 private:
  std::string EntryUrl(int32_t id) const;
  bool Change(int method, const std::string& url);

  Words m_words;
  std::string m_bearerToken;
  std::atomic<int32_t> m_downloadPercentage{0};
};
