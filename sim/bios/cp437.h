// Code page 437, the character set of the PC's text modes, as Unicode for terminals and dumps.
// Cells 0x00 and 0x20 are shown as a blank; 0x01..0x1F and 0x7F show their CP437 glyphs.
#pragma once

#include <stdint.h>

#include <string>

namespace sim {

char32_t cp437_to_unicode(uint8_t cell_character);
void append_utf8(std::string* out, char32_t code_point);

}  // namespace sim
