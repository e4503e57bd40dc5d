#include "front/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <stdexcept>

#include "front/info_line.h"
#include "front/key_map.h"
#include "sim/bios/cp437.h"
#include "sim/bios/video_bios.h"

namespace front {

namespace {

using sim::VideoBios;
constexpr int kRows = VideoBios::kRows;

// What restore_now() needs, prepared while a Terminal is built so that it can run inside a
// signal handler: the tty modes found at the start and the terminal's own reset sequences.
std::atomic<bool> g_active{false};
struct termios g_saved_modes;
bool g_have_saved_modes = false;
char g_reset[512];
size_t g_reset_length = 0;

void append_capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  size_t length = strlen(value);
  if (g_reset_length + length > sizeof g_reset) return;
  memcpy(g_reset + g_reset_length, value, length);
  g_reset_length += length;
}

// The PC's colour numbers run blue-green-red in bits 0..2, the terminal's red-green-blue.
constexpr int kAnsiFromPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool locale_is_utf8() {
  return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

bool representable(wchar_t character) {
  char bytes[MB_LEN_MAX];
  mbstate_t state{};
  return wcrtomb(bytes, character, &state) != static_cast<size_t>(-1);
}

// For a terminal whose character set lacks a CP437 glyph: line drawing as ASCII lines, shades
// and blocks as '#', the degree sign as 'o' (a temperature stays readable), the rest '?'.
wchar_t ascii_stand_in(uint8_t cell) {
  if (cell == 0xB3 || cell == 0xBA) return L'|';
  if (cell == 0xC4) return L'-';
  if (cell == 0xCD) return L'=';
  if ((cell >= 0xB0 && cell <= 0xB2) || (cell >= 0xDB && cell <= 0xDF) || cell == 0xFE) {
    return L'#';
  }
  if (cell >= 0xB4 && cell <= 0xDA) return L'+';
  if (cell == 0xF8) return L'o';
  if (cell == 0xFF) return L' ';
  return L'?';
}

std::wstring widen(const std::string& text) {
  std::wstring wide;
  mbstate_t state{};
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    wchar_t character = 0;
    size_t used = mbrtowc(&character, p, static_cast<size_t>(end - p), &state);
    if (used == 0) {
      ++p;
      continue;
    }
    if (used > static_cast<size_t>(end - p)) {
      // Not text in this locale: keep the byte if it is ASCII.
      auto byte = static_cast<unsigned char>(*p);
      wide.push_back(byte < 0x80 ? static_cast<wchar_t>(byte) : L'?');
      state = mbstate_t{};
      ++p;
      continue;
    }
    wide.push_back(character);
    p += used;
  }
  return wide;
}

}  // namespace

CellStyle style_for_attribute(uint8_t attribute, bool monochrome, int colours) {
  CellStyle style;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  style.blink = (attribute & 0x80) != 0;
  if (monochrome) {
    // The MDA decodes only these patterns; every other background counts as black.
    if ((attribute & 0x77) == 0x00) {
      style.invisible = true;
      style.blink = false;
    } else if ((attribute & 0x77) == 0x70) {
      style.reverse = true;
    } else {
      style.underline = (attribute & 0x07) == 0x01;
      style.bold = (attribute & 0x08) != 0;
    }
    return style;
  }
  if (colours >= 16) {
    style.foreground = kAnsiFromPc[foreground & 7] + (foreground & 8);
    style.background = kAnsiFromPc[background];
  } else if (colours >= 8) {
    style.foreground = kAnsiFromPc[foreground & 7];
    style.background = kAnsiFromPc[background];
    style.bold = (foreground & 8) != 0;
  } else {
    style.invisible = foreground == background;
    style.reverse = background != 0 && !style.invisible;
    style.bold = (foreground & 8) != 0;
  }
  return style;
}

bool Terminal::available() {
  const char* type = getenv("TERM");
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && type != nullptr && type[0] != '\0';
}

