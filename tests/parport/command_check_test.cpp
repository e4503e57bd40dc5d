// lm75 --check on the virtual PC and with the adapter on the fake ppdev device: it passes on a
// good adapter, names the first failing step for each fault (pins 10 and 14 apart included)
// with exit status 1, and leaves the port safe whatever happened.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "tests/parport/fake_port_fixture.h"

namespace {

using test::BuildFile;
using test::FakePort;
using test::FakeRun;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

struct CheckCase {
  const char* name;
  bool on_fake;       // else the virtual PC's own adapter
  const char* fault;  // the fake's FAULT setting, or --fault on the virtual PC
  const char* fail;   // the fake's FAIL setting
  int failing_step;   // 0: the check passes
  const char* says;   // in that step's line (PATH is the device), or the whole of step 6
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class ParportCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ParportCheck, NamesTheFirstFailingStep) {
  const CheckCase& c = GetParam();
  FakePort fake;
  fake.settings["TEMPERATURE"] = "23.5";
  fake.settings["FAULT"] = c.fault;
  fake.settings["FAIL"] = c.fail;
  std::vector<std::string> args = {"--check"};
  if (c.on_fake) args.insert(args.end(), {"--parport", fake.path()});
  if (!c.on_fake) args.insert(args.end(), {"--temperature", "23.5"});
  if (!c.on_fake && *c.fault) args.insert(args.end(), {"--fault", c.fault});
  const FakeRun run = fake.Run(BuildFile("lm75"), args);
  const std::string says = Replaced(c.says, "PATH", fake.path());
  EXPECT_EQ(run.err, "");
  if (c.failing_step == 0) {
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(test::CheckStep(run.out, 6), says) << run.out;
    EXPECT_NE(run.out.find("\ncheck passed: the adapter is wired right\n"), std::string::npos);
  } else {
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(test::CheckStep(run.out, c.failing_step).find(says), std::string::npos) << run.out;
    for (int later = c.failing_step + 1; later < 7; ++later)
      EXPECT_EQ(test::CheckStep(run.out, later), "");
    EXPECT_NE(run.out.find("\ncheck failed at step " + std::to_string(c.failing_step) + "\n"),
              std::string::npos)
        << run.out;
  }
  if (!c.on_fake) {
    EXPECT_EQ(test::CheckStep(run.out, 1), "port claimed: the virtual PC's port at 0x378: ok");
    EXPECT_EQ(test::CheckStep(run.out, 7), "sensor supply off: ok");
    EXPECT_TRUE(run.calls.empty());
    return;
  }
  if (c.failing_step == 1) {
    EXPECT_EQ(run.Sequence(), "open, PPEXCL, PPCLAIM failed, PPGETMODES, close");
  } else {
    EXPECT_EQ(test::CheckStep(run.out, 1), "port claimed: " + fake.path() + ": ok");
    EXPECT_EQ(test::CheckStep(run.out, 7), "sensor supply off, port restored and released: ok");
    EXPECT_EQ(run.Ending(), run.SafeEnding());
  }
  EXPECT_FALSE(run.SensorPowered());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParportCheck,
    ::testing::Values(
        CheckCase{"VirtualPc", false, "", "", 0,
                  "LM75 at 0x48: +23.5 °C  (high = +80.0 °C, hyst = +75.0 °C), configuration 0x00 "
                  "(converting): ok"},
        CheckCase{"VirtualPcSdaStuckLow", false, "sda-stuck-low", "", 2, "FAIL - SDA is held low"},
        CheckCase{"GoodAdapter", true, "", "", 0,
                  "LM75 at 0x48: +23.5 °C  (high = +80.0 °C, hyst = +75.0 °C), configuration 0x00 "
                  "(converting): ok"},
        CheckCase{"NoSensor", true, "no-sensor", "", 5,
                  "FAIL - no answer: check the supply from pin 9"},
        CheckCase{"WrongAddress", true, "wrong-address", "", 5,
                  "FAIL - it answers at 0x4f, not 0x48: tie A0, A1 and A2"},
        CheckCase{"SdaStuckLow", true, "sda-stuck-low", "", 2, "FAIL - SDA is held low"},
        CheckCase{"SclStuckLow", true, "scl-stuck-low", "", 5, "(and that nothing holds SCL low)"},
        CheckCase{"PinsTenAndFourteenApart", true, "pins-apart", "", 3,
                  "FAIL - SDA driven low reads high: pin 10 is not joined to pin 14"},
        CheckCase{"PortBusy", true, "", "PPCLAIM=ENXIO", 1,
                  "port claimed: PATH: FAIL - cannot claim PATH: busy; another driver or program "
                  "holds the port (the printer driver: sudo rmmod lp)"},
        // The claim reads the control register once; the check's first line change reads it
        // again.
        CheckCase{"IoctlFailsDuringTheCheck", true, "", "PPRCONTROL#2=EIO", 2,
                  "FAIL - ioctl PPRCONTROL on PATH failed: Input/output error; the sensor supply "
                  "is off and the port released"}),
    [](const auto& info) { return info.param.name; });

// Signals during the check (a port access held up for 600 ms keeps it going): the first types
// a key, which the check does not wait for; one soon after is the same request; a later one
// stops the check, which then fails, says why, and leaves the port safe.
TEST(ParportCheck, ASecondSignalStopsItAndOneSoonAfterTheFirstDoesNot) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> signals;
    int exit_code;
    const char* says;   // all of standard error
    const char* step7;  // the report's last step
  } cases[] = {
      {"together",
       {{100, SIGTERM}, {105, SIGTERM}},
       0,
       "",
       "7. sensor supply off, port restored and released: ok"},
      // The port is made safe all the same, and the report says so rather than a failure.
      {"later",
       {{100, SIGTERM}, {400, SIGTERM}},
       1,
       "lm75: stopped by a second SIGTERM, before the program had ended its own way\n",
       "7. sensor supply off, port restored and released (stopped from outside: the port was "
       "made safe directly): ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort fake;
    fake.settings["STALL"] = "PPRSTATUS#3=600000";
    const FakeRun run =
        fake.Run(BuildFile("lm75"), {"--check", "--parport", fake.path()}, {}, c.signals);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_EQ(run.err, c.says);
    EXPECT_NE(run.out.find(c.step7), std::string::npos) << run.out;
    EXPECT_FALSE(run.SensorPowered());
    EXPECT_EQ(run.Ending(), run.SafeEnding());
  }
}

}  // namespace
