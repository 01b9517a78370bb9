// ReplyServer: a plain-HTTP server on a loopback port of this process that answers the
// engine's web requests with replies taken from a fuzz input, so that the web clients parse
// outside bytes through their real request path (libcurl, the request service).
//
// Replies are records taken apart as SplitInput takes them (the second part of one is the
// rest), each "<path prefix>\n<status> <content type>\n" and then the body. A request is
// answered by the record whose prefix is the longest one its path (without the query)
// starts with; a prefix "*" matches every path; a request no record matches gets 404 with
// an empty body. Each answer closes its connection.
// Thread safety: one server per process (`Get`), serving on a thread of its own; `Serve`
// replaces the replies between inputs, while no request is under way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OvFuzz {

struct Reply {
  std::string prefix;
  int status = 200;
  std::string contentType;
  std::string body;
};

// The records of an input; a record without its two lines is dropped. At most `limit`.
std::vector<Reply> SplitReplies(const uint8_t* data, size_t size, size_t limit = 64);
// The inverse, for writing seeds.
std::string JoinReplies(const std::vector<Reply>& replies);

class ReplyServer {
 public:
  // The process's server, started on first use.
  static ReplyServer& Get();
  // "http://127.0.0.1:<port>".
  std::string Url() const;
  void Serve(std::vector<Reply> replies);
  // The requests answered since the last Serve.
  size_t Requests() const;

 private:
  ReplyServer();
  struct State;
  State* m_state;
};

}  // namespace OvFuzz
