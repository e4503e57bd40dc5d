#include "outputs/http/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <thread>

#include "outputs/http/web/files.h"
#include "readings/quantity_text.h"
#include "readings/reading_json.h"
#include "readings/wall_time.h"

namespace readings {

namespace {

// Each connection's buffer for the request line and headers: a request that does not fit is
// answered 414 (request line) or 431 (headers) by the library.
constexpr size_t kConnectionMemory = 16 * 1024;
// What an answer made as the client reads it hands the library at a time.
constexpr size_t kBodyPiece = 8 * 1024;
// Targets and headers past these are answered 414 and 431 by the server itself; those that do
// not even fit the connection's buffer, by the library (its own answers, in HTML).
constexpr size_t kLongestTarget = 4096;
constexpr size_t kMostHeaderBytes = 8192;
// The kernel's send buffer of each connection: a client that does not read holds this much of
// the machine's memory in its socket, where the kernel's own sizing would grow it to megabytes.
constexpr int kSendBuffer = 32 * 1024;
constexpr unsigned kThreads = 2;
constexpr int64_t kNsPerSecond = 1000000000;
// /api/readings without seconds=N, and the most it gives: the hour the history holds.
constexpr long kDefaultWindowS = 60;
constexpr long kMostWindowS = kHistorySeconds;

// A listening socket on a numeric address. Made here rather than by the library, so that a
// failure can name the address and the reason, and port 0 can tell which port it got.
int Listen(const std::string& address, uint16_t port, bool* ipv6, uint16_t* bound,
           std::string* error) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  const bool bracketed = address.find(':') != std::string::npos;
  const std::string shown =
      (bracketed ? "[" + address + "]" : address) + ":" + std::to_string(port);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
    *ipv6 = false;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
    *ipv6 = true;
  } else {
    *error = "cannot serve on " + shown + ": not a numeric IP address";
    return -1;
  }
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = "cannot serve on " + shown + ": " + strerror(errno);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (*ipv6) {
    // [::] is every address, IPv4 ones included; any other IPv6 address is that one alone.
    const int only = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr) ? 0 : 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    const int failure = errno;
    close(fd);
    *error = "cannot serve on " + shown + ": " + strerror(failure);
    if (failure == EADDRNOTAVAIL) *error += " (not an address of this host)";
    if (failure == EACCES && port < 1024) *error += " (ports below 1024 need privileges)";
    return -1;
  }
  sockaddr_storage got{};
  socklen_t got_length = sizeof got;
  getsockname(fd, reinterpret_cast<sockaddr*>(&got), &got_length);
  *bound = ntohs(got.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&got)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&got)->sin_port);
  return fd;
}

// Every signal but the faults a thread causes itself stays with the run's own threads: the
// library's threads inherit this mask, so a stop signal or a signal meant to end the run is
// never handled on one of them.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

double Seconds(int64_t ns) {
  return static_cast<double>(ns / 1000000) / 1000.0;
}

// N of seconds=N: whole seconds, at most what the history can hold.
bool WindowSeconds(const char* text, long* seconds) {
  if (text == nullptr) {
    *seconds = kDefaultWindowS;
    return true;
  }
  const std::string_view s(text);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *seconds = s.size() > 6 ? kMostWindowS : std::min(strtol(text, nullptr, 10), kMostWindowS);
  return true;
}

// address=ADDR: one of the family's addresses, as --sensors writes it (0x49) or in decimal.
bool SensorAddress(std::string_view text, uint8_t* address) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty() || text.size() > 3) return false;
  unsigned value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'                 ? c - '0'
                      : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                           : -1;
    if (digit < 0) return false;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  if (!lm75::IsSensorAddress(static_cast<int>(value))) return false;
  *address = static_cast<uint8_t>(value);
  return true;
}

std::vector<SensorHandoffs::Listed> ListedOf(const HttpServer::Config& config) {
  if (!config.sensors.empty() || config.search) return config.sensors;
  uint8_t address = lm75::kDefaultAddress;
  SensorAddress(config.labels.address, &address);
  return {{address, lm75::kLeastBits}};
}

