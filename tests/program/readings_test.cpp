// The readings decoded from the adapter's port traffic against what the program itself took,
// cycle by cycle, on both builds: the bytes it shows, and whether its error count rose.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "readings/bus_readings.h"
#include "readings/reading.h"
#include "readings/stream.h"
#include "tests/program/run_fixture.h"

namespace {

// What the status block shows after one cycle.
struct Shown {
  int byte1, byte2, errors;
  uint64_t virtual_time_ns;
};

// The number after the "=" of a status line.
int FieldOf(const std::string& row) {
  const size_t at = row.find('=');
  return at == std::string::npos ? -1 : atoi(row.c_str() + at + 2);
}

struct Cycles {
  std::vector<readings::Reading> readings;
  std::vector<size_t> readings_at_poll;  // how many readings had come by each poll
  std::vector<Shown> shown;
};

Cycles Measure(const sim::MachineConfig& config, test::Build build) {
  Cycles run;
  test::RunSetup setup;
  setup.config = config;
  readings::BusReadings decoder(config.adapter_base());
  decoder.set_listener([&run](const readings::Reading& r) { run.readings.push_back(r); });
  setup.prepare = [&run, &decoder](sim::Machine& m) {
    m.add_io_observer(&decoder);
    m.set_poll_hook([&run, &m] {
      const sim::ScreenSnapshot s = m.video().snapshot();
      run.readings_at_poll.push_back(run.readings.size());
      run.shown.push_back({FieldOf(test::Outcome::TextOf(s, 12)),
                           FieldOf(test::Outcome::TextOf(s, 14)),
                           FieldOf(test::Outcome::TextOf(s, 16)), m.virtual_time_ns()});
    });
  };
  const test::Outcome outcome = test::RunProgramOn(setup, build);
  EXPECT_EQ(outcome.stop.exit_code, 0);
  return run;
}

struct Scenario {
  const char* name;
  void (*change)(sim::MachineConfig&);
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

sim::MachineConfig With(const Scenario& s) {
  sim::MachineConfig c = test::VirtualPc();
  c.quit_after = 14;
  s.change(c);
  return c;
}

void Celsius(sim::MachineConfig& c, double t) {
  c.temperature.from = c.temperature.to = t;
}
void Raw(sim::MachineConfig& c, uint16_t raw) {
  c.temperature.kind = sim::TemperatureSource::Kind::kRaw;
  c.temperature.raw = raw;
}

const Scenario kScenarios[] = {
    {"At23_5", [](sim::MachineConfig&) {}},
    {"At125", [](sim::MachineConfig& c) { Celsius(c, 125); }},
    {"AtMinus10_5", [](sim::MachineConfig& c) { Celsius(c, -10.5); }},
    {"AtMinus55", [](sim::MachineConfig& c) { Celsius(c, -55); }},
    {"Register8000", [](sim::MachineConfig& c) { Raw(c, 0x8000); }},
    {"Register7F80", [](sim::MachineConfig& c) { Raw(c, 0x7F80); }},
    {"RegisterFFFF", [](sim::MachineConfig& c) { Raw(c, 0xFFFF); }},
    {"FastRamp",
     [](sim::MachineConfig& c) {
       c.temperature.kind = sim::TemperatureSource::Kind::kRamp;
       c.temperature.from = -55;
       c.temperature.to = 125;
       c.temperature.seconds = 1;
     }},
    {"OnLpt2",
     [](sim::MachineConfig& c) {
       c.lpt2 = 0x278;
       c.adapter_port = 0x278;
       c.keys = {0x0332};  // "2" at the prompt
     }},
    {"NoSensor", [](sim::MachineConfig& c) { c.fault = sim::Fault::kNoSensor; }},
    {"WrongAddress", [](sim::MachineConfig& c) { c.fault = sim::Fault::kWrongAddress; }},
    {"SdaStuckLow", [](sim::MachineConfig& c) { c.fault = sim::Fault::kSdaStuckLow; }},
    {"SclStuckLow", [](sim::MachineConfig& c) { c.fault = sim::Fault::kSclStuckLow; }},
};

class ReadingsFromTheTraffic : public ::testing::TestWithParam<std::tuple<test::Build, Scenario>> {
};

TEST_P(ReadingsFromTheTraffic, MatchWhatTheProgramTookEveryCycle) {
  const auto& [build, scenario] = GetParam();
  const Cycles run = Measure(With(scenario), build);
  ASSERT_EQ(run.shown.size(), 14u);
  int errors_before = 0;
  uint64_t poll_before_ns = 0;
  for (size_t cycle = 0; cycle < run.shown.size(); ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle + 1);
    const Shown& shown = run.shown[cycle];
    // One reading per cycle, taken after the previous screen and before this one.
    ASSERT_EQ(run.readings_at_poll[cycle], cycle + 1);
    const readings::Reading& r = run.readings[cycle];
    EXPECT_GT(sim::ticks_to_ns(r.time), poll_before_ns);
    EXPECT_LT(sim::ticks_to_ns(r.time), shown.virtual_time_ns);
    EXPECT_EQ(r.byte1, shown.byte1);
    EXPECT_EQ(r.byte2, shown.byte2);
    EXPECT_EQ(r.acknowledged, shown.errors == errors_before) << "errors shown: " << shown.errors;
    errors_before = shown.errors;
    poll_before_ns = shown.virtual_time_ns;
  }
  EXPECT_EQ(run.readings.size(), run.shown.size());
}

// The program's own traffic with a command tail: every listed sensor in turn, each at its
// resolution; the limits it writes and reads back after the first pause go with its sensor's
// readings, and with them the alarm. The virtual PC's sensor at 0x48 is at 35 degrees, above a
// TOS of 30; nothing answers at 0x49. A scan's probes are not readings.
class SensorsFromTheTraffic : public ::testing::TestWithParam<test::Build> {};

TEST_P(SensorsFromTheTraffic, EachListedSensorItsResolutionLimitsAndAlarm) {
  const struct {
    const char* tail;
    std::vector<uint8_t> cycle;  // the addresses of one cycle's readings
  } cases[] = {
      {"/S:48,49:11 /L:30:25", {0x48, 0x49}},
      {"/S:ALL /L:30:25", {0x48}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    test::RunSetup setup;
    setup.config = test::VirtualPc();
    setup.config.quit_after = 8;
    setup.config.temperature.from = setup.config.temperature.to = 35;
    setup.config.command_tail = c.tail;
    readings::SensorList sensors;
    sensors.bits = {9, 11, 0, 0, 0, 0, 0, 0};
    sensors.scan = std::string(c.tail).find("ALL") != std::string::npos;
    if (sensors.scan) sensors.bits = {};
    readings::BusReadings decoder(setup.config.adapter_base(), sensors);
    readings::Stream stream{readings::RunDate(sim::StartTime{})};
    stream.set_sensors(sensors);
    struct : readings::Sink {
      std::vector<readings::Reading> got;
      void take(const readings::Reading& r) override { got.push_back(r); }
    } sink;
    stream.add(sink);
    decoder.set_listener([&stream](const readings::Reading& r) { stream.take(r); });
    setup.prepare = [&decoder](sim::Machine& m) { m.add_io_observer(&decoder); };
    const test::Outcome outcome = test::RunProgramOn(setup, GetParam());
    ASSERT_EQ(outcome.stop.exit_code, 0);
    ASSERT_GE(sink.got.size(), 3 * c.cycle.size());
    for (size_t i = 0; i < sink.got.size(); ++i) {
      const readings::Reading& r = sink.got[i];
      SCOPED_TRACE(testing::Message() << "reading " << i);
      ASSERT_EQ(r.address, c.cycle[i % c.cycle.size()]);
      if (r.address == 0x48) {
        EXPECT_TRUE(r.acknowledged);
        EXPECT_EQ(r.resolution_bits, 9);
        EXPECT_EQ(r.thermostat, (readings::Thermostat{true, 30, 0x00, 25, 0x00}));
        EXPECT_TRUE(r.alarm);
      } else {
        EXPECT_FALSE(r.acknowledged);
        EXPECT_EQ(r.resolution_bits, 11);
        EXPECT_FALSE(r.thermostat.known);
        EXPECT_FALSE(r.alarm);
      }
    }
  }
}

#ifdef LM75_HAVE_X86_RUNNER
INSTANTIATE_TEST_SUITE_P(Builds, SensorsFromTheTraffic,
                         ::testing::Values(test::Build::kBuiltIn, test::Build::kDos),
                         [](const auto& info) {
                           return info.param == test::Build::kBuiltIn ? "BuiltIn" : "Dos";
                         });
#else
INSTANTIATE_TEST_SUITE_P(Builds, SensorsFromTheTraffic, ::testing::Values(test::Build::kBuiltIn),
                         [](const auto&) { return "BuiltIn"; });
#endif

std::string CaseName(const ::testing::TestParamInfo<std::tuple<test::Build, Scenario>>& info) {
  return std::string(std::get<0>(info.param) == test::Build::kBuiltIn ? "BuiltIn" : "Dos") +
         std::get<1>(info.param).name;
}

#ifdef LM75_HAVE_X86_RUNNER
INSTANTIATE_TEST_SUITE_P(Builds, ReadingsFromTheTraffic,
                         ::testing::Combine(::testing::Values(test::Build::kBuiltIn,
                                                              test::Build::kDos),
                                            ::testing::ValuesIn(kScenarios)),
                         CaseName);
#else
INSTANTIATE_TEST_SUITE_P(Builds, ReadingsFromTheTraffic,
                         ::testing::Combine(::testing::Values(test::Build::kBuiltIn),
                                            ::testing::ValuesIn(kScenarios)),
                         CaseName);
#endif

}  // namespace
