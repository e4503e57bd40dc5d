// Home Assistant's MQTT discovery: one retained config message makes the sensor appear as a
// temperature entity of a device, with its history, on the hub's dashboards.
#pragma once

#include <string>

namespace readings {

struct DiscoverySource {
  std::string host;          // the machine's host name, as the device is named
  std::string port;          // the port the adapter is on: 0x378, /dev/parport0
  std::string topic_prefix;  // where state and availability are published
  std::string version;       // lm75's version
  unsigned publish_interval_s = 5;
};

// How long Home Assistant keeps showing the last state when no new one comes: three publish
// intervals, and never under 10 seconds.
unsigned ExpireAfterSeconds(unsigned publish_interval_s);

// <discovery_prefix>/sensor/<sensor id>/config
std::string DiscoveryTopic(const std::string& discovery_prefix, const DiscoverySource& source);

// The config: a temperature sensor in °C whose value is the state's "celsius", available while
// the availability topic says "online", with the state's other fields as its attributes.
std::string DiscoveryConfig(const DiscoverySource& source);

}  // namespace readings
