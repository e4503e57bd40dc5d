#include "front/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "front/chart_painter.h"
#include "front/info_line.h"

namespace front {
namespace {

// A reading `ms` milliseconds into the history's interval `interval`.
readings::Reading at(uint64_t interval, HalfDegrees value, bool acknowledged = true,
                     uint64_t ms = 0) {
  readings::Reading reading{};
  reading.time = interval * TemperatureHistory::kBucketLength + sim::ns_to_ticks(ms * 1'000'000);
  reading.byte1 = static_cast<uint8_t>(value >> 1);
  reading.byte2 = static_cast<uint8_t>((value & 1) << 7);
  reading.acknowledged = acknowledged;
  if (!acknowledged) reading.byte1 = reading.byte2 = 0xFF;  // the idle bus
  return reading;
}

// --- The history ---------------------------------------------------------------------------

TEST(TemperatureHistoryTest, TemperatureIsByteOneSignedPlusAHalfFromBitSevenOfByteTwo) {
  struct Case {
    uint8_t byte1, byte2;
    HalfDegrees value;
  } cases[] = {
      {0x17, 0x80, 47},  {0x17, 0x7F, 46},  {0x00, 0x00, 0},    {0xFF, 0x80, -1},
      {0xE7, 0x00, -50}, {0x7D, 0x00, 250}, {0x80, 0x00, -256}, {0x7F, 0xFF, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readings::HalfDegrees(c.byte1, c.byte2), c.value)
        << std::hex << int{c.byte1} << " " << int{c.byte2};
  }
}

TEST(TemperatureHistoryTest, BucketsKeepLowHighAndLastAndOnlyCountReadingsWithoutAcknowledge) {
  TemperatureHistory history;
  history.add(at(0, 45, true, 0));
  history.add(at(0, 47, true, 100));
  history.add(at(0, 0, false, 200));
  history.add(at(0, 46, true, 2999));
  history.add(at(2, 50, true, 0));
  history.add(at(2, 0, false, 90));

  const TemperatureHistory::Window window = history.window(4);
  ASSERT_EQ(window.columns.size(), 4u);
  EXPECT_EQ(window.columns[0].readings + window.columns[0].unacknowledged, 0);  // interval -1
  const Bucket& first = window.columns[1];
  EXPECT_EQ(first.readings, 3);
  EXPECT_EQ(first.unacknowledged, 1);
  EXPECT_EQ(first.low, 45);  // not the -0.5 °C that 255/255 would read as
  EXPECT_EQ(first.high, 47);
  EXPECT_EQ(first.last, 46);
  EXPECT_EQ(window.columns[2].readings + window.columns[2].unacknowledged, 0);
  EXPECT_EQ(window.columns[3].readings, 1);
  EXPECT_EQ(window.readings, 4);
  EXPECT_EQ(window.unacknowledged, 2);
  EXPECT_EQ(window.low, 45);
  EXPECT_EQ(window.high, 50);
  ASSERT_TRUE(history.latest().has_value());
  EXPECT_FALSE(history.latest()->acknowledged);
}

TEST(TemperatureHistoryTest, WindowEndsWithTheGroupOfTheNewestReading) {
  struct Case {
    uint64_t newest;
    int columns, group;
    int64_t first_shown;  // the interval in the window's first column
  } cases[] = {
      {9, 4, 1, 6},  {9, 4, 2, 6},  {8, 4, 2, 6}, {10, 4, 2, 8},
      {11, 6, 2, 6}, {2, 6, 2, -2}, {5, 3, 3, 3}, {6, 3, 3, 6},
  };
  for (const Case& c : cases) {
    TemperatureHistory history;
    // Each interval's temperature is its number, so a column tells which interval it holds.
    for (uint64_t i = 0; i <= c.newest; ++i) history.add(at(i, static_cast<HalfDegrees>(i)));
    const TemperatureHistory::Window window = history.window(c.columns, c.group);
    ASSERT_EQ(window.columns.size(), static_cast<size_t>(c.columns));
    for (int column = 0; column < c.columns; ++column) {
      const int64_t interval = c.first_shown + column;
      const Bucket& bucket = window.columns[static_cast<size_t>(column)];
      const bool held = interval >= 0 && interval <= static_cast<int64_t>(c.newest);
      EXPECT_EQ(bucket.readings, held ? 1 : 0)
          << "newest " << c.newest << " group " << c.group << " column " << column;
      if (held) {
        EXPECT_EQ(bucket.last, interval) << "newest " << c.newest << " column " << column;
      }
    }
  }
}

TEST(TemperatureHistoryTest, WindowFiguresCountOnlyTheIntervalsShown) {
  TemperatureHistory history;
  history.add(at(0, 10));
  history.add(at(0, 0, false));
  history.add(at(10, 40));
  history.add(at(11, 42));
  const TemperatureHistory::Window window = history.window(5);
  EXPECT_EQ(window.readings, 2);
  EXPECT_EQ(window.unacknowledged, 0);
  EXPECT_EQ(window.low, 40);
  EXPECT_EQ(window.high, 42);
}

TEST(TemperatureHistoryTest, RingDropsWhatIsTooOldAndNeverMixesAnOldBucketIntoANewOne) {
  constexpr uint64_t kCapacity = TemperatureHistory::kCapacity;
  TemperatureHistory history;
  history.add(at(0, 10));
  history.add(at(kCapacity, 20));  // the same slot as interval 0
  TemperatureHistory::Window window = history.window(TemperatureHistory::kCapacity);
  EXPECT_EQ(window.readings, 1);
  EXPECT_EQ(window.low, 20);

  history.add(at(0, 30));  // a reading that comes too late for the ring
  history.add(at(kCapacity - 1, 24));
  window = history.window(TemperatureHistory::kCapacity);
  EXPECT_EQ(window.readings, 2);
  EXPECT_EQ(window.low, 20);
  EXPECT_EQ(window.high, 24);
  EXPECT_EQ(window.columns.back().last, 20);
  // The late readings are history, not the temperature now.
  EXPECT_EQ(readings::HalfDegrees(history.latest()->byte1, history.latest()->byte2), 20);
  // A window is never wider than the ring.
  EXPECT_EQ(history.window(5000).columns.size(), kCapacity);
}

// --- The y axis ---------------------------------------------------------------------------

TEST(ChartScaleTest, KeepsTheRangeWhileItFitsAndPicksWholeDegreesWithRoomWhenNot) {
  struct Step {
    HalfDegrees low, high;
    ChartScale::Range range;
  };
  const std::vector<std::vector<Step>> runs = {
      // Steady at 22.5 °C: a degree and a half around it; small moves keep the range.
      {{45, 45, {42, 48}}, {44, 46, {42, 48}}, {42, 48, {42, 48}}, {45, 49, {42, 52}}},
      // Below zero the range still ends on whole degrees.
      {{-3, -1, {-6, 2}}, {-7, -1, {-10, 2}}},
      // A range that the temperatures fill to less than a third gives way to a tighter one.
      {{10, 50, {-4, 64}}, {10, 40, {-4, 64}}, {30, 31, {28, 34}}},
      // Low and high the wrong way round are the same two temperatures.
      {{49, 45, {42, 52}}},
  };
  for (const auto& run : runs) {
    ChartScale scale;
    for (const Step& step : run) {
      const ChartScale::Range range = scale.fit(step.low, step.high);
      EXPECT_EQ(range.bottom, step.range.bottom) << step.low << ".." << step.high;
      EXPECT_EQ(range.top, step.range.top) << step.low << ".." << step.high;
    }
  }
}

TEST(ChartScaleTest, ARisingTemperatureChangesTheRangeOnlyNowAndThen) {
  ChartScale scale;
  std::set<std::pair<int, int>> ranges;
  for (HalfDegrees high = 40; high <= 120; ++high) {
    const ChartScale::Range range = scale.fit(40, high);
    EXPECT_LE(range.bottom, 40);
    EXPECT_GE(range.top, high);
    EXPECT_LE(range.top - range.bottom, 3 * std::max(high - 40, 4));
    ranges.insert({range.bottom, range.top});
  }
  EXPECT_LE(ranges.size(), 10u);
}

// --- The painted chart --------------------------------------------------------------------

constexpr int kHeight = 25;

// The braille dots of a painted chart: for each interval (column of dots), the dot rows that
// are set, counted from the top of the plot.
std::vector<std::set<int>> braille_dots(const std::vector<std::wstring>& rows, int width) {
  const int cells = width - ChartPainter::kLabelWidth - 1;
  std::vector<std::set<int>> dots(static_cast<size_t>(2 * cells));
  static constexpr unsigned kDot[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  for (int row = 0; row < kHeight - ChartPainter::kHeaderRows - ChartPainter::kFooterRows; ++row) {
    const std::wstring& line = rows[static_cast<size_t>(ChartPainter::kHeaderRows + row)];
    for (int cell = 0; cell < cells; ++cell) {
      const wchar_t glyph = line[static_cast<size_t>(ChartPainter::kLabelWidth + 1 + cell)];
      if (glyph < 0x2800 || glyph > 0x28FF) continue;
      for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 4; ++y) {
          if ((glyph - 0x2800) & kDot[x][y])
            dots[static_cast<size_t>(2 * cell + x)].insert(4 * row + y);
        }
      }
    }
  }
  return dots;
}

// The rows with a temperature label, and their labels.
std::vector<std::pair<int, std::wstring>> labels(const std::vector<std::wstring>& rows) {
  std::vector<std::pair<int, std::wstring>> found;
  for (int row = ChartPainter::kHeaderRows; row < kHeight - ChartPainter::kFooterRows; ++row) {
    const std::wstring label = rows[static_cast<size_t>(row)].substr(0, ChartPainter::kLabelWidth);
    if (label.find_first_not_of(L' ') != std::wstring::npos) {
      found.push_back({row, label.substr(label.find_first_not_of(L' '))});
    }
  }
  return found;
}

std::string narrow(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) bytes += c < 0x80 ? static_cast<char>(c) : '?';
  return bytes;
}

