#include "outputs/mqtt/publisher.h"

#include <errno.h>
#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "outputs/mqtt/topics.h"
#include "readings/handoff.h"
#include "readings/sensor_handoffs.h"

namespace readings {

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kS = 1000 * kMs;
// The poll wakes at least this often: keep-alive pings, a sensor that answers again.
constexpr int64_t kLongestSleepNs = 1 * kS;
// Waits between connection attempts grow from the first to the last, doubling.
constexpr int kFirstRetryS = 1;
constexpr int kLastRetryS = 60;
// A connection that has not been accepted by then is given up and tried again.
constexpr int64_t kConnectGivesUpNs = 10 * kS;
constexpr int kKeepAliveS = 30;
// The ending's "offline" waits this long for the broker's acknowledgement, the whole stop a
// little longer.
constexpr int64_t kOfflineAckWithinNs = 300 * kMs;
constexpr int64_t kStopWithinNs = 450 * kMs;

const char kOnline[] = "online";
const char kOffline[] = "offline";

std::once_flag library_initialised;

// libmosquitto's text for an error, without its full stop, to stand inside a sentence.
std::string LibraryText(int rc) {
  std::string text = rc == MOSQ_ERR_ERRNO && errno != 0 ? strerror(errno) : mosquitto_strerror(rc);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The CONNACK return codes of MQTT 3.1.1, as a person fixes them.
std::string RefusalText(int code) {
  switch (code) {
    case 1:
      return "it does not speak MQTT 3.1.1";
    case 2:
      return "it does not accept the client id";
    case 3:
      return "it is not serving now";
    case 4:
      return "wrong user name or password";
    case 5:
      return "not authorised (check the user name and the password: --mqtt-user, "
             "--mqtt-password-file, LM75_MQTT_PASSWORD)";
    default:
      return "code " + std::to_string(code);
  }
}

std::vector<SensorHandoffs::Listed> ListedOf(const MqttSettings& settings) {
  std::vector<SensorHandoffs::Listed> listed;
  for (const DiscoveredSensor& sensor : settings.sensors)
    listed.push_back({sensor.address, sensor.bits});
  if (listed.empty() && !settings.search) listed.push_back({});
  return listed;
}

}  // namespace

struct MqttPublisher::Session {
  Session(MqttSettings s, Notice n)
      : settings(std::move(s)),
        notice(std::move(n)),
        several(settings.sensors.size() > 1 || settings.search),
        availability_topic(AvailabilityTopic(settings.sensor.topic_prefix)),
        status_topic(settings.discovery_prefix + "/status"),
        handoffs(ListedOf(settings), 2) {
    last_state.fill(INT64_MIN / 2);
  }
  ~Session() {
    explicit_bzero(settings.password.data(), settings.password.size());
    if (mosq) mosquitto_destroy(mosq);
    if (wake_fd >= 0) close(wake_fd);
  }

  bool open(std::string* error);
  bool make_client(std::string* error);
  void drop_client(int64_t now, const std::string& reason);
  void run();
  void finish();
  void wake() {
    const uint64_t one = 1;
    if (write(wake_fd, &one, sizeof one) < 0) {
      // The counter is already non-zero: the thread wakes anyway.
    }
  }

  // The thread's own, in libmosquitto's callbacks too (they run inside its loop calls).
  void attempt(int64_t now);
  void connection_ended(int64_t now, const std::string& reason);
  void publish_due(int64_t now);
  int64_t sleep_ns(int64_t now) const;
  void service_socket(short revents);
  void say(const std::string& line) {
    if (notice) notice(line);
  }
  static bool answering(const Handoff& handoff, int64_t now,
                        std::optional<Handoff::Entry>* newest) {
    *newest = handoff.latest_acknowledged();
    return *newest && IsCurrent(**newest, now);
  }
  static size_t Slot(uint8_t address) { return address - lm75::kFirstAddress; }

  MqttSettings settings;
  const Notice notice;
  const bool several;  // the run has more than one sensor, or searches for them
  const std::string availability_topic, status_topic;
  const std::string broker = settings.url.broker();

  SensorHandoffs handoffs;
  // By address: whether this connection has published the sensor's discovery, and when its
  // last state went out.
  std::array<bool, SensorHandoffs::kAddresses> discovered{};
  std::array<int64_t, SensorHandoffs::kAddresses> last_state;
  const int64_t started = Handoff::now_ns();
  mosquitto* mosq = nullptr;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  std::mutex done_lock;
  std::condition_variable done_changed;
  bool done = false;

