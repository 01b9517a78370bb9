// Requests and replies: what a request sends for each method (against a recording python3
// server and the curl program), the refusals of a running request, the JSON reading of a
// reply, percent-encoding and the URLs logs may show.
#include "online/urlrequest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "online/urlconnection.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/urlrun.h"
#include "support/webpeer.h"

namespace {

using WebUtils::UrlConnection;
using WebUtils::UrlRequest;
using WebUtils::UrlResponse;
using WebUtils::UrlResponsePtr;

// The data is set for every method, also for those that must not send it, so the tests can show
// that it stays behind.
UrlRequest Make(UrlRequest::Method method, const std::string& url, const std::string& data) {
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(method);
  request.SetUrl(url);
  request.SetData(data);
  return request;
}

// All methods run on one connection, so options left over from one would show in the next. Each
// run is followed by exactly one NextRequest; leaving one out would shift all later checks to an
// older request.
TEST(UrlRequest, EachMethodSendsWhatItShould) {
  OvTest::DefaultSettings settings;
  OvTest::WebPeer peer;
  ASSERT_TRUE(peer.Ready());
  UrlConnection connection;

  // GET: the data is the query.
  EXPECT_TRUE(
      OvTest::RunOn(connection, Make(UrlRequest::GET, peer.Url("/echo"), "a=1&b=2"))->IsFinished());
  // If no request arrived, the fallback is a JSON null, whose fields read as empty strings. The
  // checks below then fail one by one, and nothing is dereferenced that is not there.
  Json::Value get = peer.NextRequest().value_or(Json::Value());
  EXPECT_EQ(get["method"].asString(), "GET");
  EXPECT_EQ(get["path"].asString(), "/echo?a=1&b=2");
  EXPECT_EQ(get["body"].asString(), "");

  // POST: the same bytes as curl --data-binary sends, User-Agent and Accept-Encoding apart.
  const std::string body = "a=1&b=2&c=%00\x01 end";
  EXPECT_TRUE(
      OvTest::RunOn(connection, Make(UrlRequest::POST, peer.Url("/echo"), body))->IsFinished());
  Json::Value post = peer.NextRequest().value_or(Json::Value());
  // The text in single quotes must stay the same as body above; the quotes keep the shell from
  // acting on the ampersands. %00 is three plain characters here, while \x01 is one control byte,
  // ended by the blank after it.
  const std::string command =
      "curl -s -o /dev/null --data-binary 'a=1&b=2&c=%00\x01 end' " + peer.Url("/echo");
  ASSERT_EQ(std::system(command.c_str()), 0);
  Json::Value reference = peer.NextRequest().value_or(Json::Value());
  EXPECT_EQ(post["method"], reference["method"]);
  EXPECT_EQ(post["path"], reference["path"]);
  EXPECT_EQ(post["body"].asString(), body);
  EXPECT_EQ(post["body"], reference["body"]);
  // Gives the headers as sorted "Name: value" lines, so their order on the wire does not matter.
  // The two names left out are those in which the two clients may differ.
  const auto headersBut = [](const Json::Value& request) {
    std::vector<std::string> lines;
    for (const Json::Value& h : request["headers"]) {
      const std::string name = h[0].asString();
      if (name != "User-Agent" && name != "Accept-Encoding")
        lines.push_back(name + ": " + h[1].asString());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(headersBut(post), headersBut(reference));

  // DELETE: the verb, and neither query nor body.
  EXPECT_TRUE(
      OvTest::RunOn(connection, Make(UrlRequest::DELETE, peer.Url("/echo"), "a=1"))->IsFinished());
  Json::Value deleted = peer.NextRequest().value_or(Json::Value());
  EXPECT_EQ(deleted["method"].asString(), "DELETE");
  EXPECT_EQ(deleted["path"].asString(), "/echo");
  EXPECT_EQ(deleted["body"].asString(), "");

  // NONE after a POST on the same handle: a plain GET, nothing of the POST left.
  EXPECT_TRUE(
      OvTest::RunOn(connection, Make(UrlRequest::NONE, peer.Url("/echo"), "x=1"))->IsFinished());
  Json::Value none = peer.NextRequest().value_or(Json::Value());
  EXPECT_EQ(none["method"].asString(), "GET");
  EXPECT_EQ(none["path"].asString(), "/echo");
  EXPECT_EQ(none["body"].asString(), "");
  // A Content-Length, even of 0, would mean that the handle still held settings of the earlier
  // POST.
  EXPECT_FALSE(OvTest::WebPeer::Header(none, "Content-Length").has_value());

  // An empty header value goes out as an empty header.
  UrlRequest empty = Make(UrlRequest::GET, peer.Url("/echo"), "");
  // libcurl takes a bare "Name:" as an order to leave that header out, so an empty value needs a
  // form of its own to be sent at all.
  empty.AddHeader("token-authorization", "");
  EXPECT_TRUE(OvTest::RunOn(connection, empty)->IsFinished());
  Json::Value withEmpty = peer.NextRequest().value_or(Json::Value());
  EXPECT_EQ(OvTest::WebPeer::Header(withEmpty, "token-authorization").value_or("(none)"), "");
}

// Each change must leave the request exactly as it was, log a warning and keep the state RUNNING.
// A new setter that is refused while running needs a row here and a check of its getter below.
TEST(UrlRequest, ARunningRequestRefusesEveryChange) {
  struct Case {
    const char* refusal;
    std::function<void(UrlRequest&)> change;
  };
  // The URL has a user, a password, a port and a query; the logged form keeps the port and the
  // path but neither the login nor the query.
  const std::string url = "https://user:pw@example.invalid:8443/p/q?key=SECRET";
  const std::string shown = "[https://example.invalid:8443/p/q]";
  const Case cases[] = {
      {"Cannot modify method of a running request ",
       [](UrlRequest& r) { r.SetMethod(UrlRequest::POST); }},
      {"Cannot modify url of a running request", [](UrlRequest& r) { r.SetUrl("https://other/"); }},
      {"Cannot modify headers of a running request ", [](UrlRequest& r) { r.AddHeader("B", "2"); }},
      {"Cannot modify headers of a running request ", [](UrlRequest& r) { r.ClearHeaders(); }},
      {"Cannot modify data of a running request ", [](UrlRequest& r) { r.SetData("z"); }},
      {"Cannot modify data of a running request ",
       [](UrlRequest& r) { r.AddQueryParameter("k", "v"); }},
      {"Cannot modify data of a running request ", [](UrlRequest& r) { r.ClearData(); }},
      {"Cannot modify options of a running request ", [](UrlRequest& r) { r.SetSecret(true); }},
      {"Cannot modify options of a running request ",
       [](UrlRequest& r) { r.SetBodyFile("/tmp/x"); }},
      {"Cannot modify options of a running request ", [](UrlRequest& r) { r.SetMaxBodyBytes(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    UrlRequest request = Make(UrlRequest::GET, url, "a=1");
    request.AddHeader("A", "1");
    // The state is set by hand, so no connection is needed. It has to come after the method, URL,
    // data and header are in place, since from here on such changes are refused.
    request.SetState(UrlRequest::RUNNING);
    // Starts after the setup, so the first line captured is the refusal itself.
    OvTest::LogCapture log;
    c.change(request);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u) << log.Text();
    // A trailing blank in the expected text means that the URL follows it. "Cannot modify url of a
    // running request" has none, so there the line must end without a URL.
    const bool namesUrl = std::string(c.refusal).back() == ' ';
    EXPECT_EQ(lines[0], "W: " + std::string(c.refusal) + (namesUrl ? shown : ""));
    // The prefix has no file extension, so it accepts a warning raised in the header as well as in
    // the source file.
    EXPECT_EQ(lines[1].rfind("File:sources/online/urlrequest", 0), 0u) << lines[1];
    EXPECT_EQ(log.Text().find("SECRET"), std::string::npos) << "the query is not logged";
    EXPECT_EQ(request.GetMethod(), UrlRequest::GET);
    EXPECT_EQ(request.GetUrl(), url);
    EXPECT_EQ(request.GetHeaders(), std::vector<std::string>{"A: 1"});
    EXPECT_EQ(request.GetData(), "a=1");
    EXPECT_FALSE(request.IsSecret());
    EXPECT_EQ(request.GetBodyFile(), "");
    // This is the value a request has until SetMaxBodyBytes is called, so the refused limit of 1
    // has left no trace.
    EXPECT_EQ(request.GetMaxBodyBytes(), UrlRequest::kMaxBodyFromSetting);
    EXPECT_EQ(request.GetState(), UrlRequest::RUNNING);
  }
}

TEST(UrlRequest, QueryParametersAndHeadersAreKeptAsGiven) {
  UrlRequest request = UrlRequest::Create();
  request.AddQueryParameter("a", "1");
  request.AddQueryParameter("b", "x y");
  // The parts are joined with = and & and nothing is encoded: the blank in "x y" stays. A caller
  // that needs percent-encoding has to apply it first.
  EXPECT_EQ(request.GetData(), "a=1&b=x y");
  request.ClearData();
  EXPECT_EQ(request.GetData(), "");
  request.AddHeader("Accept", "application/json");
  EXPECT_EQ(request.GetHeaders(), std::vector<std::string>{"Accept: application/json"});
  request.ClearHeaders();
  EXPECT_TRUE(request.GetHeaders().empty());
  // Copies are the same request.
  UrlRequest copy = request;
  // Setting the data through the copy changes the original too. Code that wants an independent
  // request has to call Create again.
  copy.SetData("shared");
  EXPECT_EQ(request.GetData(), "shared");
  EXPECT_EQ(copy, request);
  EXPECT_NE(UrlRequest::Create(), request);
}

// The type decides, not the look of the body: valid JSON marked as text/html is not parsed. The
// header name counts in any case, and a type ending in +json is accepted along with
// application/json.
TEST(UrlResponse, IsReadAsJsonOnlyWhenItSaysSo) {
  struct Case {
    const char* header;
    const char* type;
    const char* body;
    bool parsed;
  };
  const Case cases[] = {
      {"Content-Type", "application/json; charset=utf-8", R"({"a": [1]})", true},
      {"Content-type", "application/json; charset=utf-8", R"({"a": [1]})", true},
      {"content-type", "application/json; charset=utf-8", R"({"a": [1]})", true},
      {"Content-Type", "application/vnd.api+json", R"({"a": [1]})", true},
      {"Content-Type", "text/html", R"({"a": [1]})", false},
      {"Content-Length", "11", R"({"a": [1]})", false},
      {"Content-Type", "application/json", R"({")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + ": " + c.type);
    UrlResponse response;
    response.SetHeader(c.header, c.type);
    auto* file = new QF::MemoryFileAppenable();
    // strlen leaves out the closing zero byte, so the body is just the JSON text.
    file->Write(c.body, std::strlen(c.body));
    response.SetBody(QF::FileHandle::FileHandle_FromFile(file, ""));
    const Json::Value value = response.ParseJson();
    // A refused type and a broken body both give a value that is not an object, without an
    // exception, so a caller checks the value before reading from it.
    EXPECT_EQ(value.isObject(), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(value["a"][0].asInt(), 1);
    }
  }
  EXPECT_TRUE(UrlResponse().ParseJson().isNull()) << "no body, no type";
}

TEST(UrlEncode, KeepsTheSafeSetAndEncodesEveryOtherByte) {
  // The zero byte is built with a count, because a string made from the literal "\0" would be
  // empty. The byte E9 must give %E9, so it has to be treated as unsigned. The tilde is not in the
  // safe set and becomes %7E.
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c", "a%20b%2Fc"},         {"\xE9", "%E9"},          {std::string(1, '\0'), "%00"},
      {"$-_.+!*'(),", "$-_.+!*'(),"}, {"~09azAZ", "%7E09azAZ"}, {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    // The output starts with text in it to show that UrlEncode replaces what is there and does not
    // append to it.
    std::string output = "left over";
    EXPECT_TRUE(WebUtils::UrlEncode(input, output));
    EXPECT_EQ(output, expected);
  }
}

// A secret URL keeps its scheme, host and port, which still tell a reader which server was meant,
// and has its whole path replaced by one ellipsis. A URL without a path gets no slash added, and
// relative URLs follow the same rules.
TEST(LoggedUrl, ShowsNoQueryCredentialsOrSecretPath) {
  struct Case {
    const char* url;
    bool secret;
    const char* shown;
  };
  const Case cases[] = {
      {"https://h:1/a/b?token=x#f", false, "https://h:1/a/b"},
      {"https://u:p@h/a", false, "https://h/a"},
      {"https://h:8443/private/path?q=1", true, "https://h:8443/\u2026"},
      {"http://h", false, "http://h"},
      {"/relative/path?q", false, "/relative/path"},
      {"/relative/path?q", true, "/\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebUtils::LoggedUrl(c.url, c.secret), c.shown) << c.url;
}

TEST(JoinUrl, WritesEveryPartFollowedByASlash) {
  EXPECT_EQ(WebUtils::JoinUrl("a", "b", "c"), "a/b/c/");
  // An empty part still gets its slash, so "a", "" and "c" give a double slash in the middle.
  // Callers have to leave out empty parts themselves.
  EXPECT_EQ(WebUtils::JoinUrl("a", "", "c"), "a//c/");
  EXPECT_EQ(WebUtils::JoinUrlPath(std::string("https://h/v1"), "collection"),
            "https://h/v1/collection/");
}

}  // namespace
