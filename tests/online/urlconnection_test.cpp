// One connection against python3 servers on loopback: replies of every kind, the
// inactivity, size-probe and connect limits, body limits, memory and body files, download
// deadlines and bounds, TLS verification, credentials across redirects and what the logs
// may show.
#include "online/urlconnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/urlrun.h"
#include "support/webpeer.h"

namespace {

using WebUtils::ConnectionSettings;
using WebUtils::UrlConnection;
using WebUtils::UrlRequest;
using WebUtils::UrlResponse;
using WebUtils::UrlResponsePtr;

// Copies of a UrlRequest share one state, so a caller that changes the returned request or passes
// it to RunOn still works on the request built here.
UrlRequest Get(const std::string& url) {
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(UrlRequest::GET);
  request.SetUrl(url);
  return request;
}

// The result of GetDataAsString is dropped, so a reply without a body and one with an empty body
// both read as an empty string. The body file test relies on that.
std::string Body(const UrlResponsePtr& response) {
  std::string body;
  response->GetDataAsString(body);
  return body;
}

// The field is given with its colon. For "VmHWM:" and a line such as "VmHWM:    12345 kB", the
// text after the first 6 characters goes to std::stol, which skips the blanks, stops at " kB" and
// gives 12345. The result is -1 if the file cannot be read or has no such field.
long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  // rfind with position 0 can match at the start of the line alone, so a field name further along
  // a line is not taken.
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// Shared by the connection tests. The settings live in the static ConfigManager::m_variables and
// outlast a test, so whatever a test changes there has to be put back in TearDown. gtest builds a
// new fixture for each test, which gives each its own log capture.
class UrlConnectionTest : public ::testing::Test {
 protected:
  OvTest::DefaultSettings m_settings;
  // gtest calls this even when an ASSERT has ended the test body early, so the resets belong here
  // and not at the end of a test. The members are still alive at this point. A test that changes a
  // further setting needs a line here too.
  void TearDown() override {
    ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
    ConfigManager::m_variables.SetIntVariable("webDownloadSeconds", 1800);
    ConfigManager::m_variables.SetIntVariable("webMaxDownloadMegabytes", 4096);
    ConfigManager::m_variables.SetBoolVariable("webDebugLog", false);
  }
  OvTest::LogCapture m_log;
};

// The two timeouts get different values, 1 and 2, so swapping them in the constructor would show.
TEST_F(UrlConnectionTest, SettingsTakeTheirArgumentsInTheConstructorsOrder) {
  const ConnectionSettings defaults;
  EXPECT_EQ(defaults.m_connectTimeout, 5u);
  EXPECT_EQ(defaults.m_timeout, 20u);
  EXPECT_EQ(defaults.m_maxConnections, 1u);
  EXPECT_EQ(defaults.m_userAgent, "Orvanta");
  const ConnectionSettings given(1, 2, false, false, -1, false, "agent");
  EXPECT_EQ(given.m_connectTimeout, 1u);
  EXPECT_EQ(given.m_timeout, 2u);
  EXPECT_FALSE(given.m_dumpRequest);
  EXPECT_FALSE(given.m_enableCompression);
  // The signed count is kept as its 32 bits.
  EXPECT_EQ(given.m_maxConnections, 4294967295u);
  EXPECT_FALSE(given.m_doRedirect);
  EXPECT_EQ(given.m_userAgent, "agent");
}

// One connection serves all the runs here, so each step also sees what the earlier ones left
// behind, above all the last error.
TEST_F(UrlConnectionTest, RepliesKeepWhatTheServerSent) {
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());
  UrlConnection connection;
  // A connection that has run nothing reports ERROR, not IDLE, so this state alone does not prove
  // that a transfer failed.
  EXPECT_EQ(connection.GetState(), UrlConnection::ERROR);
  EXPECT_EQ(connection.GetProgress(), 0);
  EXPECT_EQ(connection.GetReceivedDataSize(), 0u);

