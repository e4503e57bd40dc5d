// Home Assistant's MQTT discovery: retained config messages make each sensor of the run appear
// as entities of one device, with their history, on the hub's dashboards: its temperature,
// its alarm (above its limit), and as diagnostics its limit and its read errors.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "i2c/lm75_register.h"

namespace readings {

struct DiscoverySource {
  std::string host;          // the machine's host name, as the device is named
  std::string port;          // the port the adapter is on: 0x378, /dev/parport0
  std::string topic_prefix;  // where state and availability are published
  std::string version;       // lm75's version
  unsigned publish_interval_s = 5;
  std::string configuration_url = "";  // the live page, when the run serves one
};

// One sensor of the run as its entities name it.
struct DiscoveredSensor {
  uint8_t address = lm75::kDefaultAddress;
  uint8_t bits = lm75::kLeastBits;
  bool several = false;  // the run has more than one: names and topics say which
};

// How long Home Assistant keeps showing the last state when no new one comes: three publish
// intervals, and never under 10 seconds.
unsigned ExpireAfterSeconds(unsigned publish_interval_s);

// The run's device, the same at every start and apart from every other run's: lm75_<host>_
// <port>, and the topic prefix's id when it is not the default one (two runs on one port with
// their own --mqtt-topic are two devices, not one that each replaces).
std::string DeviceId(const DiscoverySource& source);
// A sensor's temperature entity: the device's id, and its address unless it is 0x48 (the one
// sensor of a run that names none keeps the id it has always had).
std::string TemperatureId(const DiscoverySource& source, uint8_t address);

struct DiscoveryMessage {
  std::string topic;   // <discovery_prefix>/<component>/<object id>/config
  std::string config;  // JSON
};
// Every entity of one sensor: temperature, alarm, limit, read errors.
std::vector<DiscoveryMessage> SensorDiscovery(const std::string& discovery_prefix,
                                              const DiscoverySource& source,
                                              const DiscoveredSensor& sensor);

// The one sensor's temperature entity at 0x48: <discovery_prefix>/sensor/<id>/config, and its
// config, a temperature sensor in °C whose value is the state's "celsius", available while the
// availability topic says "online", with the state's other fields as its attributes.
std::string DiscoveryTopic(const std::string& discovery_prefix, const DiscoverySource& source);
std::string DiscoveryConfig(const DiscoverySource& source);

}  // namespace readings