TEST(ChartPainterTest, LaysOutHeaderAxesAndTimeSpanForTheWidth) {
  struct Case {
    bool unicode;
    int width;
    std::wstring axis;   // from the label column on
    std::wstring times;  // from the plot's first column on
  } cases[] = {
      {true, 59, L"└" + std::wstring(50, L'─'), L"-5:00" + std::wstring(42, L' ') + L"now"},
      {true, 39, L"└" + std::wstring(30, L'─'), L"-3:00" + std::wstring(22, L' ') + L"now"},
      {false, 59, L"+" + std::wstring(50, L'-'), L"-2:30" + std::wstring(42, L' ') + L"now"},
      {true, 139, L"└" + std::wstring(130, L'─'), L"-13:00" + std::wstring(121, L' ') + L"now"},
  };
  for (const Case& c : cases) {
    TemperatureHistory history;
    ChartScale scale;
    const auto rows =
        ChartPainter(ChartGlyphs{c.unicode, c.unicode}).paint(history, &scale, c.width, kHeight);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kHeight));
    for (const std::wstring& row : rows) EXPECT_EQ(row.size(), static_cast<size_t>(c.width));
    EXPECT_EQ(rows[0].substr(0, 19), L"Temperature now: - ");
    EXPECT_EQ(rows[1].substr(0, 23), L"Readings without ACK: 0");
    EXPECT_EQ(rows[23].substr(0, 8), std::wstring(8, L' '));
    EXPECT_EQ(rows[23].substr(8), c.axis) << c.width;
    EXPECT_EQ(rows[24].substr(9), c.times) << c.width;
    EXPECT_EQ(rows[12][8], c.unicode ? L'│' : L'|');
  }
}