double LimitCelsius(uint8_t byte1, uint8_t byte2) {
  return LimitSixteenths(byte1, byte2) / 16.0;
}

}  // namespace

// The library times out a connection on which nothing arrives; one that keeps sending a byte
// in time would hold its slot for as long as its headers fit the buffer. This watch gives each
// request a deadline from its first byte (from the end of the previous answer on a kept
// connection) to its last header, and shuts the socket of one that misses it: the library
// then closes the connection as one the client closed.
struct RequestWatch {
  struct Connection {
    int fd;
    int64_t since_ns;  // when its current request began
    bool waiting;      // for that request's headers
    bool cut = false;
  };

  explicit RequestWatch(int64_t timeout_ns) : timeout_ns(timeout_ns) {}

  void begin(Connection* c) {
    std::lock_guard<std::mutex> hold(lock);
    c->since_ns = Handoff::now_ns();
    c->waiting = true;
  }
  void headers_in(Connection* c) {
    std::lock_guard<std::mutex> hold(lock);
    c->waiting = false;
  }
  // The library calls this before it closes the socket, so a cut never reaches a descriptor
  // that has been reused.
  void closed(Connection* c) {
    std::lock_guard<std::mutex> hold(lock);
    open.erase(c);
  }
  void run() {
    std::unique_lock<std::mutex> hold(lock);
    while (!stopping) {
      // With no connection open there is nothing to time: the watch sleeps until one comes.
      if (open.empty())
        wake.wait(hold);
      else
        wake.wait_for(hold, std::chrono::milliseconds(250));
      const int64_t now = Handoff::now_ns();
      for (Connection* c : open)
        if (c->waiting && !c->cut && now - c->since_ns > timeout_ns) {
          shutdown(c->fd, SHUT_RDWR);
          c->cut = true;
        }
    }
  }
  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }

  const int64_t timeout_ns;
  std::mutex lock;
  std::condition_variable wake;
  std::set<Connection*> open;  // guarded by lock
  bool stopping = false;
  std::thread thread;
};

// The answer to /api/readings, written as the client takes it: the readings of the window as
// it stood at the request, in pieces of the ring, each formatted when the last has gone out.
// Readings that the ring overwrote before a slow client got to them are left out.
class ReadingsBody {
 public:
  ReadingsBody(const Handoff& handoff, long seconds, int64_t since_ns) : handoff_(handoff) {
    handoff_.window(since_ns, &next_, &end_);
    text_ = "{\"seconds\":" + std::to_string(seconds) + ",\"readings\":[";
  }

  static ssize_t Produce(void* cls, uint64_t, char* buffer, size_t max) {
    auto* body = static_cast<ReadingsBody*>(cls);
    try {
      return body->produce(buffer, max);
    } catch (const std::exception&) {
      return MHD_CONTENT_READER_END_WITH_ERROR;
    }
  }
  static void Free(void* cls) { delete static_cast<ReadingsBody*>(cls); }

 private:
  ssize_t produce(char* buffer, size_t max) {
    while (sent_ == text_.size()) {
      if (finished_) return MHD_CONTENT_READER_END_OF_STREAM;
      text_.clear();
      sent_ = 0;
      refill();
    }
    const size_t n = std::min(max, text_.size() - sent_);
    memcpy(buffer, text_.data() + sent_, n);
    sent_ += n;
    return static_cast<ssize_t>(n);
  }
  void refill() {
    Handoff::Entry piece[kEntriesPerPiece];
    const size_t count = handoff_.copy(&next_, end_, piece, kEntriesPerPiece);
    for (size_t i = 0; i < count; ++i) {
      if (!first_) text_ += ',';
      text_ += JsonText(ReadingFields(piece[i].reading));
      first_ = false;
    }
    if (next_ >= end_) {
      text_ += "]}\n";
      finished_ = true;
    }
  }

