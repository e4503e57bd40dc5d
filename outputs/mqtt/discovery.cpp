#include "outputs/mqtt/discovery.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "outputs/mqtt/topics.h"
#include "readings/reading_json.h"

namespace readings {

unsigned ExpireAfterSeconds(unsigned publish_interval_s) {
  return std::max(10u, 3 * publish_interval_s);
}

std::string DiscoveryTopic(const std::string& discovery_prefix, const DiscoverySource& source) {
  return discovery_prefix + "/sensor/" + SensorId(source.host, source.port) + "/config";
}

std::string DiscoveryConfig(const DiscoverySource& s) {
  const std::string id = SensorId(s.host, s.port);
  const std::string state = StateTopic(s.topic_prefix);
  nlohmann::ordered_json config;
  config["name"] = "Temperature";
  config["unique_id"] = id;
  config["device_class"] = "temperature";
  config["unit_of_measurement"] = "°C";
  config["state_class"] = "measurement";
  config["suggested_display_precision"] = 1;
  config["state_topic"] = state;
  config["value_template"] = "{{ value_json.celsius }}";
  config["json_attributes_topic"] = state;
  config["availability_topic"] = AvailabilityTopic(s.topic_prefix);
  config["payload_available"] = "online";
  config["payload_not_available"] = "offline";
  config["expire_after"] = ExpireAfterSeconds(s.publish_interval_s);
  config["qos"] = 1;
  config["device"] = {
      {"identifiers", nlohmann::ordered_json::array({id})},
      {"name", "LM75 on " + s.host},
      {"model", "LM75 on a parallel-port adapter at " + s.port},
      {"sw_version", s.version},
  };
  config["origin"] = {{"name", "lm75"}, {"sw_version", s.version}};
  // A host name or a device path is bytes, not necessarily UTF-8: a stray byte becomes U+FFFD.
  return JsonText(config);
}

}  // namespace readings