TEST(ChartPainterTest, ARampRunsBetweenItsLabelledLowestAndHighestTemperatureWithoutGaps) {
  // 20.0 °C rising (or 29.5 °C falling) half a degree every four intervals, over 80 of the
  // 100 intervals shown.
  for (const bool rising : {true, false}) {
    SCOPED_TRACE(rising ? "rising" : "falling");
    TemperatureHistory history;
    for (uint64_t i = 0; i < 80; ++i) {
      const auto step = static_cast<HalfDegrees>(i / 4);
      for (uint64_t ms = 0; ms < 3000; ms += 500) {
        history.add(at(i, rising ? 40 + step : 59 - step, true, ms));
      }
    }
    ChartScale scale;
    const auto rows = ChartPainter(ChartGlyphs{}).paint(history, &scale, 59, kHeight);

    EXPECT_EQ(rows[0].substr(0, 23),
              rising ? L"Temperature now: 29.5°C" : L"Temperature now: 20.0°C");
    const auto found = labels(rows);
    ASSERT_EQ(found.size(), 2u) << narrow(rows[3]);
    EXPECT_EQ(found[0].second, L"29.5°C");
    EXPECT_EQ(found[1].second, L"20.0°C");
    for (const auto& [row, label] : found) EXPECT_EQ(rows[static_cast<size_t>(row)][8], L'┤');

    // Dot rows count from the top of the plot.
    const auto dots = braille_dots(rows, 59);
    const int top_label = (found[0].first - ChartPainter::kHeaderRows) * 4;
    const int bottom_label = (found[1].first - ChartPainter::kHeaderRows) * 4 + 3;
    for (size_t i = 0; i < dots.size(); ++i) {
      const bool has_data = i >= 20 && i < 100;  // the window starts 20 intervals before the data
      ASSERT_EQ(!dots[i].empty(), has_data) << "interval column " << i;
      if (!has_data) continue;
      EXPECT_GE(*dots[i].begin(), top_label) << "above the highest label, column " << i;
      EXPECT_LE(*dots[i].rbegin(), bottom_label) << "below the lowest label, column " << i;
      if (i == 20) continue;
      const std::set<int>& before = dots[i - 1];
      if (rising) {
        EXPECT_LE(*dots[i].begin(), *before.begin()) << "the line falls at column " << i;
      } else {
        EXPECT_GE(*dots[i].rbegin(), *before.rbegin()) << "the line rises at column " << i;
      }
      EXPECT_LE(*dots[i].begin(), *before.rbegin() + 1) << "gap at column " << i;
      EXPECT_LE(*before.begin(), *dots[i].rbegin() + 1) << "gap at column " << i;
    }
  }
}

