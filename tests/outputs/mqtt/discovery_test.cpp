#include "outputs/mqtt/discovery.h"

#include <gtest/gtest.h>

#ifdef LM75_HAVE_MQTT
#include <mosquitto.h>
#endif

#include <nlohmann/json.hpp>

#include "outputs/mqtt/topics.h"

namespace {

using nlohmann::json;

TEST(MqttNames, TopicsAndIdsFromHostAndPort) {
  struct Case {
    const char* host;
    const char* port;
    const char* prefix;
    const char* id;
  };
  const Case cases[] = {
      {"pc", "0x378", "lm75/pc", "lm75_pc_0x378"},
      {"Kitchen-PC.home.arpa", "0x278", "lm75/Kitchen-PC.home.arpa",
       "lm75_kitchen-pc_home_arpa_0x278"},
      {"a+b#c/d", "/dev/parport0", "lm75/a_b_c_d", "lm75_a_b_c_d_dev_parport0"},
      {"", "/dev/parport1", "lm75/_", "lm75___dev_parport1"},
      // sethostname() takes any bytes: Latin-1, UTF-8, control characters, blanks.
      {"k\xfc"
       "che",
       "0x378", "lm75/k_che", "lm75_k_che_0x378"},
      {"K\xc3\xbc"
       "che",
       "0x378", "lm75/K__che", "lm75_k_che_0x378"},
      {"a b\x01\x1b[2J\x7f", "/dev/parport\xff", "lm75/a_b___2J_", "lm75_a_b_2j_dev_parport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(readings::DefaultTopicPrefix(c.host), c.prefix);
    EXPECT_EQ(readings::SensorId(c.host, c.port), c.id);
  }
}

// What MQTT takes as a topic or a user name, and what lm75 therefore refuses on its command line.
TEST(MqttNames, TextThatMqttRefuses) {
  struct Case {
    std::string text;
    const char* fault;  // "" for none
  };
  const Case cases[] = {
      {"home/kitchen/lm75", ""},
      {"k\xc3\xbc"
       "che/\xe6\x97\xa5/\xf0\x9f\x8c\xa1",
       ""},                  // küche, 日, 🌡
      {"\xef\xbf\xbd", ""},  // U+FFFD itself
      {"k\xfc"
       "che",
       "not UTF-8"},                      // Latin-1
      {"ab\xc3", "not UTF-8"},            // cut short
      {"\xc3\x28", "not UTF-8"},          // no continuation
      {"\xc0\xaf", "not UTF-8"},          // overlong '/'
      {"\xe0\x80\xaf", "not UTF-8"},      // overlong '/'
      {"\xed\xa0\x80", "not UTF-8"},      // a surrogate
      {"\xf4\x90\x80\x80", "not UTF-8"},  // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", "not UTF-8"},
      {std::string("a\0b", 3), "U+0000"},
      {"a\x01"
       "b",
       "a control character"},
      {"a\tb", "a control character"},
      {"a\x7f", "a control character"},
      {"a\xc2\x85", "a control character"},            // U+0085, NEL
      {"\xef\xb7\x90", "a Unicode noncharacter"},      // U+FDD0
      {"\xef\xbf\xbf", "a Unicode noncharacter"},      // U+FFFF
      {"\xf4\x8f\xbf\xbe", "a Unicode noncharacter"},  // U+10FFFE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readings::MqttTextFault(c.text), c.fault);
#ifdef LM75_HAVE_MQTT
    // Nothing that passes here is refused when the client is set up.
    EXPECT_EQ(
        mosquitto_validate_utf8(c.text.data(), static_cast<int>(c.text.size())) == MOSQ_ERR_SUCCESS,
        *c.fault == '\0');
#endif
  }
  // A host name made a topic level is text that MQTT takes, whatever bytes it held.
  std::string every_byte;
  for (int b = 1; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_EQ(readings::MqttTextFault(readings::DefaultTopicPrefix(every_byte)), "");
}

TEST(MqttNames, StateCarriesTheReadingItsTimeWithTheOffsetAndWhereTheSensorIs) {
  struct Case {
    uint8_t byte1, byte2;
    bool acknowledged;
    const char* celsius;
  };
  const Case cases[] = {
      {23, 0x80, true, "23.5"}, {0xE7, 0x00, true, "-25.0"}, {0xFF, 0x80, true, "-0.5"},
      {0, 0, true, "0.0"},      {0xFF, 0xFF, false, "null"},
  };
  for (const Case& c : cases) {
    readings::Reading r{};
    r.byte1 = c.byte1;
    r.byte2 = c.byte2;
    r.acknowledged = c.acknowledged;
    r.wall = readings::WallTime{1798136208123, 3600};
    const std::string text = readings::StateJson(r, "/dev/parport0", 0x48);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find(std::string("\"celsius\":") + c.celsius + ","), std::string::npos);
    const json state = json::parse(text);
    EXPECT_EQ(state["byte1"], c.byte1);
    EXPECT_EQ(state["byte2"], c.byte2);
    EXPECT_EQ(state["acknowledged"], c.acknowledged);
    EXPECT_EQ(state["time"], "2026-12-24T19:16:48.123+01:00");
    EXPECT_EQ(state["port"], "/dev/parport0");
    EXPECT_EQ(state["address"], "0x48");
  }
}

readings::DiscoverySource Source(unsigned interval) {
  return readings::DiscoverySource{"kitchen", "0x378", "home/kitchen/lm75", "0.9.0", interval};
}

// The run's own topic prefix is part of the ids: lm75/kitchen would be the default.
TEST(HomeAssistantDiscovery, ATemperatureSensorOfTheDeviceOnThisHostAndPort) {
  EXPECT_EQ(readings::DiscoveryTopic("homeassistant", Source(5)),
            "homeassistant/sensor/lm75_kitchen_0x378_home_kitchen_lm75/config");
  EXPECT_EQ(readings::DiscoveryTopic("ha/test", Source(5)),
            "ha/test/sensor/lm75_kitchen_0x378_home_kitchen_lm75/config");
  const json config = json::parse(readings::DiscoveryConfig(Source(5)));
  EXPECT_EQ(config["unique_id"], "lm75_kitchen_0x378_home_kitchen_lm75");
  EXPECT_EQ(config["name"], "Temperature");
  EXPECT_EQ(config["device_class"], "temperature");
  EXPECT_EQ(config["unit_of_measurement"], "°C");
  EXPECT_EQ(config["state_class"], "measurement");
  EXPECT_EQ(config["state_topic"], "home/kitchen/lm75/state");
  EXPECT_EQ(config["value_template"], "{{ value_json.celsius }}");
  EXPECT_EQ(config["availability_topic"], "home/kitchen/lm75/availability");
  EXPECT_EQ(config["payload_available"], "online");
  EXPECT_EQ(config["payload_not_available"], "offline");
  EXPECT_EQ(config["expire_after"], 15);
  EXPECT_EQ(config["device"]["identifiers"], json::array({"lm75_kitchen_0x378_home_kitchen_lm75"}));
  EXPECT_EQ(config["device"]["name"], "LM75 on kitchen");
  EXPECT_NE(config["device"]["model"].get<std::string>().find("LM75"), std::string::npos);
  EXPECT_EQ(config["device"]["sw_version"], "0.9.0");
  EXPECT_EQ(config["origin"]["name"], "lm75");
  EXPECT_EQ(config["origin"]["sw_version"], "0.9.0");
}

// A host name or a device path need not be UTF-8: each stray byte becomes U+FFFD, and the JSON
// is still made.
TEST(HomeAssistantDiscovery, BytesThatAreNotUtf8AreReplaced) {
  const readings::DiscoverySource source{
      "k\xfc"
      "che",
      "/dev/parport\xff", "lm75/k_che", "0.9.0", 5};
  const json config = json::parse(readings::DiscoveryConfig(source));
  EXPECT_EQ(config["device"]["name"],
            "LM75 on k\xef\xbf\xbd"
            "che");
  EXPECT_EQ(config["device"]["model"],
            "LM75 on a parallel-port adapter at /dev/parport\xef\xbf\xbd");
  EXPECT_EQ(config["unique_id"], "lm75_k_che_dev_parport");

  readings::Reading r{};
  r.byte1 = 23;
  r.acknowledged = true;
  const json state = json::parse(readings::StateJson(r, "/dev/\xc3(x", 0x48));
  EXPECT_EQ(state["port"], "/dev/\xef\xbf\xbd(x");
  EXPECT_EQ(state["celsius"], 23.0);
}

TEST(HomeAssistantDiscovery, AStateOutlivesAFewMissedIntervalsOnly) {
  const std::pair<unsigned, unsigned> cases[] = {{1, 10}, {3, 10}, {4, 12}, {5, 15}, {600, 1800}};
  for (const auto& [interval, expire] : cases) {
    EXPECT_EQ(readings::ExpireAfterSeconds(interval), expire);
    EXPECT_EQ(json::parse(readings::DiscoveryConfig(Source(interval)))["expire_after"], expire);
  }
}

// Each sensor of a run with several: four entities, ids from host, port, topic and address,
// each reading its own state topic.
TEST(HomeAssistantDiscovery, EverySensorsEntitiesOfOneDevice) {
  readings::DiscoverySource source{"kitchen", "0x378", "lm75/kitchen", "0.9.0", 5};
  source.configuration_url = "http://127.0.0.1:9475/";
  const auto messages = readings::SensorDiscovery("ha", source, {0x4c, 12, true});
  struct Entity {
    const char* topic;
    const char* unique_id;
    const char* device_class;  // "" none
    const char* category;      // "" none
    const char* value;
  };
  const Entity expected[] = {
      {"ha/sensor/lm75_kitchen_0x378_0x4c/config", "lm75_kitchen_0x378_0x4c", "temperature", "",
       "{{ value_json.celsius }}"},
      {"ha/binary_sensor/lm75_kitchen_0x378_0x4c_alarm/config", "lm75_kitchen_0x378_0x4c_alarm",
       "heat", "", "{{ 'ON' if value_json.alarm else 'OFF' }}"},
      {"ha/sensor/lm75_kitchen_0x378_0x4c_limit/config", "lm75_kitchen_0x378_0x4c_limit",
       "temperature", "diagnostic", "{{ value_json.high_celsius }}"},
      {"ha/sensor/lm75_kitchen_0x378_0x4c_read_errors/config",
       "lm75_kitchen_0x378_0x4c_read_errors", "", "diagnostic", "{{ value_json.read_errors }}"},
  };
  ASSERT_EQ(messages.size(), std::size(expected));
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i].config);
    const Entity& e = expected[i];
    EXPECT_EQ(messages[i].topic, e.topic);
    const json config = json::parse(messages[i].config);
    EXPECT_EQ(config["unique_id"], e.unique_id);
    EXPECT_EQ(config.value("device_class", ""), e.device_class);
    EXPECT_EQ(config.value("entity_category", ""), e.category);
    EXPECT_EQ(config["value_template"], e.value);
    EXPECT_EQ(config["state_topic"], "lm75/kitchen/0x4c/state");
    EXPECT_EQ(config["availability_topic"], "lm75/kitchen/availability");
    EXPECT_NE(config["name"].get<std::string>().find("0x4c"), std::string::npos);
    EXPECT_EQ(config["device"]["identifiers"], json::array({"lm75_kitchen_0x378"}));
    EXPECT_EQ(config["device"]["configuration_url"], "http://127.0.0.1:9475/");
  }
  // Every decimal a 12-bit register has.
  EXPECT_EQ(json::parse(messages[0].config)["suggested_display_precision"], 4);
  // Without a page served, no link.
  source.configuration_url.clear();
  EXPECT_FALSE(
      json::parse(readings::SensorDiscovery("ha", source, {0x48, 9, true})[0].config)["device"]
          .contains("configuration_url"));
}

