#include "sim/bios/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim::keys {
namespace {

TEST(KeysTest, CharactersGiveTheWordsOfTheirUsKeys) {
  const struct {
    uint8_t character;
    uint16_t word;
  } cases[] = {
      {'2', 0x0332},  {'a', 0x1E61},  {'A', 0x1E41},  {' ', 0x3920},  {'z', 0x2C7A},
      {'0', 0x0B30},  {'@', 0x0340},  {'~', 0x297E},  {'{', 0x1A7B},  {'\\', 0x2B5C},
      {'?', 0x353F},  {'"', 0x2822},  {'+', 0x0D2B},  {'q', 0x1071},  {'M', 0x324D},
      {0x01, 0x1E01}, {0x03, 0x2E03}, {0x1A, 0x2C1A}, {0x0A, 0x240A}, {0x0D, 0x1C0D},
      {0x1B, 0x011B}, {0x09, 0x0F09}, {0x08, 0x0E08}, {0x80, 0x0080}, {0xF8, 0x00F8},
      {0xFF, 0x00FF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(for_character(c.character), c.word) << "character 0x" << std::hex << int{c.character};
  }
}

// Every character reaches the program as itself, and every ASCII one from a real key.
TEST(KeysTest, EveryByteKeepsItsCharacter) {
  for (int c = 0; c < 256; ++c) {
    uint16_t word = for_character(static_cast<uint8_t>(c));
    EXPECT_EQ(word & 0xFF, c);
    if (c < 0x80) {
      EXPECT_NE(word >> 8, 0) << "character 0x" << std::hex << c;
    }
  }
}

TEST(KeysTest, NamedKeys) {
  const struct {
    const char* name;
    uint16_t word;
  } cases[] = {
      {"ctrl-break", 0x0000}, {"ctrl-c", 0x2E03},    {"enter", 0x1C0D}, {"esc", 0x011B},
      {"tab", 0x0F09},        {"backspace", 0x0E08}, {"space", 0x3920}, {"up", 0x4800},
      {"down", 0x5000},       {"left", 0x4B00},      {"right", 0x4D00}, {"home", 0x4700},
      {"end", 0x4F00},        {"pgup", 0x4900},      {"pgdn", 0x5100},  {"ins", 0x5200},
      {"del", 0x5300},        {"f1", 0x3B00},        {"f10", 0x4400},   {"f11", 0x8500},
      {"f12", 0x8600},        {"keypad-2", 0x5032},  {"F1", 0x3B00},    {"Ctrl-Break", 0x0000},
      {"ENTER", 0x1C0D},
  };
  for (const auto& c : cases) {
    uint16_t word = 0xFFFF;
    EXPECT_TRUE(for_name(c.name, &word)) << c.name;
    EXPECT_EQ(word, c.word) << c.name;
  }
  uint16_t word = 0x1234;
  for (const char* name : {"", "f13", "ctrl", "enter ", "keypad-x"}) {
    EXPECT_FALSE(for_name(name, &word)) << name;
  }
  EXPECT_EQ(word, 0x1234);
}

struct ParseCase {
  const char* text;
  std::vector<uint16_t> words;
};

TEST(KeysTest, ParsesKeysText) {
  const ParseCase cases[] = {
      {"", {}},
      {"ab", {0x1E61, 0x3062}},
      {"q\\x0d", {0x1071, 0x1C0D}},
      {"\\xF8\\xf8", {0x00F8, 0x00F8}},
      {"\\x00", {0x0300}},
      {"\\\\", {0x2B5C}},
      {"\\{enter}", {0x1A7B, 0x1265, 0x316E, 0x1474, 0x1265, 0x1372, 0x1B7D}},
      {"}", {0x1B7D}},
      {"{enter}", {0x1C0D}},
      {"{ESC}q", {0x011B, 0x1071}},
      {"1{f10}2", {0x0231, 0x4400, 0x0332}},
      {"{ctrl-break}{ctrl-c}", {0x0000, 0x2E03}},
      {"{keypad-2}{up}", {0x5032, 0x4800}},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> words = {0x9999};
    std::string error;
    EXPECT_TRUE(parse(c.text, &words, &error)) << c.text << ": " << error;
    EXPECT_EQ(words, c.words) << c.text;
  }
}

TEST(KeysTest, ParseErrorsSayWhatIsWrongAndWhere) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"a{bogus}", "unknown key name {bogus} (at offset 1)"},
      {"{}", "unknown key name {} (at offset 0)"},
      {"ab{enter", "unterminated {enter"},
      {"\\q", "bad escape \\q"},
      {"x\\x4", "\\x takes exactly two hex digits"},
      {"\\xg0", "\\x takes exactly two hex digits"},
      {"\\x", "\\x takes exactly two hex digits"},
      {"ab\\", "(at offset 2)"},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> words = {0x9999};
    std::string error;
    EXPECT_FALSE(parse(c.text, &words, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    EXPECT_EQ(words, std::vector<uint16_t>{0x9999}) << c.text;
  }
}

}  // namespace
}  // namespace sim::keys
