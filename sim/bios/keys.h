// Keys as the keyboard BIOS stores them: one word per key, the scan code in the high byte and
// the character in the low byte (int 16h AH=00h returns it in AX). Keys without a character
// (cursor and function keys) have character 0; Ctrl+Break leaves the word 0x0000.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace sim::keys {

// The word a US keyboard produces for a typed character (0x00..0xFF). Control characters map
// to their Ctrl+letter keys (0x03 is Ctrl+C, 0x2E03), CR to Enter (0x1C0D), ESC to 0x011B,
// TAB to 0x0F09, BS to 0x0E08; a byte no key produces gets scan code 0.
uint16_t for_character(uint8_t character);

// Named keys as written in braces in --keys: ctrl-break, ctrl-c, enter, esc, tab, backspace,
// space, up, down, left, right, home, end, pgup, pgdn, ins, del, f1..f12. Case-insensitive.
bool for_name(std::string_view name, uint16_t* word);
// Every name for_name knows, comma-separated.
std::string names();

// The --keys text: plain characters, \xNN for any byte, \\ for a backslash, {name} for a named
// key. On error returns false and says why in `error`.
bool parse(std::string_view text, std::vector<uint16_t>* words, std::string* error);

}  // namespace sim::keys