// Two runs on one port each with its own topic are two devices; the default topic keeps the
// id a run has always had; a long prefix is cut but stays apart from another.
TEST(HomeAssistantDiscovery, IdsTellRunsApart) {
  auto id = [](const std::string& topic) {
    return readings::DeviceId({"pc", "0x378", topic, "0.9.0", 5});
  };
  EXPECT_EQ(id("lm75/pc"), "lm75_pc_0x378");
  EXPECT_EQ(id("lab/one"), "lm75_pc_0x378_lab_one");
  EXPECT_NE(id("lab/one"), id("lab/two"));
  const std::string long_a(200, 'a'), long_b = long_a + "b";
  EXPECT_LT(id(long_a).size(), 100u);
  EXPECT_NE(id(long_a), id(long_b));
  EXPECT_EQ(id(long_a), id(long_a));
}

TEST(MqttNames, StateCarriesTheThermostatAndTheReadErrors) {
  readings::Reading r{};
  r.byte1 = 31;
  r.byte2 = 0x20;
  r.resolution_bits = 11;
  r.acknowledged = true;
  r.address = 0x49;
  r.alarm = true;
  r.thermostat = {true, 30, 0, 28, 0x80};
  json state = json::parse(readings::StateJson(r, "0x378", 0x49, 7));
  EXPECT_EQ(state["celsius"], 31.125);
  EXPECT_EQ(state["alarm"], true);
  EXPECT_EQ(state["high_celsius"], 30.0);
  EXPECT_EQ(state["hysteresis_celsius"], 28.5);
  EXPECT_EQ(state["read_errors"], 7);
  EXPECT_EQ(readings::SensorStateTopic("p", 0x49, true), "p/0x49/state");
  EXPECT_EQ(readings::SensorStateTopic("p", 0x48, false), "p/state");
  r.thermostat.known = false;
  state = json::parse(readings::StateJson(r, "0x378", 0x49, 0));
  EXPECT_TRUE(state["high_celsius"].is_null());
  EXPECT_TRUE(state["hysteresis_celsius"].is_null());
}

}  // namespace
