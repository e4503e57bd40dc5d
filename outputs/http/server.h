// The readings over HTTP: Prometheus metrics at /metrics, each sensor's last reading and last
// hour of readings and the list of sensors as JSON under /api/, and a live page at /. A sink of
// the stream of readings: take() only hands the reading to the server's own copy, and the
// server's threads (libmicrohttpd's) build every answer from that copy.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "outputs/http/metrics.h"
#include "readings/handoff.h"
#include "readings/sensor_handoffs.h"
#include "readings/sink.h"

struct MHD_Daemon;

namespace readings {

struct RequestWatch;

class HttpServer final : public Sink {
 public:
  struct Config {
    std::string address = "127.0.0.1";  // a numeric IPv4 or IPv6 address; :: listens on both
    uint16_t port = 0;                  // 0: any free port
    // The port, and the address of the one sensor of a run that lists none.
    SensorLabels labels;
    // The run's sensors in its order (the first is the one /api/reading gives unasked);
    // empty: the one at labels.address, or with `search` none until the search finds them.
    std::vector<SensorHandoffs::Listed> sensors;
    bool search = false;
    std::string version;
    size_t history = kHistoryReadings;
    // At most this many connections at once; further ones are closed as they come.
    unsigned connection_limit = 512;
    // And this many from one client address: a reverse proxy's pool fits, and one client that
    // opens hundreds still leaves a quarter of the places to the others.
    unsigned per_address_limit = 384;
    // A connection on which nothing arrives for this long is closed.
    unsigned idle_timeout_s = 10;
    // And one whose request has not come whole this long after it began (a client that sends
    // its headers a byte at a time, each in time for the idle timeout).
    unsigned request_timeout_s = 10;
  };

  // Listens and serves from a thread pool of the library's; null on failure, with *error
  // naming the address and what went wrong.
  static std::unique_ptr<HttpServer> Start(const Config& config, std::string* error);
  ~HttpServer() override;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void take(const Reading& reading) override { handoffs_.put(reading); }

  // Closes every connection and the listening socket. Also on destruction.
  void stop();

  uint16_t port() const { return port_; }
  // http://127.0.0.1:9475/ or http://[::1]:9475/
  std::string url() const;
  const std::string& config_address() const { return config_.address; }
  SensorHandoffs& handoff() { return handoffs_; }
  // The readings log's count of rows it dropped (lm75_log_rows_dropped_total); set once, before
  // or while the server runs. Without it (no --log) the family has no sample.
  void count_log_drops(std::shared_ptr<const std::atomic<uint64_t>> dropped) {
    log_drops_owner_ = std::move(dropped);
    log_drops_.store(log_drops_owner_.get());
  }

 private:
  friend struct HttpExchange;
  explicit HttpServer(const Config& config);

  Config config_;
  SensorHandoffs handoffs_;
  std::shared_ptr<const std::atomic<uint64_t>> log_drops_owner_;
  std::atomic<const std::atomic<uint64_t>*> log_drops_{nullptr};  // what the server's threads read
  std::unique_ptr<RequestWatch> watch_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace readings