  bool tried = false;                // the first connection has been asked for
  bool socket_open = false;          // a connection is being made or stands
  bool connected = false;            // the broker accepted it
  int64_t attempt_started = 0;       // when the current connection was asked for
  int64_t next_attempt = 0;          // when the next one may be
  int retry_s = kFirstRetryS;        // the wait after the next failure
  bool announce = false;             // discovery, availability and state to go out now
  std::optional<bool> online;        // the availability this connection has published
  bool outage_told = false;          // the person knows the broker is away
  bool certificate_refused = false;  // this attempt's TLS handshake refused the broker
  std::string refusal_told;          // the last refusal said
  int offline_mid = -1;
  bool offline_acknowledged = false;
};

bool MqttPublisher::Session::open(std::string* error) {
  std::call_once(library_initialised, [] { mosquitto_lib_init(); });
  wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    *error = std::string("cannot make the MQTT client's wake-up: ") + strerror(errno);
    return false;
  }
  return make_client(error);
}

bool MqttPublisher::Session::make_client(std::string* error) {
  tried = false;
  mosq = mosquitto_new(settings.client_id.c_str(), true, this);
  if (!mosq) {
    *error = std::string("cannot make an MQTT client: ") + strerror(errno);
    return false;
  }
  const MqttUrl& url = settings.url;
  const std::string& user = settings.user.empty() ? url.user : settings.user;
  int rc =
      mosquitto_username_pw_set(mosq, user.empty() ? nullptr : user.c_str(),
                                settings.password.empty() ? nullptr : settings.password.c_str());
  if (rc == MOSQ_ERR_SUCCESS)
    rc = mosquitto_will_set(mosq, availability_topic.c_str(), sizeof kOffline - 1, kOffline, 1,
                            true);
  if (rc == MOSQ_ERR_SUCCESS && url.tls) {
    rc = settings.cafile.empty()
             ? mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
             : mosquitto_tls_set(mosq, settings.cafile.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    *error = std::string("cannot set the MQTT client up: ") + mosquitto_strerror(rc);
    return false;
  }
  mosquitto_connect_callback_set(mosq, [](mosquitto* m, void* self, int code) {
    auto* s = static_cast<Session*>(self);
    if (code != 0) {
      // The library closes the socket after this; the wait before the next try grows as for
      // any failure.
      const std::string why = RefusalText(code);
      if (why != s->refusal_told)
        s->say("the MQTT broker at " + s->broker + " refused the connection: " + why +
               "; measuring goes on");
      s->refusal_told = why;
      s->outage_told = true;
      return;
    }
    if (s->outage_told) s->say("connected to the MQTT broker at " + s->broker);
    s->connected = true;
    s->outage_told = false;
    s->refusal_told.clear();
    s->retry_s = kFirstRetryS;
    s->announce = true;
    s->online.reset();
    // Home Assistant says "online" here when it starts: it has then forgotten the config.
    mosquitto_subscribe(m, nullptr, s->status_topic.c_str(), 1);
  });
  mosquitto_disconnect_callback_set(mosq, [](mosquitto*, void* self, int code) {
    auto* s = static_cast<Session*>(self);
    s->connection_ended(Handoff::now_ns(), LibraryText(code));
  });
  mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
    auto* s = static_cast<Session*>(self);
    const std::string payload(static_cast<const char*>(m->payload),
                              static_cast<size_t>(std::max(m->payloadlen, 0)));
    if (m->topic && s->status_topic == m->topic && payload == kOnline) s->announce = true;
  });
  // A broker certificate that no CA of the store signs, or that names another host, is told
  // only in libmosquitto's log, in OpenSSL's words; the socket then just closes.
  mosquitto_log_callback_set(mosq, [](mosquitto*, void* self, int level, const char* line) {
    auto* s = static_cast<Session*>(self);
    if (level == MOSQ_LOG_ERR && line && strstr(line, "certificate verify failed"))
      s->certificate_refused = true;
  });
  mosquitto_publish_callback_set(mosq, [](mosquitto*, void* self, int mid) {
    auto* s = static_cast<Session*>(self);
    if (mid == s->offline_mid) s->offline_acknowledged = true;
  });
  return true;
}

// A connection that died before the broker accepted it, which libmosquitto does not always
// notice (a TLS handshake on a refused connection is retried for ever): the client is made
// afresh, which closes its socket.
void MqttPublisher::Session::drop_client(int64_t now, const std::string& reason) {
  mosquitto_destroy(mosq);
  mosq = nullptr;
  std::string error;
  make_client(&error);
  connection_ended(now, reason);
}

