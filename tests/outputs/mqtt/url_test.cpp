#include "outputs/mqtt/url.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char* text;
  bool tls;
  const char* user;
  const char* host;
  uint16_t port;
  const char* broker;
};

TEST(MqttUrl, BrokersAsUsersWriteThem) {
  const UrlCase cases[] = {
      {"mqtt://broker", false, "", "broker", 1883, "mqtt://broker:1883"},
      {"mqtts://broker.example.org", true, "", "broker.example.org", 8883,
       "mqtts://broker.example.org:8883"},
      {"MQTT://Hub:1884/", false, "", "Hub", 1884, "mqtt://Hub:1884"},
      {"mqtt://sensor@192.168.1.2:65535", false, "sensor", "192.168.1.2", 65535,
       "mqtt://192.168.1.2:65535"},
      {"mqtts://me%40home@hub", true, "me@home", "hub", 8883, "mqtts://hub:8883"},
      {"mqtt://[::1]:1885", false, "", "::1", 1885, "mqtt://[::1]:1885"},
      {"mqtt://u@[fe80::1]", false, "u", "fe80::1", 1883, "mqtt://[fe80::1]:1883"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    readings::MqttUrl url;
    std::string why;
    ASSERT_TRUE(readings::ParseMqttUrl(c.text, &url, &why)) << why;
    EXPECT_EQ(url.tls, c.tls);
    EXPECT_EQ(url.user, c.user);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.broker(), c.broker);
  }
}

TEST(MqttUrl, RefusesWhatNoBrokerIsAndSaysWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"broker:1883", "mqtt://"},
      {"http://broker", "mqtt://"},
      {"mqtt://", "no host"},
      {"mqtt://:1883", "no host"},
      {"mqtt://broker:", "empty port"},
      {"mqtt://broker:0", "1 to 65535"},
      {"mqtt://broker:65536", "1 to 65535"},
      {"mqtt://broker:99999999999999999999", "1 to 65535"},
      {"mqtt://broker:18x3", "1 to 65535"},
      {"mqtt://broker/topic", "no path"},
      {"mqtt://broker?x=1", "no path"},
      {"mqtt://bro ker", "host name"},
      {"mqtt://@broker", "empty user"},
      {"mqtt://a%4@broker", "%XX"},
      {"mqtt://[::1", "']'"},
      {"mqtt://[::1]x", "':PORT'"},
      {"mqtt://[broker]", "IPv6"},
      {"mqtt://user:secret@broker", "--mqtt-password-file"},
      {"mqtts://user:@broker", "LM75_MQTT_PASSWORD"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    readings::MqttUrl url;
    std::string why;
    EXPECT_FALSE(readings::ParseMqttUrl(text, &url, &why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
  }
}

TEST(MqttUrl, AShownUrlNeverCarriesItsPassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"mqtt://user:secret@broker:1883", "mqtt://user:***@broker:1883"},
      {"mqtts://u:p:q@[::1]", "mqtts://u:***@[::1]"},
      {"mqtt://user@broker:1883", "mqtt://user@broker:1883"},
      {"mqtt://broker:1883/a@b", "mqtt://broker:1883/a@b"},
      {"user:secret@broker", "user:***@broker"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(readings::MqttUrlForDisplay(text), shown);
}

}  // namespace

// The DNS's limits: a name of 253 bytes at most, 63 per label, no empty label. A name past
// them is a malformed URL, not a broker that does not resolve yet.
TEST(MqttUrl, AHostNameWithinTheDnsLimitsOnly) {
  const std::string label63(63, 'a'), label64(64, 'a');
  // 4 labels of 63 and their dots: 255 bytes; three and a label of 61: 253.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  const struct {
    std::string host;
    const char* refused;  // null: taken
  } cases[] = {
      {label63 + ".example", nullptr},
      {name253, nullptr},
      {name253 + ".", nullptr},  // the root's dot is no byte of the name
      {label64 + ".example", "a label of 64 bytes"},
      {name253 + "c", "254 bytes"},
      {std::string(5000, 'x'), "5000 bytes"},
      {"broker..example", "empty label"},
      {".broker", "empty label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.substr(0, 80));
    readings::MqttUrl url;
    std::string why;
    const bool taken = readings::ParseMqttUrl("mqtt://" + c.host + ":1883", &url, &why);
    if (!c.refused) {
      EXPECT_TRUE(taken) << why;
      EXPECT_EQ(url.host, c.host);
    } else {
      EXPECT_FALSE(taken);
      EXPECT_NE(why.find(c.refused), std::string::npos) << why;
    }
  }
}
