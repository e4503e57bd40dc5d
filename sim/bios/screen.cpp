#include "sim/bios/screen.h"

#include "sim/bios/cp437.h"

namespace sim {

namespace {

// A snapshot built by hand may hold fewer cells than its geometry says; the missing ones show
// as the blank cell the BIOS clears the screen with.
uint8_t cell(const std::vector<uint8_t>& cells, size_t index, uint8_t blank) {
  return index < cells.size() ? cells[index] : blank;
}

void append_json_string(std::string* out, const std::string& utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (byte < 0x20) {
      *out += "\\u00";
      out->push_back(kHex[byte >> 4]);
      out->push_back(kHex[byte & 0xF]);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

std::string row_attributes_hex(const ScreenSnapshot& screen, int row) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  size_t first = static_cast<size_t>(row) * screen.columns;
  for (size_t i = first; i < first + screen.columns; ++i) {
    uint8_t a = cell(screen.attributes, i, 0x07);
    hex.push_back(kHex[a >> 4]);
    hex.push_back(kHex[a & 0xF]);
  }
  return hex;
}

}  // namespace

std::string screen_row_utf8(const ScreenSnapshot& screen, int row) {
  std::string text;
  if (row < 0 || row >= ScreenSnapshot::kRows) return text;
  size_t first = static_cast<size_t>(row) * screen.columns;
  for (size_t i = first; i < first + screen.columns; ++i) {
    append_utf8(&text, cp437_to_unicode(cell(screen.characters, i, ' ')));
  }
  return text;
}

std::string screen_text_json(const ScreenSnapshot& screen) {
  std::string json = "[";
  for (int row = 0; row < ScreenSnapshot::kRows; ++row) {
    if (row > 0) json.push_back(',');
    append_json_string(&json, screen_row_utf8(screen, row));
  }
  json.push_back(']');
  return json;
}

std::string screen_dump_json(const ScreenSnapshot& screen, int exit_code,
                             uint64_t virtual_time_ns) {
  std::string json = "{\"mode\":" + std::to_string(screen.mode) +
                     ",\"columns\":" + std::to_string(screen.columns) +
                     ",\"cursor\":{\"row\":" + std::to_string(screen.cursor_row + 1) +
                     ",\"column\":" + std::to_string(screen.cursor_column + 1) +
                     ",\"visible\":" + (screen.cursor_visible ? "true" : "false") +
                     "},\"text\":" + screen_text_json(screen) + ",\"attributes\":[";
  for (int row = 0; row < ScreenSnapshot::kRows; ++row) {
    if (row > 0) json.push_back(',');
    append_json_string(&json, row_attributes_hex(screen, row));
  }
  json += "],\"exit_code\":" + std::to_string(exit_code) +
          ",\"virtual_time_ns\":" + std::to_string(virtual_time_ns) + "}";
  return json;
}

}  // namespace sim
