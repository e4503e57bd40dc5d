#include "readings/wall_time.h"

#include <stdio.h>
#include <time.h>

namespace readings {

RunDate::RunDate(const sim::StartTime& start, std::optional<int64_t> date_unix_ms) {
  // The PC's time of day at start, on the host's date: the virtual PC starts at 12:00 in
  // virtual time and at the host's time of day in real time, whose date is read from the same
  // reading of the host clock. A change of daylight-saving time
  // during the run changes the offset the readings carry, not their moments.
  const time_t now = date_unix_ms ? static_cast<time_t>(*date_unix_ms / 1000) : time(nullptr);
  tm date;
  localtime_r(&now, &date);
  const uint64_t ms_of_day =
      ((start.hours * 60u + start.minutes) * 60u + start.seconds) * 1000u + start.hundredths * 10u;
  date.tm_hour = 0;
  date.tm_min = 0;
  date.tm_sec = static_cast<int>(ms_of_day / 1000);
  date.tm_isdst = -1;
  start_unix_ms_ =
      static_cast<int64_t>(mktime(&date)) * 1000 + static_cast<int64_t>(ms_of_day % 1000);
}

WallTime RunDate::at(sim::Ticks time) {
  return of_unix_ms(start_unix_ms_ + static_cast<int64_t>(sim::ticks_to_ns(time) / 1000000u));
}

WallTime RunDate::now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return of_unix_ms(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

WallTime RunDate::of_unix_ms(int64_t ms) {
  const time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  if (!offset_known_ || seconds != offset_second_) {
    tm local;
    localtime_r(&seconds, &local);
    offset_known_ = true;
    offset_second_ = seconds;
    offset_s_ = static_cast<int32_t>(local.tm_gmtoff);
  }
  return WallTime{ms, offset_s_};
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

}  // namespace readings