Terminal::Terminal(std::string info_line) {
  if (g_active.load()) throw std::logic_error("a Terminal is already active");

  // Only the character type: numbers the rest of the program formats keep their C form.
  const char* previous = setlocale(LC_CTYPE, nullptr);
  saved_ctype_ = previous != nullptr ? previous : "C";
  setlocale(LC_CTYPE, "");
  info_line_ = widen(info_line);
  const bool utf8 = locale_is_utf8();
  chart_painter_ = ChartPainter(ChartGlyphs{utf8, utf8 || representable(L'\u00B0')});
  for (int cell = 0; cell < 256; ++cell) {
    auto glyph = static_cast<wchar_t>(sim::cp437_to_unicode(static_cast<uint8_t>(cell)));
    glyphs_[cell] =
        utf8 || representable(glyph) ? glyph : ascii_stand_in(static_cast<uint8_t>(cell));
  }

  g_have_saved_modes = tcgetattr(STDOUT_FILENO, &g_saved_modes) == 0;
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    setlocale(LC_CTYPE, saved_ctype_.c_str());
    const char* type = getenv("TERM");
    throw std::runtime_error(std::string("cannot drive terminal type '") +
                             (type != nullptr ? type : "") + "'");
  }
  set_term(screen_);
  raw();
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // Escape is a key of its own here; a long wait for a sequence behind it would lag.
  set_escdelay(25);
  curs_set(0);
  leaveok(stdscr, TRUE);
  cursor_state_ = 0;
  if (has_colors() && start_color() == OK) colours_ = COLORS;

  g_reset_length = 0;
  for (const char* name : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) append_capability(name);
  static bool registered = false;
  if (!registered) registered = atexit(restore_now) == 0;
  g_active.store(true);

  paint_all();
}

Terminal::~Terminal() {
  if (g_active.exchange(false)) endwin();
  delscreen(screen_);
  setlocale(LC_CTYPE, saved_ctype_.c_str());
}

void Terminal::restore_now() {
  if (!g_active.exchange(false)) return;
  size_t written = 0;
  while (written < g_reset_length) {
    ssize_t n = write(STDOUT_FILENO, g_reset + written, g_reset_length - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  if (g_have_saved_modes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_saved_modes);
}

Terminal::Frame Terminal::read_frame(const sim::Memory& memory) {
  Frame frame;
  const uint8_t mode = memory.read8(sim::bda::kVideoMode);
  frame.monochrome = mode == VideoBios::kMonochromeMode;
  const uint16_t columns = memory.read16(sim::bda::kVideoColumns);
  frame.columns = columns == 40 || columns == 80 ? columns : (mode <= 1 ? 40 : 80);

  // The BIOS shows page n from n times the page size into the text buffer.
  const uint8_t page = memory.read8(sim::bda::kActivePage) & 7;
  uint32_t offset = uint32_t{page} * memory.read16(sim::bda::kVideoPageSize);
  const uint32_t size = static_cast<uint32_t>(kRows * frame.columns * 2);
  if (offset + size > VideoBios::kBufferWindowSize) offset = 0;
  const uint32_t start =
      (frame.monochrome ? VideoBios::kMonoBuffer : VideoBios::kColourBuffer) + offset;
  frame.cells.resize(static_cast<size_t>(kRows * frame.columns));
  for (size_t i = 0; i < frame.cells.size(); ++i) {
    frame.cells[i].character = memory.read8(start + 2 * static_cast<uint32_t>(i));
    frame.cells[i].attribute = memory.read8(start + 2 * static_cast<uint32_t>(i) + 1);
  }

  const uint16_t position = memory.read16(sim::bda::kCursorPositions + 2u * page);
  frame.cursor_column = position & 0xFF;
  frame.cursor_row = position >> 8;
  const bool shown = (memory.read16(sim::bda::kCursorShape) & VideoBios::kCursorOff) == 0;
  frame.cursor_visible = shown && frame.cursor_row < kRows && frame.cursor_column < frame.columns;
  return frame;
}

void Terminal::draw(const sim::Memory& memory) {
  if (!g_active.load()) return;
  Frame frame = read_frame(memory);
  const bool same_geometry =
      frame.columns == frame_.columns && frame.monochrome == frame_.monochrome;
  if (!painted_ || !same_geometry || too_small()) {
    frame_ = std::move(frame);
    paint_all();
    return;
  }
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < frame_.columns; ++column) {
      size_t i = static_cast<size_t>(row * frame_.columns + column);
      if (frame.cells[i] == frame_.cells[i]) continue;
      frame_.cells[i] = frame.cells[i];
      paint_cell(row, column);
    }
  }
  if (chart_stale_ && chart_fits()) paint_chart();
  frame_.cursor_visible = frame.cursor_visible;
  frame_.cursor_row = frame.cursor_row;
  frame_.cursor_column = frame.cursor_column;
  place_cursor();
  refresh();
}