  // A mapped failure first, to see that a refused status leaves it.
  EXPECT_TRUE(OvTest::RunOn(connection, Get("file:///etc/hostname"))->IsError());
  EXPECT_EQ(connection.GetLastError(), UrlConnection::UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(connection.GetState(), UrlConnection::ERROR);

  // The transfer itself works and the connection returns to IDLE; the reply is what counts as
  // failed. It still keeps its code, body and headers, so callers can read the server's
  // explanation.
  UrlResponsePtr missing = OvTest::RunOn(connection, Get(peer.Url("/status/404")));
  EXPECT_TRUE(missing->IsError());
  EXPECT_TRUE(missing->IsFailed());
  EXPECT_EQ(missing->GetResponseCode(), 404);
  EXPECT_EQ(Body(missing), "status 404");
  EXPECT_STREQ(missing->GetHeader("X-Kept"), "yes");
  EXPECT_EQ(connection.GetState(), UrlConnection::IDLE);
  // This is still the error of the file: request above. A refused status neither sets nor clears
  // it, so after a 404 the response code has to be read instead.
  EXPECT_EQ(connection.GetLastError(), UrlConnection::UNSUPPORTED_PROTOCOL);
  EXPECT_TRUE(m_log.Contains("W: Server returned error: [404]")) << m_log.Text();
  EXPECT_FALSE(connection.GetResponse()) << "detached after the run";

  // Three hops are within the redirect limit, which the credentials test passes with six.
  UrlResponsePtr chain = OvTest::RunOn(connection, Get(peer.Url("/redirect/3")));
  EXPECT_TRUE(chain->IsFinished());
  EXPECT_TRUE(chain->IsSucceeded());
  EXPECT_STREQ(chain->GetHeader("X-Last"), "yes");
  EXPECT_EQ(chain->GetHeader("X-Hop"), nullptr) << "only the last reply's headers";

  // EXPECT_STREQ fails cleanly on a null pointer, so a lost header gives a test failure and not a
  // crash. The bytes C3 A9 are the UTF-8 form of one accented letter.
  UrlResponsePtr headers = OvTest::RunOn(connection, Get(peer.Url("/headers")));
  EXPECT_STREQ(headers->GetHeader("X-A"), "b");
  EXPECT_EQ(headers->GetHeader("X-B"), nullptr);
  EXPECT_STREQ(headers->GetHeader("X-C"), "caf\xC3\xA9");

  UrlResponsePtr zipped = OvTest::RunOn(connection, Get(peer.Url("/gzip")));
  EXPECT_EQ(Body(zipped), "decoded text");
  // The progress stays at its final value after the run, where a connection that has run nothing
  // gives 0.
  EXPECT_EQ(connection.GetProgress(), 100);
}

// The inactivity limit and the size probe both end in CONNECTION_CANCELLED, while the connect
// limit ends in TIMEOUT. The last error therefore cannot tell a stalled transfer from a finished
// probe.
TEST_F(UrlConnectionTest, LimitsEndTransfersWithTheirOwnErrors) {
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());

  // Headers, then silence past a 1 s inactivity limit: cancelled, not timed out.
  UrlConnection impatient(ConnectionSettings(5, 1));
  const auto start = std::chrono::steady_clock::now();
  UrlResponsePtr stalled = OvTest::RunOn(impatient, Get(peer.Url("/stall")));
  // Five seconds leave a slow machine room above the 1 s limit, yet stay well below the default of
  // 20 s, so a run that ignored the given setting would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(stalled->IsError());
  EXPECT_EQ(impatient.GetLastError(), UrlConnection::CONNECTION_CANCELLED);
  // Bytes that came before the silence stay counted after the transfer has failed.
  EXPECT_EQ(impatient.GetReceivedDataSize(), 10u);

  // A size probe stops as soon as the size is known.
  UrlConnection connection;
  // No size can be -1, so the value shows whether the callback ran. The lambda holds a reference
  // to this variable, which must outlive the run.
  double announced = -1;
  UrlRequest probe = Get(peer.Url("/size/1000000"));
  probe.SetSizeCallback([&](double bytes) { announced = bytes; });
  UrlResponsePtr probed = OvTest::RunOn(connection, probe);
  EXPECT_EQ(announced, 1000000.0);
  // A probe ends as an error even when it has done its work. The answer is what the callback
  // received, not the state of the response.
  EXPECT_TRUE(probed->IsError());
  EXPECT_EQ(connection.GetLastError(), UrlConnection::CONNECTION_CANCELLED);

