#include "readings/mqtt_topics.h"

#include <stdio.h>

#include <nlohmann/json.hpp>

#include "readings/text.h"

namespace readings {

namespace {

std::string IdPart(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (kept)
      out.push_back(c);
    else if (!out.empty() && out.back() != '_')
      out.push_back('_');
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "_" : out;
}

}  // namespace

std::string TopicLevel(const std::string& text) {
  std::string out;
  for (char c : text)
    out.push_back(c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 ? '_'
                                                                                           : c);
  return out.empty() ? "_" : out;
}

std::string DefaultTopicPrefix(const std::string& host) {
  return "lm75/" + TopicLevel(host);
}

std::string StateTopic(const std::string& prefix) {
  return prefix + "/state";
}

std::string AvailabilityTopic(const std::string& prefix) {
  return prefix + "/availability";
}

std::string SensorId(const std::string& host, const std::string& port) {
  return "lm75_" + IdPart(host) + "_" + IdPart(port);
}

std::string StateJson(const Reading& reading, const std::string& port, uint8_t address) {
  char address_text[8];
  snprintf(address_text, sizeof address_text, "0x%02X", address);
  nlohmann::ordered_json state;
  state["celsius"] = reading.celsius();
  state["byte1"] = reading.byte1;
  state["byte2"] = reading.byte2;
  state["acknowledged"] = reading.acknowledged;
  state["time"] = Iso8601(reading.wall);
  state["port"] = port;
  state["address"] = address_text;
  return state.dump();
}

}  // namespace readings
