#include "sim/bios/screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/bios/cp437.h"
#include "sim/bios/video_bios.h"

namespace sim {
namespace {

struct GlyphCase {
  uint8_t cell;
  char32_t unicode;
};

TEST(Cp437Test, MapsCellsToTheirGlyphs) {
  const GlyphCase cases[] = {
      {0xF8, U'\u00B0'}, {0xDB, U'\u2588'}, {0x84, U'\u00E4'}, {0x01, U'\u263A'},
      {0x00, U' '},      {0x20, U' '},      {0x7F, U'\u2302'}, {0xFF, U'\u00A0'},
      {'A', U'A'},       {0x1F, U'\u25BC'}, {0xC4, U'\u2500'}, {0x9E, U'\u20A7'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.cell), c.unicode) << "cell 0x" << std::hex << int{c.cell};
  }
}

// A slipped row in the table shows up as two cells with one glyph.
TEST(Cp437Test, EveryCellButTheNulHasItsOwnGlyph) {
  std::set<char32_t> seen;
  for (int cell = 1; cell < 256; ++cell) {
    EXPECT_TRUE(seen.insert(cp437_to_unicode(static_cast<uint8_t>(cell))).second)
        << "cell 0x" << std::hex << cell;
  }
}

TEST(Cp437Test, AppendsUtf8) {
  const struct {
    char32_t code_point;
    const char* utf8;
  } cases[] = {
      {U'A', "A"},
      {U'\u00B0', "\xC2\xB0"},
      {U'\u263A', "\xE2\x98\xBA"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {char32_t{0xD800}, "\xEF\xBF\xBD"},
      {char32_t{0x110000}, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_utf8(&out, c.code_point);
    EXPECT_EQ(out, std::string("x") + c.utf8) << std::hex << uint32_t{c.code_point};
  }
}

class ScreenDumpTest : public ::testing::Test {
 protected:
  void SetUp() override { video.power_on(1); }

  void put(uint8_t row, uint8_t col, uint8_t ch, uint8_t attr) {
    video.set_cursor_position(row, col);
    video.write_char_attr(ch, attr, 1);
  }

  Memory memory;
  VideoBios video{memory};
};

TEST_F(ScreenDumpTest, DumpsTheScreenAsOneLineOfJson) {
  put(0, 0, 0xF8, 0x1E);
  put(0, 1, 'C', 0x07);
  put(0, 2, '"', 0x4F);
  put(0, 3, '\\', 0x70);
  put(24, 39, 0xDB, 0x0C);
  video.set_cursor_position(18, 0);
  video.set_cursor_shape(0x2000);

  std::string blank_text = "\"";
  blank_text.append(40, ' ') += '"';
  std::string blank_attrs;
  for (int i = 0; i < 40; ++i) blank_attrs += "07";
  std::string text =
      "[\"\xC2\xB0"
      "C\\\"\\\\" +
      std::string(36, ' ') + "\"";
  std::string attrs = "[\"1e074f70" + blank_attrs.substr(8) + "\"";
  for (int row = 1; row < 24; ++row) {
    text += "," + blank_text;
    attrs += ",\"" + blank_attrs + "\"";
  }
  text += ",\"" + std::string(39, ' ') + "\xE2\x96\x88\"]";
  attrs += ",\"" + blank_attrs.substr(2) + "0c\"]";

  ScreenSnapshot screen = video.snapshot();
  EXPECT_EQ(screen_dump_json(screen, 3, 123),
            "{\"mode\":1,\"columns\":40,\"cursor\":{\"row\":19,\"column\":1,\"visible\":false},"
            "\"text\":" +
                text + ",\"attributes\":" + attrs + ",\"exit_code\":3,\"virtual_time_ns\":123}");
  EXPECT_EQ(screen_text_json(screen), text);
}

TEST_F(ScreenDumpTest, SnapshotCarriesTheBiosState) {
  video.set_mode(3);
  video.set_cursor_position(4, 79);
  video.set_cursor_shape(0x0D0E);
  put(4, 79, 'x', 0x2A);
  video.set_cursor_position(4, 79);

  ScreenSnapshot screen = video.snapshot();
  EXPECT_EQ(screen.mode, 3);
  EXPECT_EQ(screen.columns, 80);
  EXPECT_EQ(screen.cursor_row, 4);
  EXPECT_EQ(screen.cursor_column, 79);
  EXPECT_TRUE(screen.cursor_visible);
  EXPECT_EQ(screen.cursor_shape, 0x0D0E);
  ASSERT_EQ(screen.characters.size(), 25u * 80);
  ASSERT_EQ(screen.attributes.size(), 25u * 80);
  EXPECT_EQ(screen.characters[4 * 80 + 79], 'x');
  EXPECT_EQ(screen.attributes[4 * 80 + 79], 0x2A);
  std::string head =
      "{\"mode\":3,\"columns\":80,\"cursor\":{\"row\":5,\"column\":80,\"visible\":true},";
  EXPECT_EQ(screen_dump_json(screen, 0, 0).substr(0, head.size()), head);
}

TEST_F(ScreenDumpTest, RowsAsUtf8) {
  put(2, 0, 0x01, 0x07);
  put(2, 1, 0x00, 0x07);
  put(2, 2, 0xB0, 0x07);
  ScreenSnapshot screen = video.snapshot();
  EXPECT_EQ(screen_row_utf8(screen, 2), "\xE2\x98\xBA \xE2\x96\x91" + std::string(37, ' '));
  EXPECT_EQ(screen_row_utf8(screen, 0), std::string(40, ' '));
  EXPECT_EQ(screen_row_utf8(screen, 25), "");
  EXPECT_EQ(screen_row_utf8(screen, -1), "");
}

}  // namespace
}  // namespace sim
