/*
 * Talks to the server over a blocking TCP socket and parses its replies by hand, giving up at a
 * deadline. Received bytes collect in pending_, which outlives a single read_reply call: a
 * complete reply is cut from its front and whatever follows stays for the next call. request()
 * pairs a send with a read, and Fetch() does so on a connection that lasts for that one exchange.
 * A failed connect leaves fd_ at -1, which the other methods check before using the socket.
 */
#include "tests/outputs/http/http_client_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace test {

namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

HttpConnection::HttpConnection(uint16_t port, const char* address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // The address must be numeric, since no name is looked up; text that is neither IPv4 nor IPv6
  // leaves the object unconnected.
  if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return;
  }
  fd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) close(fd_);
}

bool HttpConnection::send(const std::string& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error, where SIGPIPE would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

HttpReply HttpConnection::read_reply(bool head, int timeout_ms) {
  HttpReply reply;
  const int64_t deadline = NowMs() + timeout_ms;
  size_t header_end = std::string::npos;
  size_t body_length = std::string::npos;
  for (;;) {
    if (header_end == std::string::npos) {
      header_end = pending_.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        const std::string head_text = pending_.substr(0, header_end);
        // The status follows the nine characters of "HTTP/1.1 "; min() keeps a shorter line in
        // bounds, and atoi then gives 0.
        reply.status = atoi(head_text.c_str() + std::min<size_t>(9, head_text.size()));
        size_t line = head_text.find("\r\n");
        while (line != std::string::npos) {
          const size_t next = head_text.find("\r\n", line + 2);
          // On the last field next is npos, and the oversized count makes substr run to the end of
          // the text.
          const std::string field = head_text.substr(line + 2, next - line - 2);
          const size_t colon = field.find(':');
          if (colon != std::string::npos) {
            std::string name = field.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            reply.headers[name] = field.substr(field.find_first_not_of(' ', colon + 1));
          }
          line = next;
        }
        // Without a Content-Length the lookup adds an empty entry, atol gives 0 and the body
        // counts as empty.
        body_length = head ? 0 : static_cast<size_t>(atol(reply.headers["content-length"].c_str()));
      }
    }
    if (header_end != std::string::npos && !head && reply.headers.count("transfer-encoding") &&
        reply.headers["transfer-encoding"] == "chunked") {
      // Chunks up to the last, empty one (and no trailer fields).
      std::string body;
      // Each pass starts again at the first chunk, as more bytes may have arrived. With
      // 5\r\nhello\r\n0\r\n\r\n, counted from here, the data starts at 3, the next size line at
      // 10, and the reply ends at 15.
      size_t at = header_end + 4;
      for (;;) {
        const size_t line_end = pending_.find("\r\n", at);
        if (line_end == std::string::npos) break;
        const size_t size = strtoul(pending_.c_str() + at, nullptr, 16);
        if (size == 0) {
          if (pending_.compare(line_end, 4, "\r\n\r\n") != 0) break;
          reply.body = body;
          pending_.erase(0, line_end + 4);
          return reply;
        }
        if (pending_.size() < line_end + 2 + size + 2) break;
        body.append(pending_, line_end + 2, size);
        at = line_end + 2 + size + 2;
      }
    } else if (header_end != std::string::npos && pending_.size() >= header_end + 4 + body_length) {
      reply.body = pending_.substr(header_end + 4, body_length);
      pending_.erase(0, header_end + 4 + body_length);
      return reply;
    }
    // Recomputed on each pass, so the timeout bounds the whole reply and not each wait; a negative
    // value would make poll wait without end.
    const int64_t left = deadline - NowMs();
    pollfd p = {fd_, POLLIN, 0};
    if (fd_ < 0 || left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending_.append(buffer, static_cast<size_t>(n));
  }
  return HttpReply{};
}

HttpReply HttpConnection::request(const std::string& method, const std::string& path,
                                  const std::string& headers) {
  // Each line in headers brings its own \r\n; the last one added here makes the blank line that
  // ends the header.
  if (!send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n"))
    return HttpReply{};
  return read_reply(method == "HEAD");
}

bool HttpConnection::closed_within(int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    const int64_t left = deadline - NowMs();
    pollfd p = {fd_, POLLIN, 0};
    if (fd_ < 0) return true;
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed.
    if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

HttpReply Fetch(uint16_t port, const std::string& path, const std::string& headers,
                const std::string& method) {
  HttpConnection c(port);
  return c.request(method, path, headers + "Connection: close\r\n");
}

}  // namespace test