  static constexpr size_t kEntriesPerPiece = 128;
  const Handoff& handoff_;
  uint64_t next_ = 0, end_ = 0;
  std::string text_;
  size_t sent_ = 0;
  bool first_ = true, finished_ = false;
};

// One request and its answer.
struct HttpExchange {
  HttpServer& server;
  MHD_Connection* connection;

  enum MHD_Result send(unsigned status, const std::string& body, const char* content_type,
                       bool cache = false) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    return queue(status, response, content_type, cache);
  }
  enum MHD_Result queue(unsigned status, MHD_Response* response, const char* content_type,
                        bool cache) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL,
                            cache ? "no-cache" : "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
      MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const enum MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
  }
  void headers_in(RequestWatch::Connection* watched) { server.watch_->headers_in(watched); }

  enum MHD_Result error(unsigned status, const std::string& text, bool close = false) {
    nlohmann::ordered_json body;
    body["error"] = text;
    const std::string json = JsonText(body) + "\n";
    MHD_Response* response = MHD_create_response_from_buffer(
        json.size(), const_cast<char*>(json.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(status, response, "application/json", false);
  }

  const char* value(enum MHD_ValueKind kind, const char* key) {
    return MHD_lookup_connection_value(connection, kind, key);
  }

  enum MHD_Result metrics() {
    RunScrape scrape;
    for (const SensorHandoffs::Sensor& s : server.handoffs_.sensors()) {
      SensorScrape sensor{{server.config_.labels.port, AddressText(s.address)},
                          s.bits,
                          s.handoff->latest_acknowledged(),
                          s.handoff->counts()};
      if (sensor.latest_acknowledged)
        sensor.resolution_bits = sensor.latest_acknowledged->reading.resolution_bits;
      scrape.sensors.push_back(std::move(sensor));
    }
    scrape.now_ns = Handoff::now_ns();
    if (const std::atomic<uint64_t>* dropped = server.log_drops_.load())
      scrape.log_rows_dropped = dropped->load(std::memory_order_relaxed);
    const char* accept = value(MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT);
    const ExpositionFormat format = NegotiateExposition(accept ? accept : "");
    return send(MHD_HTTP_OK, Exposition(scrape, server.config_.version, format),
                ExpositionContentType(format));
  }

  // The sensor that address=ADDR names, or without it the run's first (none while a search
  // has found none). False when the request names no sensor of the run: the answer is then
  // queued in *answered, 400 for text that is no address of the family, 404 for one this run
  // does not read.
  bool chosen(SensorHandoffs::Sensor* sensor, enum MHD_Result* answered) {
    const char* text = value(MHD_GET_ARGUMENT_KIND, "address");
    if (text == nullptr) {
      const std::optional<SensorHandoffs::Sensor> first = server.handoffs_.first_sensor();
      *sensor = first ? *first : SensorHandoffs::Sensor{0, lm75::kLeastBits, nullptr};
      return true;
    }
    uint8_t address = 0;
    if (!SensorAddress(text, &address)) {
      *answered = error(MHD_HTTP_BAD_REQUEST, "address=ADDR wants a sensor's address, " +
                                                  AddressText(lm75::kFirstAddress) + " to " +
                                                  AddressText(lm75::kLastAddress));
      return false;
    }
    for (const SensorHandoffs::Sensor& s : server.handoffs_.sensors())
      if (s.address == address) {
        *sensor = s;
        return true;
      }
    std::string read;
    for (const SensorHandoffs::Sensor& s : server.handoffs_.sensors())
      read += (read.empty() ? "" : ", ") + AddressText(s.address);
    *answered =
        error(MHD_HTTP_NOT_FOUND, "no sensor at " + AddressText(address) + ": this run reads " +
                                      (read.empty() ? "none yet" : read) + " (see /api/sensors)");
    return false;
  }

  enum MHD_Result reading() {
    SensorHandoffs::Sensor chosen_sensor{};
    enum MHD_Result answered = MHD_NO;
    if (!chosen(&chosen_sensor, &answered)) return answered;
    const int64_t now = Handoff::now_ns();
    if (chosen_sensor.handoff == nullptr) {
      nlohmann::ordered_json body;
      body["sensor"] = nullptr;
      body["error"] = "no sensor found yet: the search of the bus has found none so far";
      body["last_time"] = nullptr;
      body["age_seconds"] = nullptr;
      return send(MHD_HTTP_SERVICE_UNAVAILABLE, JsonText(body) + "\n", "application/json");
    }
    const std::optional<Handoff::Entry> last = chosen_sensor.handoff->latest_acknowledged();
    const nlohmann::ordered_json sensor = {{"port", server.config_.labels.port},
                                           {"address", AddressText(chosen_sensor.address)}};
    if (!last || !IsCurrent(*last, now)) {
      nlohmann::ordered_json body;
      body["sensor"] = sensor;
      body["error"] = "the sensor does not answer: no acknowledged reading in the last " +
                      ShortDuration(kCurrentForNs);
      body["last_time"] = last ? nlohmann::ordered_json(Iso8601(last->reading.wall)) : nullptr;
      body["age_seconds"] =
          last ? nlohmann::ordered_json(Seconds(now - last->arrived_ns)) : nullptr;
      return send(MHD_HTTP_SERVICE_UNAVAILABLE, JsonText(body) + "\n", "application/json");
    }
    nlohmann::ordered_json body = ReadingFields(last->reading);
    body["age_seconds"] = Seconds(now - last->arrived_ns);
    body["sensor"] = sensor;
    return send(MHD_HTTP_OK, JsonText(body) + "\n", "application/json");
  }

  enum MHD_Result readings(bool head) {
    SensorHandoffs::Sensor sensor{};
    enum MHD_Result answered = MHD_NO;
    if (!chosen(&sensor, &answered)) return answered;
    long seconds = 0;
    if (!WindowSeconds(value(MHD_GET_ARGUMENT_KIND, "seconds"), &seconds))
      return error(MHD_HTTP_BAD_REQUEST, "seconds=N wants a whole number of seconds (at most " +
                                             std::to_string(kMostWindowS) + " are kept)");
    // The library would close the connection after a HEAD of a body of unknown length.
    if (head) return send(MHD_HTTP_OK, "", "application/json");
    // Before a search has found a sensor there is none to give readings of.
    if (sensor.handoff == nullptr)
      return send(MHD_HTTP_OK, "{\"seconds\":" + std::to_string(seconds) + ",\"readings\":[]}\n",
                  "application/json");
    // Made as the client takes it, a piece of the ring at a time: a client that does not read
    // holds one piece, never a copy of the hour.
    auto* body =
        new ReadingsBody(*sensor.handoff, seconds, Handoff::now_ns() - seconds * kNsPerSecond);
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, kBodyPiece, &ReadingsBody::Produce, body, &ReadingsBody::Free);
    if (response == nullptr) {
      delete body;
      return MHD_NO;
    }
    return queue(MHD_HTTP_OK, response, "application/json", false);
  }

  // Every sensor of the run with its limits and its alarm, as the live page shows them.
  enum MHD_Result sensors() {
    const int64_t now = Handoff::now_ns();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SensorHandoffs::Sensor& s : server.handoffs_.sensors()) {
      const std::optional<Handoff::Entry> last = s.handoff->latest_acknowledged();
      const bool current = last && IsCurrent(*last, now);
      const Handoff::Counts counts = s.handoff->counts();
      const Thermostat* limits =
          last && last->reading.thermostat.known ? &last->reading.thermostat : nullptr;
      nlohmann::ordered_json sensor;
      sensor["port"] = server.config_.labels.port;
      sensor["address"] = AddressText(s.address);
      sensor["resolution_bits"] = last ? last->reading.resolution_bits : s.bits;
      sensor["answering"] = current;
      sensor["celsius"] = current ? nlohmann::ordered_json(last->reading.celsius()) : nullptr;
      sensor["time"] = last ? nlohmann::ordered_json(Iso8601(last->reading.wall)) : nullptr;
      sensor["high_celsius"] =
          limits ? nlohmann::ordered_json(LimitCelsius(limits->high1, limits->high2)) : nullptr;
      sensor["hysteresis_celsius"] =
          limits ? nlohmann::ordered_json(LimitCelsius(limits->hyst1, limits->hyst2)) : nullptr;
      sensor["alarm"] = current ? nlohmann::ordered_json(last->reading.alarm) : nullptr;
      sensor["readings"] = counts.readings;
      sensor["read_errors"] = counts.unacknowledged;
      list.push_back(std::move(sensor));
    }
    nlohmann::ordered_json body;
    body["sensors"] = std::move(list);
    return send(MHD_HTTP_OK, JsonText(body) + "\n", "application/json");
  }

  enum MHD_Result file(const WebFile& f) {
    MHD_Response* response = MHD_create_response_from_buffer(
        f.size, const_cast<unsigned char*>(f.data), MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:");
    return queue(MHD_HTTP_OK, response, f.content_type, true);
  }

  enum MHD_Result answer(std::string_view path, std::string_view method) {
    const WebFile* page = nullptr;
    for (size_t i = 0; i < kWebFileCount; ++i)
      if (path == kWebFiles[i].path) page = &kWebFiles[i];
    const bool known = page || path == "/metrics" || path == "/api/reading" ||
                       path == "/api/readings" || path == "/api/sensors";
    if (!known)
      return error(MHD_HTTP_NOT_FOUND,
                   "no such page: try /, /metrics, /api/reading, /api/readings?seconds=N "
                   "or /api/sensors");
    // HEAD is answered as GET, and the library leaves the body out.
    if (method != "GET" && method != "HEAD")
      return error(MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are answered here");
    if (page) return file(*page);
    if (path == "/metrics") return metrics();
    if (path == "/api/reading") return reading();
    if (path == "/api/sensors") return sensors();
    return readings(method == "HEAD");
  }
};

namespace {

// %HH escapes decoded as usual, except %00: the handler gets the path as a C string, and a
// NUL in it would cut /x%00y down to /x.
size_t Unescape(void*, MHD_Connection*, char* s) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  char* out = s;
  for (const char* in = s; *in;) {
    if (in[0] == '%' && hex(in[1]) >= 0 && hex(in[2]) >= 0 && (hex(in[1]) | hex(in[2])) != 0) {
      *out++ = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return static_cast<size_t>(out - s);
}

// A request's target in absolute form (http://host/path, as a proxy may send it) names the
// same resource as its path; RFC 9112 3.2.2 has a server accept it.
std::string_view OriginForm(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i)
      same = (target[i] | 0x20) == scheme[i] || target[i] == scheme[i];
    if (!same) continue;
    const size_t path = target.find('/', scheme.size());
    return path == std::string_view::npos ? std::string_view("/") : target.substr(path);
  }
  return target;
}

// RFC 9110 5.6.2: a field name is a token.
bool TokenCharacter(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

struct Refusal {
  unsigned status = 0;
  std::string why;
};

struct HeaderScan {
  size_t bytes = 0, hosts = 0;
  bool bad_name = false, bad_value = false, content_length = false, transfer_encoding = false;
};

enum MHD_Result ScanHeader(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
  auto* scan = static_cast<HeaderScan*>(cls);
  const std::string_view name = key ? key : "", text = value ? value : "";
  scan->bytes += name.size() + text.size() + 4;
  if (name.empty() ||
      !std::all_of(name.begin(), name.end(), [](char c) { return TokenCharacter(c); }))
    scan->bad_name = true;
  // A folded field line (obs-fold): the library joins it to the line before, in a string of
  // its own, where every other value stands in the request as it came, just after its name,
  // its colon and any blanks.
  if (key && value) {
    const char* between = key + name.size();
    bool in_place = value > between && value - between <= 256;
    for (const char* p = between; in_place && p < value; ++p)
      in_place = *p == '\0' || *p == ':' || *p == ' ' || *p == '\t';
    if (!in_place) scan->bad_value = true;
  }
  // A control byte in the value.
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) scan->bad_value = true;
  if (strcasecmp(name.data(), "Host") == 0) ++scan->hosts;
  if (strcasecmp(name.data(), "Content-Length") == 0) scan->content_length = true;
  if (strcasecmp(name.data(), "Transfer-Encoding") == 0) scan->transfer_encoding = true;
  return MHD_YES;
}

// What RFC 9112 has a server refuse, and the library lets through: a version other than 1.0
// and 1.1 (a request line cut short by a NUL has none), HTTP/1.1 without exactly one Host,
// a field name that is no token (whitespace before its colon, a folded line), a message with
// both Content-Length and Transfer-Encoding (the way to smuggle a second request past a
// proxy), and targets and headers past the limits, answered here with the server's own JSON.
Refusal Refuse(MHD_Connection* connection, std::string_view url, std::string_view version) {
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    if (version.size() == 8 && version.rfind("HTTP/", 0) == 0 && isdigit(version[5]) &&
        version[6] == '.' && isdigit(version[7]))
      return {MHD_HTTP_HTTP_VERSION_NOT_SUPPORTED, "only HTTP/1.0 and HTTP/1.1 are answered here"};
    return {MHD_HTTP_BAD_REQUEST, "a malformed request line"};
  }
  HeaderScan scan;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &ScanHeader, &scan);
  if (scan.bad_name || scan.bad_value)
    return {MHD_HTTP_BAD_REQUEST,
            "a malformed header line (whitespace before a colon, a folded line, a control "
            "byte)"};
  if (version == "HTTP/1.1" && scan.hosts != 1)
    return {MHD_HTTP_BAD_REQUEST, "an HTTP/1.1 request needs exactly one Host header"};
  if (scan.content_length && scan.transfer_encoding)
    return {MHD_HTTP_BAD_REQUEST, "Content-Length and Transfer-Encoding together"};
  if (url.size() > kLongestTarget)
    return {MHD_HTTP_URI_TOO_LONG,
            "the target is longer than " + std::to_string(kLongestTarget) + " bytes"};
  if (scan.bytes > kMostHeaderBytes)
    return {MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
            "the headers are larger than " + std::to_string(kMostHeaderBytes) + " bytes"};
  const std::string_view path = OriginForm(url);
  if (path.empty() || path[0] != '/')
    return {MHD_HTTP_BAD_REQUEST, "the target is neither a path nor an absolute URL"};
  return {};
}

