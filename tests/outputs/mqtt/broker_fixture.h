// A real mosquitto for the MQTT tests, on a loopback port of its own with a configuration of its
// own in a temporary directory, and a client that records everything published on it.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct mosquitto;

namespace test {

class Broker {
 public:
  // With users ({name, password}) the broker takes only them; without, anyone. With `tls` it
  // speaks TLS only, with a certificate for 127.0.0.1 from a CA of its own (ca_file()).
  explicit Broker(std::vector<std::pair<std::string, std::string>> users = {}, bool tls = false);
  ~Broker();  // stopped, its files removed
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Listening when it returns true. A restart keeps the port.
  bool start(std::string* error);
  void stop();
  // Frozen (SIGSTOP): connections stand, and nothing answers.
  void freeze();
  void thaw();
  uint16_t port() const { return port_; }
  std::string url() const {
    return (tls_ ? "mqtts" : "mqtt") + std::string("://127.0.0.1:") + std::to_string(port_);
  }
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool tls_ = false;
  bool listened_ = false;  // the port is its own from then on
  std::string settings_;   // the configuration but for the listener
  std::vector<std::string> files_;
};

struct Message {
  std::string topic, payload;
  bool retained;
  int64_t at_ms;  // CLOCK_MONOTONIC, when it arrived
};

// Subscribed to every topic; reconnects by itself when the broker comes back.
class Recorder {
 public:
  // With `ca_file` over TLS.
  Recorder(uint16_t port, const std::string& user = "", const std::string& password = "",
           const std::string& ca_file = "");
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Subscribed within the time: the messages published from then on are recorded.
  bool subscribed(int timeout_ms);
  std::vector<Message> messages() const;
  std::vector<Message> on(const std::string& topic) const;
  // Waits until `done` holds for the messages so far, at most timeout_ms.
  bool wait_for(const std::function<bool(const std::vector<Message>&)>& done, int timeout_ms);

 private:
  mosquitto* mosq_ = nullptr;
  mutable std::mutex lock_;
  std::vector<Message> messages_;
  bool subscribed_ = false;
};

int64_t NowMs();
// The processes whose command line has this word among its arguments.
std::vector<pid_t> ProcessesWithArgument(const std::string& word);
// A file's whole contents ("" when it cannot be read).
std::string ReadWhole(const std::string& path);

}  // namespace test
