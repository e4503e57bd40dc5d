// Where the MQTT broker is: mqtt://[user@]host[:port] or mqtts://... for TLS, with an IPv6
// address in brackets (mqtt://[::1]:1884). A password never goes in the URL: a command line is
// visible to every user of the machine (ps), so it comes from a file or the environment.
#pragma once

#include <stdint.h>

#include <string>

namespace readings {

struct MqttUrl {
  bool tls = false;
  std::string user;  // empty: none given
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;

  // mqtt://host:port (the user name left out), as messages name the broker.
  std::string broker() const;
};

// MQTT's registered ports.
constexpr uint16_t kMqttPort = 1883;
constexpr uint16_t kMqttTlsPort = 8883;

// False with the reason in *why for anything else; a URL that carries a password is refused
// with a word on where the password goes.
bool ParseMqttUrl(const std::string& text, MqttUrl* url, std::string* why);

// A user name as MQTT carries one: UTF-8 without control characters, at most 65535 bytes.
bool CheckMqttUser(const std::string& name, std::string* why);

// The URL as it may be shown: a password written into it anyway is replaced by "***".
std::string MqttUrlForDisplay(const std::string& text);

}  // namespace readings
