#include "outputs/csv/csv_row.h"

#include <gtest/gtest.h>

#include "readings/reading_json.h"

namespace {

// A row whose sensor did not answer keeps its bytes and flag but has no temperature: the idle
// bus's 255/255 would read as -0.5 °C in any plot of the column.
TEST(CsvLineText, OnlyAnAnsweredReadingHasATemperature) {
  readings::Reading r{};
  r.wall = readings::WallTime{1798136208123, 3600};
  r.byte1 = 0xFF;
  r.byte2 = 0x80;
  r.acknowledged = true;
  EXPECT_EQ(readings::CsvLine(r), "2026-12-24T19:16:48.123+01:00,-0.5,255,128,1\n");
  r.byte2 = 0xFF;
  r.acknowledged = false;
  EXPECT_EQ(readings::CsvLine(r), "2026-12-24T19:16:48.123+01:00,,255,255,0\n");
  EXPECT_EQ(readings::ReadingJson(r).rfind("{\"celsius\":null,", 0), 0u);
}

// With several sensors each row names its sensor; every row carries the full value at its
// sensor's resolution.
TEST(CsvLineText, EachRowAtItsSensorsResolutionAndWithSeveralItsAddress) {
  const struct {
    uint8_t address, bits, byte1, byte2;
    bool acknowledged;
    const char* one;
    const char* several;
  } cases[] = {
      {0x48, 9, 23, 0x80, true, "23.5,23,128,1", "0x48,23.5,23,128,1"},
      {0x48, 9, 23, 0xE0, true, "23.5,23,224,1", "0x48,23.5,23,224,1"},
      {0x49, 11, 23, 0x20, true, "23.125,23,32,1", "0x49,23.125,23,32,1"},
      {0x4C, 12, 0xF5, 0xF0, true, "-10.0625,245,240,1", "0x4c,-10.0625,245,240,1"},
      {0x4C, 12, 0xFF, 0xFF, false, ",255,255,0", "0x4c,,255,255,0"},
  };
  for (const auto& c : cases) {
    readings::Reading r{};
    r.wall = readings::WallTime{1798136208123, 3600};
    r.address = c.address;
    r.resolution_bits = c.bits;
    r.byte1 = c.byte1;
    r.byte2 = c.byte2;
    r.acknowledged = c.acknowledged;
    const std::string time = "2026-12-24T19:16:48.123+01:00,";
    EXPECT_EQ(readings::CsvLine(r), time + c.one + "\n");
    EXPECT_EQ(readings::CsvLine(r, true), time + c.several + "\n");
  }
}

TEST(CsvContinuation, OnlyALogOfTheRunsOwnShape) {
  const std::string one = "time,celsius,byte1,byte2,acknowledged";
  const std::string several = "time,address,celsius,byte1,byte2,acknowledged";
  EXPECT_EQ(readings::CsvContinuationFault(one, false), "");
  EXPECT_EQ(readings::CsvContinuationFault(several, true), "");
  EXPECT_NE(readings::CsvContinuationFault(one, true).find("of one sensor"), std::string::npos);
  EXPECT_NE(readings::CsvContinuationFault(several, false).find("of several sensors"),
            std::string::npos);
  EXPECT_EQ(readings::CsvContinuationFault("name,amount", true),
            " is not a readings log: its first line is not " + several + " (name a new file)");
}

}  // namespace
