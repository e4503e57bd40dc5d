// The readings on an MQTT broker: each sensor's latest reading as a state message at most once
// per publish interval while it answers, the run's availability (retained: "online" while a
// sensor answers, "offline" also as the broker's last will for a process that dies), and Home
// Assistant's discovery configs of each sensor's entities.
//
// The measuring thread only hands readings over (a Handoff, which never waits). One thread of
// the publisher's own runs libmosquitto's client with the socket in a poll loop: it connects,
// reconnects with waits that grow from 1 s to 60 s, publishes, and at the end says "offline"
// and disconnects within a bounded time, so neither a slow nor an absent broker ever costs the
// measuring loop or the run's ending any time.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "i2c/lm75_register.h"
#include "outputs/mqtt/discovery.h"
#include "outputs/mqtt/url.h"
#include "readings/sink.h"

namespace readings {

struct MqttSettings {
  MqttUrl url;
  std::string user;      // empty: none (the URL's is already in url.user)
  std::string password;  // empty: none; the publisher keeps no copy once the client has it
  std::string cafile;    // with mqtts://; empty: the system's CA store
  std::string client_id;
  std::string discovery_prefix = "homeassistant";
  DiscoverySource sensor;  // host, port, topic prefix, version, publish interval, page
  // The run's sensors in its order; empty: the one at 0x48. With `search`, those the search
  // finds, each announced as its first reading comes.
  std::vector<DiscoveredSensor> sensors;
  bool search = false;
};

class MqttPublisher : public Sink {
 public:
  // What the publisher has to tell a person (the broker unreachable, the login refused, the
  // connection back): one line each, from the publisher's thread.
  using Notice = std::function<void(const std::string& line)>;

  MqttPublisher(MqttSettings settings, Notice notice);
  ~MqttPublisher() override;  // stop()
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Sets the client up and starts its thread; the first connection is tried at once. False
  // only when the client cannot be made at all (no memory, TLS set-up refused).
  bool start(std::string* error);
  void take(const Reading& reading) override;
  // "offline" published and the connection closed, within about 300 ms; never waits for a
  // broker that does not answer.
  void stop();

  struct Session;

 private:
  std::shared_ptr<Session> session_;
  std::thread thread_;
};

}  // namespace readings
