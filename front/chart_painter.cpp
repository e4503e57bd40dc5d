#include "front/chart_painter.h"

#include <algorithm>

#include "readings/quantity_text.h"

namespace front {

namespace {

// Braille patterns number their eight dots down the left column (1, 2, 3, then 7 at the
// bottom) and down the right one (4, 5, 6, 8); dot n is bit n-1 above U+2800.
constexpr unsigned kBrailleDot[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

void put(std::vector<std::wstring>* rows, int row, int column, const std::wstring& text) {
  if (row < 0 || row >= static_cast<int>(rows->size()) || column < 0) return;
  std::wstring& line = (*rows)[static_cast<size_t>(row)];
  for (size_t i = 0; i < text.size() && column + i < line.size(); ++i) line[column + i] = text[i];
}

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// How long ago the window starts, as minutes and seconds.
std::wstring time_ago(int intervals) {
  const uint64_t ns =
      sim::ticks_to_ns(TemperatureHistory::kBucketLength) * static_cast<uint64_t>(intervals);
  const uint64_t seconds = (ns + 500'000'000) / 1'000'000'000;
  const uint64_t minutes = seconds / 60, rest = seconds % 60;
  return L"-" + std::to_wstring(minutes) + (rest < 10 ? L":0" : L":") + std::to_wstring(rest);
}

}  // namespace

struct ChartPainter::Layout {
  int width, height;
  int plot_top, plot_rows;
  int plot_left, cells;
  int dots;  // dot rows of the whole plot
  int dots_per_row;

