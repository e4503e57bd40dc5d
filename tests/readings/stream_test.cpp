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

struct EarlyRecorder : Recorder {
  std::vector<Reading> early;
  void take_early(const Reading& r) override { early.push_back(r); }
};

Reading Of(uint8_t address, uint64_t ms, bool acknowledged = true) {
  Reading r = At(ms, 0);
  r.address = address;
  r.acknowledged = acknowledged;
  return r;
}

// Only the run's sensors reach the outputs; with a scan, the addresses that answered the
// program's probe (the first read of each after power-on), or 0x48 when none did.
TEST(Stream, KeepsTheRunsSensorsAndWithAScanThoseThatAnsweredTheProbe) {
  readings::SensorList listed;
  listed.bits = {9, 11, 0, 0, 12, 0, 0, 0};
  readings::SensorList scan;
  scan.bits = {};
  scan.scan = true;
  const struct {
    const char* name;
    readings::SensorList sensors;
    std::vector<Reading> decoded;
    std::vector<uint8_t> kept;  // the addresses of what the sinks got
  } cases[] = {
      {"Listed",
       listed,
       {Of(0x48, 400), Of(0x49, 401, false), Of(0x4A, 402), Of(0x4C, 403)},
       {0x48, 0x49, 0x4C}},
      {"WithoutAList", {}, {Of(0x48, 400), Of(0x49, 401)}, {0x48}},
      {"ScanFindsTwo",
       scan,
       {Of(0x48, 400, false), Of(0x49, 401), Of(0x4A, 402, false), Of(0x4C, 403), Of(0x48, 500),
        Of(0x49, 501), Of(0x4C, 502, false), Of(0x49, 600)},
       {0x49, 0x4C, 0x49}},
      {"ScanFindsNone",
       scan,
       {Of(0x48, 400, false), Of(0x49, 401, false), Of(0x48, 500, false), Of(0x49, 501)},
       {0x48}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    readings::Stream stream{readings::RunDate(sim::StartTime{})};
    stream.set_sensors(c.sensors);
    Recorder sink;
    stream.add(sink);
    for (const Reading& r : c.decoded) stream.take(r);
    std::vector<uint8_t> kept;
    for (const Reading& r : sink.got) kept.push_back(r.address);
    EXPECT_EQ(kept, c.kept);
  }
}

// The program counts every read, those of the first 300 ms too: a sink that counts as it does
// gets them apart, without a wall time.
TEST(Stream, HandsTheReadsOfTheFirstConversionApart) {
  readings::Stream stream{readings::RunDate(sim::StartTime{})};
  EarlyRecorder sink;
  stream.add(sink);
  stream.take(Of(0x48, 90, false));
  stream.take(Of(0x49, 95, false));  // not the run's
  stream.take(Of(0x48, 180));
  stream.take(Of(0x48, 400, false));
  ASSERT_EQ(sink.early.size(), 2u);
  EXPECT_FALSE(sink.early[0].acknowledged);
  EXPECT_EQ(sink.early[1].wall, readings::WallTime{});
  EXPECT_EQ(sink.got.size(), 1u);
}

// The comparator rule: in alarm from the first temperature above TOS until one below THYST,
// at the sensor's resolution; a read the sensor did not answer leaves it as it was; without
// the limits read back, no alarm.
TEST(Stream, SaysWhetherEachSensorIsInAlarmByTheComparatorRule) {
  readings::Thermostat limits{true, 30, 0x00, 25, 0x00};  // TOS 30, THYST 25
  const struct {
    uint8_t byte1, byte2;
    bool acknowledged, known;
    bool alarm;
  } steps[] = {
      {29, 0x80, true, true, false}, {30, 0x00, true, true, false},
      {30, 0x20, true, true, true},  // 30.125 at 11 bits is above 30
      {26, 0x00, true, true, true},  {0xFF, 0xFF, false, true, true},
      {25, 0x00, true, true, true},  {24, 0xE0, true, true, false},  // 24.875
      {26, 0x00, true, true, false}, {31, 0x00, true, false, false},
  };
  readings::SensorList sensors;
  sensors.bits = {0, 11, 0, 0, 0, 0, 0, 0};
  readings::Stream stream{readings::RunDate(sim::StartTime{})};
  stream.set_sensors(sensors);
  Recorder sink;
  stream.add(sink);
  uint64_t ms = 400;
  for (const auto& s : steps) {
    Reading r = Of(0x49, ms += 90, s.acknowledged);
    r.byte1 = s.byte1;
    r.byte2 = s.byte2;
    r.resolution_bits = 11;
    r.thermostat = s.known ? limits : readings::Thermostat{};
    stream.take(r);
    ASSERT_FALSE(sink.got.empty());
    EXPECT_EQ(sink.got.back().alarm, s.alarm) << int{s.byte1} << " " << int{s.byte2};
  }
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
