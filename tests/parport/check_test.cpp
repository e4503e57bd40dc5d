// The adapter check on the virtual PC (where --fault shows each diagnosis) and on the fake
// ppdev device: which step each wiring fault fails, what goes over the bus, and that the port
// is left safe.
#include "cli/check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/parport/fake_port_fixture.h"

namespace {

using sim::I2cEvent;

struct CheckRun {
  int status;
  std::string text;
  std::vector<I2cEvent> events;
};

CheckRun CheckVirtualPc(sim::Fault fault) {
  sim::MachineConfig config;
  config.fault = fault;
  config.temperature.kind = sim::TemperatureSource::Kind::kConstant;
  config.temperature.from = config.temperature.to = 23.5;
  sim::Machine machine(config);
  machine.sensor_board()->set_event_recording(true);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  CheckRun run;
  run.status = cli::RunCheck(machine, 0x378, "the virtual PC's LPT1", out);
  fclose(out);
  run.text = std::string(buffer, size);
  free(buffer);
  run.events = machine.sensor_board()->events();
  return run;
}

struct Diagnosis {
  const char* fault;
  int failing_step;  // 0: the check passes
  const char* advice;
};

constexpr Diagnosis kDiagnoses[] = {
    {"none", 0, ""},
    {"no-sensor", 5, "FAIL - no answer: check the supply from pin 9"},
    {"wrong-address", 5, "FAIL - it answers at 0x4f, not 0x48: tie A0, A1 and A2"},
    {"sda-stuck-low", 2, "FAIL - SDA is held low"},
    {"scl-stuck-low", 5, "(and that nothing holds SCL low)"},
};

TEST(AdapterCheck, NamesTheFirstFailingStepOnTheVirtualPc) {
  for (const Diagnosis& d : kDiagnoses) {
    SCOPED_TRACE(d.fault);
    sim::Fault fault;
    ASSERT_TRUE(sim::parse_fault(d.fault, &fault, nullptr));
    const CheckRun run = CheckVirtualPc(fault);
    EXPECT_EQ(test::CheckStep(run.text, 1), "port claimed: the virtual PC's LPT1: ok");
    EXPECT_EQ(test::CheckStep(run.text, 7), "sensor supply off: ok");
    if (d.failing_step == 0) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(test::CheckStep(run.text, 6),
                "LM75 at 0x48: +23.5 \xC2\xB0"
                "C  (high = +80.0 \xC2\xB0"
                "C, hyst = +75.0 \xC2\xB0"
                "C), configuration 0x00 (converting): ok");
      EXPECT_NE(run.text.find("check passed"), std::string::npos);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(test::CheckStep(run.text, d.failing_step).find(d.advice), std::string::npos)
        << run.text;
    for (int later = d.failing_step + 1; later < 7; ++later)
      EXPECT_EQ(test::CheckStep(run.text, later), "");
    EXPECT_NE(run.text.find("check failed at step " + std::to_string(d.failing_step)),
              std::string::npos);
  }
}

sim::FittedSensor Part(uint8_t address, const sim::Lm75Model& model, double celsius) {
  sim::FittedSensor fitted;
  fitted.address = address;
  fitted.model = &model;
  fitted.temperature.kind = sim::TemperatureSource::Kind::kConstant;
  fitted.temperature.from = fitted.temperature.to = celsius;
  return fitted;
}

// Every sensor found is listed with its registers, and what the low bits of its temperature
// show: an 11-bit part's eighths are no noise; a TMP75 reads 9 bits until its configuration
// asks for more.
TEST(AdapterCheck, ListsEverySensorFoundWithItsRegistersAndItsLowBits) {
  const struct {
    const char* name;
    std::vector<sim::FittedSensor> parts;
    int failing_step;
    std::string step5;
    std::vector<std::string> step6;
  } cases[] = {
      {"ThreeSensors",
       {Part(0x49, sim::kLm75b, 23.125), Part(0x4C, sim::kTmp75, -10.0625)},
       0,
       "addresses 0x48-0x4f probed, 3 sensors answer: at 0x48, 0x49, 0x4c: ok",
       {"LM75 at 0x48: +23.5 °C  (high = +80.0 °C, hyst = +75.0 °C), configuration 0x00 "
        "(converting): ok",
        "LM75 at 0x49: +23.125 °C  (high = +80.0 °C, hyst = +75.0 °C), configuration 0x00 "
        "(converting), low bits 0x20: 11 bits in use (undefined on an LM75): ok",
        "LM75 at 0x4c: -10.0 °C  (high = +80.0 °C, hyst = +75.0 °C), configuration 0x00 "
        "(converting): ok"}},
      {"AnLm75bAtTheLm75sPlace",
       {Part(0x48, sim::kLm75b, -0.375)},
       0,
       "addresses 0x48-0x4f probed, it answers at 0x48: ok",
       {"LM75 at 0x48: -0.375 °C  (high = +80.0 °C, hyst = +75.0 °C), configuration 0x00 "
        "(converting), low bits 0x20: 11 bits in use (undefined on an LM75): ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::MachineConfig config;
    config.temperature.kind = sim::TemperatureSource::Kind::kConstant;
    config.temperature.from = config.temperature.to = 23.5;
    config.sensors = c.parts;
    sim::Machine machine(config);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    const int status = cli::RunCheck(machine, 0x378, "the virtual PC's LPT1", out);
    fclose(out);
    const std::string text(buffer, size);
    free(buffer);
    EXPECT_EQ(status, c.failing_step == 0 ? 0 : 1) << text;
    const std::string step5 = test::CheckStep(text, 5);
    EXPECT_EQ(step5.substr(step5.find("addresses")), c.step5);
    std::vector<std::string> step6;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("6. ", 0) == 0) step6.push_back(line.substr(3));
    EXPECT_EQ(step6, c.step6);
  }
}

std::string Decoded(const std::vector<I2cEvent>& events) {
  std::string text;
  for (const I2cEvent& e : events) {
    switch (e.kind) {
      case I2cEvent::Kind::kStart:
        text += "S ";
        break;
      case I2cEvent::Kind::kRepeatedStart:
        text += "Sr ";
        break;
      case I2cEvent::Kind::kStop:
        text += "P\n";
        break;
      case I2cEvent::Kind::kByte: {
        char byte[8];
        snprintf(byte, sizeof byte, "%02x%c ", e.value, e.acknowledged ? 'a' : 'n');
        text += byte;
        break;
      }
    }
  }
  return text;
}

TEST(AdapterCheck, ProbesEachAddressAndReadsEachRegisterInCleanTransactions) {
  const CheckRun run = CheckVirtualPc(sim::Fault::kNone);
  ASSERT_EQ(run.status, 0) << run.text;
  // Eight probes (only 0x48 acknowledges), then per register a pointer write and a read: the
  // master acknowledges every byte but the last. 23.5 degrees is 0x1780, 75 is 0x4b00, 80 is
  // 0x5000.
  EXPECT_EQ(Decoded(run.events),
            "S 90a P\nS 92n P\nS 94n P\nS 96n P\nS 98n P\nS 9an P\nS 9cn P\nS 9en P\n"
            "S 90a 00a P\nS 91a 17a 80n P\n"
            "S 90a 01a P\nS 91a 00n P\n"
            "S 90a 02a P\nS 91a 4ba 00n P\n"
            "S 90a 03a P\nS 91a 50a 00n P\n");
}

TEST(AdapterCheck, NamesTheFailingStepOnTheFakePortAndLeavesItSafe) {
  std::vector<Diagnosis> cases(std::begin(kDiagnoses), std::end(kDiagnoses));
  cases.push_back({"pins-apart", 3, "FAIL - SDA driven low reads high: pin 10 is not joined"});
  for (const Diagnosis& d : cases) {
    SCOPED_TRACE(d.fault);
    test::FakePort fake;
    fake.settings["FAULT"] = d.fault;
    test::FakeRun run = fake.Run(test::BuildFile("port_client"), {"check", fake.path()});
    EXPECT_EQ(run.exit_code, d.failing_step == 0 ? 0 : 1) << run.out << run.err;
    EXPECT_EQ(test::CheckStep(run.out, 1), "port claimed: " + fake.path() + ": ok");
    if (d.failing_step != 0) {
      EXPECT_NE(test::CheckStep(run.out, d.failing_step).find(d.advice), std::string::npos)
          << run.out;
    }
    EXPECT_EQ(test::CheckStep(run.out, 7), "sensor supply off, port restored and released: ok");
    EXPECT_EQ(run.Ending(), "PPWDATA 0x00, PPWCONTROL 0x0c, PPRELEASE, close");
  }
}

TEST(AdapterCheck, AClaimThatFailsIsStepOne) {
  test::FakePort fake;
  fake.settings["FAIL"] = "PPCLAIM=ENXIO";
  test::FakeRun run = fake.Run(test::BuildFile("port_client"), {"check", fake.path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "1. port claimed: " + fake.path() + ": FAIL - cannot claim " + fake.path() +
                         ": busy; another driver or program holds the port (the printer "
                         "driver: sudo rmmod lp)\ncheck failed at step 1\n");
}

TEST(AdapterCheck, AnIoctlFailingDuringTheCheckFailsItsStep) {
  test::FakePort fake;
  // The claim reads the control register once; the check's first line change reads it again.
  fake.settings["FAIL"] = "PPRCONTROL#2=EIO";
  test::FakeRun run = fake.Run(test::BuildFile("port_client"), {"check", fake.path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(test::CheckStep(run.out, 2),
            "both lines released, SDA reads high: FAIL - ioctl PPRCONTROL on " + fake.path() +
                " failed: Input/output error; the sensor supply is off and the port released");
  EXPECT_EQ(test::CheckStep(run.out, 7), "sensor supply off, port restored and released: ok");
  EXPECT_EQ(run.Ending(), "PPWDATA 0x00, PPWCONTROL 0x0c, PPRELEASE, close");
}

}  // namespace
