// LM75.COM on the x86 runner against the same program built into lm75: one source, so both make
// the same port accesses at the same virtual times and leave the same screen.
#ifdef LM75_HAVE_X86_RUNNER

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program/run_fixture.h"

namespace {

struct Setup {
  const char* name;
  sim::MachineConfig config;
};

sim::MachineConfig With(void (*change)(sim::MachineConfig&)) {
  sim::MachineConfig c = test::VirtualPc();
  c.quit_after = 12;
  change(c);
  return c;
}

void PrintTo(const Setup& s, std::ostream* os) {
  *os << s.name;
}

class BothBuilds : public ::testing::TestWithParam<Setup> {};

TEST_P(BothBuilds, RunAlike) {
  test::RunSetup setup;
  setup.config = GetParam().config;
  setup.log_io = true;
  const test::Outcome built_in = test::RunProgramOn(setup, test::Build::kBuiltIn);
  const test::Outcome dos = test::RunProgramOn(setup, test::Build::kDos);

  EXPECT_EQ(dos.stop.exit_code, built_in.stop.exit_code);
  EXPECT_EQ(dos.stop.message, built_in.stop.message);
  EXPECT_EQ(dos.polls, built_in.polls);
  EXPECT_EQ(dos.virtual_time_ns, built_in.virtual_time_ns);
  EXPECT_TRUE(dos.io_log == built_in.io_log) << "the port accesses differ";
  EXPECT_TRUE(dos.events == built_in.events) << "the bus transactions differ";
  EXPECT_EQ(dos.screen.cursor_row, built_in.screen.cursor_row);
  EXPECT_EQ(dos.screen.cursor_column, built_in.screen.cursor_column);
  EXPECT_EQ(dos.screen.cursor_visible, built_in.screen.cursor_visible);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(dos.Text(row), built_in.Text(row)) << "row " << row;
    EXPECT_EQ(dos.Attributes(row), built_in.Attributes(row)) << "row " << row;
  }
  EXPECT_EQ(dos.after.mode, built_in.after.mode);
  EXPECT_EQ(dos.after.cursor_shape, built_in.after.cursor_shape);
  EXPECT_EQ(dos.after.characters, built_in.after.characters);
}

