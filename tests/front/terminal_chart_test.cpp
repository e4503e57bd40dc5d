// The chart and the info line as the Terminal puts them on a pseudo-terminal: what ncurses
// holds as the terminal's screen after each draw, and the bytes each update sends.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "front/terminal.h"
#include "tests/front/pty_fixture.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace front {
namespace {

// What the terminal shows in one row, as ncurses last sent it.
std::wstring shown_row(int row) {
  std::wstring text;
  for (int column = 0; column < COLS; ++column) {
    cchar_t cell;
    wchar_t characters[CCHARW_MAX + 1] = {};
    attr_t attributes = 0;
    short pair = 0;
    if (mvwin_wch(curscr, row, column, &cell) != OK ||
        getcchar(&cell, characters, &attributes, &pair, nullptr) == ERR) {
      characters[0] = L'?';
    }
    text += characters[0] != L'\0' ? characters[0] : L' ';
  }
  return text;
}

std::string utf8(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    const auto u = static_cast<uint32_t>(c);
    if (u < 0x80) {
      bytes += static_cast<char>(u);
    } else if (u < 0x800) {
      bytes += static_cast<char>(0xC0 | u >> 6);
      bytes += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      bytes += static_cast<char>(0xE0 | u >> 12);
      bytes += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return bytes;
}

bool blank(const std::wstring& text) {
  return text.find_first_not_of(L' ') == std::wstring::npos;
}

// A status screen like the program's in a 40- or 80-column mode, kept up to date with one
// reading each measurement cycle (about 11 a second), and the Terminal it is drawn on.
struct Monitor {
  Terminal& terminal;
  sim::Memory memory;
  int columns = 40;
  uint64_t cycle = 0;
  int ack_errors = 0;

  explicit Monitor(Terminal& t, int pc_columns = 40) : terminal(t) { set_columns(pc_columns); }

  void set_columns(int pc_columns) {
    columns = pc_columns;
    memory = sim::Memory();
    set_mode(&memory, pc_columns == 40 ? 1 : 3, static_cast<uint16_t>(pc_columns), 0x2000);
    put_text(&memory, kColourText, columns, 1, 0, " Temperaturmessung          >>qel'02<<", 0x07);
  }

  // One cycle at `half_degrees`, or without acknowledge.
  void measure(HalfDegrees value, bool acknowledged = true) {
    readings::Reading reading{};
    reading.time = sim::ns_to_ticks(cycle * 90'900'000);
    reading.acknowledged = acknowledged;
    reading.byte1 = acknowledged ? static_cast<uint8_t>(value >> 1) : 0xFF;
    reading.byte2 = acknowledged ? static_cast<uint8_t>((value & 1) << 7) : 0xFF;
    if (!acknowledged) ++ack_errors;
    terminal.add_reading(reading);
    char line[64];
    snprintf(line, sizeof line,
             " Temperatur           = %3d.%d\xF8"
             "C ",
             value / 2, value % 2 != 0 ? 5 : 0);
    put_text(&memory, kColourText, columns, 8, 0, line, 0x0F);
    snprintf(line, sizeof line, " Daten-Byte 1         = %3d", reading.byte1);
    put_text(&memory, kColourText, columns, 11, 0, line, 0x07);
    snprintf(line, sizeof line, " Acknowledge vom LM75 =%4d Fehler", ack_errors);
    put_text(&memory, kColourText, columns, 15, 0, line, 0x07);
    snprintf(line, sizeof line, " Messungen/Sek        = %3d", cycle % 11 == 0 ? 10 : 11);
    put_text(&memory, kColourText, columns, 17, 0, line, 0x07);
    terminal.draw(memory);
    ++cycle;
  }
};

// Where the chart stands: the column of its first row's text, or -1 without a chart. Checks
// on the way that nothing of it is on the PC screen, on the column that keeps them apart or
// on the info line.
std::string find_chart(int pc_columns, int* left) {
  *left = -1;
  for (int row = 0; row < 25; ++row) {
    const std::wstring text = shown_row(row);
    if (text.find(L"Temperature now") < static_cast<size_t>(pc_columns)) return "chart on the PC";
    if (static_cast<int>(text.size()) > pc_columns && text[static_cast<size_t>(pc_columns)] != L' ')
      return "no blank column after the PC screen in row " + std::to_string(row);
  }
  const std::wstring first = shown_row(0);
  const size_t at = first.find(L"Temperature now:");
  if (at != std::wstring::npos) *left = static_cast<int>(at);
  const std::wstring pc_title = shown_row(1).substr(0, 38);
  if (pc_title != L" Temperaturmessung          >>qel'02<<") return "PC screen: " + utf8(pc_title);
  if (shown_row(25).rfind(L"Any key ends the measurement.", 0) != 0)
    return "info line: " + utf8(shown_row(25));
  return "";
}

// Whether the chart's area is blank: what stands right of the PC screen in rows 1 to 25.
bool area_blank(int pc_columns) {
  for (int row = 0; row < 25; ++row) {
    if (!blank(shown_row(row).substr(static_cast<size_t>(pc_columns)))) return false;
  }
  return true;
}

TEST(TerminalChartTest, StandsBesideThePcScreenWhenTheTerminalHasRoomForBoth) {
  struct Case {
    int columns, rows, pc_columns;
    int chart_left;  // -1: no chart
  } cases[] = {
      {100, 30, 40, 41}, {80, 26, 40, 41},  {79, 30, 40, -1},  {100, 25, 40, -1},
      {119, 30, 80, -1}, {120, 30, 80, 81}, {200, 60, 40, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + ", PC " +
                 std::to_string(c.pc_columns));
    RUN_ON_PTY_OR_SKIP(run, c.columns, c.rows, [&c](const Step&) -> std::string {
      Terminal terminal("Any key ends the measurement.");
      Monitor monitor(terminal, c.pc_columns);
      for (int i = 0; i < 200; ++i) monitor.measure(static_cast<HalfDegrees>(40 + i / 20));
      if (c.rows < 26) return shown_row(0).rfind(L"Terminal too small", 0) == 0 ? "" : "drawn";
      int left = 0;
      if (std::string fault = find_chart(c.pc_columns, &left); !fault.empty()) return fault;
      if (left != c.chart_left) return "chart at column " + std::to_string(left);
      if (left < 0) return area_blank(c.pc_columns) ? "" : "something beside the PC screen";
      if (shown_row(0).substr(static_cast<size_t>(left), 23) != L"Temperature now: 24.5°C")
        return "header: " + utf8(shown_row(0));
      // The rest of the terminal below the info line stays blank.
      for (int row = 26; row < c.rows; ++row) {
        if (!blank(shown_row(row))) return "row " + std::to_string(row + 1) + " is not blank";
      }
      return "";
    });
  }
}

// The parent's answer to a step: the terminal takes a new size and a key follows, which
// the child waits for (the resize comes to it before the key).
ParentAction resize(int columns, int rows) {
  return [columns, rows](int master, pid_t) {
    set_size(master, columns, rows);
    write_all(master, "k");
  };
}

std::string wait_for_key(Terminal& terminal) {
  for (int tries = 0; tries < 50; ++tries) {
    if (!terminal.read_keys(100).empty()) return "";
  }
  return "no key came";
}

TEST(TerminalChartTest, ComesAndGoesWithTheTerminalsSizeThePcScreensWidthAndTheSwitch) {
  RUN_ON_PTY_OR_SKIP(
      run, 100, 30,
      [](const Step& step) -> std::string {
        Terminal terminal("Any key ends the measurement.");
        Monitor monitor(terminal);
        int left = 0;
        auto expect_chart = [&](int wanted, const char* when) -> std::string {
          std::string fault = find_chart(monitor.columns, &left);
          if (fault.empty() && left != wanted) fault = "chart at " + std::to_string(left);
          if (fault.empty() && wanted < 0 && !area_blank(monitor.columns)) fault = "not blank";
          return fault.empty() ? "" : std::string(when) + ": " + fault;
        };
        for (int i = 0; i < 50; ++i) monitor.measure(45);
        if (auto fault = expect_chart(41, "at first"); !fault.empty()) return fault;
        step();
        if (auto fault = wait_for_key(terminal); !fault.empty()) return fault;
        if (auto fault = expect_chart(-1, "at 79 columns"); !fault.empty()) return fault;
        monitor.measure(46);  // readings go on while the chart is away
        if (auto fault = expect_chart(-1, "a reading at 79 columns"); !fault.empty()) return fault;
        step();
        if (auto fault = wait_for_key(terminal); !fault.empty()) return fault;
        if (auto fault = expect_chart(41, "back at 100"); !fault.empty()) return fault;
        if (shown_row(0).find(L"23.0°C") == std::wstring::npos) return "the reading was lost";

        monitor.set_columns(80);  // the program ends: the display mode found at start again
        monitor.measure(46);
        if (auto fault = expect_chart(-1, "PC at 80 columns"); !fault.empty()) return fault;
        monitor.set_columns(40);
        monitor.measure(46);
        if (auto fault = expect_chart(41, "PC at 40 again"); !fault.empty()) return fault;

        terminal.set_chart_enabled(false);
        monitor.measure(46);
        if (auto fault = expect_chart(-1, "switched off"); !fault.empty()) return fault;
        terminal.set_chart_enabled(true);
        monitor.measure(46);
        return expect_chart(41, "switched on");
      },
      {resize(79, 30), resize(100, 30)});
}

TEST(TerminalChartTest, PlainCharactersUnderALocaleWithoutUtf8) {
  RUN_ON_PTY_OR_SKIP(run, 100, 30, [](const Step&) -> std::string {
    setenv("LC_ALL", "C", 1);
    Terminal terminal("Any key ends the measurement.");
    Monitor monitor(terminal);
    for (int i = 0; i < 300; ++i) monitor.measure(static_cast<HalfDegrees>(40 + i / 30));
    int left = 0;
    if (std::string fault = find_chart(40, &left); !fault.empty()) return fault;
    if (left != 41) return "chart at " + std::to_string(left);
    if (shown_row(0).substr(41, 23) != L"Temperature now: 24.5 C") return utf8(shown_row(0));
    if (shown_row(23).substr(49, 3) != L"+--") return "axis: " + utf8(shown_row(23));
    return "";
  });
  // Not one byte outside ASCII went to the terminal: the PC screen's glyphs have their
  // stand-ins too.
  EXPECT_EQ(std::count_if(run.output.begin(), run.output.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
            0);
}

// Written straight to the terminal after each update, so that the parent can tell the
// updates' bytes apart. Nothing interprets it on a pseudo-terminal.
const std::string kUpdateMark = "\x1b_update\x1b\\";

void mark_update() {
  write_all(STDOUT_FILENO, kUpdateMark);
}

std::vector<size_t> bytes_per_update(const std::string& output) {
  std::vector<size_t> sizes;
  size_t from = output.find(kUpdateMark);
  while (from != std::string::npos) {
    from += kUpdateMark.size();
    const size_t next = output.find(kUpdateMark, from);
    if (next == std::string::npos) break;
    sizes.push_back(next - from);
    from = next;
  }
  return sizes;
}

TEST(TerminalChartTest, InfoLineIsCutAtAWordAndSentOnlyWhenItChanges) {
  RUN_ON_PTY_OR_SKIP(run, 40, 26, [](const Step&) -> std::string {
    Terminal terminal("Any key ends the measurement, Ctrl+C included.");
    Monitor monitor(terminal);
    monitor.measure(45);
    if (shown_row(25) != L"Any key ends the measurement, Ctrl+C    ")
      return "first: " + utf8(shown_row(25));
    mark_update();
    terminal.set_info_line("2: sensor on LPT2, any other key: LPT1.");
    mark_update();
    if (shown_row(25) != L"2: sensor on LPT2, any other key: LPT1. ")
      return "prompt: " + utf8(shown_row(25));
    terminal.set_info_line("2: sensor on LPT2, any other key: LPT1.");
    mark_update();
    terminal.set_info_line("Any key ends the measurement.");
    mark_update();
    if (shown_row(25) != L"Any key ends the measurement.           ")
      return "shorter: " + utf8(shown_row(25));
    return "";
  });
  const std::vector<size_t> sizes = bytes_per_update(run.output);
  ASSERT_EQ(sizes.size(), 3u) << run.output;
  EXPECT_GT(sizes[0], 0u);
  EXPECT_EQ(sizes[1], 0u) << "the same text again was sent again";
  EXPECT_GT(sizes[2], 0u);
}

// A ramp that rises for four minutes and then stays, as the terminal at 100x30 gets it: the
// bytes of each update with the chart (the PC screen's changes included) and without it. The
// first draw, which paints the whole screen, is the first update.
TEST(TerminalChartTest, AnUpdateWithTheChartSendsFewBytes) {
  constexpr int kCycles = 11 * 300;
  for (const bool chart : {true, false}) {
    RUN_ON_PTY_OR_SKIP(run, 100, 30, [chart](const Step&) -> std::string {
      Terminal terminal("Any key ends the measurement.");
      terminal.set_chart_enabled(chart);
      Monitor monitor(terminal);
      mark_update();
      for (int i = 0; i < kCycles; ++i) {
        // 20 °C to 30 °C in 240 s, and a reading without acknowledge now and then.
        const int half = 40 + std::min(i, 11 * 240) * 20 / (11 * 240);
        monitor.measure(static_cast<HalfDegrees>(half), i % 97 != 50);
        mark_update();
      }
      return "";
    });
    std::vector<size_t> sizes = bytes_per_update(run.output);
    ASSERT_EQ(sizes.size(), static_cast<size_t>(kCycles));
    size_t total = 0;
    for (size_t size : sizes) total += size;
    std::sort(sizes.begin(), sizes.end());
    const double mean = static_cast<double>(total) / kCycles;
    printf("%s: %.1f bytes an update on average, median %zu, 99th percentile %zu, most %zu\n",
           chart ? "with the chart" : "without the chart", mean, sizes[sizes.size() / 2],
           sizes[sizes.size() * 99 / 100], sizes.back());
    if (chart) {
      // Only the newest cells, the moves of the whole plot by one cell (every six seconds)
      // and the changes of the y axis (a few in the whole ramp) send more.
      EXPECT_LT(mean, 150.0);
      EXPECT_LT(sizes[sizes.size() * 98 / 100], 150u);
    }
  }
}

}  // namespace
}  // namespace front
