// Our Signature Version 4 headers against botocore's signer (Debian's python3-botocore) for
// the same credentials, time, region and service.
#include "platform/cloud/sigv4.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Signs each case with botocore (S3's signer for the storage service, which takes the path
// as sent) and prints one line per header that differs from ours; "checked N" at the end.
const char kSigV4Check[] = R"(
import sys, json, datetime, types
import botocore.auth
from botocore.auth import SigV4Auth, S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
cases = json.load(open(sys.argv[1] + "/cases.json"))
checked = 0
for i, c in enumerate(cases):
    when = datetime.datetime.utcfromtimestamp(c["time"])
    class Fixed(datetime.datetime):
        @classmethod
        def utcnow(cls):
            return when
    botocore.auth.datetime = types.SimpleNamespace(datetime=Fixed)
    query = "&".join(c["query"])
    url = "http://" + c["host"] + c["path"] + ("?" + query if query else "")
    request = AWSRequest(method=c["method"], url=url, data=c["body"].encode(), headers=dict(c["headers"]))
    signer = S3SigV4Auth if c["service"] == "s3" else SigV4Auth
    signer(Credentials(c["key"], c["secret"], c["token"] or None), c["service"], c["region"]).add_auth(request)
    for name, value in c["ours"]:
        if request.headers.get(name) != value:
            print("case %d %s: ours %r, botocore %r" % (i, name, value, request.headers.get(name)))
    if "X-Amz-Security-Token" in request.headers and not c["token"]:
        print("case %d: botocore sent a token" % i)
    checked += 1
print("checked", checked)
)";

// One request that both signers get. The path goes out exactly as written, so it is already
// percent-encoded ("file%20name%2B1.txt"), while the query holds raw names and values that are
// encoded later. The body is a C string, so it can't hold a NUL byte.
struct SigV4Case {
  const char* method;
  const char* path;
  // Kept in the order listed, not sorted: the case with a=2, a=1, B=0 checks that the signature
  // comes out the same as botocore's for repeated names and mixed case.
  Cloud::HeaderList query;
  Cloud::HeaderList headers;  // besides host
  const char* body;
  // An empty token means no session token. The script turns it into None and also reports a token
  // header that botocore adds on its own.
  const char* token;
  const char* region;
  const char* service;
};

