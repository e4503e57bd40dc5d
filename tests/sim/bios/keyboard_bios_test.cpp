#include "sim/bios/keyboard_bios.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

class KeyboardBiosTest : public ::testing::Test {
 protected:
  void SetUp() override { keyboard.power_on(); }

  uint16_t head() const { return memory.read16(bda::kKeyboardHead); }
  uint16_t tail() const { return memory.read16(bda::kKeyboardTail); }

  Memory memory;
  KeyboardBios keyboard{memory};
};

TEST_F(KeyboardBiosTest, StartsEmpty) {
  EXPECT_EQ(head(), 0x1E);
  EXPECT_EQ(tail(), 0x1E);
  EXPECT_FALSE(keyboard.has_key());
  EXPECT_EQ(keyboard.count(), 0);
}

TEST_F(KeyboardBiosTest, KeysComeOutInTheOrderTyped) {
  ASSERT_TRUE(keyboard.type(0x1E61));
  ASSERT_TRUE(keyboard.type(0x3062));
  ASSERT_TRUE(keyboard.type(0x1C0D));
  // Where a program reading the BIOS data area finds them.
  EXPECT_EQ(memory.read16(bda::kKeyboardBuffer), 0x1E61);
  EXPECT_EQ(memory.read16(bda::kKeyboardBuffer + 2), 0x3062);
  EXPECT_EQ(tail(), 0x24);

  EXPECT_EQ(keyboard.count(), 3);
  EXPECT_TRUE(keyboard.has_key());
  EXPECT_EQ(keyboard.peek(), 0x1E61);
  EXPECT_EQ(keyboard.peek(), 0x1E61);
  EXPECT_EQ(keyboard.take(), 0x1E61);
  EXPECT_EQ(keyboard.take(), 0x3062);
  EXPECT_EQ(keyboard.count(), 1);
  EXPECT_EQ(keyboard.take(), 0x1C0D);
  EXPECT_FALSE(keyboard.has_key());
  EXPECT_EQ(head(), tail());
}

TEST_F(KeyboardBiosTest, HoldsFifteenKeysAndDropsTheSixteenth) {
  for (uint16_t i = 1; i <= 15; ++i) ASSERT_TRUE(keyboard.type(i)) << i;
  EXPECT_EQ(keyboard.count(), 15);
  EXPECT_EQ(tail(), 0x3C);

  EXPECT_FALSE(keyboard.type(0xBEEF));
  EXPECT_EQ(keyboard.count(), 15);
  EXPECT_EQ(tail(), 0x3C);
  EXPECT_NE(memory.read16(0x400 + 0x3C), 0xBEEF);

  // Taking one key makes room for one more.
  EXPECT_EQ(keyboard.take(), 1);
  EXPECT_TRUE(keyboard.type(16));
  EXPECT_FALSE(keyboard.type(17));
  for (uint16_t i = 2; i <= 16; ++i) ASSERT_EQ(keyboard.take(), i);
  EXPECT_FALSE(keyboard.has_key());
}

TEST_F(KeyboardBiosTest, HeadAndTailWrapAroundTheBuffer) {
  uint16_t next_in = 0x100, next_out = 0x100;
  for (int round = 0; round < 40; ++round) {
    for (int k = 0; k < 1 + round % 4; ++k) ASSERT_TRUE(keyboard.type(next_in++));
    ASSERT_EQ(keyboard.count(), 1 + round % 4);
    while (keyboard.has_key()) ASSERT_EQ(keyboard.take(), next_out++);
    for (uint16_t offset : {head(), tail()}) {
      ASSERT_GE(offset, 0x1E);
      ASSERT_LE(offset, 0x3C);
      ASSERT_EQ(offset % 2, 0);
    }
  }
  EXPECT_EQ(next_out, next_in);
}

TEST_F(KeyboardBiosTest, CountsAcrossTheWrap) {
  memory.write16(bda::kKeyboardHead, 0x3A);
  memory.write16(bda::kKeyboardTail, 0x3A);
  for (uint16_t i = 0; i < 4; ++i) ASSERT_TRUE(keyboard.type(i));
  EXPECT_EQ(tail(), 0x22);
  EXPECT_EQ(keyboard.count(), 4);
  EXPECT_EQ(memory.read16(0x43C), 1);
  EXPECT_EQ(memory.read16(0x41E), 2);
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(keyboard.take(), i);
}

// A program that takes keys itself (int 16h run by the x86 runner) moves the head in memory.
TEST_F(KeyboardBiosTest, FollowsTheHeadAndTailInMemory) {
  keyboard.type(0x1E61);
  keyboard.type(0x3062);
  memory.write16(bda::kKeyboardHead, 0x20);
  EXPECT_EQ(keyboard.count(), 1);
  EXPECT_EQ(keyboard.peek(), 0x3062);
}

TEST_F(KeyboardBiosTest, TakeFromAnEmptyBufferLeavesItAlone) {
  EXPECT_EQ(keyboard.take(), 0);
  EXPECT_EQ(head(), 0x1E);
  EXPECT_EQ(tail(), 0x1E);
}

TEST_F(KeyboardBiosTest, CtrlBreakFlushesTheBufferAndLeavesAZeroWord) {
  memory.write8(bda::kBreakFlag, 0x01);
  for (uint16_t i = 1; i <= 15; ++i) keyboard.type(i);

  keyboard.type_ctrl_break();

  EXPECT_EQ(memory.read8(bda::kBreakFlag), 0x81);
  EXPECT_EQ(keyboard.count(), 1);
  EXPECT_TRUE(keyboard.has_key());
  EXPECT_EQ(keyboard.take(), 0x0000);
  EXPECT_FALSE(keyboard.has_key());
  EXPECT_TRUE(keyboard.type(0x2E03));
  EXPECT_EQ(keyboard.take(), 0x2E03);
}

}  // namespace
}  // namespace sim
