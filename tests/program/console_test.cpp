// The console services on the virtual PC's video BIOS, keyboard BIOS and DOS clock.
#include "console/console.h"

#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "platform/pc.h"
#include "sim/bios/keys.h"
#include "tests/program/run_fixture.h"

namespace {

using test::Outcome;

class Console : public ::testing::Test {
 protected:
  // Every request runs on a virtual PC of its own, started in mode 3.
  static sim::MachineConfig Config() {
    sim::MachineConfig c = test::VirtualPc();
    c.video_mode = 3;
    return c;
  }
  sim::Stop On(const std::function<void()>& code) {
    machine_ = std::make_unique<sim::Machine>(Config());
    return host::RunOnMachine(*machine_, code);
  }
  sim::VideoBios& Video() { return machine_->video(); }
  std::string Row(int row) { return Outcome::TextOf(Video().snapshot(), row); }
  uint8_t Attr(int row, int column) { return Video().attr_at(row - 1, column - 1); }
  int CursorRow() { return Video().cursor_row() + 1; }
  int CursorColumn() { return Video().cursor_column() + 1; }

  std::unique_ptr<sim::Machine> machine_;
};

TEST_F(Console, SetColorsGivesTheAttributeOfLaterOutput) {
  const struct {
    int16_t foreground, background;
    uint8_t attribute;
  } cases[] = {
      {7, 0, 0x07},  {15, 0, 0x0F}, {0, 7, 0x70},   {14, 1, 0x1E},
      {16, 0, 0x80}, {31, 4, 0xCF}, {15, 15, 0x7F}, {1, 9, 0x11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
    On([&] {
      SetTextWidth(40);
      SetColors(c.foreground, c.background);
      PrintLine("x");
    });
    EXPECT_EQ(Attr(1, 1), c.attribute);
  }
}

TEST_F(Console, OutOfRangeRequestsEndTheProgramWithAReport) {
  const std::function<void()> requests[] = {
      [] { SetColors(32, 0); }, [] { SetColors(-1, 0); }, [] { SetColors(7, 16); },
      [] { MoveToRow(0); },     [] { MoveToRow(26); },
  };
  for (const auto& request : requests) {
    sim::Stop stop = On([&] {
      SetTextWidth(40);
      request();
    });
    EXPECT_EQ(stop.exit_code, 1);
    EXPECT_EQ(Video().mode(), 3) << "the display mode found at start is given back";
  }
}

TEST_F(Console, LinesEndAndTheFortyFirstCharacterWraps) {
  On([] {
    SetTextWidth(40);
    PrintLine("abc");
    PrintLine("");
    PrintLine(std::string(41, 'x').c_str());
  });
  EXPECT_EQ(Row(1).substr(0, 4), "abc ");
  EXPECT_EQ(Row(2), std::string(40, ' '));
  EXPECT_EQ(Row(3), std::string(40, 'x'));
  EXPECT_EQ(Row(4).substr(0, 2), "x ");
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(Console, LineEndsFromRows24And25ScrollRows1To24) {
  for (int start : {24, 25}) {
    SCOPED_TRACE(start);
    On([&] {
      SetTextWidth(40);
      PrintLine("top");
      MoveToRow(25);
      PrintLine("");  // from row 25 the line end scrolls, and row 25 keeps nothing new
      MoveToRow(static_cast<int16_t>(start));
      SetColors(0, 2);
      PrintLine("last");
    });
    EXPECT_EQ(CursorRow(), 24);
    EXPECT_EQ(Row(1), std::string(40, ' '));  // "top" went off the top
    EXPECT_EQ(Row(start == 24 ? 23 : 25).substr(0, 5), "last ");
    EXPECT_EQ(Row(24), std::string(40, ' '));
    EXPECT_EQ(Attr(24, 1), 0x20) << "the new row is blanked in the current colours";
  }
}

TEST_F(Console, ClearScreenBlanksInTheCurrentColoursAndGoesHome) {
  On([] {
    SetTextWidth(40);
    PrintLine("something");
    SetColors(15, 1);
    ClearScreen();
  });
  EXPECT_EQ(Row(1), std::string(40, ' '));
  EXPECT_EQ(Attr(25, 40), 0x1F);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST(ConsoleWidth, FortyColumnsAreTheColourTwinOfTheStartMode) {
  const struct {
    uint8_t start_mode;
    uint8_t mode;  // after SetTextWidth(40)
    bool cleared;  // the screen blanked, the cursor home
  } cases[] = {
      {3, 1, true},
      {2, 0, true},  // colour burst off stays off
      {1, 1, false},
      {0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.start_mode});
    sim::MachineConfig config = test::VirtualPc();
    config.video_mode = c.start_mode;
    sim::Machine machine(config);
    machine.video().set_cursor_position(5, 3);
    machine.video().write_char_attr('#', 0x07, 1);
    uint8_t mode = 0xFF;
    host::RunOnMachine(machine, [&] {
      SetTextWidth(40);
      mode = pc::video_state().mode;
    });
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(machine.video().char_at(5, 3), c.cleared ? ' ' : '#');
  }
}

TEST(ConsoleClock, ClockTextRoundsHundredthsToTheNearestSecond) {
  const struct {
    sim::StartTime time;
    const char* text;
  } cases[] = {
      {{12, 0, 0, 0}, "12:00:00"},    {{12, 0, 0, 40}, "12:00:00"},  {{12, 0, 0, 50}, "12:00:01"},
      {{9, 5, 59, 60}, "09:06:00"},   {{0, 59, 59, 99}, "01:00:00"}, {{23, 59, 59, 50}, "00:00:00"},
      {{23, 59, 59, 10}, "23:59:59"},
  };
  // The BIOS counts whole ticks of about 55 ms, so a start time is met to within a tick: the
  // cases keep clear of a rounding edge by more than that.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sim::MachineConfig config = test::VirtualPc();
    config.start_time = c.time;
    sim::Machine machine(config);
    ShortText text;
    host::RunOnMachine(machine, [&] { text = ClockText(); });
    EXPECT_EQ(std::string(text.bytes, text.length), c.text);
  }
}

TEST(ConsoleKeys, PollKeyAndWaitKeyDeliverCharactersScanCodesAndIgnoreCtrlBreak) {
  const struct {
    const char* key;
    std::string poll;  // what PollKey gives
    std::string wait;  // what WaitKey gives
  } cases[] = {
      {"a", "a", "a"},
      {"\\x03", "\x03", "\x03"},
      {"{enter}", "\r", "\r"},
      {"{f1}", std::string("\0\x3B", 2), std::string("\0", 1)},
      {"{up}", std::string("\0\x48", 2), std::string("\0", 1)},
      {"{ctrl-break}", "", std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    sim::MachineConfig config = test::VirtualPc();
    std::string error;
    ASSERT_TRUE(sim::keys::parse(c.key, &config.keys, &error));
    ShortText polled, waited;
    {
      sim::Machine machine(config);
      host::RunOnMachine(machine, [&] { polled = PollKey(); });
      EXPECT_EQ(machine.keyboard().count(), 0) << "the key is taken from the buffer";
    }
    {
      sim::Machine machine(config);
      host::RunOnMachine(machine, [&] { waited = WaitKey(); });
    }
    EXPECT_EQ(std::string(polled.bytes, polled.length), c.poll);
    EXPECT_EQ(std::string(waited.bytes, waited.length), c.wait);
  }
  sim::Machine empty(test::VirtualPc());
  ShortText none;
  host::RunOnMachine(empty, [&] { none = PollKey(); });
  EXPECT_TRUE(none.empty());
  sim::Stop stop = host::RunOnMachine(empty, [] { WaitKey(); });
  EXPECT_EQ(stop.exit_code, 3) << "nothing will ever type a key";
}

}  // namespace
