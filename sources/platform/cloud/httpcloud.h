// The cloud back end over HTTP (libcurl): storage over the S3 REST API, machines over the EC2
// Query API, remote commands over the SSM JSON API, every request signed with Signature
// Version 4 (sigv4.h).
//
// Settings, read each time a client is made:
//   "cloudStorageEndpoint", "cloudMachineEndpoint", "cloudCommandEndpoint": the service's
//     address ("https://s3.us-east-1.amazonaws.com", a MinIO or Ceph gateway's, or a test's
//     "http://127.0.0.1:PORT"); empty leaves that service on the failing default back end;
//   "cloudRegion": the signing region (empty: the region the handler asks for);
//   "cloudPathStyle": storage addresses as "<endpoint>/<bucket>/<key>" (true) or
//     "<bucket>.<endpoint host>/<key>";
//   "cloudCredentialsFile": credentials used when the caller has none, as
//     "aws_access_key_id = ...", "aws_secret_access_key = ...", "aws_session_token = ..."
//     lines; refused (one warning) unless only its owner may read it (mode 0600 or 0400).
//   "webCaBundle": as for every other HTTPS peer, TLS peers verify against it (empty: the
//     system's store);
//   "cloudMaxDownloadMiB": a download that brings more fails ("ObjectTooLarge") and leaves
//     no file (unset or not positive: 64 GiB).
// No request, header or secret is logged; failures reach the caller as outcomes named by the
// service's error code ("SignatureDoesNotMatch", "NoSuchKey", "InvalidInstanceID.NotFound"),
// or "NetworkError" with libcurl's text. A request that fails in transit or with status 500,
// 502, 503 or 504 is sent again, three attempts at most.
// Keys go out as they are, "." and ".." segments included, so what is signed is what the
// service gets; replies are read through the bounded XML and JSON readers, and one that does
// not read fails its call only.
// Transfers: files above 16 MiB go up as multipart uploads of 8 MiB parts; downloads land in
// "<file>.part" beside the target and replace it only when whole, so a cancelled or failed
// download leaves no partial file; a cancelled multipart upload is aborted on the service.
// Thread safety: clients may be used from any thread; each request blocks its caller.
#pragma once

#include <memory>
#include <string>

#include "platform/cloud/cloudservices.h"

namespace Cloud {

// One service's address, parsed: "http" or "https", the host (with a port when one is given)
// and whether the address was usable.
struct Endpoint {
  std::string scheme;
  std::string authority;
  bool valid = false;
  static Endpoint Parse(const std::string& address);
};

// The back end used when no test installed one: HTTP clients for the services whose
// endpoint is set and that have credentials, the failing clients for the rest.
std::shared_ptr<Backend> MakeSettingsBackend();

// Credentials from a credentials file; empty, with `problem` set, when it cannot be used.
Credentials ReadCredentialsFile(const std::string& path, std::string* problem);

// The part size of multipart uploads and the size above which they are used.
inline constexpr uint64_t kUploadPartBytes = 8ull << 20;
inline constexpr uint64_t kMultipartThreshold = 16ull << 20;

}  // namespace Cloud
