// The stream of readings: what reaches the sinks, and with which wall-clock time.
#include "readings/stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

namespace {

using readings::Reading;

struct Recorder : readings::Sink {
  std::vector<Reading> got;
  void take(const Reading& r) override { got.push_back(r); }
};

// The first tick at or after `ms`.
sim::Ticks Tick(uint64_t ms) {
  return sim::ns_to_ticks(ms * 1'000'000) + 1;
}

Reading At(uint64_t ms, uint64_t supply_on_ms) {
  Reading r{};
  r.time = Tick(ms);
  r.supply_on = sim::ns_to_ticks(supply_on_ms * 1'000'000);
  r.byte1 = 22;
  r.acknowledged = true;
  return r;
}

// The LM75 reads 0 °C until its first conversion ends, up to 300 ms after its supply came
// on: what it answers before is no reading, also after the supply came on again.
TEST(Stream, KeepsBackWhatTheSensorAnswersInItsFirst300Ms) {
  readings::Stream stream{readings::RunDate(sim::StartTime{})};
  Recorder first, second;
  stream.add(first);
  stream.add(second);
  const struct {
    uint64_t ms, supply_on_ms;
    bool passes;
  } cases[] = {
      {90, 0, false}, {299, 0, false},     {300, 0, true},
      {361, 0, true}, {5000, 4800, false}, {5100, 4800, true},
  };
  size_t passed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    stream.take(At(c.ms, c.supply_on_ms));
    if (c.passes) ++passed;
    ASSERT_EQ(first.got.size(), passed);
    ASSERT_EQ(second.got.size(), passed);
  }
  EXPECT_EQ(first.got, second.got);
}

// The wall-clock time is the run's start (12:00 on the host's date in virtual time) moved on
// by the reading's virtual time.
TEST(Stream, GivesEachReadingItsWallClockTime) {
  readings::RunDate date{sim::StartTime{}};
  readings::Stream stream{date};
  Recorder sink;
  stream.add(sink);
  stream.take(At(361, 0));
  stream.take(At(86'400'000 + 361, 86'400'000));
  ASSERT_EQ(sink.got.size(), 2u);
  EXPECT_EQ(sink.got[0].wall, date.at(sink.got[0].time));
  EXPECT_EQ(sink.got[1].wall.unix_ms - sink.got[0].wall.unix_ms, 86'400'000);
  EXPECT_EQ(readings::Iso8601(sink.got[0].wall).substr(10, 13), "T12:00:00.361");
}

}  // namespace

// The UTC offset follows the zone's rules from one reading to the next, also when a change of
// daylight-saving time falls between two readings of the same run a cycle apart.
TEST(RunDate, TheOffsetChangesBetweenTwoReadingsAtTheZonesTransition) {
  const char* saved = getenv("TZ");
  const std::string before = saved ? saved : "";
  const time_t now = time(nullptr);
  tm today;
  gmtime_r(&now, &today);  // the zone's date: it keeps Greenwich time but in its summer hours
  // Summer time from 12:00:03 to 23:00 of today (zero-based day of the year, leap days counted).
  setenv("TZ",
         ("STD0DST-1," + std::to_string(today.tm_yday) + "/12:00:03," +
          std::to_string(today.tm_yday) + "/23")
             .c_str(),
         1);
  tzset();
  readings::RunDate date{sim::StartTime{}};  // 12:00:00.00 of today, standard time
  const struct {
    uint64_t ms;
    int32_t offset_s;
  } cases[] = {{2'910, 0}, {2'999, 0}, {3'000, 3600}, {3'090, 3600}, {2'999, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(date.at(Tick(c.ms)).utc_offset_s, c.offset_s);
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The date is read with the time of day, from one reading of the host clock: a run that starts
// a moment before midnight stamps its readings with that day and the next, never a day ahead.
TEST(RunDate, TheDateComesFromTheClockReadingOfTheTimeOfDay) {
  const char* saved = getenv("TZ");
  const std::string before = saved ? saved : "";
  const struct {
    const char* zone;
    int64_t unix_ms;  // the host clock as the run starts
    uint64_t later_ms;
    const char* text;
  } cases[] = {
      // 2025-06-30T23:59:59.995 UTC, a date that is not today's
      {"UTC0", 1751327999995, 3, "2025-06-30T23:59:59.998+00:00"},
      {"UTC0", 1751327999995, 10, "2025-07-01T00:00:00.005+00:00"},
      // The same moment two hours east: the local date is the 1st already.
      {"EET-2", 1751327999995, 10, "2025-07-01T02:00:00.005+02:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    setenv("TZ", c.zone, 1);
    tzset();
    const timespec now{static_cast<time_t>(c.unix_ms / 1000),
                       static_cast<long>(c.unix_ms % 1000) * 1000000};
    readings::RunDate date{sim::start_time_at(now), c.unix_ms};
    // The PC's clock keeps hundredths: the start is 23:59:59.99.
    EXPECT_EQ(readings::Iso8601(date.at(Tick(c.later_ms + 5))), c.text);
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// In real time a reading's moment is the host clock's as the stream takes it, which is as its
// transfer ends, whatever the virtual clock says then.
TEST(Stream, InRealTimeStampsTheHostClock) {
  readings::Stream stream{readings::RunDate{sim::StartTime{}}, readings::Stream::Stamp::kHostClock};
  Recorder sink;
  stream.add(sink);
  timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  stream.take(At(361, 0));
  clock_gettime(CLOCK_REALTIME, &after);
  ASSERT_EQ(sink.got.size(), 1u);
  const int64_t stamped = sink.got[0].wall.unix_ms;
  EXPECT_GE(stamped, int64_t{before.tv_sec} * 1000 + before.tv_nsec / 1000000);
  EXPECT_LE(stamped, int64_t{after.tv_sec} * 1000 + after.tv_nsec / 1000000);
}
