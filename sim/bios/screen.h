// What the text screen shows at one moment, read from the video BIOS state and the text buffer,
// and its JSON forms for screen dumps and the per-poll screen log.
//
// Rows and columns in the snapshot count from 0, as the BIOS counts them; the JSON counts them
// from 1, as a person reads a screen.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct ScreenSnapshot {
  static constexpr int kRows = 25;

  uint8_t mode = 3;
  uint8_t columns = 80;
  uint8_t cursor_row = 0, cursor_column = 0;
  bool cursor_visible = true;
  uint16_t cursor_shape = 0x0607;
  // kRows * columns cells each, row-major.
  std::vector<uint8_t> characters, attributes;
};

// One line: {"mode":..,"columns":..,"cursor":{"row":..,"column":..,"visible":..},
// "text":[25 rows],"attributes":[25 rows of 2*columns lowercase hex digits],
// "exit_code":..,"virtual_time_ns":..}
std::string screen_dump_json(const ScreenSnapshot& screen, int exit_code, uint64_t virtual_time_ns);
// The JSON array of the 25 rows as text.
std::string screen_text_json(const ScreenSnapshot& screen);
// Row `row` (from 0) as UTF-8, `columns` characters; empty for a row outside the screen.
std::string screen_row_utf8(const ScreenSnapshot& screen, int row);

}  // namespace sim
