// What a terminal key becomes on the virtual PC: ncurses' get_wch delivers either a character
// (a Unicode code point, already decoded from the terminal's UTF-8) or a KEY_* code for a key
// that sent an escape sequence. The PC's keyboard BIOS wants one word per key, the scan code in
// the high byte and the character in the low byte (sim/keys.h).
#pragma once

#include <stdint.h>

#include <optional>

namespace front {

struct KeyMap {
  // How the numeric keypad's KEY_A1 (7), KEY_A3 (9), KEY_B2 (5), KEY_C1 (1) and KEY_C3 (3)
  // count: as Home/PgUp/-/End/PgDn (Num Lock off, the PC's default) or as digits.
  enum class Keypad { kNavigation, kNumeric };

  // A character get_wch returned with OK. Control characters become their Ctrl+letter keys
  // (0x03 is Ctrl+C, 0x2E03: in raw mode it is a key, not a signal), CR and LF Enter, DEL and
  // BS Backspace; a non-ASCII character that CP437 can show becomes its CP437 byte with scan
  // code 0, as Alt+number-pad entry types it. Anything else is no key.
  static std::optional<uint16_t> for_character(char32_t character);

  // A code get_wch returned with KEY_CODE_YES: cursor and editing keys, F1..F12 (and F13..F24,
  // F25..F48 and F49..F63, which xterm-like terminals send for Shift+, Ctrl+ and Alt+F1..F12),
  // Enter, Backspace, Shift+Tab and the keypad. KEY_RESIZE, mouse events and keys the PC keyboard
  // lacks are no key.
  static std::optional<uint16_t> for_key_code(int key_code, Keypad keypad = Keypad::kNavigation);

  // A key code ncurses made up for a key with modifiers, known by the name keyname() gives it
  // ("kUP5" is Ctrl+Up): the cursor and editing keys with Shift, Alt or Ctrl, as the enhanced
  // keyboard BIOS reports them (Shift adds nothing to these keys, Ctrl wins over Alt). Other
  // names are no key.
  static std::optional<uint16_t> for_key_name(const char* name);

  // Either of the two, as get_wch's status (OK or KEY_CODE_YES) says.
  static std::optional<uint16_t> for_get_wch(int status, uint32_t value,
                                             Keypad keypad = Keypad::kNavigation);
};

}  // namespace front
