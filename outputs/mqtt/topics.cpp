/*
 * Turns host names, ports and topic prefixes into MQTT topics and ids, and a reading into its JSON
 * state message. TopicLevel and IdPart both replace unwanted bytes with '_', but TopicLevel works
 * byte for byte and keeps the case, while IdPart lowers it and folds runs, so its result can be
 * shorter. MqttTextFault only judges a text and changes nothing; the URL parser's user name check
 * relies on it.
 */
#include "outputs/mqtt/topics.h"

#include <stdio.h>

#include <nlohmann/json.hpp>

#include "readings/quantity_text.h"
#include "readings/reading_json.h"
#include "readings/sensor_handoffs.h"
#include "readings/wall_time.h"

namespace readings {

namespace {

// A '_' goes in only after a kept character, which drops leading ones and folds runs; the last
// loop trims the end. "/Pi.Local//2" gives "pi_local_2".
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

std::string MqttTextFault(std::string_view text) {
  const char* const not_utf8 = "not UTF-8";
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t code, least;
    if (lead < 0x80) {
      length = 1, code = lead, least = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      return not_utf8;
    }
    // Has to come before the continuation bytes are read; i is below the size here, so the
    // subtraction cannot wrap.
    if (length > text.size() - i) return not_utf8;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return not_utf8;
      code = code << 6 | (next & 0x3Fu);
    }
    // `least` is the smallest code that needs this many bytes. C0 80 decodes to 0, below 0x80, so
    // it is refused here and never reaches the U+0000 test.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return not_utf8;
    if (code == 0) return "U+0000";
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return "a control character";
    // The mask ignores the plane, so the last two codes of each one match: 0x1FFFE and 0x1FFFF
    // both give 0xFFFE.
    if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
      return "a Unicode noncharacter";
    i += length;
  }
  return "";
}

std::string TopicLevel(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    out.push_back(kept ? c : '_');
  }
  return out.empty() ? "_" : out;
}

std::string DefaultTopicPrefix(const std::string& host) {
  return "lm75/" + TopicLevel(host);
}

std::string StateTopic(const std::string& prefix) {
  return prefix + "/state";
}

std::string SensorStateTopic(const std::string& prefix, uint8_t address, bool several) {
  return several ? prefix + "/" + AddressText(address) + "/state" : StateTopic(prefix);
}

std::string AvailabilityTopic(const std::string& prefix) {
  return prefix + "/availability";
}

std::string SensorId(const std::string& host, const std::string& port) {
  return "lm75_" + IdPart(host) + "_" + IdPart(port);
}

std::string TopicId(const std::string& prefix) {
  // 55 kept bytes, a '_' and 8 hex digits make 64, so a cut id is no longer than the longest uncut
  // one.
  constexpr size_t kLongest = 64, kKept = 55;
  std::string id = IdPart(prefix);
  if (id.size() <= kLongest) return id;
  // FNV-1a of the prefix as given.
  uint32_t hash = 2166136261u;
  // Hashes the raw prefix, not the cleaned id, so long prefixes that differ only in case or
  // replaced bytes still get different tails, barring a collision.
  for (unsigned char c : prefix) hash = (hash ^ c) * 16777619u;
  char tail[10];
  snprintf(tail, sizeof tail, "_%08x", hash);
  return id.substr(0, kKept) + tail;
}

std::string StateJson(const Reading& reading, const std::string& port, uint8_t address,
                      uint64_t read_errors) {
  nlohmann::ordered_json state = ReadingFields(reading);
  state["port"] = port;
  state["address"] = AddressText(address);
  const Thermostat& limits = reading.thermostat;
  state["alarm"] = reading.alarm;
  // The explicit JSON type gives both arms a common type, so nullptr becomes null. Dividing by
  // 16.0 keeps the fraction: 1288 sixteenths are 80.5.
  state["high_celsius"] =
      limits.known ? nlohmann::ordered_json(LimitSixteenths(limits.high1, limits.high2) / 16.0)
                   : nullptr;
  state["hysteresis_celsius"] =
      limits.known ? nlohmann::ordered_json(LimitSixteenths(limits.hyst1, limits.hyst2) / 16.0)
                   : nullptr;
  state["read_errors"] = read_errors;
  // The port may be a device path, which is bytes: a stray byte becomes U+FFFD.
  return JsonText(state);
}

}  // namespace readings
