#include "sim/bios/keys.h"

#include <cctype>

namespace sim::keys {

namespace {

// The US keyboard's keys for the printable characters 0x20..0x7E: each character's scan code,
// the shifted ones sharing their key's code.
constexpr uint8_t kPrintable[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

uint16_t word(uint8_t scan_code, uint8_t character) {
  return static_cast<uint16_t>(scan_code << 8 | character);
}

struct NamedKey {
  std::string_view name;
  uint16_t word;
};

// The keypad entries are the keys with NumLock on, when they give their digit.
constexpr NamedKey kNamed[] = {
    {"ctrl-break", 0x0000}, {"ctrl-c", 0x2E03},    {"enter", 0x1C0D},    {"esc", 0x011B},
    {"tab", 0x0F09},        {"backspace", 0x0E08}, {"space", 0x3920},    {"up", 0x4800},
    {"down", 0x5000},       {"left", 0x4B00},      {"right", 0x4D00},    {"home", 0x4700},
    {"end", 0x4F00},        {"pgup", 0x4900},      {"pgdn", 0x5100},     {"ins", 0x5200},
    {"del", 0x5300},        {"f1", 0x3B00},        {"f2", 0x3C00},       {"f3", 0x3D00},
    {"f4", 0x3E00},         {"f5", 0x3F00},        {"f6", 0x4000},       {"f7", 0x4100},
    {"f8", 0x4200},         {"f9", 0x4300},        {"f10", 0x4400},      {"f11", 0x8500},
    {"f12", 0x8600},        {"keypad-0", 0x5230},  {"keypad-1", 0x4F31}, {"keypad-2", 0x5032},
    {"keypad-3", 0x5133},   {"keypad-4", 0x4B34},  {"keypad-5", 0x4C35}, {"keypad-6", 0x4D36},
    {"keypad-7", 0x4737},   {"keypad-8", 0x4838},  {"keypad-9", 0x4939},
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint16_t for_character(uint8_t character) {
  switch (character) {
    case 0x00:
      return 0x0300;  // Ctrl+2 (Ctrl+@)
    case 0x08:
      return 0x0E08;  // Backspace
    case 0x09:
      return 0x0F09;  // Tab
    case 0x0D:
      return 0x1C0D;  // Enter
    case 0x1B:
      return 0x011B;  // Esc
    case 0x1C:
      return 0x2B1C;  // Ctrl+Backslash
    case 0x1D:
      return 0x1B1D;  // Ctrl+]
    case 0x1E:
      return 0x071E;  // Ctrl+6 (Ctrl+^)
    case 0x1F:
      return 0x0C1F;  // Ctrl+- (Ctrl+_)
    case 0x7F:
      return 0x0E7F;  // Ctrl+Backspace
    default:
      break;
  }
  if (character <= 0x1A) return word(kPrintable['a' + character - 1 - 0x20], character);
  if (character < 0x7F) return word(kPrintable[character - 0x20], character);
  // Alt with the keypad digits gives any character code with scan code 0.
  return word(0, character);
}

bool for_name(std::string_view name, uint16_t* word) {
  for (const NamedKey& key : kNamed) {
    if (equal_ignoring_case(name, key.name)) {
      *word = key.word;
      return true;
    }
  }
  return false;
}

std::string names() {
  std::string list;
  for (const NamedKey& key : kNamed) {
    if (!list.empty()) list += ", ";
    list += key.name;
  }
  return list;
}

bool parse(std::string_view text, std::vector<uint16_t>* words, std::string* error) {
  std::vector<uint16_t> out;
  auto fail = [&](size_t at, const std::string& why, const std::string& more = "") {
    if (error) *error = why + " (at offset " + std::to_string(at) + ")" + more;
    return false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) return fail(i, "\\ at the end; write \\\\ for a backslash");
      char e = text[i + 1];
      if (e == '\\' || e == '{' || e == '}') {
        out.push_back(for_character(static_cast<uint8_t>(e)));
        ++i;
      } else if (e == 'x') {
        int high = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        int low = i + 3 < text.size() ? hex_digit(text[i + 3]) : -1;
        if (high < 0 || low < 0) return fail(i, "\\x takes exactly two hex digits, as in \\x0d");
        out.push_back(for_character(static_cast<uint8_t>(high << 4 | low)));
        i += 3;
      } else {
        return fail(i, std::string("bad escape \\") + e + "; use \\xNN, \\\\, \\{ or \\}");
      }
    } else if (c == '{') {
      size_t close = text.find('}', i + 1);
      if (close == std::string_view::npos) {
        return fail(i, "unterminated {" + std::string(text.substr(i + 1)) +
                           ": a key name ends with }, a literal brace is \\{");
      }
      std::string_view name = text.substr(i + 1, close - i - 1);
      uint16_t w;
      if (!for_name(name, &w)) {
        return fail(i, "unknown key name {" + std::string(name) + "}",
                    "; the names are " + names());
      }
      out.push_back(w);
      i = close;
    } else {
      out.push_back(for_character(static_cast<uint8_t>(c)));
    }
  }
  *words = std::move(out);
  return true;
}

}  // namespace sim::keys