TEST(ChartPainterTest, ReadingsWithoutAcknowledgeAreCountedAndDrawNoDot) {
  TemperatureHistory history;
  for (uint64_t i = 0; i < 30; ++i) {
    history.add(at(i, 45));
    if (i % 10 == 3) history.add(at(i, 0, false, 1000));
  }
  history.add(at(30, 0, false));
  ChartScale scale;
  const auto rows = ChartPainter(ChartGlyphs{}).paint(history, &scale, 59, kHeight);
  EXPECT_EQ(rows[0].substr(0, 23), L"Temperature now: no ACK");
  EXPECT_EQ(rows[1].substr(0, 24), L"Readings without ACK: 4 ");
  const auto found = labels(rows);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].second, L"22.5°C");
  // A steady temperature is one flat line, on the labelled row.
  for (const auto& column : braille_dots(rows, 59)) {
    for (int dot : column) EXPECT_EQ(ChartPainter::kHeaderRows + dot / 4, found[0].first);
  }
}

TEST(ChartPainterTest, AWindowWithoutTemperatureSaysSoAndHasNoLabel) {
  TemperatureHistory history;
  history.add(at(0, 45));
  for (uint64_t i = 200; i < 210; ++i) history.add(at(i, 0, false));
  ChartScale scale;
  const auto rows = ChartPainter(ChartGlyphs{}).paint(history, &scale, 59, kHeight);
  EXPECT_TRUE(labels(rows).empty());
  EXPECT_EQ(rows[1].substr(0, 24), L"Readings without ACK: 10");
  bool said = false;
  for (const auto& row : rows)
    said |= row.find(L"no temperature in this window") != std::wstring::npos;
  EXPECT_TRUE(said);
}