// Each request's own state, from its request line to its end.
struct RequestState {
  size_t raw_target_length;  // as the request line had it, before any decoding
  bool headers_seen = false;
  bool answer_due = false;
};

void* RequestBegins(void*, const char* uri, MHD_Connection*) {
  return new (std::nothrow) RequestState{uri ? strlen(uri) : 0};
}

using Watched = RequestWatch::Connection;

Watched* WatchedOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Watched*>(info->socket_context) : nullptr;
}

enum MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                       const char* version, const char* /*upload*/, size_t* upload_size,
                       void** state) {
  // The first call comes with the headers; the answer goes with the second, once the library
  // has taken in the whole request (an answer queued sooner makes it close the connection,
  // where keep-alive should hold it). Other methods are refused at once, their body unread.
  const std::string_view m = method ? method : "";
  HttpServer& server = *static_cast<HttpServer*>(cls);
  auto* request = static_cast<RequestState*>(*state);
  if (request == nullptr) return MHD_NO;  // the URI log gives every request one
  if (!request->headers_seen) {
    request->headers_seen = true;
    if (Watched* watched = WatchedOf(connection))
      HttpExchange{server, connection}.headers_in(watched);
    // A request that HTTP/1.1 does not allow is answered here, before its body (which is
    // never read: the library closes the connection after the answer).
    Refusal refusal = Refuse(connection, url ? url : "", version ? version : "");
    // The target as the request line had it ends just before the version: one that ends
    // sooner held a NUL, which would cut /metrics\0junk down to /metrics.
    if (refusal.status == 0 && url && version && url + request->raw_target_length + 1 != version)
      refusal = {MHD_HTTP_BAD_REQUEST, "a malformed request line (a NUL or extra blanks)"};
    if (refusal.status != 0) {
      try {
        return HttpExchange{server, connection}.error(refusal.status, refusal.why, true);
      } catch (const std::exception&) {
        return MHD_NO;
      }
    }
  }
  if (!request->answer_due && (m == "GET" || m == "HEAD")) {
    request->answer_due = true;
    return MHD_YES;
  }
  if (*upload_size != 0) {
    *upload_size = 0;
    return MHD_YES;
  }
  HttpExchange exchange{server, connection};
  try {
    return exchange.answer(OriginForm(url ? url : ""), m);
  } catch (const std::exception&) {
    // Out of memory while building an answer: this connection is dropped, the server goes on.
    return MHD_NO;
  }
}

