// The DOS build's platform layer (platform/dos/) under the x86 runner, through a small program
// built like LM75.COM (tests/x86/com/probe.cpp): the seam's calls, the start-up code, the
// coprocessor, DOS's Ctrl+C handling.
#if defined(LM75_HAVE_X86_RUNNER) && defined(LM75_X86_PROBE_COM)

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "sim/bios/screen.h"
#include "sim/x86/runner.h"
#include "tests/program/run_fixture.h"

namespace sim::x86 {
namespace {

struct ProbeRun {
  Stop stop{0, ""};
  ScreenSnapshot screen;
  std::string io_log;
};

ProbeRun RunProbe(std::vector<uint16_t> keys, uint8_t fill = 0) {
  std::vector<uint8_t> image;
  std::string error;
  ProbeRun run;
  if (!load_com(LM75_X86_PROBE_COM, &image, &error)) {
    ADD_FAILURE() << error;
    return run;
  }
  MachineConfig config;
  config.keys = std::move(keys);
  Machine machine(config);
  test::IoRecord io(machine);
  // What an earlier program left in the memory DOS gives this one.
  for (uint32_t a = kPspSegment * 16u; a < kPspSegment * 16u + 0x10000; ++a)
    machine.memory().write8(a, fill);
  run.stop = run_com(machine, image);
  run.screen = machine.final_screen();
  run.io_log = io.text();
  return run;
}

std::string Row(const ScreenSnapshot& s, int row) {
  return std::string(s.characters.begin() + row * s.columns,
                     s.characters.begin() + (row + 1) * s.columns);
}

// The key that picks what the probe does, as the keyboard BIOS delivers it.
uint16_t Key(char c, uint8_t scan) {
  return static_cast<uint16_t>(scan << 8 | c);
}

TEST(DosPlatform, SeamCallsReachTheMachine) {
  const ProbeRun run = RunProbe({Key('h', 0x23), Key('x', 0x2D)});
  EXPECT_EQ(run.stop.exit_code, 42);
  EXPECT_EQ(run.stop.message, "");

  // The printer port from the BIOS data area's LPT1 entry, written and its status port read.
  const std::vector<test::PortAccess> accesses = test::ParseIoLog(run.io_log);
  auto find = [&](bool out, uint16_t port) {
    return std::find_if(accesses.begin(), accesses.end(), [&](const test::PortAccess& a) {
      return a.out() == out && a.port == port;
    });
  };
  const auto data = find(true, 0x378);
  ASSERT_NE(data, accesses.end()) << run.io_log;
  EXPECT_EQ(data->value, 0xA5);
  const auto in = find(false, 0x379);
  ASSERT_NE(in, accesses.end()) << run.io_log;
  char status[4];
  snprintf(status, sizeof status, "%02X", in->value);

  // Mode, columns, LPT1, status, break flag, key waiting and the key, time, then the cursor
  // (row, column of the '@', shape) as the BIOS reports it.
  std::string expected = std::string("HELLO m03 c80 lpt0378 s") + status + " b1 k1x2D t120000 @";
  char cursor[16];
  snprintf(cursor, sizeof cursor, "01%02zu0D0E", expected.size() - 1);
  expected += cursor;
  EXPECT_EQ(Row(run.screen, 1).substr(0, expected.size()), expected);
  EXPECT_EQ(run.screen.attributes[80 + 0], 0x1E);
  EXPECT_EQ(run.screen.cursor_row, 1);
  EXPECT_EQ(run.screen.cursor_column, expected.size() - 1);
  EXPECT_EQ(run.screen.cursor_shape, 0x0D0E);

  // The window of rows 10 and 11, columns 0 to 9, scrolled up by a line: its bottom row blank in
  // attribute 0x47, nothing else changed.
  for (int row : {10, 11})
    for (int column = 0; column < 12; ++column)
      EXPECT_EQ(run.screen.attributes[row * 80 + column], row == 11 && column < 10 ? 0x47 : 0x07)
          << row << "," << column;
}

TEST(DosPlatform, StartUpClearsBssAndRunsConstructorsAndReturningExitsWithZero) {
  const ProbeRun run = RunProbe({Key('r', 0x13)}, 0xFF);
  EXPECT_EQ(run.stop.exit_code, 0);
  EXPECT_EQ(run.stop.message, "");
}

struct EndCase {
  const char* name;
  std::vector<uint16_t> keys;
  int exit_code;
  const char* message;  // a part of it; "" for none at all
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ProbeEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProbeEnds, WithTheExitCodeAndMessage) {
  const EndCase& c = GetParam();
  const ProbeRun run = RunProbe(c.keys);
  EXPECT_EQ(run.stop.exit_code, c.exit_code);
  if (*c.message == 0)
    EXPECT_EQ(run.stop.message, "");
  else
    EXPECT_NE(run.stop.message.find(c.message), std::string::npos) << run.stop.message;
}

constexpr uint16_t kCtrlC = 0x2E03;

INSTANTIATE_TEST_SUITE_P(
    DosPlatform, ProbeEnds,
    ::testing::Values(
        EndCase{
            "UnsupportedCallThroughTheGate", {Key('u', 0x16)}, 4, "int 10h AH=0Bh not supported"},
        EndCase{"DivisionByZero", {Key('d', 0x20)}, 4, "division error"},
        // 15.5 truncated to 15 (rounding would give 16), times 4, and 3.125 * 8
        EndCase{"CoprocessorArithmetic", {Key('f', 0x21)}, 85, ""},
        EndCase{"BreakOnAbortsThroughDosDefaultHandler",
                {Key('b', 0x30), kCtrlC},
                0,
                "program aborted by Ctrl+C (int 23h)"},
        EndCase{"BreakOnWithoutCtrlCGoesOn", {Key('b', 0x30), Key('x', 0x2D)}, 9, ""},
        // The program's handler counts the Ctrl+C, and the repeated call reads the time.
        EndCase{"BreakOnCallsTheProgramsHandler", {Key('c', 0x2E), kCtrlC}, 1, ""},
        EndCase{"BreakOnCallsNoHandlerWithoutCtrlC", {Key('c', 0x2E)}, 0, ""}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim::x86

#endif
