/*
 * Publishes, changes, reads and downloads entries of a web service whose base setting, paths and
 * messages come from m_words, so one class serves several kinds of entry. Calls to the service
 * build on the checked base address and send nothing when it is empty; thumbnails and downloads
 * use the URL they are given. Each method waits for its request to end before it returns, with a
 * deadline everywhere except in Download.
 */
#include "online/datasuppliers/publishingsupplier.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <json/reader.h>

#include "configsettings/configmanager.h"
#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfjson.h"
#include "qfframework/stringconversions.h"

using WebUtils::UrlRequest;

// Only spaces are rewritten, so escapes already present survive: "a b%20c" becomes "a%20b%20c".
std::string PublishingSupplier::EncodeSpaces(const std::string& url) {
  std::string encoded;
  encoded.reserve(url.size());
  for (char c : url) {
    if (c == ' ')
      encoded += "%20";
    else
      encoded += c;
  }
  return encoded;
}

// Gives millions of bytes with six decimals, which keeps single bytes visible: 1234567 becomes
// "1.234567".
std::string PublishingSupplier::SizeText(double bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", bytes * 0.000001);
  return text;
}

// The id follows entryPath directly, so that path must end in its own slash, as "presentation/"
// does. An unusable base gives "", which callers take as a reason to send nothing.
std::string PublishingSupplier::EntryUrl(int32_t id) const {
  const std::string base = Online::BackendAddress(m_words.baseSetting);
  return base.empty() ? "" : base + m_words.entryPath + std::to_string(id);
}

// Shared by deletion and the publish switch. It refuses the empty URL EntryUrl may return, and
// adds the authorization header only when a token is set.
bool PublishingSupplier::Change(int method, const std::string& url) {
  if (url.empty()) return false;
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(UrlRequest::Method(method));
  request.SetUrl(url);
  if (!m_bearerToken.empty()) request.AddHeader("Authorization", "Bearer " + m_bearerToken);
  return Online::PerformWithDeadline(request)->IsFinished();
}

bool PublishingSupplier::CreateEntry(const std::string& hyperlink, const std::string& title,
                                     const std::string& author, const std::string& description,
                                     const std::string& contact, const std::string& thumbnailUrl) {
  const std::string base = Online::BackendAddress(m_words.baseSetting);
  if (base.empty()) return false;
  Json::Value document(Json::objectValue);
  document["hyperlink"] = hyperlink;
  document["title"] = title;
  document["author"] = author;
  document["description"] = description;
  document["contact"] = contact;
  document["thumbnailUrl"] = thumbnailUrl;

  // The size probe: the transfer stops once the size is known, and a reply that announces
  // none stops at its first body byte instead of being read whole. The callback's state
  // outlives the request, as Perform returns only after the request has ended.
  double size = 0.0;
  UrlRequest probe = UrlRequest::Create();
  probe.SetMethod(UrlRequest::GET);
  probe.SetUrl(hyperlink);
  probe.SetMaxBodyBytes(0);
  probe.SetSizeCallback([&size](double bytes) { size = bytes; });
  Online::PerformWithDeadline(probe);
  // The probe's own result is not consulted, because a transfer stopped on purpose need not count
  // as finished. The size decides instead: it stays 0.0 when the callback never ran, and such a
  // link is rejected before anything is submitted.
  if (!(size > 0.0) || std::isnan(size)) {
    const std::string support = ConfigManager::GetStringVariable("supportEmail");
    if (support.empty())
      NotificationMessage(
          "No data was found at the link provided. Please contact your administrator for "
          "support.");
    else
      NotificationMessage("No data was found at the link provided. Please contact %s for support.",
                          support.c_str());
    return false;
  }
  document["dataSize"] = SizeText(size);

  UrlRequest submission = UrlRequest::Create();
  submission.SetMethod(UrlRequest::POST);
  submission.SetUrl(base + m_words.entryPath);
  submission.SetData(Online::CompactJson(document));
  const bool accepted = Online::PerformWithDeadline(submission)->IsFinished();
  // The message is passed as an argument, not as the format, so a percent sign in it prints as it
  // stands.
  if (accepted) NotificationMessage("%s", m_words.submittedMessage);
  return accepted;
}

bool PublishingSupplier::DeleteEntry(int32_t id) {
  return Change(UrlRequest::DELETE, EntryUrl(id));
}

bool PublishingSupplier::SetPublished(int32_t id, bool published) {
  const std::string base = Online::BackendAddress(m_words.baseSetting);
  // Tested here because the joined string below is never empty, so Change could not notice a
  // missing base. Unlike entryPath, the publish paths carry no slash of their own: id 7 gives
  // "publishPresentation/7".
  if (base.empty()) return false;
  return Change(UrlRequest::POST, base + (published ? m_words.publishPath : m_words.unpublishPath) +
                                      "/" + std::to_string(id));
}

Json::Value PublishingSupplier::GetEntry(int32_t id, Online::ReplyReader& reader) {
  const std::string url = EntryUrl(id);
  if (url.empty()) return Json::Value();
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(UrlRequest::GET);
  request.SetUrl(url);
  const WebUtils::UrlResponsePtr response = Online::PerformWithDeadline(request);
  if (response->GetResponseCode() != 200) return Json::Value();
  // The body is read as JSON whatever type the reply names.
  std::string body;
  response->GetDataAsString(body);
  Json::Value entry;
  if (!QF::ParseJson(body, entry) || !entry.isObject()) return Json::Value();
  // An inactive entry looks the same to callers as one that could not be fetched, which lets them
  // treat every non-null result as published.
  if (!reader.Bool(entry, "is_active")) return Json::Value();
  return entry;
}

std::string PublishingSupplier::GetThumbnail(const std::string& url) {
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(UrlRequest::GET);
  request.SetUrl(EncodeSpaces(url));
  request.SetMaxBodyBytes(kMaxThumbnailBytes);
  const WebUtils::UrlResponsePtr response = Online::PerformWithDeadline(request);
  if (!response->IsFinished()) return "";
  const uint8_t* data = nullptr;
  size_t size = 0;
  response->GetData(data, size);
  // An empty body and a failed request both give "", so callers cannot tell them apart.
  return size ? Base64Encode(data, unsigned(size)) : "";
}

bool PublishingSupplier::Download(const std::string& url, const std::string& target) {
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(UrlRequest::GET);
  request.SetUrl(EncodeSpaces(url));
  request.SetBodyFile(target);
  // The callback holds a bare pointer to this supplier, which must therefore live until Perform
  // returns.
  request.SetProgressCallback([this](int percent) { m_downloadPercentage.store(percent); });
  // No wait limit here: the connection holds a download to its own deadline and size
  // bound (the settings "webDownloadSeconds" and "webMaxDownloadMegabytes") and removes
  // the partial file of one that passes either.
  const bool done = WebUtils::Service::GetInstance()->Perform(request, 0)->IsFinished();
  // Reset after success and failure alike, so the last percentage does not linger once the
  // download is over; the outcome is told by the return value alone.
  m_downloadPercentage.store(0);
  return done;
}
