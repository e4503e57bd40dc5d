// The names and messages of the MQTT publisher: the topics under its prefix, the stable id of
// one sensor, and the state message.
#pragma once

#include <stdint.h>

#include <string>

#include "readings/reading.h"

namespace readings {

// A host name as one level of a topic: MQTT gives '/' (the level separator) and the wildcards
// '+' and '#' a meaning of their own, so each becomes '_'.
std::string TopicLevel(const std::string& text);
// lm75/<host>
std::string DefaultTopicPrefix(const std::string& host);
std::string StateTopic(const std::string& prefix);         // PREFIX/state
std::string AvailabilityTopic(const std::string& prefix);  // PREFIX/availability

// One sensor's id, the same at every start: lm75_<host>_<port> in lower case, with every
// character outside [a-z0-9_-] (what Home Assistant allows in a discovery topic) as '_' and no
// '_' doubled or at either end (0x378 -> 0x378, /dev/parport0 -> dev_parport0).
std::string SensorId(const std::string& host, const std::string& port);

// The fields of `lm75 --once --json`, the time with its UTC offset, and where the sensor is:
// {"celsius":23.5,"byte1":23,"byte2":128,"acknowledged":true,
//  "time":"2026-12-24T18:16:48.123+01:00","port":"0x378","address":"0x48"}
std::string StateJson(const Reading& reading, const std::string& port, uint8_t address);

}  // namespace readings
