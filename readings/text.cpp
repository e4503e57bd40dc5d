#include "readings/text.h"

#include <stdio.h>
#include <time.h>

namespace readings {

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

WallTime RunDate::at(sim::Ticks time) const {
  // The run's start on the wall clock, moved on by the time the run has taken: a change of
  // daylight-saving time on the way changes the offset, not the moment.
  tm start{};
  start.tm_year = year_ - 1900;
  start.tm_mon = month_ - 1;
  start.tm_mday = day_;
  start.tm_sec = static_cast<int>(start_ms_of_day_ / 1000);
  start.tm_isdst = -1;
  const int64_t start_ms =
      static_cast<int64_t>(mktime(&start)) * 1000 + static_cast<int64_t>(start_ms_of_day_ % 1000);
  const int64_t ms = start_ms + static_cast<int64_t>(sim::ticks_to_ns(time) / 1000000u);
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm local;
  localtime_r(&seconds, &local);
  return WallTime{ms, static_cast<int32_t>(local.tm_gmtoff)};
}

std::string Iso8601(const WallTime& time) {
  const int64_t ms = time.unix_ms;
  const int64_t local_ms = ms + static_cast<int64_t>(time.utc_offset_s) * 1000;
  const time_t local_s =
      static_cast<time_t>(local_ms >= 0 ? local_ms / 1000 : (local_ms - 999) / 1000);
  const int milli = static_cast<int>(local_ms - static_cast<int64_t>(local_s) * 1000);
  tm t;
  gmtime_r(&local_s, &t);
  const int32_t offset = time.utc_offset_s;
  const int32_t abs_min = (offset < 0 ? -offset : offset) / 60;
  char text[96];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milli, offset < 0 ? '-' : '+',
           static_cast<int>(abs_min / 60), static_cast<int>(abs_min % 60));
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

}  // namespace readings
