#include "readings/reading_json.h"

#include "readings/wall_time.h"

namespace readings {

nlohmann::ordered_json ReadingFields(const Reading& reading) {
  nlohmann::ordered_json fields;
  fields["celsius"] = reading.acknowledged ? nlohmann::ordered_json(reading.celsius()) : nullptr;
  fields["byte1"] = reading.byte1;
  fields["byte2"] = reading.byte2;
  fields["acknowledged"] = reading.acknowledged;
  fields["time"] = Iso8601(reading.wall);
  return fields;
}

std::string ReadingJson(const Reading& reading) {
  return JsonText(ReadingFields(reading));
}

std::string JsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace readings
