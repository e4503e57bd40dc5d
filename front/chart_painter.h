// The live chart as text: the temperature history of the run laid out in a rectangle of
// terminal cells, ready for the Terminal to put beside the PC screen. Here 39 by 11:
//
//   Temperature now: 26.0°C
//   Readings without ACK: 0
//
//           │
//     26.0°C┤                          ⣀⣀⠤⠤
//           │                    ⣀⣀⠤⠤⠒⠒⠁
//           │                ⡤⠤⠒⠒⠁
//     21.5°C┤          ⣀⣀⠖⠒⠉⠉
//           │
//           └──────────────────────────────
//            -3:00                      now
//
// One column of dots for each interval of the history, the newest on the right; the rows of
// the window's lowest and highest temperature carry their values. "Readings without ACK" is the
// run's count since it began, the same as the program's own error count.
//
// With several sensors each has a header line, its legend: its glyph (the last digit of its
// address), its address, its temperature now and its count; in the plot each sensor's
// temperature is its glyph, one for each cell, a '*' where two sensors meet:
//
//   8 0x48 23.5°C, without ACK: 0
//   9 0x49 26.125°C, without ACK: 3
//
//     26.0°C┤            99999999
//           │     99999
//     23.5°C┤888888888888888888888
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "front/chart.h"

namespace front {

// One sensor's history, by its address.
struct ChartSeries {
  uint8_t address;
  const TemperatureHistory* history;
};

struct ChartGlyphs {
  // Braille cells (two intervals and four dot rows in a cell) and box-drawing lines; else
  // plain ASCII (one interval and two levels in a cell, '.' for the lower and '\'' for the
  // upper half).
  bool unicode = true;
  bool degree_sign = true;  // "°C", else " C"
};

class ChartPainter {
 public:
  static constexpr int kLabelWidth = 8;  // "-128.0°C"
  static constexpr int kHeaderRows = 3;
  static constexpr int kFooterRows = 2;
  // Thirty cells of dots: three minutes in braille.
  static constexpr int kMinWidth = kLabelWidth + 1 + 30;
  static constexpr int kMinHeight = kHeaderRows + 4 + kFooterRows;

  explicit ChartPainter(ChartGlyphs glyphs) : glyphs_(glyphs) {}

  // `height` rows of exactly `width` characters, each one terminal column wide. `scale` keeps
  // the y axis from one call to the next.
  std::vector<std::wstring> paint(const TemperatureHistory& history, ChartScale* scale, int width,
                                  int height) const;
  // Every sensor's, in the order given; with one, as above.
  std::vector<std::wstring> paint(const std::vector<ChartSeries>& series, ChartScale* scale,
                                  int width, int height) const;

  // How many intervals a chart of this width shows.
  int intervals_shown(int width) const;

 private:
  struct Layout;
  void paint_header(const TemperatureHistory& history, std::vector<std::wstring>* rows) const;
  // The temperature now, at the sensor's resolution: 23.125°C, "no ACK", or "-" before any.
  std::wstring now(const TemperatureHistory& history) const;
  void paint_dots(const TemperatureHistory::Window& window, ChartScale::Range range,
                  const Layout& layout, std::vector<std::wstring>* rows) const;
  void paint_glyphs(const TemperatureHistory::Window& window, wchar_t glyph,
                    ChartScale::Range range, const Layout& layout,
                    std::vector<std::wstring>* rows) const;
  void paint_axes(const TemperatureHistory::Window& window, ChartScale::Range range,
                  const Layout& layout, std::vector<std::wstring>* rows) const;
  std::wstring celsius(HalfDegrees value) const;
  int per_cell() const { return glyphs_.unicode ? 2 : 1; }
  int dots_per_row() const { return glyphs_.unicode ? 4 : 2; }

  ChartGlyphs glyphs_;
};

}  // namespace front