INSTANTIATE_TEST_SUITE_P(
    Lm75Com, BothBuilds,
    ::testing::Values(
        Setup{"Measuring", With([](sim::MachineConfig&) {})},
        Setup{"BelowZero",
              With([](sim::MachineConfig& c) { c.temperature.from = c.temperature.to = -10.5; })},
        Setup{"NoSensor", With([](sim::MachineConfig& c) { c.fault = sim::Fault::kNoSensor; })},
        // The printer port's registers read 0xFF: no card at the address in the BIOS table.
        Setup{"NoCardAtThePort", With([](sim::MachineConfig& c) { c.adapter_port = 0x3BC; })},
        Setup{"SdaStuckLow",
              With([](sim::MachineConfig& c) { c.fault = sim::Fault::kSdaStuckLow; })},
        Setup{"SecondPortChosen", With([](sim::MachineConfig& c) {
                c.lpt2 = 0x278;
                c.adapter_port = 0x278;
                c.keys = {0x0332};
              })},
        Setup{"SecondPortOffered", With([](sim::MachineConfig& c) {
                c.lpt2 = 0x278;
                c.keys = {0x1E61};
              })},
        Setup{"WrongAddress",
              With([](sim::MachineConfig& c) { c.fault = sim::Fault::kWrongAddress; })},
        Setup{"RegisterMinimum", With([](sim::MachineConfig& c) {
                c.temperature.kind = sim::TemperatureSource::Kind::kRaw;
                c.temperature.raw = 0x8000;
              })},
        Setup{"RegisterMaximum", With([](sim::MachineConfig& c) {
                c.temperature.kind = sim::TemperatureSource::Kind::kRaw;
                c.temperature.raw = 0x7F80;
              })},
        Setup{"KeyWaitingBeforeTheLoop", With([](sim::MachineConfig& c) {
                c.keys = {0x1071};
                c.quit_after.reset();
              })},
        Setup{"Midnight", With([](sim::MachineConfig& c) {
                c.start_time = sim::StartTime{23, 59, 59, 0};
                c.quit_after = 30;
              })},
        Setup{"ThreeThousandCyclesWithoutASensor", With([](sim::MachineConfig& c) {
                c.fault = sim::Fault::kNoSensor;
                c.quit_after = 3000;
              })},
        Setup{"FortyColumnMode", With([](sim::MachineConfig& c) { c.video_mode = 1; })},
        Setup{"Monochrome", With([](sim::MachineConfig& c) { c.video_mode = 7; })},
        Setup{"NoPrinterPort", With([](sim::MachineConfig& c) { c.lpt1 = 0; })},
        Setup{"CtrlCWithBreakOn", With([](sim::MachineConfig& c) {
                c.dos_break = true;
                c.keys = {0x2E03};
              })},
        Setup{"CtrlBreakWithBreakOn", With([](sim::MachineConfig& c) {
                c.dos_break = true;
                c.keys = {0x0000};
                c.quit_after = 5;
              })},
        Setup{"WaitsForAKeyNoneTypes", With([](sim::MachineConfig& c) {
                c.lpt2 = 0x278;
                c.quit_after.reset();
              })},
        // The command tail: sensors, resolution, limits, the search, the usage, a refusal.
        Setup{"TwoSensorsOneAbsent",
              With([](sim::MachineConfig& c) { c.command_tail = "/S:48,49:11"; })},
        Setup{"EightSensorsListed", With([](sim::MachineConfig& c) {
                c.command_tail = "/S:48:12,49,4A:10,4B,4C:11,4D,4E,4F:12";
              })},
        Setup{"SearchFindsOne", With([](sim::MachineConfig& c) { c.command_tail = "/S:ALL"; })},
        Setup{"SearchFindsNone", With([](sim::MachineConfig& c) {
                c.command_tail = "/s:all /l:60";
                c.fault = sim::Fault::kNoSensor;
              })},
        Setup{"LimitsWrittenAndOneNotHeld", With([](sim::MachineConfig& c) {
                c.command_tail = " /S:48,4C /L:30.5:25 /L:4C=-10";
              })},
        Setup{"LimitsAtTheSecondPort", With([](sim::MachineConfig& c) {
                c.lpt2 = 0x278;
                c.adapter_port = 0x278;
                c.keys = {0x0332};
                c.command_tail = "/L:60";
              })},
        Setup{"Usage", With([](sim::MachineConfig& c) { c.command_tail = "/?"; })},
        Setup{"UsageOnAMonochromeScreen", With([](sim::MachineConfig& c) {
                c.command_tail = "/?";
                c.video_mode = 7;
              })},
        Setup{"TailRefused", With([](sim::MachineConfig& c) { c.command_tail = "/S:48 /T"; })}),
    [](const ::testing::TestParamInfo<Setup>& info) { return std::string(info.param.name); });

// The temperature line of every reading the sensor can give in its range, -55 to +125 in
// half degrees, and of the idle bus's 255/255: LM75.COM computes it without a coprocessor, the
// built-in program with the host's floating point.
TEST(Lm75Com, EveryTemperatureShownAsByTheBuiltInProgram) {
  std::vector<sim::MachineConfig> configs;
  for (int half = -110; half <= 250; ++half) {
    sim::MachineConfig c = test::VirtualPc();
    c.quit_after = 6;
    c.temperature.kind = sim::TemperatureSource::Kind::kConstant;
    c.temperature.from = c.temperature.to = half / 2.0;
    configs.push_back(c);
  }
  sim::MachineConfig idle = test::VirtualPc();
  idle.quit_after = 6;
  idle.fault = sim::Fault::kNoSensor;
  configs.push_back(idle);
  for (const sim::MachineConfig& config : configs) {
    test::RunSetup setup;
    setup.config = config;
    const test::Outcome built_in = test::RunProgramOn(setup, test::Build::kBuiltIn);
    const test::Outcome dos = test::RunProgramOn(setup, test::Build::kDos);
    const char* what = config.fault == sim::Fault::kNoSensor ? "no sensor" : "";
    for (int row = 1; row <= 25; ++row) {
      ASSERT_EQ(dos.Text(row), built_in.Text(row)) << config.temperature.to << what;
      ASSERT_EQ(dos.Attributes(row), built_in.Attributes(row)) << config.temperature.to << what;
    }
  }
}

}  // namespace

#endif
