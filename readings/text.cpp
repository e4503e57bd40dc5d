#include "readings/text.h"

#include <stdio.h>
#include <time.h>

namespace cli {

namespace {
constexpr uint64_t kMsPerDay = 86400000;
}

const char kCsvHeader[] = "time,celsius,byte1,byte2,acknowledged\n";

RunDate::RunDate(const sim::StartTime& start) {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  year_ = local.tm_year + 1900;
  month_ = local.tm_mon + 1;
  day_ = local.tm_mday;
  start_ms_of_day_ =
      ((start.hours * 60u + start.minutes) * 60u + start.seconds) * 1000u + start.hundredths * 10u;
}

std::string RunDate::iso(sim::Ticks time) const {
  const uint64_t ms = start_ms_of_day_ + sim::ticks_to_ns(time) / 1000000u;
  // The date moves on at each midnight the run passes; noon keeps the normalisation clear of
  // daylight-saving changes.
  tm date{};
  date.tm_year = year_ - 1900;
  date.tm_mon = month_ - 1;
  date.tm_mday = day_ + static_cast<int>(ms / kMsPerDay);
  date.tm_hour = 12;
  date.tm_isdst = -1;
  mktime(&date);
  const uint64_t of_day = ms % kMsPerDay;
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02u:%02u:%02u.%03u", date.tm_year + 1900,
           date.tm_mon + 1, date.tm_mday, static_cast<unsigned>(of_day / 3600000),
           static_cast<unsigned>(of_day / 60000 % 60), static_cast<unsigned>(of_day / 1000 % 60),
           static_cast<unsigned>(of_day % 1000));
  return text;
}

std::string CelsiusText(const sim::Reading& reading) {
  char text[16];
  snprintf(text, sizeof text, "%.1f", reading.celsius());
  return text;
}

std::string CsvLine(const RunDate& date, const sim::Reading& reading) {
  return date.iso(reading.time) + "," + CelsiusText(reading) + "," + std::to_string(reading.byte1) +
         "," + std::to_string(reading.byte2) + "," + (reading.acknowledged ? "1" : "0") + "\n";
}

std::string ReadingJson(const RunDate& date, const sim::Reading& reading) {
  return "{\"celsius\":" + CelsiusText(reading) + ",\"byte1\":" + std::to_string(reading.byte1) +
         ",\"byte2\":" + std::to_string(reading.byte2) +
         ",\"acknowledged\":" + (reading.acknowledged ? "true" : "false") + ",\"time\":\"" +
         date.iso(reading.time) + "\"}";
}

}  // namespace cli