void ConnectionEvent(void* cls, MHD_Connection* connection, void** socket_context,
                     enum MHD_ConnectionNotificationCode code) {
  auto* watch = static_cast<RequestWatch*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    auto* watched = new Watched{info->connect_fd, 0, true};
    watch->begin(watched);
    {
      std::lock_guard<std::mutex> hold(watch->lock);
      watch->open.insert(watched);
    }
    watch->wake.notify_one();
    *socket_context = watched;
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socket_context) {
    auto* watched = static_cast<Watched*>(*socket_context);
    watch->closed(watched);
    delete watched;
    *socket_context = nullptr;
  }
}

// An answer sent (or a request given up): on a kept connection the next request's time begins.
void RequestDone(void* cls, MHD_Connection* connection, void** state,
                 enum MHD_RequestTerminationCode) {
  delete static_cast<RequestState*>(*state);
  *state = nullptr;
  if (Watched* watched = WatchedOf(connection)) static_cast<RequestWatch*>(cls)->begin(watched);
}

}  // namespace

HttpServer::HttpServer(const Config& config)
    : config_(config),
      handoffs_(ListedOf(config), config.history),
      watch_(std::make_unique<RequestWatch>(static_cast<int64_t>(config.request_timeout_s) *
                                            kNsPerSecond)) {}