  // A server whose accept queue is full: the connection phase times out.
  OvTest::WebPeer full(OvTest::WebPeer::Mode::FullBacklog);
  ASSERT_TRUE(full.Ready());
  // Just the connect timeout is given, 1 s instead of the default 5 s; the inactivity limit keeps
  // its 20 s and so cannot be what ends this run early.
  UrlConnection hurried(ConnectionSettings(1));
  UrlResponsePtr unanswered = OvTest::RunOn(hurried, Get(full.Url("/echo")));
  EXPECT_TRUE(unanswered->IsError());
  EXPECT_EQ(hurried.GetLastError(), UrlConnection::TIMEOUT);
}

// A connection is taken from AttachRequest on, not from RunRequest. The first request is attached
// on this thread before the runner starts, so the second attach is refused whichever thread gets
// ahead.
TEST_F(UrlConnectionTest, ASecondAttachWhileRunningFailsAlone) {
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());
  UrlConnection connection;
  UrlRequest first = Get(peer.Url("/hold/500"));
  auto firstResponse = std::make_shared<UrlResponse>();
  ASSERT_TRUE(connection.AttachRequest(first, firstResponse));
  // Until the join below the checks have to be EXPECT. A failing ASSERT would return from the test
  // and destroy a joinable thread, which ends the whole process through std::terminate.
  std::thread runner([&] { connection.RunRequest(); });
  UrlRequest second = Get(peer.Url("/echo"));
  auto secondResponse = std::make_shared<UrlResponse>();
  EXPECT_FALSE(connection.AttachRequest(second, secondResponse));
  // The refusal marks the second request and its response as failed, so whoever waits on them
  // learns of it, while the first request goes on undisturbed.
  EXPECT_EQ(second.GetState(), UrlRequest::ERROR);
  EXPECT_TRUE(secondResponse->IsError());
  EXPECT_EQ(first.GetState(), UrlRequest::RUNNING);
  EXPECT_TRUE(connection.HasUrlRequestAttached(first));
  EXPECT_TRUE(m_log.Contains("W: Cannot run request, as connection still running"));
  // The runner fills firstResponse on its own thread. Joining first makes these reads free of a
  // race and makes sure that the run has ended.
  runner.join();
  EXPECT_TRUE(firstResponse->IsFinished());
  EXPECT_EQ(Body(firstResponse), "held");
  EXPECT_EQ(first.GetState(), UrlRequest::FINISHED);
  // A finished request runs again only after SetUrl.
  EXPECT_TRUE(OvTest::RunOn(connection, first)->IsError());
  EXPECT_TRUE(m_log.Contains("W: Request is not initialized properly"));
  EXPECT_TRUE(m_log.Contains("W: failed to run request"));
  first.SetUrl(peer.Url("/echo"));
  EXPECT_TRUE(OvTest::RunOn(connection, first)->IsFinished());
}

