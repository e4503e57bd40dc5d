// The virtual PC's text screen in a Linux terminal (ncursesw), and the terminal's keys as the
// PC's keyboard BIOS words.
//
// The PC screen takes the terminal's top 25 rows at its left edge, one terminal cell for one
// PC cell (a 40-column mode is not stretched); the row below them shows an info line. A
// terminal of at least 80 columns and 26 rows with room beside the PC screen (whatever width
// the PC screen has at the moment) shows the run's temperature history there as a chart. Only
// one Terminal can exist at a time: ncurses keeps its state in the process.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "front/chart.h"
#include "front/chart_painter.h"
#include "readings/reading.h"
#include "sim/bios/video_bios.h"
#include "sim/memory.h"

typedef struct screen SCREEN;

namespace front {

// How one text-mode attribute byte looks on a terminal.
struct CellStyle {
  // Terminal colour numbers (ANSI order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
  // 6 cyan, 7 white, 8..15 their bright forms); -1 for the terminal's own colours.
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  bool invisible = false;  // shown as a blank
};

// `colours` is how many colours the terminal has (0 without colour). On a colour adapter the low
// nibble is the foreground (bit 3 bright), bits 4..6 the background and bit 7 blink; with fewer
// than 16 terminal colours a bright foreground is drawn bold, and without colour the
// background is approximated by reverse video. The monochrome adapter (mode 7) knows only
// normal, bright, underlined (foreground 1), reverse (0x70) and invisible (0x00) cells, each
// of them blinking with bit 7.
CellStyle style_for_attribute(uint8_t attribute, bool monochrome, int colours);

class Terminal {
 public:
  // Both stdin and stdout are terminals and TERM names the terminal type.
  static bool available();

  // Whether TERM names a terminal type that can show the screen: terminfo knows it and it can
  // put the cursor anywhere (so not "dumb", nor a hard-copy type). When it cannot, `why` (if
  // given) says why, in a few words. Reads the terminfo database only; sends nothing to the
  // terminal and leaves its modes alone.
  static bool usable(std::string* why);

  // The terminal's narrowest size with room for the chart beside a 40-column PC screen.
  static constexpr int kChartColumns = 80;
  static constexpr int kChartRows = 26;

  // Takes over the terminal: raw input (Ctrl+C and Ctrl+Z become keys, the terminal sends no
  // SIGINT or SIGTSTP), no echo, hidden cursor. Throws std::runtime_error when ncurses cannot
  // drive the terminal and std::logic_error when another Terminal exists.
  explicit Terminal(std::string info_line = "");
  // Gives the terminal back as it was found.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Gives the terminal back now: tty modes, attributes, colours, cursor, keypad mode and the
  // main screen. Idempotent, usable from an atexit handler (the constructor registers it) and
  // from a signal handler (it only writes prepared bytes and calls tcsetattr). After it the
  // Terminal draws nothing more.
  static void restore_now();

  // Shows the PC screen as `memory` holds it (BIOS data area and text buffer). Only the cells
  // that changed since the last call are sent.
  void draw(const sim::Memory& memory);

  // The keys typed since the last call as keyboard BIOS words; waits up to timeout_ms (0: not
  // at all, -1: without limit) for the first. Returns early, possibly with none, when a signal
  // interrupts the wait. A terminal resize is handled here: the screen is drawn anew.
  std::vector<uint16_t> read_keys(int timeout_ms);

  // The text of the row under the PC screen (UTF-8), shown in reverse video and cut after the
  // last whole word that fits the terminal's width. Sent to the terminal only when it changes.
  void set_info_line(const std::string& text);

  // The temperature chart beside the PC screen: on (the default) or off. Readings go into the
  // history either way, each sensor's into its own; the chart shows them from the next draw().
  void set_chart_enabled(bool enabled);
  void add_reading(const readings::Reading& reading);
  // A read from before the sensor's first conversion: only counted.
  void add_early_reading(const readings::Reading& reading);

 private:
  struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = sim::VideoBios::kNormalAttribute;
    bool operator==(const Cell&) const = default;
  };
  struct Frame {
    bool monochrome = false;
    int columns = 80;
    std::vector<Cell> cells;
    bool cursor_visible = false;
    int cursor_row = 0, cursor_column = 0;
  };
  static Frame read_frame(const sim::Memory& memory);

  void collect_typed_keys(std::vector<uint16_t>* keys, bool* resized);
  void paint_all();
  void paint_cell(int row, int column);
  void paint_info_line();
  void paint_chart();
  std::vector<ChartSeries> chart_series() const;
  void place_cursor();
  bool too_small() const;
  bool chart_fits() const;
  short colour_pair(int foreground, int background);

  std::wstring info_line_;
  std::map<uint8_t, TemperatureHistory> histories_;  // by sensor address
  ChartScale chart_scale_;
  ChartPainter chart_painter_{ChartGlyphs{}};
  bool chart_enabled_ = true;
  bool chart_stale_ = true;  // readings came since the chart was last painted
  SCREEN* screen_ = nullptr;
  std::string saved_ctype_;
  wchar_t glyphs_[256] = {};
  int colours_ = 0;
  short pairs_[8][16] = {};
  short next_pair_ = 1;
  Frame frame_;
  bool painted_ = false;  // the terminal shows frame_ (else the next draw paints every cell)
  int cursor_state_ = -1;
};

}  // namespace front
