// --once from the stream's readings: when it has what it waits for, and what it prints. The
// end of the run itself is the program's (it is asked with a key), so here it is a count.
#include "outputs/once/once.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using readings::Reading;
using readings::SensorList;

Reading Of(uint8_t address, uint8_t byte1, uint8_t byte2, bool acknowledged = true,
           uint8_t bits = 9) {
  Reading r{};
  r.address = address;
  r.resolution_bits = bits;
  r.byte1 = byte1;
  r.byte2 = byte2;
  r.acknowledged = acknowledged;
  r.wall = readings::WallTime{1798136208123, 3600};
  return r;
}

SensorList Listed(std::array<uint8_t, 8> bits) {
  SensorList s;
  s.bits = bits;
  return s;
}

struct OnceCase {
  const char* name;
  SensorList sensors;
  bool json;
  std::vector<Reading> readings;
  size_t asked_after;  // readings taken when it asked the run to end (0: never)
  bool answered;
  std::string out;  // standard output
  std::string why;  // standard error
};

const char kTime[] = "\"time\":\"2026-12-24T19:16:48.123+01:00\"";

TEST(Once, PrintsTheFirstReadingOfEachSensorOnceItHasThemAll) {
  SensorList scan;
  scan.bits = {};
  scan.scan = true;
  const SensorList three = Listed({9, 11, 0, 0, 12, 0, 0, 0});
  const std::string one_json =
      std::string("{\"celsius\":23.5,\"byte1\":23,\"byte2\":128,\"acknowledged\":true,") + kTime +
      "}";
  const std::string unanswered_json =
      std::string("{\"celsius\":null,\"byte1\":255,\"byte2\":255,\"acknowledged\":false,") + kTime;
  const std::string not_at_48 =
      "no reading: the sensor did not answer at 0x48, or the bus is stuck (try --check)";
  const OnceCase cases[] = {
      {"OneSensor", {}, false, {Of(0x48, 23, 0x80)}, 1, true, "23.5", ""},
      {"OneSensorJson", {}, true, {Of(0x48, 23, 0x80)}, 1, true, one_json, ""},
      {"OneListedElsewhere",
       Listed({0, 11, 0, 0, 0, 0, 0, 0}),
       false,
       {Of(0x49, 23, 0x20, true, 11)},
       1,
       true,
       "23.125",
       ""},
      {"OneNotAnswering", {}, false, {Of(0x48, 0xFF, 0xFF, false)}, 1, false, "", not_at_48},
      // A script that parses the output still gets an object, and the reason.
      {"OneNotAnsweringJson",
       {},
       true,
       {Of(0x48, 0xFF, 0xFF, false)},
       1,
       false,
       (unanswered_json + ",\"error\":\"" + not_at_48 + "\"}"),
       not_at_48},
      {"Three",
       three,
       false,
       {Of(0x48, 23, 0x80), Of(0x49, 23, 0x20, true, 11), Of(0x4C, 0xF5, 0xF0, true, 12)},
       3,
       true,
       "0x48 23.5\n0x49 23.125\n0x4c -10.0625",
       ""},
      {"ThreeInAnotherOrderOneNotAnswering",
       three,
       false,
       {Of(0x4C, 0xF5, 0xF0, true, 12), Of(0x48, 0xFF, 0xFF, false), Of(0x49, 23, 0x20, true, 11)},
       3,
       false,
       "0x49 23.125\n0x4c -10.0625",
       not_at_48},
      {"TwoJson",
       Listed({9, 11, 0, 0, 0, 0, 0, 0}),
       true,
       {Of(0x48, 23, 0x80), Of(0x49, 0xFF, 0xFF, false, 11)},
       2,
       false,
       (std::string("[") + one_json.substr(0, one_json.size() - 1) + ",\"address\":\"0x48\"}," +
        unanswered_json +
        ",\"address\":\"0x49\",\"error\":\"no reading: the sensor did not answer at 0x49, or the "
        "bus is stuck (try --check)\"}]"),
       "no reading: the sensor did not answer at 0x49, or the bus is stuck (try --check)"},
      // A scan's sensors are known once the cycle comes round to the first again.
      {"ScanWaitsForTheCycle",
       scan,
       false,
       {Of(0x49, 23, 0x00), Of(0x4A, 24, 0x00), Of(0x49, 23, 0x80)},
       3,
       true,
       "0x49 23.0\n0x4a 24.0",
       ""},
  };
  for (const OnceCase& c : cases) {
    SCOPED_TRACE(c.name);
    size_t asked_after = 0, taken = 0;
    readings::Once once([&] { asked_after = taken; }, c.json, readings::Once::kEndsWithinNs,
                        c.sensors);
    for (const Reading& r : c.readings) {
      ++taken;
      once.take(r);
    }
    EXPECT_EQ(asked_after, c.asked_after);
    const readings::Once::Outcome o = once.outcome();
    EXPECT_EQ(o.reading, c.answered);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.why, c.why);
    if (c.json) {
      EXPECT_TRUE(nlohmann::json::accept(o.out)) << o.out;
    }
  }
}

TEST(Once, WithoutAReadingJsonStillSaysWhy) {
  for (bool json : {false, true}) {
    readings::Once once([] {}, json);
    once.poll(readings::Once::kGivesUpNs + 1);
    const readings::Once::Outcome o = once.outcome();
    EXPECT_FALSE(o.reading);
    EXPECT_EQ(o.why,
              "no reading: the program read no sensor at the adapter's port within 3 seconds of "
              "its start");
    EXPECT_EQ(o.out, json ? "{\"error\":\"" + o.why + "\"}" : "");
    EXPECT_EQ(once.out_without_outcome("stopped"), json ? "{\"error\":\"stopped\"}" : "");
  }
}

}  // namespace