  // The dot row (0 at the bottom) a temperature falls on.
  int dot(HalfDegrees value, ChartScale::Range range) const {
    const long span = range.top - range.bottom;
    const long scaled = ((value - range.bottom) * 2L * (dots - 1) + span) / (2 * span);
    return static_cast<int>(std::clamp(scaled, 0L, static_cast<long>(dots - 1)));
  }
  int row_of_dot(int dot, int dots_per_row) const {
    return plot_top + plot_rows - 1 - dot / dots_per_row;
  }
};

int ChartPainter::intervals_shown(int width) const {
  const int cells = std::min(width - kLabelWidth - 1, TemperatureHistory::kCapacity / per_cell());
  return std::max(cells, 0) * per_cell();
}

std::vector<std::wstring> ChartPainter::paint(const TemperatureHistory& history, ChartScale* scale,
                                              int width, int height) const {
  std::vector<std::wstring> rows(static_cast<size_t>(std::max(height, 0)),
                                 std::wstring(static_cast<size_t>(std::max(width, 0)), L' '));
  if (width < kMinWidth || height < kMinHeight) return rows;
  Layout layout{};
  layout.width = width;
  layout.height = height;
  layout.plot_top = kHeaderRows;
  layout.plot_rows = height - kHeaderRows - kFooterRows;
  layout.plot_left = kLabelWidth + 1;
  layout.cells = intervals_shown(width) / per_cell();
  layout.dots_per_row = dots_per_row();
  layout.dots = layout.plot_rows * layout.dots_per_row;

  const TemperatureHistory::Window window = history.window(intervals_shown(width), per_cell());
  paint_header(history, &rows);
  ChartScale::Range range{0, 0};
  if (window.readings > 0) {
    range = scale->fit(window.low, window.high);
    paint_dots(window, range, layout, &rows);
  } else if (history.latest()) {
    put(&rows, layout.plot_top + layout.plot_rows / 2, layout.plot_left + 1,
        L"no temperature in this window");
  }
  paint_axes(window, range, layout, &rows);
  return rows;
}

std::wstring ChartPainter::now(const TemperatureHistory& history) const {
  const auto& latest = history.latest();
  if (!latest) return L"-";
  if (!latest->acknowledged) return L"no ACK";
  return widen(readings::CelsiusText(*latest)) + (glyphs_.degree_sign ? L"°C" : L" C");
}

void ChartPainter::paint_header(const TemperatureHistory& history,
                                std::vector<std::wstring>* rows) const {
  put(rows, 0, 0, L"Temperature now: " + now(history));
  put(rows, 1, 0,
      L"Readings without ACK: " + std::to_wstring(history.unacknowledged_since_start()));
}

std::vector<std::wstring> ChartPainter::paint(const std::vector<ChartSeries>& series,
                                              ChartScale* scale, int width, int height) const {
  if (series.size() <= 1)
    return paint(series.empty() ? TemperatureHistory{} : *series[0].history, scale, width, height);
  std::vector<std::wstring> rows(static_cast<size_t>(std::max(height, 0)),
                                 std::wstring(static_cast<size_t>(std::max(width, 0)), L' '));
  const int header = static_cast<int>(series.size()) + 1;
  if (width < kMinWidth || height < header + 4 + kFooterRows) return rows;
  Layout layout{};
  layout.width = width;
  layout.height = height;
  layout.plot_top = header;
  layout.plot_rows = height - header - kFooterRows;
  layout.plot_left = kLabelWidth + 1;
  layout.cells = intervals_shown(width) / per_cell();
  // A glyph for each cell: one level a row.
  layout.dots_per_row = 1;
  layout.dots = layout.plot_rows;

  // One time axis for all: the newest interval of any of them.
  uint64_t newest = 0;
  bool any = false;
  for (const ChartSeries& s : series) {
    if (!s.history->latest()) continue;
    newest = std::max(newest, s.history->newest_interval());
    any = true;
  }
  std::vector<TemperatureHistory::Window> windows;
  TemperatureHistory::Window all;
  all.columns.resize(static_cast<size_t>(intervals_shown(width)));
  for (const ChartSeries& s : series) {
    windows.push_back(s.history->window(intervals_shown(width), per_cell(), newest));
    const TemperatureHistory::Window& w = windows.back();
    if (w.readings == 0) continue;
    all.low = all.readings == 0 ? w.low : std::min(all.low, w.low);
    all.high = all.readings == 0 ? w.high : std::max(all.high, w.high);
    all.readings += w.readings;
  }
  for (size_t i = 0; i < series.size(); ++i) {
    const ChartSeries& s = series[i];
    const wchar_t glyph = widen(readings::AddressText(s.address)).back();
    put(&rows, static_cast<int>(i), 0,
        std::wstring(1, glyph) + L" " + widen(readings::AddressText(s.address)) + L" " +
            now(*s.history) + L", without ACK: " +
            std::to_wstring(s.history->unacknowledged_since_start()));
  }
  ChartScale::Range range{0, 0};
  if (all.readings > 0) {
    range = scale->fit(all.low, all.high);
    for (size_t i = 0; i < series.size(); ++i)
      paint_glyphs(windows[i], widen(readings::AddressText(series[i].address)).back(), range,
                   layout, &rows);
  } else if (any) {
    put(&rows, layout.plot_top + layout.plot_rows / 2, layout.plot_left + 1,
        L"no temperature in this window");
  }
  paint_axes(all, range, layout, &rows);
  return rows;
}

void ChartPainter::paint_glyphs(const TemperatureHistory::Window& window, wchar_t glyph,
                                ChartScale::Range range, const Layout& layout,
                                std::vector<std::wstring>* rows) const {
  // A cell shows the last temperature of its newest interval that has one.
  for (int cell = 0; cell < layout.cells; ++cell) {
    const Bucket* last = nullptr;
    for (int x = 0; x < per_cell(); ++x) {
      const Bucket& b = window.columns[static_cast<size_t>(cell * per_cell() + x)];
      if (b.readings > 0) last = &b;
    }
    if (last == nullptr) continue;
    const int row = layout.row_of_dot(layout.dot(last->last, range), 1);
    wchar_t& shown =
        (*rows)[static_cast<size_t>(row)][static_cast<size_t>(layout.plot_left + cell)];
    shown = shown == L' ' || shown == glyph ? glyph : L'*';
  }
}

void ChartPainter::paint_dots(const TemperatureHistory::Window& window, ChartScale::Range range,
                              const Layout& layout, std::vector<std::wstring>* rows) const {
  // Each interval's dots run from its lowest to its highest reading and, so that the line has
  // no gaps, up or down to the dot next to where the interval before it ended.
  const int intervals = static_cast<int>(window.columns.size());
  std::vector<int> low(static_cast<size_t>(intervals), -1), high(low);
  for (int i = 0; i < intervals; ++i) {
    const Bucket& bucket = window.columns[static_cast<size_t>(i)];
    if (bucket.readings == 0) continue;
    int bottom = layout.dot(bucket.low, range), top = layout.dot(bucket.high, range);
    const Bucket* before = i > 0 ? &window.columns[static_cast<size_t>(i - 1)] : nullptr;
    if (before != nullptr && before->readings > 0) {
      const int joint = layout.dot(before->last, range);
      bottom = std::min(bottom, joint + 1);
      top = std::max(top, joint - 1);
    }
    low[static_cast<size_t>(i)] = bottom;
    high[static_cast<size_t>(i)] = top;
  }
  for (int row = 0; row < layout.plot_rows; ++row) {
    for (int cell = 0; cell < layout.cells; ++cell) {
      unsigned dots = 0;
      for (int x = 0; x < per_cell(); ++x) {
        const size_t i = static_cast<size_t>(cell * per_cell() + x);
        for (int y = 0; y < dots_per_row(); ++y) {
          const int dot = (layout.plot_rows - 1 - row) * dots_per_row() + dots_per_row() - 1 - y;
          if (low[i] >= 0 && low[i] <= dot && dot <= high[i])
            dots |= glyphs_.unicode ? kBrailleDot[x][y] : 1u << y;
        }
      }
      if (dots == 0) continue;
      const wchar_t glyph = glyphs_.unicode ? static_cast<wchar_t>(0x2800 + dots) : L" '.:"[dots];
      put(rows, layout.plot_top + row, layout.plot_left + cell, std::wstring(1, glyph));
    }
  }
}

void ChartPainter::paint_axes(const TemperatureHistory::Window& window, ChartScale::Range range,
                              const Layout& layout, std::vector<std::wstring>* rows) const {
  const wchar_t vertical = glyphs_.unicode ? L'│' : L'|';
  const wchar_t tick = glyphs_.unicode ? L'┤' : L'+';
  for (int row = 0; row < layout.plot_rows; ++row) {
    put(rows, layout.plot_top + row, kLabelWidth, std::wstring(1, vertical));
  }
  if (window.readings > 0) {
    // The lowest temperature's label gives way to the highest's when both fall on one row.
    for (HalfDegrees value : {window.low, window.high}) {
      const int row = layout.row_of_dot(layout.dot(value, range), layout.dots_per_row);
      std::wstring label = celsius(value);
      label.insert(
          0, static_cast<size_t>(std::max(0, kLabelWidth - static_cast<int>(label.size()))), L' ');
      put(rows, row, 0, label + tick);
    }
  }
  const int axis_row = layout.plot_top + layout.plot_rows;
  put(rows, axis_row, kLabelWidth,
      (glyphs_.unicode ? L"└" : L"+") +
          std::wstring(static_cast<size_t>(layout.cells), glyphs_.unicode ? L'─' : L'-'));
  put(rows, axis_row + 1, layout.plot_left, time_ago(layout.cells * per_cell()));
  put(rows, axis_row + 1, layout.plot_left + layout.cells - 3, L"now");
}

std::wstring ChartPainter::celsius(HalfDegrees value) const {
  return widen(readings::CelsiusText(value * 8)) + (glyphs_.degree_sign ? L"°C" : L" C");
}

}  // namespace front
