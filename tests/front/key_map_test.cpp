#include "front/key_map.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "sim/bios/cp437.h"

namespace front {
namespace {

std::string shown(std::optional<uint16_t> key) {
  if (!key) return "no key";
  std::ostringstream out;
  out << "0x" << std::hex << *key;
  return out.str();
}

struct CharacterCase {
  char32_t character;
  std::optional<uint16_t> key;
};

TEST(KeyMapTest, TurnsCharactersIntoTheirBiosKeys) {
  const CharacterCase cases[] = {
      // Printable ASCII with the US keyboard's scan codes.
      {U'a', 0x1E61},
      {U'A', 0x1E41},
      {U'1', 0x0231},
      {U' ', 0x3920},
      {U'q', 0x1071},
      {U'~', 0x297E},
      // Control characters as the Ctrl+letter keys; raw mode delivers Ctrl+C as 0x03.
      {0x03, 0x2E03},
      {0x01, 0x1E01},
      {0x1A, 0x2C1A},
      {U'\t', 0x0F09},
      {0x1B, 0x011B},
      // Enter whether the tty translated CR to LF or not; Backspace as DEL or BS.
      {U'\r', 0x1C0D},
      {U'\n', 0x1C0D},
      {0x7F, 0x0E08},
      {0x08, 0x0E08},
      // Non-ASCII characters CP437 has: their CP437 byte, scan code 0.
      {U'\u00E4', 0x0084},  // ä
      {U'\u00B0', 0x00F8},  // °
      {U'\u00DF', 0x00E1},  // ß
      {U'\u00A7', 0x0015},  // § lives in a control-code cell
      {U'\u2591', 0x00B0},  // ░
      // Characters CP437 lacks, C1 controls and code points past the BMP.
      {U'\u00C0', std::nullopt},  // À
      {U'\u20AC', std::nullopt},  // €
      {U'\u4E2D', std::nullopt},
      {0x85, std::nullopt},
      {0x1F600, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(KeyMap::for_character(c.character)), shown(c.key))
        << "U+" << std::hex << static_cast<uint32_t>(c.character);
  }
}

TEST(KeyMapTest, EveryPrintableAsciiCharacterTypesItself) {
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    auto key = KeyMap::for_character(c);
    ASSERT_TRUE(key.has_value()) << "U+" << std::hex << static_cast<uint32_t>(c);
    EXPECT_EQ(*key & 0xFF, c) << "U+" << std::hex << static_cast<uint32_t>(c);
    EXPECT_NE(*key >> 8, 0) << "U+" << std::hex << static_cast<uint32_t>(c);
  }
}

// A character typed as the glyph a cell shows comes back as that cell's byte.
TEST(KeyMapTest, EveryUpperCp437GlyphTypesItsByte) {
  for (int cell = 0x80; cell < 0x100; ++cell) {
    char32_t glyph = sim::cp437_to_unicode(static_cast<uint8_t>(cell));
    EXPECT_EQ(shown(KeyMap::for_character(glyph)), shown(static_cast<uint16_t>(cell)))
        << "cell 0x" << std::hex << cell;
  }
}

struct KeyCodeCase {
  int key_code;
  std::optional<uint16_t> key;
};

TEST(KeyMapTest, TurnsCursorEditingAndFunctionKeysIntoScanCodes) {
  const KeyCodeCase cases[] = {
      {KEY_UP, 0x4800},
      {KEY_DOWN, 0x5000},
      {KEY_LEFT, 0x4B00},
      {KEY_RIGHT, 0x4D00},
      {KEY_HOME, 0x4700},
      {KEY_END, 0x4F00},
      {KEY_PPAGE, 0x4900},
      {KEY_NPAGE, 0x5100},
      {KEY_IC, 0x5200},
      {KEY_DC, 0x5300},
      {KEY_ENTER, 0x1C0D},
      {KEY_BACKSPACE, 0x0E08},
      {KEY_BTAB, 0x0F00},
      {KEY_F(1), 0x3B00},
      {KEY_F(5), 0x3F00},
      {KEY_F(10), 0x4400},
      {KEY_F(11), 0x8500},
      {KEY_F(12), 0x8600},
      // xterm-like terminals report Shift+F1..F12 as F13..F24.
      {KEY_F(13), 0x5400},
      {KEY_F(22), 0x5D00},
      {KEY_F(23), 0x8700},
      {KEY_F(24), 0x8800},
      // Ctrl+F1..F12 as F25..F36, Shift+Ctrl as F37..F48, Alt as F49..F60, Shift+Alt after.
      {KEY_F(25), 0x5E00},
      {KEY_F(34), 0x6700},
      {KEY_F(35), 0x8900},
      {KEY_F(36), 0x8A00},
      {KEY_F(37), 0x5E00},
      {KEY_F(48), 0x8A00},
      {KEY_F(49), 0x6800},
      {KEY_F(58), 0x7100},
      {KEY_F(59), 0x8B00},
      {KEY_F(60), 0x8C00},
      {KEY_F(61), 0x6800},
      {KEY_F(63), 0x6A00},
      // Shift leaves the grey cursor and editing keys alone.
      {KEY_SR, 0x4800},
      {KEY_SLEFT, 0x4B00},
      {KEY_SNEXT, 0x5100},
      {KEY_SDC, 0x5300},
      // Not keys of the PC's keyboard, or not keys at all.
      {KEY_F(0), std::nullopt},
      {KEY_F(64), std::nullopt},
      {KEY_RESIZE, std::nullopt},
      {KEY_MOUSE, std::nullopt},
      {KEY_PRINT, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(KeyMap::for_key_code(c.key_code)), shown(c.key)) << "key code " << c.key_code;
  }
}

struct KeyNameCase {
  const char* name;
  std::optional<uint16_t> key;
};

// Keys with modifiers, by the names ncurses gives the codes it makes up for them.
TEST(KeyMapTest, TurnsModifiedCursorKeysIntoTheEnhancedBiosWords) {
  const KeyNameCase cases[] = {
      {"kUP", 0x4800},   // Shift
      {"kUP2", 0x4800},  // Shift, as some terminals name it
      {"kUP3", 0x9800},  // Alt
      {"kUP5", 0x8D00},  // Ctrl
      {"kUP7", 0x8D00},  // Ctrl+Alt: Ctrl wins
      {"kLFT5", 0x7300},
      {"kRIT6", 0x7400},  // Shift+Ctrl
      {"kHOM5", 0x7700},
      {"kEND4", 0x9F00},  // Shift+Alt
      {"kPRV5", 0x8400},
      {"kNXT3", 0xA100},
      {"kIC5", 0x9200},
      {"kDC3", 0xA300},
      {"kDN8", 0x9100},
      // Not a modifier, not a cursor key, no name.
      {"kUP9", std::nullopt},
      {"kUP55", std::nullopt},
      {"kUPx", std::nullopt},
      {"kDN1", std::nullopt},
      {"kf13", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(KeyMap::for_key_name(c.name)), shown(c.key)) << (c.name ? c.name : "null");
  }
}

struct KeypadCase {
  int key_code;
  std::optional<uint16_t> navigation, numeric;
};

TEST(KeyMapTest, KeypadKeysFollowTheKeypadMode) {
  const KeypadCase cases[] = {
      {KEY_A1, 0x4700, 0x4737},
      {KEY_A3, 0x4900, 0x4939},
      {KEY_B2, std::nullopt, 0x4C35},
      {KEY_C1, 0x4F00, 0x4F31},
      {KEY_C3, 0x5100, 0x5133},
      // Keys outside the keypad's corners ignore the mode.
      {KEY_UP, 0x4800, 0x4800},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(KeyMap::for_key_code(c.key_code, KeyMap::Keypad::kNavigation)),
              shown(c.navigation))
        << "key code " << c.key_code;
    EXPECT_EQ(shown(KeyMap::for_key_code(c.key_code, KeyMap::Keypad::kNumeric)), shown(c.numeric))
        << "key code " << c.key_code;
  }
}

// get_wch's status says whether the value is a character or a key code; the same number means
// different things in the two.
TEST(KeyMapTest, GetWchStatusChoosesBetweenCharacterAndKeyCode) {
  const struct {
    int status;
    uint32_t value;
    std::optional<uint16_t> key;
  } cases[] = {
      {KEY_CODE_YES, static_cast<uint32_t>(KEY_UP), 0x4800},
      {OK, static_cast<uint32_t>(KEY_UP), std::nullopt},  // U+0103 ă, not in CP437
      {OK, 0xE4, 0x0084},
      {KEY_CODE_YES, 0xE4, std::nullopt},
      {OK, 0x03, 0x2E03},
      {ERR, U'a', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(KeyMap::for_get_wch(c.status, c.value)), shown(c.key))
        << "status " << c.status << " value 0x" << std::hex << c.value;
  }
}

}  // namespace
}  // namespace front
