#include "sim/bios/video_bios.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sim {
namespace {

class VideoBiosTest : public ::testing::Test {
 protected:
  void put(uint8_t row, uint8_t col, uint8_t ch, uint8_t attr) {
    video.set_cursor_position(row, col);
    video.write_char_attr(ch, attr, 1);
  }
  // Row r holds 'A'+r in attribute r+1 across the screen, so moved rows can be told apart.
  void fill_rows() {
    for (int row = 0; row < VideoBios::kRows; ++row) {
      for (int col = 0; col < video.columns(); ++col) {
        put(static_cast<uint8_t>(row), static_cast<uint8_t>(col), static_cast<uint8_t>('A' + row),
            static_cast<uint8_t>(row + 1));
      }
    }
  }

  Memory memory;
  VideoBios video{memory};
};

struct ModeCase {
  uint8_t mode;
  uint8_t columns;
  uint16_t page_size;
  uint32_t buffer;
  uint32_t other_buffer;
  uint16_t crtc;
  uint16_t shape;
};

void PrintTo(const ModeCase& m, std::ostream* os) {
  *os << "mode " << int{m.mode};
}

class VideoModeTest : public VideoBiosTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(VideoModeTest, SetModeLeavesTheBiosStateOfTheMode) {
  const ModeCase& m = GetParam();
  video.power_on(m.mode == 7 ? 3 : 7);
  video.set_cursor_position(5, 6);
  video.set_cursor_shape(0x2000);
  memory.write16(m.buffer + 2 * 100, 0x1E41);
  memory.write16(m.other_buffer, 0x1234);

  video.set_mode(m.mode);

  EXPECT_EQ(video.mode(), m.mode);
  EXPECT_EQ(video.columns(), m.columns);
  EXPECT_EQ(memory.read8(bda::kVideoMode), m.mode);
  EXPECT_EQ(memory.read16(bda::kVideoColumns), m.columns);
  EXPECT_EQ(memory.read16(bda::kVideoPageSize), m.page_size);
  EXPECT_EQ(memory.read16(bda::kCrtcBase), m.crtc);
  EXPECT_EQ(memory.read8(bda::kVideoRows), 24);
  EXPECT_EQ(memory.read8(bda::kActivePage), 0);
  EXPECT_EQ(memory.read16(bda::kCursorPositions), 0);
  EXPECT_EQ(video.cursor_shape(), m.shape);
  EXPECT_EQ(memory.read16(bda::kCursorShape), m.shape);
  EXPECT_TRUE(video.cursor_visible());
  // The whole page is blank, the other adapter's memory is not touched.
  for (uint32_t i = 0; i < m.page_size; i += 2) {
    ASSERT_EQ(memory.read16(m.buffer + i), 0x0720) << "offset " << i;
  }
  EXPECT_EQ(memory.read16(m.other_buffer), 0x1234);