// Two kinds of limit are covered: the default from the settings, and a request's own limit from
// SetMaxBodyBytes. The body file part then checks that a target path holds either the old content
// or the complete new one.
TEST_F(UrlConnectionTest, BodiesStayWithinTheirLimitAndFilesChangeOnlyOnSuccess) {
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());
  UrlConnection connection;

  // 300 MiB announced against the 256 MiB default: refused without holding it.
  const long before = StatusKilobytes("VmHWM:");
  UrlResponsePtr huge = OvTest::RunOn(connection, Get(peer.Url("/bytes/314572800")));
  EXPECT_TRUE(huge->IsError());
  EXPECT_TRUE(m_log.Contains("W: Reply body exceeds 268435456 bytes")) << m_log.Text();
  // The bound is the full body in kB: 314572800 bytes are 300 * 1024 = 307200 kB. Holding the
  // whole reply, even briefly, would reach it.
  EXPECT_LT(StatusKilobytes("VmHWM:") - before, 300L * 1024);

  // A body of unknown length stops where it passes the request's own limit.
  UrlRequest capped = Get(peer.Url("/chunked/3000000"));
  capped.SetMaxBodyBytes(1 << 20);
  EXPECT_TRUE(OvTest::RunOn(connection, capped)->IsError());
  EXPECT_TRUE(m_log.Contains("W: Reply body exceeds 1048576 bytes"));
  // The data that would pass the limit is refused before it is counted, so the count cannot exceed
  // 1048576.
  EXPECT_LE(connection.GetReceivedDataSize(), 1u << 20);
  // A limit of 0 stops a reply without a length at its first byte.
  UrlRequest nothing = Get(peer.Url("/chunked/5000"));
  nothing.SetMaxBodyBytes(0);
  EXPECT_TRUE(OvTest::RunOn(connection, nothing)->IsError());
  // With a limit of 0 the first piece is already refused, and a refused piece adds nothing to the
  // count.
  EXPECT_EQ(connection.GetReceivedDataSize(), 0u);
  EXPECT_TRUE(m_log.Contains("W: Reply body exceeds 0 bytes"));

  // Body files: a failed download leaves the old file; a finished one replaces it.
  OvTest::TempDir dir;
  const std::string path = (dir / "download.bin").string();
  {
    // The braces end the life of this stream, so the old text is flushed and the file closed
    // before a download deals with the path.
    std::ofstream old(path, std::ios::binary);
    old << "the old file";
  }
  // The 404 reply has a body of its own, "status 404", which must not reach the file.
  UrlRequest failing = Get(peer.Url("/status/404"));
  failing.SetBodyFile(path);
  EXPECT_TRUE(OvTest::RunOn(connection, failing)->IsError());
  // The file is opened anew on each call, so the text is that of whatever file now has this name,
  // also after the old one was replaced.
  const auto read = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_EQ(read(), "the old file");
  UrlRequest fetching = Get(peer.Url("/bytes/70000"));
  fetching.SetBodyFile(path);
  UrlResponsePtr fetched = OvTest::RunOn(connection, fetching);
  EXPECT_TRUE(fetched->IsFinished());
  const std::string file = read();
  // This has to be an ASSERT, because the next check reads file[69999], which a shorter file does
  // not have.
  ASSERT_EQ(file.size(), 70000u);
  // The check expects byte i of the reply to be i % 256, so the last one is 69999 - 273 * 256 =
  // 111. The cast keeps the comparison right for values above 127, where a plain char may be
  // negative.
  EXPECT_EQ(uint8_t(file[69999]), 69999 % 256);
  EXPECT_EQ(Body(fetched), "") << "the body went to the file";
  // A default-constructed directory_iterator is the end of the listing, so the distance is the
  // number of entries. The one expected is download.bin itself.
  const auto entries = std::distance(std::filesystem::directory_iterator(dir.Path()),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1) << "no temporary file is left";
}

