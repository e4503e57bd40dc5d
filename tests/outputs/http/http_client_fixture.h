// A small HTTP/1.1 client over plain sockets, for the server's tests: it sends exactly the bytes
// a test gives (malformed ones too) and reads one answer, or tells that the server closed.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

namespace test {

struct HttpReply {
  int status = 0;  // 0: no answer (the connection closed or timed out first)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class HttpConnection {
 public:
  explicit HttpConnection(uint16_t port, const char* address = "127.0.0.1");
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes);
  // One answer; `head`: it has no body whatever Content-Length says.
  HttpReply read_reply(bool head = false, int timeout_ms = 5000);
  HttpReply request(const std::string& method, const std::string& path,
                    const std::string& headers = "");
  // Whether the server closes the connection within `timeout_ms` (reading and dropping
  // whatever it sends first).
  bool closed_within(int timeout_ms);

 private:
  int fd_ = -1;
  std::string pending_;
};

// GET (or another method) on a connection of its own.
HttpReply Fetch(uint16_t port, const std::string& path, const std::string& headers = "",
                const std::string& method = "GET");

}  // namespace test