TEST(ChartPainterTest, PlainCharactersWithoutUnicode) {
  TemperatureHistory history;
  for (uint64_t i = 0; i < 30; ++i) history.add(at(i, static_cast<HalfDegrees>(-10 + i / 2)));
  ChartScale scale;
  const auto rows = ChartPainter(ChartGlyphs{false, false}).paint(history, &scale, 39, kHeight);
  std::set<wchar_t> plot;
  for (const auto& row : rows) {
    for (wchar_t c : row) EXPECT_LT(c, 0x80) << narrow(row);
  }
  for (int row = 3; row < 23; ++row) {
    for (wchar_t c : rows[static_cast<size_t>(row)].substr(9)) plot.insert(c);
  }
  for (wchar_t c : plot)
    EXPECT_NE(std::wstring(L" .':").find(c), std::wstring::npos) << narrow({c});
  EXPECT_GE(plot.size(), 3u);
  const auto found = labels(rows);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].second, L"2.0 C");
  EXPECT_EQ(found[1].second, L"-5.0 C");
  EXPECT_EQ(rows[0].substr(0, 22), L"Temperature now: 2.0 C");
}

TEST(ChartPainterTest, CellsKeepTheirContentsAsTheWindowMovesOn) {
  TemperatureHistory history;
  ChartScale scale;
  const ChartPainter painter{ChartGlyphs{}};
  auto value = [](uint64_t i) { return static_cast<HalfDegrees>(40 + (i * 7) % 9); };
  // Intervals 0 to 60: the newest fills the left half of the chart's last cell.
  for (uint64_t i = 0; i < 61; ++i) history.add(at(i, value(i)));
  const auto before = painter.paint(history, &scale, 59, kHeight);

  // The next interval fills the right half of the newest cell and changes nothing else.
  history.add(at(61, value(61)));
  const auto filled = painter.paint(history, &scale, 59, kHeight);
  for (int row = 3; row < 23; ++row) {
    EXPECT_EQ(filled[row].substr(0, 58), before[row].substr(0, 58)) << "row " << row;
  }

  // The one after starts a new cell: the others move left by one cell, unchanged.
  history.add(at(62, value(62)));
  const auto moved = painter.paint(history, &scale, 59, kHeight);
  for (int row = 3; row < 23; ++row) {
    // The first cell loses the interval it joined to; the last two hold the newest.
    EXPECT_EQ(moved[row].substr(10, 48), filled[row].substr(11, 48)) << "row " << row;
  }
}

// --- The info line ------------------------------------------------------------------------