// The first connection is built before webCaBundle is set and must still use it, so the setting
// has to be read for a run and not just when a connection is created.
TEST_F(UrlConnectionTest, PeersAreVerifiedAgainstTheConfiguredAuthority) {
  const OvTest::TestCertificates& certificates = OvTest::GetTestCertificates();
  ASSERT_TRUE(certificates.ok);
  OvTest::WebPeer peer(OvTest::WebPeer::Mode::Https);
  OvTest::WebPeer other(OvTest::WebPeer::Mode::Https, certificates.otherCertFile,
                        certificates.otherKeyFile);
  ASSERT_TRUE(peer.Ready());
  ASSERT_TRUE(other.Ready());
  UrlConnection connection;

  ConfigManager::m_variables.SetStringVariable("webCaBundle", certificates.caFile);
  EXPECT_TRUE(OvTest::RunOn(connection, Get(peer.Url("/echo")))->IsFinished());
  // Signed by the same authority, but for another name.
  EXPECT_TRUE(OvTest::RunOn(connection, Get(other.Url("/echo")))->IsError());
  // 60 is libcurl's code for a peer that failed verification. It covers a wrong name as well as an
  // unknown signer.
  EXPECT_TRUE(m_log.Contains("W: Request ended with error : [60]")) << m_log.Text();
  // From https only to https.
  EXPECT_TRUE(OvTest::RunOn(connection, Get(peer.Url("/to-http")))->IsError());
  // The first server passes verification, so the error comes from the redirect to plain http,
  // which is refused as a protocol and not as a certificate failure.
  EXPECT_EQ(connection.GetLastError(), UrlConnection::UNSUPPORTED_PROTOCOL);

  // The system's store does not know the test authority: a verification failure of its
  // own, also on a connection that has seen no failure before.
  m_log.Clear();
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  // A new connection has no last error from the runs above, and the log was just cleared, so both
  // checks below can be met by this run alone.
  UrlConnection fresh;
  EXPECT_TRUE(OvTest::RunOn(fresh, Get(peer.Url("/echo")))->IsError());
  EXPECT_TRUE(m_log.Contains("W: Request ended with error : [60] ")) << m_log.Text();
  EXPECT_EQ(fresh.GetLastError(), UrlConnection::VERIFICATION_FAILED);

  // A server with a self-signed certificate, trusted by nobody.
  OvTest::TempDir dir;
  const std::string cert = (dir / "self.pem").string(), key = (dir / "self.key").string();
  ASSERT_EQ(OvTest::RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
                               " -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                               "subjectAltName=IP:127.0.0.1 -keyout " +
                               OvTest::ShellQuote(key) + " -out " + OvTest::ShellQuote(cert) +
                               " 2>/dev/null"),
            0);
  OvTest::WebPeer selfSigned(OvTest::WebPeer::Mode::Https, cert, key);
  ASSERT_TRUE(selfSigned.Ready());
  // Neither the system's store nor the test authority may vouch for a certificate that signed
  // itself.
  for (const std::string& bundle : {std::string(), certificates.caFile}) {
    ConfigManager::m_variables.SetStringVariable("webCaBundle", bundle);
    UrlConnection another;
    EXPECT_TRUE(OvTest::RunOn(another, Get(selfSigned.Url("/echo")))->IsError());
    EXPECT_EQ(another.GetLastError(), UrlConnection::VERIFICATION_FAILED) << bundle;
  }
  // Verification fails during the handshake, before the HTTP request is written, so the peer has
  // no request to hand out.
  EXPECT_FALSE(selfSigned.NextRequest(200)) << "nothing was sent to it";
}

