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

}  // namespace