// Several sensors: a legend line each (its glyph, address, temperature now at its resolution
// and its count since the start), then each one's temperature as its glyph on one shared
// axis; where two sensors stand on the same cell, '*'.
TEST(ChartPainterTest, SeveralSensorsEachWithItsGlyphAndLegend) {
  TemperatureHistory at_48, at_49, at_4c;
  for (uint64_t i = 0; i < 40; ++i) {
    at_48.add(at(i, 44));                           // 22.0
    readings::Reading r = at(i, i < 20 ? 60 : 44);  // 30.0, then 22.0 as 0x48
    r.address = 0x49;
    r.resolution_bits = 11;
    r.byte2 = static_cast<uint8_t>(r.byte2 | 0x20);  // an eighth above
    at_49.add(r);
  }
  readings::Reading early = at(0, 0, false);
  early.address = 0x4C;
  at_4c.add_early(early);
  at_4c.add(early);
  ChartScale scale;
  for (bool unicode : {true, false}) {
    SCOPED_TRACE(unicode);
    const auto rows =
        ChartPainter(ChartGlyphs{unicode, unicode})
            .paint({{0x48, &at_48}, {0x49, &at_49}, {0x4C, &at_4c}}, &scale, 59, kHeight);
    const std::wstring degrees = unicode ? L"°C" : L" C";
    const std::wstring legend[] = {L"8 0x48 22.0" + degrees + L", without ACK: 0 ",
                                   L"9 0x49 22.125" + degrees + L", without ACK: 0 ",
                                   L"c 0x4c no ACK, without ACK: 2 "};
    for (size_t i = 0; i < std::size(legend); ++i)
      EXPECT_EQ(rows[i].substr(0, legend[i].size()), legend[i]);
    EXPECT_TRUE(std::all_of(rows[3].begin(), rows[3].end(), [](wchar_t c) { return c == L' '; }));
    // The plot: 0x49's 30-degree stretch above 0x48's line; where both are at 22, one '*'.
    int row_of_8 = -1, row_of_9 = -1, stars = 0, nines = 0;
    for (int row = 4; row < kHeight - 2; ++row) {
      const std::wstring plot = rows[static_cast<size_t>(row)].substr(9);
      if (plot.find(L'8') != std::wstring::npos) row_of_8 = row;
      if (plot.find(L'9') != std::wstring::npos) row_of_9 = row;
      stars += static_cast<int>(std::count(plot.begin(), plot.end(), L'*'));
      nines += static_cast<int>(std::count(plot.begin(), plot.end(), L'9'));
      EXPECT_EQ(plot.find(L'c'), std::wstring::npos) << "a sensor without temperature drawn";
    }
    ASSERT_GE(row_of_9, 0);
    ASSERT_GE(row_of_8, 0);
    EXPECT_LT(row_of_9, row_of_8);
    EXPECT_EQ(nines, 20 / (unicode ? 2 : 1));
    EXPECT_EQ(stars, 20 / (unicode ? 2 : 1));
  }
}

// The count the chart shows is the program's own: every read without acknowledge since the
// start, those of the first conversion too, and held at 32767 as the program holds it.
TEST(TemperatureHistoryTest, CountsEveryReadWithoutAcknowledgeSinceTheStart) {
  TemperatureHistory history;
  for (int i = 0; i < 3; ++i) history.add_early(at(0, 0, false));
  history.add_early(at(0, 0));
  for (uint64_t i = 0; i < 500; ++i) history.add(at(i, 44, i % 5 == 0));
  EXPECT_EQ(history.unacknowledged_since_start(), 3 + 400);
  ChartScale scale;
  const auto rows = ChartPainter(ChartGlyphs{}).paint(history, &scale, 59, kHeight);
  EXPECT_EQ(rows[1].substr(0, 26), L"Readings without ACK: 403 ");
  for (int i = 0; i < 40000; ++i) history.add_early(at(0, 0, false));
  EXPECT_EQ(history.unacknowledged_since_start(), 32767);
}

TEST(InfoLineTest, CutsAfterTheLastWholeWordThatFits) {
  struct Case {
    std::wstring text;
    int columns;
    std::wstring shown;
  } cases[] = {
      {L"Any key ends the measurement.", 40, L"Any key ends the measurement."},
      {L"Any key ends the measurement.", 29, L"Any key ends the measurement."},
      {L"Any key ends the measurement.", 28, L"Any key ends the"},
      {L"Any key ends the measurement.", 16, L"Any key ends the"},
      {L"Any key ends the measurement.", 15, L"Any key ends"},
      {L"2: sensor on LPT2, any other key: LPT1.", 30, L"2: sensor on LPT2, any other"},
      {L"2: sensor on LPT2, any other key: LPT1.", 18, L"2: sensor on LPT2,"},
      {L"two  blanks", 5, L"two"},
      {L"Temperaturmessung", 5, L"Tempe"},  // one word wider than the line
      {L"", 10, L""},
      {L"any", 0, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(narrow(fit_to_width(c.text, c.columns)), narrow(c.shown))
        << narrow(c.text) << " in " << c.columns;
  }
}

}  // namespace
}  // namespace front