std::unique_ptr<HttpServer> HttpServer::Start(const Config& config, std::string* error) {
  std::unique_ptr<HttpServer> server(new HttpServer(config));
  bool ipv6 = false;
  const int fd = Listen(config.address, config.port, &ipv6, &server->port_, error);
  if (fd < 0) return nullptr;
  SignalsBlocked blocked;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC;
  if (ipv6) flags |= MHD_USE_IPv6;
  server->daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Access, server.get(), MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_THREAD_POOL_SIZE, kThreads, MHD_OPTION_CONNECTION_LIMIT, config.connection_limit,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, config.per_address_limit, MHD_OPTION_CONNECTION_TIMEOUT,
      config.idle_timeout_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_UNESCAPE_CALLBACK, &Unescape, nullptr, MHD_OPTION_NOTIFY_CONNECTION,
      &ConnectionEvent, server->watch_.get(), MHD_OPTION_NOTIFY_COMPLETED, &RequestDone,
      server->watch_.get(), MHD_OPTION_URI_LOG_CALLBACK, &RequestBegins, nullptr, MHD_OPTION_END);
  if (server->daemon_ == nullptr) {
    close(fd);
    *error = "cannot serve on " + server->url() + ": the HTTP server did not start";
    return nullptr;
  }
  RequestWatch* watch = server->watch_.get();
  watch->thread = std::thread([watch] { watch->run(); });
  return server;
}

HttpServer::~HttpServer() {
  stop();
}

void HttpServer::stop() {
  if (daemon_ == nullptr) return;
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  watch_->stop();
}

std::string HttpServer::url() const {
  const bool ipv6 = config_.address.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + config_.address + "]" : config_.address) + ":" +
         std::to_string(port_) + "/";
}

}  // namespace readings