  put(1, 2, 'z', 0x4E);
  uint32_t cell = m.buffer + 2 * (m.columns + 2);
  EXPECT_EQ(memory.read8(cell), 'z');
  EXPECT_EQ(memory.read8(cell + 1), 0x4E);
  EXPECT_EQ(video.char_at(1, 2), 'z');
  EXPECT_EQ(video.attr_at(1, 2), 0x4E);
}

// mode, columns, page size, its buffer, the other adapter's buffer, CRTC port, cursor shape
constexpr ModeCase kTextModes[] = {
    {0, 40, 0x0800, 0xB8000, 0xB0000, 0x3D4, 0x0607},
    {1, 40, 0x0800, 0xB8000, 0xB0000, 0x3D4, 0x0607},
    {2, 80, 0x1000, 0xB8000, 0xB0000, 0x3D4, 0x0607},
    {3, 80, 0x1000, 0xB8000, 0xB0000, 0x3D4, 0x0607},
    {7, 80, 0x1000, 0xB0000, 0xB8000, 0x3B4, 0x0B0C},
};

INSTANTIATE_TEST_SUITE_P(TextModes, VideoModeTest, ::testing::ValuesIn(kTextModes),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

TEST_F(VideoBiosTest, PowerOnBlanksWhateverWasInTheBuffer) {
  for (uint32_t a = 0xB8000; a < 0xBC000; ++a) memory.write8(a, 0xAA);
  video.power_on(3);
  for (uint32_t a = 0xB8000; a < 0xBC000; a += 2) ASSERT_EQ(memory.read16(a), 0x0720) << a;
  EXPECT_EQ(video.mode(), 3);
  EXPECT_EQ(video.cursor_row(), 0);
  EXPECT_EQ(video.cursor_column(), 0);
  EXPECT_EQ(video.cursor_shape(), 0x0607);
}

TEST_F(VideoBiosTest, PowerOnRefusesModesThatAreNotText) {
  for (uint8_t mode : {4, 6, 8, 0x13, 0x83}) {
    EXPECT_THROW(video.power_on(mode), std::invalid_argument) << int{mode};
  }
}

TEST_F(VideoBiosTest, SetModeWithBit7KeepsTheBuffer) {
  video.power_on(3);
  put(3, 4, 'k', 0x1F);
  video.set_cursor_position(3, 4);

  video.set_mode(0x81);

  EXPECT_EQ(video.mode(), 1);
  EXPECT_EQ(video.columns(), 40);
  EXPECT_EQ(video.cursor_row(), 0);
  EXPECT_EQ(memory.read16(0xB8000 + 2 * (3 * 80 + 4)), 0x1F6B);
}

TEST_F(VideoBiosTest, SetModeIgnoresModesThisPcCannotShow) {
  video.power_on(3);
  put(2, 2, 'q', 0x2F);
  video.set_cursor_position(7, 8);
  video.set_cursor_shape(0x0D0E);

  for (uint8_t mode : {4, 5, 6, 8, 0x0D, 0x13, 0x84}) {
    video.set_mode(mode);
    EXPECT_EQ(video.mode(), 3) << int{mode};
    EXPECT_EQ(video.columns(), 80);
    EXPECT_EQ(video.cursor_row(), 7);
    EXPECT_EQ(video.cursor_column(), 8);
    EXPECT_EQ(video.cursor_shape(), 0x0D0E);
    EXPECT_EQ(video.char_at(2, 2), 'q');
  }
}

TEST_F(VideoBiosTest, CursorShapeBit5OfTheStartLineHidesTheCursor) {
  video.power_on(3);
  const struct {
    uint16_t shape;
    bool visible;
  } cases[] = {{0x0607, true},  {0x0B0C, true},  {0x0007, true},  {0x1F00, true},
               {0x2000, false}, {0x2607, false}, {0x3F1F, false}, {0x6000, false}};
  for (const auto& c : cases) {
    video.set_cursor_shape(c.shape);
    EXPECT_EQ(video.cursor_shape(), c.shape);
    EXPECT_EQ(memory.read8(bda::kCursorShape), c.shape & 0xFF) << "end line in the low byte";
    EXPECT_EQ(video.cursor_visible(), c.visible) << std::hex << c.shape;
  }
}

TEST_F(VideoBiosTest, CursorPositionIsStoredAsTheBiosStoresIt) {
  video.power_on(3);
  const struct { uint8_t row, column; } cases[] = {{0, 0}, {18, 1}, {24, 79}, {30, 90}, {255, 255}};
  for (const auto& c : cases) {
    video.set_cursor_position(c.row, c.column);
    EXPECT_EQ(memory.read16(bda::kCursorPositions), c.row << 8 | c.column);
    EXPECT_EQ(video.cursor_row(), c.row);
    EXPECT_EQ(video.cursor_column(), c.column);
  }
}

struct Cell {
  int row, col;
  uint8_t ch, attr;
};

struct WriteCase {
  const char* name;
  uint8_t mode;
  uint8_t row, col;
  uint16_t count;
  std::vector<Cell> expect;
};

void PrintTo(const WriteCase& w, std::ostream* os) {
  *os << w.name;
}

class WriteCharAttrTest : public VideoBiosTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteCharAttrTest, WritesCountCellsFromTheCursorWithoutMovingIt) {
  const WriteCase& w = GetParam();
  video.power_on(w.mode);
  video.set_cursor_position(w.row, w.col);

  video.write_char_attr('*', 0x5E, w.count);