// Each case is signed here first, then written with its inputs and our resulting headers into one
// JSON array. A single Python run signs them all again with botocore and compares, so the cases
// share one interpreter start and a difference is reported by its index in the array.
TEST(SigV4, HeadersEqualBotocoresForTheSameRequests) {
  const std::string host = "127.0.0.1:9000";
  const SigV4Case cases[] = {
      {"GET", "/", {}, {}, "", "", "us-east-1", "s3"},
      {"GET",
       "/bucket",
       {{"list-type", "2"}, {"prefix", "user/a b"}},
       {},
       "",
       "",
       "us-east-1",
       "s3"},
      {"GET",
       "/bucket",
       {{"prefix", "a+b=c&d"}, {"continuation-token", "x/y==?"}},
       {},
       "",
       "TOKEN1",
       "us-east-1",
       "s3"},
      {"PUT",
       "/bucket/key.bin",
       {},
       {{"Content-Type", "application/octet-stream"}},
       "hello",
       "",
       "us-east-1",
       "s3"},
      {"PUT", "/bucket/dir/file%20name%2B1.txt", {}, {}, "text with spaces", "", "eu-west-1", "s3"},
      {"DELETE", "/bucket/k", {}, {}, "", "SESSION/TOKEN+=", "us-east-1", "s3"},
      {"POST", "/bucket/big", {{"uploads", ""}}, {}, "", "", "us-east-1", "s3"},
      {"PUT",
       "/bucket/big",
       {{"partNumber", "3"}, {"uploadId", "u~p-l_o.a/d"}},
       {},
       "part bytes",
       "",
       "us-east-1",
       "s3"},
      {"POST",
       "/bucket/big",
       {{"uploadId", "abc"}},
       {{"Content-Type", "application/xml"}},
       "<CompleteMultipartUpload></CompleteMultipartUpload>",
       "T",
       "us-east-1",
       "s3"},
      {"GET", "/bucket/k", {}, {{"Range", "bytes=0-99"}}, "", "", "ap-southeast-2", "s3"},
      {"GET",
       "/bucket",
       {{"prefix", "\xc3\xa9t\xc3\xa9/"}, {"delimiter", "/"}},
       {},
       "",
       "",
       "us-east-1",
       "s3"},
      {"HEAD", "/bucket/k", {}, {{"X-Custom", "  spaced   value  "}}, "", "", "us-east-1", "s3"},
      {"POST",
       "/",
       {},
       {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
       "Action=DescribeInstances&Filter.1.Name=tag%3AUserID&Filter.1.Value.1=c&Version=2016-11-15",
       "",
       "us-east-2",
       "ec2"},
      {"POST",
       "/",
       {},
       {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
       "Action=StartInstances&InstanceId.1=i-1&Version=2016-11-15",
       "SESSION",
       "us-east-2",
       "ec2"},
      {"GET",
       "/",
       {{"Action", "DescribeInstances"},
        {"Version", "2016-11-15"},
        {"Filter.1.Name", "tag:UserID"}},
       {},
       "",
       "",
       "us-east-2",
       "ec2"},
      {"POST",
       "/",
       {},
       {{"Content-Type", "application/x-amz-json-1.1"}, {"X-Amz-Target", "AmazonSSM.SendCommand"}},
       R"({"DocumentName":"AWS-RunPowerShellScript","InstanceIds":["i-1"]})",
       "",
       "us-east-2",
       "ssm"},
      {"POST",
       "/",
       {},
       {{"Content-Type", "application/x-amz-json-1.1"},
        {"X-Amz-Target", "AmazonSSM.GetCommandInvocation"}},
       R"({"CommandId":"c-1","InstanceId":"i-1"})",
       "TOKEN/WITH+SLASH",
       "us-east-2",
       "ssm"},
      {"GET", "/bucket", {{"a", "2"}, {"a", "1"}, {"B", "0"}}, {}, "", "", "us-east-1", "s3"},
      {"GET", "/bucket", {{"k", "!*'();:@&=+$,/?#[]"}}, {}, "", "", "us-east-1", "s3"},
      {"PUT", "/bucket/empty", {}, {{"Content-Length", "0"}}, "", "", "us-east-1", "s3"},
  };
  // The number is repeated in the output expected at the end, "checked 20". A case added or
  // removed stops the build here until this count is changed, and the expected text has to change
  // with it.
  static_assert(sizeof cases / sizeof cases[0] == 20);
  const Cloud::Credentials keys{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};
  // A fixed time, because the signature depends on it. The script puts the same instant in place
  // of botocore's clock; with the real clock the two sides could never be compared reliably.
  const std::time_t when = 1767000000;  // 2025-12-29 09:20:00 UTC
  Json::Value all(Json::arrayValue);
  for (const SigV4Case& c : cases) {
    // A fresh copy for each case, so a token set for one request does not reach the next.
    Cloud::Credentials credentials = keys;
    credentials.sessionToken = c.token;
    // The hash is taken over the body even when it is empty; the hash of no bytes is the
    // "e3b0c442..." value checked in the test below.
    Cloud::RequestToSign request{c.method, c.path, c.query, c.headers,
                                 Cloud::Sha256Hex(std::string(c.body))};
    // Added to the list itself because that list is also what botocore receives below, so both
    // sides start from the same headers. The port is part of the value, as it is in the URL the
    // script builds.
    request.headers.emplace_back("host", host);
    // The storage service signs the payload hash as a header of its own.
    if (std::string(c.service) == "s3")
      request.headers.emplace_back("X-Amz-Content-SHA256", request.payloadHash);
    const Cloud::HeaderList signedHeaders =
        Cloud::SignV4(request, credentials, c.region, c.service, when);
    // The script reads these members by name, as in c["time"], so a key renamed here must be
    // renamed there too.
    Json::Value one;
    one["method"] = c.method;
    one["host"] = host;
    one["path"] = c.path;
    one["body"] = c.body;
    one["key"] = credentials.accessKeyID;
    one["secret"] = credentials.secretKey;
    one["token"] = credentials.sessionToken;
    one["region"] = c.region;
    one["service"] = c.service;
    // The cast names JsonCpp's 64-bit integer type, since std::time_t need not match any one of
    // the Json::Value constructors exactly.
    one["time"] = Json::Int64(when);
    // Set to an array before the loop so that a case without parameters is written as [] and not
    // null, which the script's join would reject. The headers below need it for the same reason,
    // as dict() takes no null.
    one["query"] = Json::arrayValue;
    // The script only joins these with "&", so the encoding is done here: {"prefix", "user/a b"}
    // becomes "prefix=user%2Fa%20b", and {"uploads", ""} becomes "uploads=" with its equals sign
    // kept.
    for (const auto& [name, value] : c.query)
      one["query"].append(Cloud::UriEncode(name) + "=" + Cloud::UriEncode(value));
    one["headers"] = Json::arrayValue;
    // Pairs in an array, not members of an object: Python's dict() accepts a list of pairs, and
    // the names stay in the order given.
    for (const auto& [name, value] : request.headers) {
      Json::Value pair(Json::arrayValue);
      pair.append(name);
      pair.append(value);
      one["headers"].append(pair);
    }
    one["ours"] = Json::arrayValue;
    // The script looks each of these names up in the request botocore signed and prints a line
    // when the value there is different or absent.
    for (const auto& [name, value] : signedHeaders) {
      Json::Value pair(Json::arrayValue);
      pair.append(name);
      pair.append(value);
      one["ours"].append(pair);
    }
    all.append(one);
  }
  OvTest::TempDir dir;
  // The file must be in place before Python starts; the script finds it through its first
  // argument, the folder.
  OvTest::WriteFile(dir / "cases.json", Json::writeString(Json::StreamWriterBuilder(), all));
  std::string out;
  // An exception in the script ends it with a nonzero status, and the test stops here with what
  // was printed.
  ASSERT_EQ(OvTest::RunPythonIn(dir.Str(), kSigV4Check, &out), 0) << out;
  // Differences are printed ahead of the count, so one differing header is enough to break this
  // equality, and the lines it adds show up in the failure.
  EXPECT_EQ(out, "checked 20\n");
}

// Fixed values for the helpers that the signature is built from. Letters, digits and "-", "_",
// ".", "~" stay as they are, a space becomes %20 and not "+", and "/" is kept only when the second
// argument is true. Encoding goes byte by byte, so the two UTF-8 bytes of one accented letter give
// two escapes.
TEST(SigV4, EncodesAsTheServicesExpect) {
  EXPECT_EQ(Cloud::UriEncode("a b+c/d~e_f.g-h"), "a%20b%2Bc%2Fd~e_f.g-h");
  EXPECT_EQ(Cloud::UriEncode("a b/c", true), "a%20b/c");
  EXPECT_EQ(Cloud::UriEncode("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(Cloud::QueryString({{"uploads", ""}, {"x", "1 2"}}), "uploads=&x=1%202");
  EXPECT_EQ(Cloud::Sha256Hex(std::string()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Time zero shows the format, in UTC whatever the machine's time zone: date, "T", time, "Z",
  // without separators.
  EXPECT_EQ(Cloud::AmzDate(0), "19700101T000000Z");
}

}  // namespace
