#include "outputs/mqtt/discovery.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "outputs/mqtt/topics.h"
#include "readings/quantity_text.h"
#include "readings/reading_json.h"

namespace readings {

namespace {

using Json = nlohmann::ordered_json;

// What every entity of the run shares: where its state comes from, when it is there, and the
// device it belongs to.
Json Entity(const DiscoverySource& s, const DiscoveredSensor& sensor, const std::string& name,
            const std::string& id) {
  const std::string state = SensorStateTopic(s.topic_prefix, sensor.address, sensor.several);
  Json config;
  config["name"] = sensor.several ? name + " " + AddressText(sensor.address) : name;
  config["unique_id"] = id;
  config["state_topic"] = state;
  config["json_attributes_topic"] = state;
  config["availability_topic"] = AvailabilityTopic(s.topic_prefix);
  config["payload_available"] = "online";
  config["payload_not_available"] = "offline";
  config["qos"] = 1;
  config["device"] = {
      {"identifiers", Json::array({DeviceId(s)})},
      {"name", "LM75 on " + s.host},
      {"model", "LM75 on a parallel-port adapter at " + s.port},
      {"sw_version", s.version},
  };
  if (!s.configuration_url.empty()) config["device"]["configuration_url"] = s.configuration_url;
  config["origin"] = {{"name", "lm75"}, {"sw_version", s.version}};
  return config;
}

// The decimals a register of so many bits has: 0.5 one, 0.25 two, 0.125 three, 0.0625 four.
int Decimals(uint8_t bits) {
  return std::clamp(bits - 8, 1, 4);
}

Json Temperature(const DiscoverySource& s, const DiscoveredSensor& sensor) {
  Json config = Entity(s, sensor, "Temperature", TemperatureId(s, sensor.address));
  // In the order the one sensor's config has always had its fields.
  Json ordered;
  ordered["name"] = config["name"];
  ordered["unique_id"] = config["unique_id"];
  ordered["device_class"] = "temperature";
  ordered["unit_of_measurement"] = "°C";
  ordered["state_class"] = "measurement";
  ordered["suggested_display_precision"] = Decimals(sensor.bits);
  ordered["state_topic"] = config["state_topic"];
  ordered["value_template"] = "{{ value_json.celsius }}";
  ordered.update(config);
  ordered["expire_after"] = ExpireAfterSeconds(s.publish_interval_s);
  return ordered;
}

}  // namespace

unsigned ExpireAfterSeconds(unsigned publish_interval_s) {
  return std::max(10u, 3 * publish_interval_s);
}

std::string DeviceId(const DiscoverySource& s) {
  const std::string id = SensorId(s.host, s.port);
  return s.topic_prefix == DefaultTopicPrefix(s.host) ? id : id + "_" + TopicId(s.topic_prefix);
}

std::string TemperatureId(const DiscoverySource& s, uint8_t address) {
  return address == lm75::kDefaultAddress ? DeviceId(s) : DeviceId(s) + "_" + AddressText(address);
}

std::vector<DiscoveryMessage> SensorDiscovery(const std::string& discovery_prefix,
                                              const DiscoverySource& s,
                                              const DiscoveredSensor& sensor) {
  const std::string id = TemperatureId(s, sensor.address);
  const unsigned expire = ExpireAfterSeconds(s.publish_interval_s);

  // The chip's comparator: on above TOS until below THYST.
  Json alarm = Entity(s, sensor, "Over temperature", id + "_alarm");
  alarm["device_class"] = "heat";
  alarm["value_template"] = "{{ 'ON' if value_json.alarm else 'OFF' }}";
  alarm["payload_on"] = "ON";
  alarm["payload_off"] = "OFF";
  alarm["expire_after"] = expire;

  // Settings and counts rather than measurements: a limit and a count keep their last value
  // while the sensor is silent.
  Json limit = Entity(s, sensor, "Limit", id + "_limit");
  limit["device_class"] = "temperature";
  limit["unit_of_measurement"] = "°C";
  limit["suggested_display_precision"] = 1;
  limit["value_template"] = "{{ value_json.high_celsius }}";
  limit["entity_category"] = "diagnostic";

  Json errors = Entity(s, sensor, "Read errors", id + "_read_errors");
  errors["state_class"] = "total_increasing";
  errors["value_template"] = "{{ value_json.read_errors }}";
  errors["entity_category"] = "diagnostic";

  // A host name or a device path is bytes, not necessarily UTF-8: a stray byte becomes U+FFFD.
  return {
      {discovery_prefix + "/sensor/" + id + "/config", JsonText(Temperature(s, sensor))},
      {discovery_prefix + "/binary_sensor/" + id + "_alarm/config", JsonText(alarm)},
      {discovery_prefix + "/sensor/" + id + "_limit/config", JsonText(limit)},
      {discovery_prefix + "/sensor/" + id + "_read_errors/config", JsonText(errors)},
  };
}

std::string DiscoveryTopic(const std::string& discovery_prefix, const DiscoverySource& source) {
  return discovery_prefix + "/sensor/" + TemperatureId(source, lm75::kDefaultAddress) + "/config";
}

std::string DiscoveryConfig(const DiscoverySource& source) {
  return JsonText(Temperature(source, DiscoveredSensor{}));
}

}  // namespace readings