bool Terminal::too_small() const {
  return COLS < frame_.columns || LINES < kRows + 1;
}

bool Terminal::chart_fits() const {
  // One blank column keeps the chart apart from the PC screen.
  return chart_enabled_ && painted_ && COLS >= kChartColumns && LINES >= kChartRows &&
         COLS - frame_.columns - 1 >= ChartPainter::kMinWidth;
}

void Terminal::paint_all() {
  erase();
  if (frame_.cells.empty()) {
    // Nothing to show before the first draw: the mode, and with it the size needed, is unknown.
    painted_ = false;
  } else if (too_small()) {
    // Only what is short, so that a common 80x24 window does not read as too narrow:
    // "26 rows needed, 24 here".
    const bool narrow = COLS < frame_.columns, low = LINES < kRows + 1;
    const std::string columns = std::to_string(frame_.columns) + " columns",
                      rows = std::to_string(kRows + 1) + " rows";
    const std::string needed = narrow && low ? columns + " and " + rows : narrow ? columns : rows;
    const std::string here =
        narrow && low ? std::to_string(COLS) + " columns and " + std::to_string(LINES) + " rows"
        : narrow      ? std::to_string(COLS)
                      : std::to_string(LINES);
    const std::string message = "Terminal too small: " + needed + " needed, " + here +
                                " here (enlarge it, or use --headless)";
    // Broken at spaces, as many words to a row as fit.
    int row = 0;
    for (size_t start = 0; start < message.size() && row < LINES; ++row) {
      size_t end = start + static_cast<size_t>(COLS);
      if (end >= message.size()) {
        end = message.size();
      } else if (const size_t space = message.rfind(' ', end);
                 space != std::string::npos && space > start) {
        end = space;
      }
      mvaddstr(row, 0, message.substr(start, end - start).c_str());
      start = end + (end < message.size() && message[end] == ' ');
    }
    painted_ = false;
  } else {
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < frame_.columns; ++column) paint_cell(row, column);
    }
    paint_info_line();
    painted_ = true;
    if (chart_fits()) paint_chart();
  }
  place_cursor();
  refresh();
}

void Terminal::paint_cell(int row, int column) {
  const Cell& cell = frame_.cells[static_cast<size_t>(row * frame_.columns + column)];
  const CellStyle style = style_for_attribute(cell.attribute, frame_.monochrome, colours_);
  attr_t attributes = A_NORMAL;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.underline) attributes |= A_UNDERLINE;
  if (style.reverse) attributes |= A_REVERSE;
  const wchar_t text[2] = {style.invisible ? L' ' : glyphs_[cell.character], L'\0'};
  cchar_t shown;
  setcchar(&shown, text, attributes, colour_pair(style.foreground, style.background), nullptr);
  mvadd_wch(row, column, &shown);
}

void Terminal::paint_info_line() {
  attrset(A_NORMAL);
  move(kRows, 0);
  clrtoeol();
  attrset(A_REVERSE);
  const std::wstring shown = fit_to_width(info_line_, COLS);
  mvaddnwstr(kRows, 0, shown.c_str(), COLS);
  attrset(A_NORMAL);
}

void Terminal::paint_chart() {
  // Painted whole into ncurses' picture of the screen; ncurses then sends only the cells that
  // differ from what the terminal shows.
  const int left = frame_.columns + 1;
  const std::vector<std::wstring> rows =
      chart_painter_.paint(chart_series(), &chart_scale_, COLS - left, kRows);
  // In the PC's own light grey on black: the terminal then need not switch colours between
  // the PC screen's cells and the chart's in a row.
  const CellStyle style =
      style_for_attribute(VideoBios::kNormalAttribute, frame_.monochrome, colours_);
  attr_set(A_NORMAL, colour_pair(style.foreground, style.background), nullptr);
  for (int row = 0; row < kRows; ++row) {
    mvaddnwstr(row, left, rows[static_cast<size_t>(row)].c_str(), COLS - left);
  }
  attrset(A_NORMAL);
  chart_stale_ = false;
}