// Credentials are meant for the origin they were given for: a redirect to another host,
// port or scheme goes without them; one within the origin keeps them.
TEST_F(UrlConnectionTest, CredentialHeadersStayWithTheirOrigin) {
  OvTest::WebPeer first, second;
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(second.Ready());
  // Same address and port as the first peer, but another host name. An origin is compared by its
  // text and not by the address it resolves to, so the credentials must be dropped here.
  const std::string localhost = "http://localhost:" + std::to_string(first.Port()) + "/echo";
  const struct {
    std::string target;  // where /redirect-to sends the client
    // The peer whose queue holds the final request. It points to one of the two peers above and
    // does not own it.
    OvTest::WebPeer* lands;
    bool keeps;
  } cases[] = {
      {second.Url("/echo"), &second, false},    // another port
      {localhost, &first, false},               // another host name, same address and port
      {"/echo", &first, true},                  // relative: the same origin
      {first.Url("/echo"), &first, true},       // absolute, the same origin
      {first.Url("/redirect/1"), &first, true}  // more hops within the origin
  };
  // Reused for all ten runs, five targets with two methods each, so headers kept or dropped in one
  // run must not carry over into the next.
  UrlConnection connection;
  for (const auto& c : cases) {
    for (const UrlRequest::Method method : {UrlRequest::GET, UrlRequest::POST}) {
      UrlRequest request = Get(first.Url("/redirect-to?" + c.target));
      request.SetMethod(method);
      // Data on a GET would be sent as the query and so change the redirect target in the URL;
      // just the POST gets any.
      if (method == UrlRequest::POST) request.SetData("a=1");
      request.AddHeader("token-authorization", "TOKEN-17c2");
      request.AddHeader("Authorization", "Bearer AUTH-90af");
      request.AddHeader("Cookie", "session=COOKIE-4d1e");
      request.AddHeader("X-Kept", "plain");
      request.AddHeader("X-Empty", "");
      UrlResponsePtr response = OvTest::RunOn(connection, request);
      EXPECT_TRUE(response->IsFinished()) << c.target;
      // This takes the first request off the queue. That matters where the redirect lands on the
      // same peer, since the next read must then give the redirected request and not this one.
      const std::optional<Json::Value> asked = first.NextRequest();
      ASSERT_TRUE(asked) << c.target;
      EXPECT_EQ(OvTest::WebPeer::Header(*asked, "token-authorization").value_or(""), "TOKEN-17c2");
      std::optional<Json::Value> seen;
      // Steps over the request for /redirect/1, which the last case adds between the first request
      // and the final one. The loop ends at another path or when no further request comes.
      while ((seen = c.lands->NextRequest()) && (*seen)["path"].asString() == "/redirect/1") {
      }
      ASSERT_TRUE(seen) << c.target;
      // 302 after a POST asks for a GET, as libcurl does.
      EXPECT_EQ((*seen)["method"].asString(), "GET") << c.target;
      for (const char* name : {"token-authorization", "Authorization", "Cookie"})
        EXPECT_EQ(OvTest::WebPeer::Header(*seen, name).has_value(), c.keeps)
            << c.target << " " << name;
      // The "(none)" fallback tells a header that is absent from one that was sent with an empty
      // value.
      EXPECT_EQ(OvTest::WebPeer::Header(*seen, "X-Kept").value_or("(none)"), "plain");
      EXPECT_EQ(OvTest::WebPeer::Header(*seen, "X-Empty").value_or("(none)"), "");
    }
  }
  // Six hops are one too many.
  EXPECT_TRUE(OvTest::RunOn(connection, Get(first.Url("/redirect/6")))->IsError());
  EXPECT_EQ(connection.GetLastError(), UrlConnection::TOO_MANY_REDIRECTS);
}

// /proc/self/status in kB; the peak is reset first where the kernel allows it.
long ResetPeakKilobytes() {
  // Writing 5 to clear_refs makes Linux set the peak back to the present resident size. The
  // temporary stream is flushed and closed at the end of this statement, so the reset is done
  // before the next line reads the peak.
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKilobytes("VmHWM:");
}

// The reply has no end and announces no length, so the cap has to work on the bytes as they
// arrive. All figures are in kB above the resident size at the start.
TEST_F(UrlConnectionTest, AnEndlessReplyStaysWithinItsCapAndLeavesNoMemoryBehind) {
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());
  UrlConnection connection;
  const long start = StatusKilobytes("VmRSS:");
  ResetPeakKilobytes();
  UrlResponsePtr endless = OvTest::RunOn(connection, Get(peer.Url("/endless")));
  EXPECT_TRUE(endless->IsError());
  EXPECT_TRUE(m_log.Contains("W: Reply body exceeds 268435456 bytes")) << m_log.Text();
  const long cap = 256L * 1024;
  const long peak = StatusKilobytes("VmHWM:") - start;
  // Half the cap is allowed on top for buffers: 262144 * 3 / 2 = 393216 kB. A second full copy of
  // the body would need 524288 kB and fail.
  EXPECT_LE(peak, cap * 3 / 2) << "peak " << peak << " kB above the start";
  // The connection has detached the response after the run, so dropping this pointer is what
  // releases the body. The reading below has to come after it.
  endless.reset();
  const long after = StatusKilobytes("VmRSS:") - start;
  EXPECT_LE(after, 64L * 1024) << after << " kB still held after the release";
  std::printf(
      "endless reply: peak %ld MiB above the start for a cap of 256 MiB (%.2fx), "
      "%ld MiB after the release\n",
      peak / 1024, double(peak) / double(cap), after / 1024);
}

