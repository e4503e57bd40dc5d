#include "front/key_map.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <string>
#include <string_view>

#include "sim/bios/cp437.h"
#include "sim/bios/keys.h"

namespace front {

namespace {

std::optional<uint16_t> named(const char* name) {
  uint16_t word = 0;
  if (!sim::keys::for_name(name, &word)) return std::nullopt;
  return word;
}

// Alt+number-pad entry types any CP437 byte with scan code 0, so that is what a character the
// terminal decoded for us becomes. Only non-ASCII code points get here; CP437 shows some of
// them (§, ¶) in its control-code cells.
std::optional<uint16_t> cp437_byte(char32_t code_point) {
  for (int cell = 1; cell < 256; ++cell) {
    if (sim::cp437_to_unicode(static_cast<uint8_t>(cell)) == code_point) {
      return static_cast<uint16_t>(cell);
    }
  }
  return std::nullopt;
}

// Shift+F1..F10 and Shift+F11/F12 as the keyboard BIOS stores them.
uint16_t shifted_function_key(int number) {
  return static_cast<uint16_t>((number <= 10 ? 0x53 + number : 0x86 + number - 10) << 8);
}

// Ctrl+ and Alt+F1..F12 likewise.
uint16_t ctrl_function_key(int number) {
  return static_cast<uint16_t>((number <= 10 ? 0x5D + number : 0x88 + number - 10) << 8);
}
uint16_t alt_function_key(int number) {
  return static_cast<uint16_t>((number <= 10 ? 0x67 + number : 0x8A + number - 10) << 8);
}

}  // namespace

std::optional<uint16_t> KeyMap::for_character(char32_t character) {
  // The tty turns Enter's CR into LF unless told otherwise, and terminals disagree on whether
  // Backspace sends DEL or BS.
  if (character == U'\r' || character == U'\n') return named("enter");
  if (character == 0x7F || character == 0x08) return named("backspace");
  if (character < 0x80) return sim::keys::for_character(static_cast<uint8_t>(character));
  return cp437_byte(character);
}

std::optional<uint16_t> KeyMap::for_key_code(int key_code, Keypad keypad) {
  struct Named {
    int key_code;
    const char* name;          // null: no key
    const char* numeric_name;  // with the keypad in numeric mode
  };
  // KEY_A1..KEY_C3 are the keypad's corners and centre, which ncurses reports apart from the
  // grey keys. With Num Lock off the PC's keypad 5 types nothing.
  static constexpr Named kNamed[] = {
      {KEY_ENTER, "enter", "enter"},
      {KEY_BACKSPACE, "backspace", "backspace"},
      {KEY_UP, "up", "up"},
      {KEY_DOWN, "down", "down"},
      {KEY_LEFT, "left", "left"},
      {KEY_RIGHT, "right", "right"},
      {KEY_HOME, "home", "home"},
      {KEY_END, "end", "end"},
      {KEY_PPAGE, "pgup", "pgup"},
      {KEY_NPAGE, "pgdn", "pgdn"},
      {KEY_IC, "ins", "ins"},
      {KEY_DC, "del", "del"},
      {KEY_A1, "home", "keypad-7"},
      {KEY_A3, "pgup", "keypad-9"},
      {KEY_B2, nullptr, "keypad-5"},
      {KEY_C1, "end", "keypad-1"},
      {KEY_C3, "pgdn", "keypad-3"},
      // Shift leaves the grey cursor and editing keys as they are.
      {KEY_SR, "up", "up"},
      {KEY_SF, "down", "down"},
      {KEY_SLEFT, "left", "left"},
      {KEY_SRIGHT, "right", "right"},
      {KEY_SHOME, "home", "home"},
      {KEY_SEND, "end", "end"},
      {KEY_SPREVIOUS, "pgup", "pgup"},
      {KEY_SNEXT, "pgdn", "pgdn"},
      {KEY_SIC, "ins", "ins"},
      {KEY_SDC, "del", "del"},
  };
  for (const Named& key : kNamed) {
    if (key.key_code != key_code) continue;
    const char* name = keypad == Keypad::kNumeric ? key.numeric_name : key.name;
    return name != nullptr ? named(name) : std::nullopt;
  }
  // The PC types Shift+Tab as the Tab key without a character.
  if (key_code == KEY_BTAB) return 0x0F00;
  if (key_code >= KEY_F(1) && key_code <= KEY_F(12)) {
    std::string name = "f";
    name += std::to_string(key_code - KEY_F0);
    return named(name.c_str());
  }
  if (key_code >= KEY_F(13) && key_code <= KEY_F(24)) {
    return shifted_function_key(key_code - KEY_F(12));
  }
  // F25 and on, in groups of twelve: Ctrl, Shift+Ctrl, Alt, then Shift+Alt (xterm's kf61..63
  // end there). Ctrl and Alt win over Shift, as on the PC.
  if (key_code >= KEY_F(25) && key_code <= KEY_F(48)) {
    return ctrl_function_key((key_code - KEY_F(25)) % 12 + 1);
  }
  if (key_code >= KEY_F(49) && key_code <= KEY_F(63)) {
    return alt_function_key((key_code - KEY_F(49)) % 12 + 1);
  }
  return std::nullopt;
}

std::optional<uint16_t> KeyMap::for_key_name(const char* name) {
  struct Modified {
    const char* name;  // terminfo's extended name without the modifier digit
    const char* plain;
    uint16_t alt, ctrl;
  };
  static constexpr Modified kModified[] = {
      {"kUP", "up", 0x9800, 0x8D00},    {"kDN", "down", 0xA000, 0x9100},
      {"kLFT", "left", 0x9B00, 0x7300}, {"kRIT", "right", 0x9D00, 0x7400},
      {"kHOM", "home", 0x9700, 0x7700}, {"kEND", "end", 0x9F00, 0x7500},
      {"kPRV", "pgup", 0x9900, 0x8400}, {"kNXT", "pgdn", 0xA100, 0x7600},
      {"kIC", "ins", 0xA200, 0x9200},   {"kDC", "del", 0xA300, 0x9300},
  };
  if (name == nullptr) return std::nullopt;
  const std::string_view text(name);
  for (const Modified& key : kModified) {
    const std::string_view base(key.name);
    if (text.substr(0, base.size()) != base) continue;
    const std::string_view suffix = text.substr(base.size());
    // No digit is Shift; 3 Alt, 4 Shift+Alt, 5 Ctrl, 6 Shift+Ctrl, 7 Alt+Ctrl, 8 all three.
    if (suffix.empty()) return named(key.plain);
    if (suffix.size() != 1 || suffix[0] < '2' || suffix[0] > '8') return std::nullopt;
    const int modifiers = suffix[0] - '1';  // bit 0 Shift, bit 1 Alt, bit 2 Ctrl
    if (modifiers & 4) return key.ctrl;
    if (modifiers & 2) return key.alt;
    return named(key.plain);
  }
  return std::nullopt;
}

std::optional<uint16_t> KeyMap::for_get_wch(int status, uint32_t value, Keypad keypad) {
  if (status == KEY_CODE_YES) return for_key_code(static_cast<int>(value), keypad);
  if (status == OK) return for_character(static_cast<char32_t>(value));
  return std::nullopt;
}

}  // namespace front
