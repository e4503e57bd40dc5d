// A reading's fields as every JSON output gives them (--once --json, the HTTP server's
// answers and its history, the MQTT state): celsius, byte1, byte2, acknowledged, time, in that
// order. A reading the sensor did not acknowledge has no temperature: celsius is null, as the
// log's field is empty.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "readings/reading.h"

namespace readings {

nlohmann::ordered_json ReadingFields(const Reading& reading);

// --once --json: {"celsius":23.5,"byte1":23,"byte2":128,"acknowledged":true,"time":"…"}
std::string ReadingJson(const Reading& reading);

// Compact text. A byte that is not UTF-8 (a device path in a field an output adds) is sent as
// U+FFFD rather than ending the process.
std::string JsonText(const nlohmann::ordered_json& value);

}  // namespace readings