void MqttPublisher::Session::attempt(int64_t now) {
  if (!mosq) {
    std::string error;
    if (!make_client(&error)) {
      connection_ended(now, error);
      return;
    }
  }
  const MqttUrl& url = settings.url;
  certificate_refused = false;
  // Both ask for the connection without waiting for it; only a name lookup waits.
  const int rc = tried ? mosquitto_reconnect_async(mosq)
                       : mosquitto_connect_async(mosq, url.host.c_str(), url.port, kKeepAliveS);
  tried = true;
  attempt_started = now;
  if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq) >= 0) {
    socket_open = true;
    return;
  }
  const std::string why = rc == MOSQ_ERR_EAI ? "its host name does not resolve" : LibraryText(rc);
  connection_ended(now, why);
}

void MqttPublisher::Session::connection_ended(int64_t now, const std::string& reason) {
  if (!socket_open && tried && next_attempt > now) return;  // told already
  const bool was_connected = connected;
  const bool certificate = certificate_refused && !was_connected;
  socket_open = false;
  connected = false;
  online.reset();
  if (stopping.load()) return;
  if (!outage_told && certificate) {
    say("the MQTT broker at " + broker +
        " is unreachable: the broker's certificate could not be verified (see --mqtt-cafile); "
        "measuring goes on, and lm75 keeps trying to reach it");
    outage_told = true;
  } else if (!outage_told) {
    say((was_connected ? "lost the connection to the MQTT broker at " : "the MQTT broker at ") +
        broker + (was_connected ? " (" + reason + ")" : " is unreachable (" + reason + ")") +
        "; measuring goes on, and lm75 keeps trying to reach it");
    outage_told = true;
  }
  next_attempt = now + (was_connected ? kFirstRetryS : retry_s) * kS;
  retry_s = was_connected ? kFirstRetryS * 2 : std::min(retry_s * 2, kLastRetryS);
}

void MqttPublisher::Session::publish_due(int64_t now) {
  const std::vector<SensorHandoffs::Sensor> sensors = handoffs.sensors();
  if (announce) {
    announce = false;
    online.reset();
    discovered.fill(false);
  }
  // Each sensor's entities, on every connection, and as a search finds the sensor.
  for (const SensorHandoffs::Sensor& sensor : sensors) {
    if (discovered[Slot(sensor.address)]) continue;
    discovered[Slot(sensor.address)] = true;
    for (const DiscoveryMessage& m : SensorDiscovery(settings.discovery_prefix, settings.sensor,
                                                     {sensor.address, sensor.bits, several}))
      mosquitto_publish(mosq, nullptr, m.topic.c_str(), static_cast<int>(m.config.size()),
                        m.config.data(), 1, true);
  }
  bool answers = false, any_reading = false;
  const int64_t interval = static_cast<int64_t>(settings.sensor.publish_interval_s) * kS;
  for (const SensorHandoffs::Sensor& sensor : sensors) {
    any_reading |= sensor.handoff->latest().has_value();
    std::optional<Handoff::Entry> newest;
    if (!answering(*sensor.handoff, now, &newest)) continue;
    answers = true;
    int64_t& last = last_state[Slot(sensor.address)];
    if (now - last < interval) continue;
    const std::string state = StateJson(newest->reading, settings.sensor.port, sensor.address,
                                        sensor.handoff->counts().unacknowledged);
    const std::string topic =
        SensorStateTopic(settings.sensor.topic_prefix, sensor.address, several);
    mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(state.size()), state.data(), 1,
                      false);
    last = now;
  }
  // At the start the sensors have had no time to answer yet: "offline" then would only
  // flicker.
  const bool too_early = !any_reading && now - started < kCurrentForNs;
  if (online != answers && !too_early) {
    const char* word = answers ? kOnline : kOffline;
    mosquitto_publish(mosq, nullptr, availability_topic.c_str(), static_cast<int>(strlen(word)),
                      word, 1, true);
    online = answers;
  }
}

int64_t MqttPublisher::Session::sleep_ns(int64_t now) const {
  int64_t until = now + kLongestSleepNs;
  if (!socket_open) return std::max<int64_t>(0, std::min(until, next_attempt) - now);
  if (connected) {
    const int64_t interval = static_cast<int64_t>(settings.sensor.publish_interval_s) * kS;
    for (const SensorHandoffs::Sensor& sensor : handoffs.sensors()) {
      std::optional<Handoff::Entry> newest;
      if (!answering(*sensor.handoff, now, &newest)) continue;
      // Its next state, and the moment it stops counting as answering.
      until = std::min(until, last_state[Slot(sensor.address)] + interval);
      until = std::min(until, newest->arrived_ns + kCurrentForNs);
    }
  }
  return std::max<int64_t>(0, until - now);
}

