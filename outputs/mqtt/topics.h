// The names and messages of the MQTT publisher: the topics under its prefix, the stable id of
// one sensor, and the state message.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "readings/reading.h"

namespace readings {

// Why MQTT would refuse the text as a topic or a user name, which it carries as UTF-8 strings
// of at most 65535 bytes: not UTF-8 (a stray byte of another code page, an overlong form, a
// surrogate), U+0000, a control character (U+0001 to U+001F, U+007F to U+009F) or a Unicode
// noncharacter; libmosquitto refuses each of these. Empty when the text is fine. The length is
// the caller's to check: a topic has more levels added to it.
std::string MqttTextFault(std::string_view text);

// A topic prefix leaves room for the levels lm75 adds (the discovery topic's sensor id holds
// the port's device path) within MQTT's 65535 bytes.
constexpr size_t kLongestTopicPrefix = 60000;

// A host name as one level of a topic: what a host name is made of (letters, digits, '-', '.',
// '_') stays, and every other byte becomes '_': the level separator '/', the wildcards '+' and
// '#', control characters, and bytes of 0x80 and above, which need not be UTF-8.
std::string TopicLevel(const std::string& text);
// lm75/<host>
std::string DefaultTopicPrefix(const std::string& host);
std::string StateTopic(const std::string& prefix);  // PREFIX/state
// A sensor's state: PREFIX/state for the one sensor of a run, PREFIX/0x49/state for each of
// several.
std::string SensorStateTopic(const std::string& prefix, uint8_t address, bool several);
std::string AvailabilityTopic(const std::string& prefix);  // PREFIX/availability

// One sensor's id, the same at every start: lm75_<host>_<port> in lower case, with every
// character outside [a-z0-9_-] (what Home Assistant allows in a discovery topic) as '_' and no
// '_' doubled or at either end (0x378 -> 0x378, /dev/parport0 -> dev_parport0).
std::string SensorId(const std::string& host, const std::string& port);
// A topic prefix as part of an id, by the same rule; a long one is cut and keeps a hash of the
// whole, so that the id stays short and two long prefixes stay apart.
std::string TopicId(const std::string& prefix);

// The fields of `lm75 --once --json`, the time with its UTC offset, where the sensor is, and
// its thermostat: the alarm, the limits as read back (null until they have been) and the
// reads it did not acknowledge:
// {"celsius":23.5,"byte1":23,"byte2":128,"acknowledged":true,
//  "time":"2026-12-24T18:16:48.123+01:00","port":"0x378","address":"0x48","alarm":false,
//  "high_celsius":80.0,"hysteresis_celsius":75.0,"read_errors":0}
std::string StateJson(const Reading& reading, const std::string& port, uint8_t address,
                      uint64_t read_errors = 0);

}  // namespace readings