// The same two numbers stand in the fixture's TearDown, so a change of the defaults has to be made
// in both places.
TEST_F(UrlConnectionTest, TheShippedDownloadLimitsSuitADesktop) {
  // As installed: a trickling download is given up after half an hour, and one that announces
  // no length writes at most 4 GiB.
  EXPECT_EQ(ConfigManager::GetIntVariable("webDownloadSeconds"), 1800);
  EXPECT_EQ(ConfigManager::GetIntVariable("webMaxDownloadMegabytes"), 4096);
}

// These two settings apply to downloads into a file; bodies kept in memory have the separate limit
// tested above. The log tells them apart by "Download exceeds" and "Reply body exceeds".
TEST_F(UrlConnectionTest, DownloadsEndAtTheirDeadlineOrBoundAndKeepTheOldFile) {
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());
  OvTest::TempDir dir;
  const std::string path = (dir / "data.bin").string();
  OvTest::WriteFile(path, "the old file");
  ConfigManager::m_variables.SetIntVariable("webDownloadSeconds", 2);
  // The setting is in MiB and the log in bytes, so 1 becomes the 1048576 in the second case.
  ConfigManager::m_variables.SetIntVariable("webMaxDownloadMegabytes", 1);
  const struct {
    const char* path;
    const char* logged;
    double seconds;  // at most
  } cases[] = {
      {"/trickle/300", "W: Download not finished within 2 s", 5},
      {"/endless", "W: Download exceeds 1048576 bytes", 5},
  };
  UrlConnection connection;
  for (const auto& c : cases) {
    // Without this, a message from the round before could satisfy the check of this one.
    m_log.Clear();
    UrlRequest request = Get(peer.Url(c.path));
    request.SetBodyFile(path);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(OvTest::RunOn(connection, request)->IsError()) << c.path;
    // The trickle has to be stopped by the 2 s deadline. Since data keeps coming, the inactivity
    // limit does not end it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::duration<double>(c.seconds))
        << c.path;
    EXPECT_TRUE(m_log.Contains(c.logged)) << c.path << "\n" << m_log.Text();
    EXPECT_EQ(OvTest::ReadFile(path), "the old file") << c.path;
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.Path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << c.path << ": no temporary file is left";
  }
  // Within both, a download replaces the file.
  UrlRequest request = Get(peer.Url("/bytes/500000"));
  request.SetBodyFile(path);
  EXPECT_TRUE(OvTest::RunOn(connection, request)->IsFinished());
  EXPECT_EQ(OvTest::ReadFile(path).size(), 500000u);
}

// A different marker sits in the path, the query, two request headers and the reply's cookie, so a
// failure names the place that leaked.
TEST_F(UrlConnectionTest, TheDebugLogShowsNoSecrets) {
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());
  ConfigManager::m_variables.SetBoolVariable("webDebugLog", true);
  UrlConnection connection;
  UrlRequest request = Get(peer.Url("/secret/PATH-7d41?key=QUERY-88e2"));
  // Marking the request secret hides its path as well; for other requests just the query and the
  // credentials are left out of a logged URL.
  request.SetSecret(true);
  request.AddHeader("Authorization", "Bearer AUTH-5b0f");
  request.AddHeader("token-authorization", "TOKEN-a913");
  // libcurl writes its verbose output to stderr unless it is given a callback, so stderr is
  // watched along with the log. GetCapturedStderr ends the capture and must follow before another
  // one starts.
  testing::internal::CaptureStderr();
  UrlResponsePtr response = OvTest::RunOn(connection, request);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(response->GetResponseCode(), 401);
  // Redaction concerns the log alone: the caller still gets the real header value.
  EXPECT_STREQ(response->GetHeader("Set-Cookie"), "session=COOKIE-VALUE-3c9e");
  const std::string log = m_log.Text();
  EXPECT_NE(log.find("Authorization: <redacted>"), std::string::npos) << log;
  EXPECT_NE(log.find("Set-Cookie: <redacted>"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /\u2026 HTTP/1.1"), std::string::npos) << log;
  for (const char* secret :
       {"AUTH-5b0f", "TOKEN-a913", "COOKIE-VALUE-3c9e", "PATH-7d41", "QUERY-88e2"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  EXPECT_EQ(errors, "");
}

}  // namespace
