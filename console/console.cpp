#include "console/console.h"

#include "console/number_field.h"
#include "platform/pc.h"

namespace {

constexpr int16_t kRows = 25;
constexpr int16_t kLastTextRow = 24;
constexpr uint8_t kMonochromeMode = 7;
// The CRT controller stops drawing the cursor when bit 5 of its start line is set.
constexpr uint16_t kHiddenCursor = 0x2000;

struct ConsoleState {
  bool started = false;
  uint8_t start_mode = 0;
  uint16_t start_cursor_shape = 0;
  bool start_break_flag = false;
  bool mode_changed = false;
  int16_t columns = 40;
  int16_t row = 1, column = 1;  // where the next character goes
  uint8_t attribute = 0x07;     // 7 on 0
};

ConsoleState console;

// DOS's break checking would end the program through int 23h on a Ctrl+C in the keyboard
// buffer, with the sensor still powered; the program reads Ctrl+C as a key instead.
void TakeOverDos() {
  console = ConsoleState{};
  console.started = true;
  console.start_break_flag = pc::break_flag();
  pc::set_break_flag(false);
}

void GiveBackDisplay() {
  if (console.mode_changed) {
    pc::set_video_mode(console.start_mode);
    console.mode_changed = false;
    console.row = console.column = 1;
    console.columns = pc::video_state().columns;
  }
  // The BIOS cursor already stands where the next character would go.
  pc::set_cursor_shape(console.start_cursor_shape);
}

[[noreturn]] void Exit(uint8_t code) {
  if (console.started) pc::set_break_flag(console.start_break_flag);
  pc::terminate(code);
}

void EndLine() {
  console.column = 1;
  if (console.row >= kLastTextRow) {
    pc::scroll_up(1, console.attribute, 0, 0, kLastTextRow - 1,
                  static_cast<uint8_t>(console.columns - 1));
    console.row = kLastTextRow;
  } else {
    ++console.row;
  }
  pc::set_cursor_position(static_cast<uint8_t>(console.row - 1), 0);
}

void PutCharacter(uint8_t c) {
  if (console.column > console.columns) EndLine();
  pc::set_cursor_position(static_cast<uint8_t>(console.row - 1),
                          static_cast<uint8_t>(console.column - 1));
  pc::write_char_attr(c, console.attribute);
  ++console.column;
  pc::set_cursor_position(static_cast<uint8_t>(console.row - 1),
                          static_cast<uint8_t>(console.column - 1));
}

void PutText(const char* text) {
  for (int16_t i = 0; text[i] != 0; ++i) PutCharacter(static_cast<uint8_t>(text[i]));
}

ShortText OneCharacter(char c) {
  ShortText t;
  t.length = 1;
  t.bytes[0] = c;
  return t;
}

}  // namespace

void SetTextWidth(int16_t columns) {
  TakeOverDos();
  pc::VideoState video = pc::video_state();
  pc::CursorState cursor = pc::cursor_state();
  console.start_mode = video.mode;
  console.start_cursor_shape = cursor.shape;
  if (video.mode == kMonochromeMode) {
    console.columns = video.columns;
    console.row = static_cast<int16_t>(cursor.row + 1);
    console.column = static_cast<int16_t>(cursor.column + 1);
    EndProgramWithError(" Fehler: Monochrom-Bildschirm.");
  }
  if (video.columns == columns) {
    console.row = static_cast<int16_t>(cursor.row + 1);
    console.column = static_cast<int16_t>(cursor.column + 1);
  } else {
    // Mode 0 is the 40-column twin of mode 2 (colour burst off), mode 1 that of mode 3.
    pc::set_video_mode(video.mode == 2 ? 0 : 1);
    console.mode_changed = true;
    console.row = console.column = 1;
  }
  console.columns = columns;
  pc::set_cursor_shape(kHiddenCursor);
}

void ClearScreen() {
  pc::scroll_up(0, console.attribute, 0, 0, kRows - 1, static_cast<uint8_t>(console.columns - 1));
  console.row = console.column = 1;
  pc::set_cursor_position(0, 0);
}

void MoveToRow(int16_t row) {
  if (row < 1 || row > kRows) EndProgramWithError(" Fehler: Zeile ausserhalb des Schirms.");
  console.row = row;
  pc::set_cursor_position(static_cast<uint8_t>(console.row - 1),
                          static_cast<uint8_t>(console.column - 1));
}

void SetColors(int16_t foreground, int16_t background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    EndProgramWithError(" Fehler: Farbe ausserhalb des Bereichs.");
  int16_t attribute = static_cast<int16_t>(16 * (background % 8) + foreground % 16);
  if (foreground > 15) attribute = static_cast<int16_t>(attribute + 128);
  console.attribute = static_cast<uint8_t>(attribute);
}

void PrintLine(const char* text) {
  PutText(text);
  EndLine();
}

void PrintFormattedLine(const char* template_text, int16_t value) {
  char line[64];
  FormatTemplate(template_text, value, line, sizeof line);
  PrintLine(line);
}

void PrintFormattedLine(const char* template_text, float value) {
  char line[64];
  FormatTemplate(template_text, value, line, sizeof line);
  PrintLine(line);
}

void PrintTextAt(int16_t row, const char* text) {
  MoveToRow(row);
  console.column = 1;
  for (int16_t i = 0; text[i] != 0 && console.column <= console.columns; ++i)
    PutCharacter(static_cast<uint8_t>(text[i]));
  console.column = 1;
  pc::set_cursor_position(static_cast<uint8_t>(console.row - 1), 0);
}

ShortText PollKey() {
  ShortText t;
  if (!pc::key_waiting()) return t;
  pc::Key key = pc::read_key();
  if (key.character == 0 && key.scan_code == 0) return t;  // Ctrl+Break
  if (key.character != 0) return OneCharacter(static_cast<char>(key.character));
  t.length = 2;
  t.bytes[0] = 0;
  t.bytes[1] = static_cast<char>(key.scan_code);
  return t;
}

ShortText WaitKey() {
  return OneCharacter(static_cast<char>(pc::read_key().character));
}

ShortText ClockText() {
  pc::TimeOfDay now = pc::time_of_day();
  int16_t hours = now.hours, minutes = now.minutes, seconds = now.seconds;
  if (now.hundredths >= 50 && ++seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      if (++hours == 24) hours = 0;
    }
  }
  ShortText t;
  const int16_t parts[3] = {hours, minutes, seconds};
  for (int16_t i = 0; i < 3; ++i) {
    if (i > 0) t.bytes[t.length++] = ':';
    t.bytes[t.length++] = static_cast<char>('0' + parts[i] / 10);
    t.bytes[t.length++] = static_cast<char>('0' + parts[i] % 10);
  }
  return t;
}

void EndProgram() {
  GiveBackDisplay();
  Exit(0);
}

void EndProgramWithText(const char* const* lines, int16_t count, uint8_t exit_code) {
  TakeOverDos();
  const pc::VideoState video = pc::video_state();
  const pc::CursorState cursor = pc::cursor_state();
  console.columns = video.columns;
  console.row = static_cast<int16_t>(cursor.row + 1);
  console.column = static_cast<int16_t>(cursor.column + 1);
  for (int16_t i = 0; i < count; ++i) PrintLine(lines[i]);
  Exit(exit_code);
}

void EndProgramWithError(const char* message) {
  GiveBackDisplay();
  console.attribute = 0x07;
  PrintLine(message);
  Exit(1);
}