void Terminal::set_info_line(const std::string& text) {
  std::wstring wide = widen(text);
  if (wide == info_line_) return;
  info_line_ = std::move(wide);
  if (!g_active.load() || !painted_) return;
  paint_info_line();
  place_cursor();
  refresh();
}

void Terminal::set_chart_enabled(bool enabled) {
  if (enabled == chart_enabled_) return;
  chart_enabled_ = enabled;
  // The next draw paints everything, the chart's area blank or with the chart.
  painted_ = false;
}

void Terminal::add_reading(const readings::Reading& reading) {
  histories_[reading.address].add(reading);
  chart_stale_ = true;
}

void Terminal::add_early_reading(const readings::Reading& reading) {
  histories_[reading.address].add_early(reading);
  chart_stale_ = true;
}

std::vector<ChartSeries> Terminal::chart_series() const {
  std::vector<ChartSeries> series;
  for (const auto& [address, history] : histories_) series.push_back({address, &history});
  return series;
}

void Terminal::place_cursor() {
  const int wanted = frame_.cursor_visible && painted_ ? 1 : 0;
  if (wanted) move(frame_.cursor_row, frame_.cursor_column);
  if (wanted != cursor_state_) {
    curs_set(wanted);
    // A hidden cursor may stay wherever the last change left it: no move after each update.
    leaveok(stdscr, wanted ? FALSE : TRUE);
    cursor_state_ = wanted;
  }
}

short Terminal::colour_pair(int foreground, int background) {
  if (colours_ == 0 || foreground < 0 || background < 0) return 0;
  // ncurses' pair 0 is white on black (the terminal's own colours are not asked for), the
  // PC's usual light grey on black. Text in it needs no colour change where ncurses goes
  // back to pair 0, as it does at the end of every update.
  if (foreground == COLOR_WHITE && background == COLOR_BLACK) return 0;
  short& pair = pairs_[background & 7][foreground & 15];
  // Pairs are made as the screen first uses them: a terminal may offer fewer pairs than the
  // 128 combinations the PC has.
  if (pair == 0 && next_pair_ < COLOR_PAIRS &&
      init_pair(next_pair_, static_cast<short>(foreground), static_cast<short>(background)) == OK) {
    pair = next_pair_++;
  }
  return pair;
}

void Terminal::collect_typed_keys(std::vector<uint16_t>* keys, bool* resized) {
  wint_t value = 0;
  for (;;) {
    const int status = get_wch(&value);
    if (status == ERR) return;
    if (status == KEY_CODE_YES && value == KEY_RESIZE) {
      clearok(curscr, TRUE);
      paint_all();
      *resized = true;
      continue;
    }
    std::optional<uint16_t> key = KeyMap::for_get_wch(status, static_cast<uint32_t>(value));
    // Keys with modifiers have codes ncurses makes up for each terminal; their names say which.
    if (!key && status == KEY_CODE_YES && value > KEY_MAX)
      key = KeyMap::for_key_name(keyname(static_cast<int>(value)));
    if (key) keys->push_back(*key);
  }
}

std::vector<uint16_t> Terminal::read_keys(int timeout_ms) {
  std::vector<uint16_t> keys;
  if (!g_active.load()) return keys;
  // ncurses may hold keys it already read from the tty, so it is asked first; the wait itself
  // is a poll() on stdin, which a signal always interrupts (a blocking read would be restarted
  // and keep the caller from seeing why the signal came).
  bool resized = false;
  collect_typed_keys(&keys, &resized);
  if (!keys.empty() || timeout_ms == 0) return keys;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = -1;
    if (timeout_ms > 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return keys;
      wait = static_cast<int>(left);
    }
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, wait);
    const int poll_error = errno;
    resized = false;
    collect_typed_keys(&keys, &resized);
    if (!keys.empty() || ready == 0) return keys;
    // A signal other than the resize is the caller's business; a terminal that hung up
    // types nothing more.
    if (ready < 0 && (poll_error != EINTR || !resized)) return keys;
    if (ready > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return keys;
  }
}

}  // namespace front