void MqttPublisher::Session::service_socket(short revents) {
  const bool hung_up = revents & (POLLERR | POLLHUP);
  // A connection that never came up: the socket's own error tells why (refused, no route).
  int error = 0;
  socklen_t size = sizeof error;
  if (hung_up && !connected)
    getsockopt(mosquitto_socket(mosq), SOL_SOCKET, SO_ERROR, &error, &size);
  // What the broker sent before it hung up (a refusal) is read first.
  if (revents & (POLLIN | POLLERR | POLLHUP)) mosquitto_loop_read(mosq, 1);
  if (mosquitto_socket(mosq) >= 0 && (revents & POLLOUT)) mosquitto_loop_write(mosq, 1);
  if (hung_up && socket_open && mosquitto_socket(mosq) >= 0)
    drop_client(Handoff::now_ns(), error ? strerror(error) : "the connection closed");
}

void MqttPublisher::Session::run() {
  // Signals sent to the process are the measuring side's to take (a stop signal types a key, a
  // crash signal makes the port safe); only a fault of this thread's own stays its own.
  sigset_t others;
  sigfillset(&others);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    sigdelset(&others, fault);
  pthread_sigmask(SIG_BLOCK, &others, nullptr);
  while (!stopping.load()) {
    int64_t now = Handoff::now_ns();
    if (!socket_open && now >= next_attempt) attempt(now);
    if (socket_open && !connected && now - attempt_started > kConnectGivesUpNs)
      drop_client(now, "no answer within 10 seconds");  // its host is down or cut off
    if (connected) publish_due(now);
    const int socket = socket_open ? mosquitto_socket(mosq) : -1;
    const bool want_write = socket >= 0 && mosquitto_want_write(mosq);
    pollfd fds[2] = {{wake_fd, POLLIN, 0},
                     {socket, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0}};
    const int64_t sleep = sleep_ns(Handoff::now_ns());
    const int ready = poll(fds, socket >= 0 ? 2 : 1, static_cast<int>((sleep + kMs - 1) / kMs));
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      if (read(wake_fd, &count, sizeof count) < 0) {
        // Another read took it: nothing to do.
      }
    }
    if (socket >= 0) {
      if (ready > 0 && fds[1].revents) service_socket(fds[1].revents);
      if (socket_open && mosquitto_socket(mosq) >= 0) mosquitto_loop_misc(mosq);
      if (socket_open && mosquitto_socket(mosq) < 0)
        connection_ended(Handoff::now_ns(), "the connection closed");
    }
  }
  finish();
}

// The clean ending: the retained availability says "offline", and a DISCONNECT tells the broker
// not to send the will (it would say the same, but as if the process had died).
void MqttPublisher::Session::finish() {
  if (connected) {
    offline_acknowledged = false;
    mosquitto_publish(mosq, &offline_mid, availability_topic.c_str(), sizeof kOffline - 1, kOffline,
                      1, true);
    const int64_t deadline = Handoff::now_ns() + kOfflineAckWithinNs;
    while (!offline_acknowledged && connected && mosquitto_socket(mosq) >= 0) {
      const int64_t left = deadline - Handoff::now_ns();
      if (left <= 0) break;
      pollfd fd = {mosquitto_socket(mosq),
                   static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0};
      if (poll(&fd, 1, static_cast<int>((left + kMs - 1) / kMs)) > 0) service_socket(fd.revents);
    }
    if (mosquitto_socket(mosq) >= 0) {
      mosquitto_disconnect(mosq);
      // The DISCONNECT is written as it is queued, unless the socket's buffer is full.
      if (mosquitto_want_write(mosq)) mosquitto_loop_write(mosq, 1);
    }
  }
  std::lock_guard<std::mutex> hold(done_lock);
  done = true;
  done_changed.notify_all();
}

MqttPublisher::MqttPublisher(MqttSettings settings, Notice notice)
    : session_(std::make_shared<Session>(std::move(settings), std::move(notice))) {}

MqttPublisher::~MqttPublisher() {
  stop();
}

bool MqttPublisher::start(std::string* error) {
  if (!session_->open(error)) return false;
  thread_ = std::thread([session = session_] { session->run(); });
  return true;
}

void MqttPublisher::take(const Reading& reading) {
  session_->handoffs.put(reading);
}

void MqttPublisher::stop() {
  if (!thread_.joinable()) return;
  session_->stopping.store(true);
  session_->wake();
  std::unique_lock<std::mutex> hold(session_->done_lock);
  const bool done = session_->done_changed.wait_for(hold, std::chrono::nanoseconds(kStopWithinNs),
                                                    [this] { return session_->done; });
  hold.unlock();
  // The thread holds the session too: one still waiting for a name lookup when the time is up
  // finishes on its own, and the session goes with it.
  if (done)
    thread_.join();
  else
    thread_.detach();
}

}  // namespace readings
