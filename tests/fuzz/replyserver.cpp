/*
 * A loopback HTTP server plays back canned answers: SplitReplies cuts input bytes into Reply
 * records, Serve installs them, and one detached thread accepts connections one at a time, reads
 * each request, picks a record by path and writes it back. The caller's thread and the serving
 * thread meet only in State, where the mutex guards the replies and the counter is atomic.
 * JoinReplies writes the record layout that SplitReplies takes apart. Url is usable as soon as Get
 * returns, because the constructor binds and listens before it starts the thread.
 */
#include "replyserver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "fuzzsupport.h"

namespace OvFuzz {

struct ReplyServer::State {
  int listener = -1;
  uint16_t port = 0;
  std::mutex mutex;
  std::vector<Reply> replies;
  std::atomic<size_t> requests{0};
};

namespace {

const char* Reason(int status) {
  return status < 300   ? "OK"
         : status < 400 ? "Redirect"
         : status < 500 ? "Client Error"
                        : "Server Error";
}

// Reads the request head and any body announced by Content-Length; false when the
// connection ends first. Bodies of requests are not looked at.
bool ReadRequest(int socket, std::string& path) {
  std::string head;
  char buffer[4096];
  size_t end = std::string::npos;
  // The size test runs before the append, so a head may pass 1 MiB by up to one buffer before the
  // connection is given up. A receive timeout also ends here, as recv then returns -1.
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0 || head.size() > (1u << 20)) return false;
    head.append(buffer, size_t(got));
  }
  size_t body = 0;
  // Starts at the line break after the request line and stops at the blank line, so body bytes are
  // never taken for headers. Names are compared in lower case; if the header is repeated, the last
  // one wins.
  for (size_t at = head.find("\r\n"); at != std::string::npos && at < end;
       at = head.find("\r\n", at + 2)) {
    static const char kLength[] = "content-length:";
    std::string line = head.substr(at + 2, sizeof kLength - 1);
    for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (line == kLength)
      body = std::strtoull(head.c_str() + at + 2 + sizeof kLength - 1, nullptr, 10);
  }
  // Body bytes that arrived along with the head count as received. The rest is read and dropped,
  // since closing a socket with unread data can reset the connection and lose the answer.
  size_t have = head.size() - end - 4;
  while (have < body) {
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    have += size_t(got);
  }
  const size_t first = head.find(' '), second = head.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  // "GET /a?b=1 HTTP/1.1" gives "/a".
  path = head.substr(first + 1, second - first - 1);
  path = path.substr(0, path.find('?'));
  return true;
}

void SendAll(int socket, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // Without MSG_NOSIGNAL, a client that has already hung up would raise SIGPIPE and end the
    // process.
    const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += size_t(n);
  }
}

}  // namespace

std::vector<Reply> SplitReplies(const uint8_t* data, size_t size, size_t limit) {
  std::vector<Reply> replies;
  std::string rest(reinterpret_cast<const char*>(data), size);
  while (rest.size() >= 4 && replies.size() < limit) {
    Split split = SplitInput(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    const std::string& record = split.first;
    const size_t line1 = record.find('\n');
    const size_t line2 = line1 == std::string::npos ? line1 : record.find('\n', line1 + 1);
    if (line2 != std::string::npos) {
      Reply reply;
      reply.prefix = record.substr(0, line1);
      const std::string status = record.substr(line1 + 1, line2 - line1 - 1);
      reply.status = std::atoi(status.c_str());
      // "404 text/html" gives 404 and that type; "abc" parses as 0 and becomes 200.
      if (reply.status < 100 || reply.status > 599) reply.status = 200;
      const size_t space = status.find(' ');
      if (space != std::string::npos) reply.contentType = status.substr(space + 1);
      reply.body = record.substr(line2 + 1);
      replies.push_back(std::move(reply));
    }
    rest = std::move(split.second);
  }
  return replies;
}

std::string JoinReplies(const std::vector<Reply>& replies) {
  std::string out;
  for (const Reply& reply : replies) {
    const std::string record = reply.prefix + "\n" + std::to_string(reply.status) + " " +
                               reply.contentType + "\n" + reply.body;
    // The length covers the record without its own four bytes, in the machine's byte order: "/a",
    // 200, "text/plain" and "hi" give 20.
    const uint32_t length = uint32_t(record.size());
    out += std::string(reinterpret_cast<const char*>(&length), 4) + record;
  }
  return out;
}

ReplyServer& ReplyServer::Get() {
  // Never deleted, because the detached thread uses the state until the process ends.
  static ReplyServer* server = new ReplyServer();
  return *server;
}

ReplyServer::ReplyServer() : m_state(new State()) {
  m_state->listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_state->listener < 0 ||
      bind(m_state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_state->listener, 64) != 0 ||
      getsockname(m_state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  // The port was left at zero for bind, so the system chose a free one, which getsockname
  // reported.
  m_state->port = ntohs(address.sin_port);
  std::thread([state = m_state] {
    for (;;) {
      const int connection = accept(state->listener, nullptr, nullptr);
      if (connection < 0) continue;
      // A client that stops sending must not hold up the requests behind it.
      timeval wait{2, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string path;
      if (ReadRequest(connection, path)) {
        Reply chosen{"", 404, "text/plain", ""};
        size_t best = 0;
        bool found = false;
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          for (const Reply& reply : state->replies) {
            const bool any = reply.prefix == "*";
            if (!any && path.compare(0, reply.prefix.size(), reply.prefix) != 0) continue;
            // "*" weighs 0, an empty prefix 1 and "/a" 3, so "*" yields to any other match. On
            // equal weights the earlier record stays.
            const size_t weight = any ? 0 : reply.prefix.size() + 1;
            if (!found || weight > best) {
              chosen = reply;
              best = weight;
              found = true;
            }
          }
        }
        // Counted before sending, so a client holding its answer is already included; 404 answers
        // count too, unreadable requests do not.
        ++state->requests;
        std::string head = "HTTP/1.1 " + std::to_string(chosen.status) + " " +
                           Reason(chosen.status) +
                           "\r\nContent-Length: " + std::to_string(chosen.body.size()) +
                           "\r\nConnection: close\r\n";
        if (!chosen.contentType.empty()) head += "Content-Type: " + chosen.contentType + "\r\n";
        SendAll(connection, head + "\r\n" + chosen.body);
      }
      close(connection);
    }
  }).detach();
}

std::string ReplyServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(m_state->port);
}

void ReplyServer::Serve(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->replies = std::move(replies);
  m_state->requests = 0;
}

size_t ReplyServer::Requests() const {
  return m_state->requests.load();
}

}  // namespace OvFuzz