  EXPECT_EQ(video.cursor_row(), w.row);
  EXPECT_EQ(video.cursor_column(), w.col);
  for (const Cell& c : w.expect) {
    EXPECT_EQ(video.char_at(c.row, c.col), c.ch) << c.row << "," << c.col;
    EXPECT_EQ(video.attr_at(c.row, c.col), c.attr) << c.row << "," << c.col;
  }
}

constexpr uint8_t kSet = '*', kSetAttr = 0x5E, kBlank = ' ', kBlankAttr = 0x07;

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCharAttrTest,
    ::testing::Values(WriteCase{.name = "One",
                                .mode = 3,
                                .row = 5,
                                .col = 10,
                                .count = 1,
                                .expect = {{5, 9, kBlank, kBlankAttr},
                                           {5, 10, kSet, kSetAttr},
                                           {5, 11, kBlank, kBlankAttr}}},
                      WriteCase{.name = "None",
                                .mode = 3,
                                .row = 5,
                                .col = 10,
                                .count = 0,
                                .expect = {{5, 10, kBlank, kBlankAttr}}},
                      WriteCase{.name = "WrapsInto80ColumnRow",
                                .mode = 3,
                                .row = 0,
                                .col = 78,
                                .count = 5,
                                .expect = {{0, 77, kBlank, kBlankAttr},
                                           {0, 78, kSet, kSetAttr},
                                           {0, 79, kSet, kSetAttr},
                                           {1, 0, kSet, kSetAttr},
                                           {1, 2, kSet, kSetAttr},
                                           {1, 3, kBlank, kBlankAttr}}},
                      WriteCase{.name = "WrapsInto40ColumnRow",
                                .mode = 1,
                                .row = 3,
                                .col = 38,
                                .count = 3,
                                .expect = {{3, 39, kSet, kSetAttr},
                                           {4, 0, kSet, kSetAttr},
                                           {4, 1, kBlank, kBlankAttr}}},
                      WriteCase{.name = "SpansRows",
                                .mode = 3,
                                .row = 10,
                                .col = 0,
                                .count = 240,
                                .expect = {{9, 79, kBlank, kBlankAttr},
                                           {10, 0, kSet, kSetAttr},
                                           {12, 79, kSet, kSetAttr},
                                           {13, 0, kBlank, kBlankAttr}}},
                      // Past the bottom right the cells land off-screen in the CGA's memory ...
                      WriteCase{.name = "ColourRunsOffTheScreen",
                                .mode = 3,
                                .row = 24,
                                .col = 79,
                                .count = 30,
                                .expect = {{24, 79, kSet, kSetAttr}, {0, 0, kBlank, kBlankAttr}}},
                      // ... while the MDA's 4 KiB wrap back to the top after 48 off-screen cells.
                      WriteCase{.name = "MonochromeWrapsToTheTop",
                                .mode = 7,
                                .row = 24,
                                .col = 79,
                                .count = 51,
                                .expect = {{24, 79, kSet, kSetAttr},
                                           {0, 0, kSet, kSetAttr},
                                           {0, 1, kSet, kSetAttr},
                                           {0, 2, kBlank, kBlankAttr}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoBiosTest, WritesStayInsideTheAdapterMemory) {
  for (uint8_t mode : {3, 7}) {
    Memory fresh;
    VideoBios bios{fresh};
    bios.power_on(mode);
    uint32_t first = mode == 7 ? VideoBios::kMonoBuffer : VideoBios::kColourBuffer;
    uint32_t size = mode == 7 ? VideoBios::kMonoMemorySize : VideoBios::kColourMemorySize;
    bios.set_cursor_position(255, 255);
    bios.write_char_attr('#', 0x0F, 0xFFFF);
    for (uint32_t a = 0; a < Memory::kSize; ++a) {
      if (a >= first && a < first + size) continue;
      if (a >= 0x400 && a < 0x500) continue;
      ASSERT_EQ(fresh.read8(a), 0) << "mode " << int{mode} << " wrote 0x" << std::hex << a;
    }
  }
}

struct Window {
  uint8_t top, left, bottom, right;
};

struct ScrollCase {
  const char* name;
  uint8_t lines, attr;
  Window window;
  std::vector<Cell> expect;
};

void PrintTo(const ScrollCase& s, std::ostream* os) {
  *os << s.name;
}

class ScrollUpTest : public VideoBiosTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollUpTest, MovesAndBlanksTheWindow) {
  const ScrollCase& s = GetParam();
  video.power_on(3);
  fill_rows();

  video.scroll_up(s.lines, s.attr, s.window.top, s.window.left, s.window.bottom, s.window.right);

  for (const Cell& c : s.expect) {
    EXPECT_EQ(video.char_at(c.row, c.col), c.ch) << c.row << "," << c.col;
    EXPECT_EQ(video.attr_at(c.row, c.col), c.attr) << c.row << "," << c.col;
  }
}

// Row r was filled with 'A'+r in attribute r+1.
constexpr Cell Row(int row, int col, int from_row) {
  return {row, col, static_cast<uint8_t>('A' + from_row), static_cast<uint8_t>(from_row + 1)};
}
constexpr Cell Blank(int row, int col, uint8_t attr) {
  return {row, col, ' ', attr};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollUpTest,
    ::testing::Values(
        ScrollCase{.name = "OneLineAboveTheStatusRow",
                   .lines = 1,
                   .attr = 0x1F,
                   .window = {.top = 0, .left = 0, .bottom = 23, .right = 79},
                   .expect = {Row(0, 0, 1), Row(0, 79, 1), Row(22, 40, 23), Blank(23, 0, 0x1F),
                              Blank(23, 79, 0x1F), Row(24, 0, 24), Row(24, 79, 24)}},
        ScrollCase{.name = "ZeroLinesBlanksTheWindow",
                   .lines = 0,
                   .attr = 0x70,
                   .window = {.top = 5, .left = 10, .bottom = 7, .right = 20},
                   .expect = {Blank(5, 10, 0x70), Blank(7, 20, 0x70), Blank(6, 15, 0x70),
                              Row(4, 10, 4), Row(8, 20, 8), Row(5, 9, 5), Row(7, 21, 7)}},
        ScrollCase{
            .name = "PartialWindow",
            .lines = 2,
            .attr = 0x30,
            .window = {.top = 10, .left = 5, .bottom = 15, .right = 9},
            .expect = {Row(10, 5, 12), Row(13, 9, 15), Blank(14, 5, 0x30), Blank(15, 9, 0x30),
                       Row(10, 4, 10), Row(15, 10, 15), Row(9, 5, 9), Row(16, 5, 16)}},
        ScrollCase{.name = "AsManyLinesAsTheWindowBlanksIt",
                   .lines = 3,
                   .attr = 0x40,
                   .window = {.top = 2, .left = 0, .bottom = 4, .right = 79},
                   .expect = {Blank(2, 0, 0x40), Blank(4, 79, 0x40), Row(1, 0, 1), Row(5, 0, 5)}},
        ScrollCase{.name = "MoreLinesThanTheWindowBlanksIt",
                   .lines = 200,
                   .attr = 0x40,
                   .window = {.top = 2, .left = 0, .bottom = 4, .right = 79},
                   .expect = {Blank(2, 0, 0x40), Blank(4, 79, 0x40), Row(1, 0, 1), Row(5, 0, 5)}},
        ScrollCase{
            .name = "WindowClippedToTheScreen",
            .lines = 1,
            .attr = 0x17,
            .window = {.top = 0, .left = 0, .bottom = 200, .right = 200},
            .expect = {Row(0, 0, 1), Row(23, 79, 24), Blank(24, 0, 0x17), Blank(24, 79, 0x17)}},
        ScrollCase{
            .name = "SingleCell",
            .lines = 1,
            .attr = 0x02,
            .window = {.top = 12, .left = 40, .bottom = 12, .right = 40},
            .expect = {Blank(12, 40, 0x02), Row(12, 39, 12), Row(12, 41, 12), Row(11, 40, 11)}},
        ScrollCase{.name = "TopBelowBottomDoesNothing",
                   .lines = 1,
                   .attr = 0x40,
                   .window = {.top = 10, .left = 0, .bottom = 9, .right = 79},
                   .expect = {Row(9, 0, 9), Row(10, 0, 10)}},
        ScrollCase{.name = "LeftRightOfRightDoesNothing",
                   .lines = 0,
                   .attr = 0x40,
                   .window = {.top = 0, .left = 50, .bottom = 24, .right = 49},
                   .expect = {Row(0, 49, 0), Row(0, 50, 0), Row(24, 50, 24)}},
        ScrollCase{.name = "WindowOffTheScreenDoesNothing",
                   .lines = 0,
                   .attr = 0x40,
                   .window = {.top = 25, .left = 0, .bottom = 30, .right = 79},
                   .expect = {Row(24, 0, 24), Row(24, 79, 24)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoBiosTest, ScrollUpIn40Columns) {
  video.power_on(1);
  fill_rows();
  video.scroll_up(1, 0x1F, 0, 0, 24, 79);
  EXPECT_EQ(video.char_at(0, 39), 'B');
  EXPECT_EQ(video.char_at(23, 0), 'Y');
  EXPECT_EQ(video.char_at(24, 39), ' ');
  EXPECT_EQ(video.attr_at(24, 39), 0x1F);
  // Clipping at column 39 keeps the scroll off the off-screen rest of the page.
  EXPECT_EQ(memory.read16(VideoBios::kColourBuffer + 2 * 40 * 25), 0x0720);
}

TEST_F(VideoBiosTest, CellsOutsideTheScreenReadAsZero) {
  video.power_on(1);
  EXPECT_EQ(video.char_at(0, 40), 0);
  EXPECT_EQ(video.char_at(25, 0), 0);
  EXPECT_EQ(video.attr_at(-1, 0), 0);
  EXPECT_EQ(video.attr_at(0, -1), 0);
}

}  // namespace
}  // namespace sim
