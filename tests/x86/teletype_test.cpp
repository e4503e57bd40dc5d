// The BIOS teletype that DOS's console output goes through.
#include "sim/x86/teletype.h"

#include <gtest/gtest.h>

#include <string>

namespace sim::x86 {
namespace {

class X86Teletype40 : public ::testing::Test {
 protected:
  void SetUp() override { video.power_on(1); }
  void Type(const std::string& text) {
    for (char c : text) teletype(video, static_cast<uint8_t>(c));
  }
  std::string Row(int row) {
    std::string text;
    for (int column = 0; column < video.columns(); ++column)
      text += static_cast<char>(video.char_at(row, column));
    return text;
  }
  Memory memory;
  VideoBios video{memory};
};

TEST_F(X86Teletype40, WritesAtTheCursorKeepingTheCellsAttribute) {
  video.set_cursor_position(2, 5);
  video.write_char_attr(' ', 0x1E, 3);
  Type("ab\x07");
  EXPECT_EQ(Row(2).substr(5, 3), "ab ");
  EXPECT_EQ(video.attr_at(2, 5), 0x1E);
  EXPECT_EQ(video.attr_at(2, 6), 0x1E);
  EXPECT_EQ(video.cursor_row(), 2);
  EXPECT_EQ(video.cursor_column(), 7);
}

TEST_F(X86Teletype40, ControlCharactersMoveTheCursor) {
  video.set_cursor_position(4, 3);
  Type("\b\b\b\bxy\rY\nz");               // backspace stops at column 0
  EXPECT_EQ(Row(4).substr(0, 3), "Yy ");  // the carriage return went back to the x
  EXPECT_EQ(Row(5).substr(0, 2), " z");   // the line feed kept the column
  EXPECT_EQ(video.cursor_row(), 5);
  EXPECT_EQ(video.cursor_column(), 2);
}

TEST_F(X86Teletype40, WrapsAtTheRightEdgeAndScrollsBelowTheLastRow) {
  video.set_cursor_position(0, 0);
  Type("top");
  video.set_cursor_position(24, 38);
  video.write_char_attr(' ', 0x4F, 2);
  Type("ab");  // "b" takes the last cell; the cursor goes on to a new row
  EXPECT_EQ(Row(23).substr(38), "ab");
  EXPECT_EQ(Row(24), std::string(40, ' '));
  EXPECT_EQ(video.attr_at(24, 0), 0x4F);
  EXPECT_EQ(Row(0).substr(0, 3), "   ");  // "top" scrolled off the screen
  EXPECT_EQ(video.cursor_row(), 24);
  EXPECT_EQ(video.cursor_column(), 0);
  Type("\n");
  EXPECT_EQ(Row(22).substr(38), "ab");
}

}  // namespace
}  // namespace sim::x86
