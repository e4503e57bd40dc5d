// The line driver's register accesses and the bus primitives' line changes, on the virtual
// parallel port with the adapter and the LM75 model behind it.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "i2c/bus.h"
#include "i2c/line_driver.h"
#include "i2c/lm75.h"
#include "platform/host/host.h"
#include "platform/pc.h"
#include "tests/program/run_fixture.h"
#include "timing/timer_delay.h"

namespace {

constexpr uint16_t kBase = 0x378, kStatus = 0x379, kControl = 0x37A;

using test::PortAccess;

// A virtual PC with the adapter at 0x378 and the driver pointed at it; `code` runs with the
// control register at `control` and the sensor powered.
class Bus : public ::testing::Test {
 protected:
  std::vector<PortAccess> Drive(const std::function<void()>& code, uint8_t control = 0x00,
                                sim::Fault fault = sim::Fault::kNoSensor, double celsius = 23.5) {
    sim::MachineConfig config = test::VirtualPc();
    config.fault = fault;
    config.temperature.from = config.temperature.to = celsius;
    io_.reset();
    machine_ = std::make_unique<sim::Machine>(config);
    io_.emplace(*machine_);
    machine_->sensor_board()->set_event_recording(true);
    size_t skip = 0;
    host::RunOnMachine(*machine_, [&] {
      UsePrinterPort(kBase);
      pc::outb(kBase, 0x80);
      pc::outb(kControl, control);
      skip = io_->text().size();
      code();
    });
    std::vector<PortAccess> accesses;
    for (const PortAccess& a : test::ParseIoLog(io_->text().substr(skip)))
      if (a.port >= kBase && a.port <= kControl) accesses.push_back(a);
    return accesses;
  }
  uint8_t ControlRegister() { return machine_->in(kControl); }
  sim::LineLevels Lines() { return machine_->sensor_board()->levels(); }

  std::unique_ptr<sim::Machine> machine_;
  std::optional<test::IoRecord> io_;
};

TEST_F(Bus, LineChangesReadModifyWriteTheControlRegister) {
  const struct {
    const char* name;
    std::function<void()> op;
    uint8_t set, clear;  // bits the first write sets or clears
  } cases[] = {
      {"SetScl(1)", [] { SetScl(1); }, 0x00, 0x01},
      {"SetScl(0)", [] { SetScl(0); }, 0x01, 0x00},
      {"SetScl(2)", [] { SetScl(2); }, 0x00, 0x01},
      {"SetScl(-1)", [] { SetScl(-1); }, 0x00, 0x01},
      {"SetSda(1)", [] { SetSda(1); }, 0x00, 0x02},
      {"SetSda(0)", [] { SetSda(0); }, 0x02, 0x00},
      {"SetSda(0x80)", [] { SetSda(0x80); }, 0x00, 0x02},
  };
  // Bit 5 set (data lines as inputs) and the bits no step names: 2, 3 and 4.
  for (uint8_t start : {uint8_t{0x0B}, uint8_t{0x3C}, uint8_t{0x20}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " from 0x" << std::hex << int(start));
      std::vector<PortAccess> a = Drive(c.op, start);
      ASSERT_EQ(a.size(), 4u);
      EXPECT_TRUE(!a[0].out() && a[0].port == kControl);
      EXPECT_TRUE(a[1].out() && a[1].port == kControl);
      EXPECT_EQ(a[1].value, (a[0].value | c.set) & ~c.clear);
      EXPECT_TRUE(!a[2].out() && a[2].port == kControl);
      EXPECT_TRUE(a[3].out() && a[3].port == kControl);
      EXPECT_EQ(a[3].value, a[2].value & ~0x20);
      EXPECT_EQ(a[3].value & 0x1C, start & 0x1C) << "bits 2, 3 and 4 are kept";
    }
  }
}

TEST_F(Bus, EveryLineChangeWaitsOneSettleDelay) {
  sim::Ticks before = 0, after = 0;
  Drive([&] {
    before = machine_->clock().now();
    SetScl(1);
    after = machine_->clock().now();
  });
  // Four control accesses and TimerDelay(1): five set-up accesses and one sample.
  EXPECT_EQ(after - before, 10 * test::VirtualPc().port_access_cost);
}

TEST_F(Bus, SensorPowerWritesTheWholeDataRegister) {
  const struct {
    int16_t on;
    uint8_t value;
  } cases[] = {{1, 0x80}, {0, 0x00}, {2, 0x80}, {-1, 0x80}, {0x80, 0x80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on);
    std::vector<PortAccess> a = Drive([&] { SetSensorPower(c.on); });
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].out());
    EXPECT_EQ(a[0].port, kBase);
    EXPECT_EQ(a[0].value, c.value);
    EXPECT_EQ(Lines().vcc, c.value != 0);
  }
}

TEST_F(Bus, ReadSdaReleasesTheLineThenSamplesStatusBit6Once) {
  int16_t level = -1;
  std::vector<PortAccess> a = Drive([&] {
    SetSda(0);
    level = ReadSda();
  });
  ASSERT_EQ(a.size(), 9u);
  EXPECT_EQ(a[5].value & 0x02, 0) << "SDA released first";
  EXPECT_TRUE(!a[8].out() && a[8].port == kStatus);
  EXPECT_EQ(level, 1);
  Drive([&] { level = ReadSda(); }, 0x00, sim::Fault::kSdaStuckLow);
  EXPECT_EQ(level, 0);
}

TEST_F(Bus, SampleSdaReadsStatusBit6OnceAndLeavesSdaAsItIs) {
  const struct {
    const char* name;
    uint8_t control;  // as the code finds it
    sim::Fault fault;
    int16_t level;
  } cases[] = {
      {"released", 0x00, sim::Fault::kNoSensor, 1},
      {"pulled low by the port", 0x02, sim::Fault::kNoSensor, 0},
      {"held low on the wire", 0x00, sim::Fault::kSdaStuckLow, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t level = -1;
    std::vector<PortAccess> a = Drive([&] { level = SampleSda(); }, c.control, c.fault);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(!a[0].out() && a[0].port == kStatus);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(ControlRegister() & 0x03, c.control & 0x03);
  }
}

struct PrimitiveCase {
  const char* name;
  std::function<void()> op;
  int line_changes, status_reads;
  bool scl_high, sda_released;
};

TEST_F(Bus, PrimitivesMakeTheirLineChangesAndLeaveTheirLevels) {
  const PrimitiveCase cases[] = {
      {"I2cStart", [] { I2cStart(); }, 2, 0, false, false},
      {"I2cIdle", [] { I2cIdle(); }, 2, 0, true, true},
      {"I2cWriteByte(0x91)", [] { I2cWriteByte(0x91); }, 24, 0, false, true},
      {"I2cWriteByte(0x90)", [] { I2cWriteByte(0x90); }, 24, 0, false, false},
      {"I2cReadAck", [] { I2cReadAck(); }, 6, 1, false, false},
      // One more than the eight bits' 24: SDA is released while SCL is still low.
      {"I2cReadByte", [] { I2cReadByte(); }, 25, 8, false, true},
      {"I2cSendAck", [] { I2cSendAck(); }, 3, 0, false, false},
      {"I2cSendNack", [] { I2cSendNack(); }, 3, 0, false, true},
      {"I2cBusFree", [] { I2cBusFree(); }, 0, 1, true, true},
      // The bus-free read, then 17: the acknowledge and sixteen data bits.
      {"Lm75ReadRaw", [] { Lm75ReadRaw(); }, 90, 18, true, true},
  };
  for (const PrimitiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PortAccess> a = Drive(c.op, 0x00);
    int control_writes = 0, status_reads = 0;
    for (const PortAccess& x : a) {
      control_writes += x.out() && x.port == kControl;
      status_reads += !x.out() && x.port == kStatus;
    }
    EXPECT_EQ(control_writes, 2 * c.line_changes);
    EXPECT_EQ(status_reads, c.status_reads);
    uint8_t control = ControlRegister();
    EXPECT_EQ((control & 0x01) == 0, c.scl_high);
    EXPECT_EQ((control & 0x02) == 0, c.sda_released);
  }
}

// The lines after each line change, as the first write of its pair leaves them: SCL then SDA,
// "h" released, "l" pulled low; "?" a read of the status register.
std::string LineSteps(const std::vector<PortAccess>& accesses) {
  std::string steps;
  bool first_write = true;
  for (const PortAccess& a : accesses) {
    if (!a.out() && a.port == kStatus) steps += " ?";
    if (!a.out() || a.port != kControl) continue;
    if (first_write) {
      steps += ' ';
      steps += (a.value & 0x01) ? 'l' : 'h';
      steps += (a.value & 0x02) ? 'l' : 'h';
    }
    first_write = !first_write;
  }
  return steps.empty() ? steps : steps.substr(1);
}

struct StepsCase {
  const char* name;
  std::function<void()> op;
  uint8_t control;  // the lines before it
  const char* steps;
};

TEST_F(Bus, PrimitivesPutTheirStepsOnTheLinesInOrder) {
  const StepsCase cases[] = {
      {"I2cBusFree", [] { I2cBusFree(); }, 0x00, "?"},
      {"I2cStart", [] { I2cStart(); }, 0x00, "hl ll"},
      {"I2cIdle", [] { I2cIdle(); }, 0x03, "hl hh"},
      {"I2cWriteByte(0x91)", [] { I2cWriteByte(0x91); }, 0x03,
       "lh hh lh ll hl ll ll hl ll lh hh lh ll hl ll ll hl ll ll hl ll lh hh lh"},
      // SDA low before SCL rises, let go and sampled while SCL is high, taken again before SCL
      // falls.
      {"I2cReadAck", [] { I2cReadAck(); }, 0x01, "ll hl hh hh ? hl ll"},
      {"I2cReadByte", [] { I2cReadByte(); }, 0x03,
       "lh hh hh ? lh hh hh ? lh hh hh ? lh hh hh ? lh hh hh ? lh hh hh ? lh hh hh ? lh hh hh ? "
       "lh"},
      {"I2cSendAck", [] { I2cSendAck(); }, 0x01, "ll hl ll"},
      {"I2cSendNack", [] { I2cSendNack(); }, 0x03, "lh hh lh"},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineSteps(Drive(c.op, c.control)), c.steps);
  }
}

TEST_F(Bus, ReadByteAndAcknowledgeReturnWhatSdaShows) {
  int16_t flag = -1, byte = -1;
  Drive([&] {
    flag = I2cReadAck();
    byte = I2cReadByte();
  });
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(byte, 255);
  Drive(
      [&] {
        flag = I2cReadAck();
        byte = I2cReadByte();
      },
      0x00, sim::Fault::kSdaStuckLow);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(byte, 0);
}

TEST_F(Bus, WriteByteSendsOnlyBits7To0) {
  for (int16_t value : {int16_t{0x91}, int16_t{0x191}, int16_t{-0x6F}}) {
    SCOPED_TRACE(value);
    Drive(
        [&] {
          I2cIdle();
          I2cStart();
          I2cWriteByte(value);
          I2cReadAck();
        },
        0x00, sim::Fault::kNone);
    // The sensor knows its address and acknowledges.
    const auto& events = machine_->sensor_board()->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].value, 0x91);
    EXPECT_TRUE(events[1].acknowledged);
  }
}

// The byte read as first drafted: SDA released only inside each bit, after SCL has risen.
int16_t ReadByteReleasingSdaWithSclHigh() {
  int16_t value = 0;
  for (int16_t weight = 128; weight > 0; weight /= 2) {
    SetScl(1);
    if (ReadSda() != 0) value = static_cast<int16_t>(value + weight);
    SetScl(0);
  }
  return value;
}

TEST_F(Bus, ReleasingSdaWithSclHighWouldLoseNegativeReadings) {
  // After an acknowledge the port holds SDA low. Letting go while SCL is high is a STOP when the
  // sensor's first bit is 1, and the sensor then leaves the bus for the rest of the read.
  const double celsius = -10.5;  // 0xF580
  int16_t as_drafted[2] = {}, mended[2] = {};
  auto read = [](int16_t (*byte)(), int16_t* out) {
    return [=] {
      I2cIdle();
      TimerDelay(600);  // past the sensor's first conversion
      I2cStart();
      I2cWriteByte(0x91);
      I2cReadAck();
      out[0] = byte();
      I2cSendAck();
      out[1] = byte();
      I2cSendNack();
      I2cIdle();
    };
  };
  Drive(read(ReadByteReleasingSdaWithSclHigh, as_drafted), 0x00, sim::Fault::kNone, celsius);
  EXPECT_EQ(as_drafted[0], 255);
  EXPECT_EQ(as_drafted[1], 255);
  Drive(read(I2cReadByte, mended), 0x00, sim::Fault::kNone, celsius);
  EXPECT_EQ(mended[0], 0xF5);
  EXPECT_EQ(mended[1], 0x80);
  EXPECT_FLOAT_EQ(Lm75ToCelsius(mended[0], mended[1]), -10.5f);
}

TEST_F(Bus, Lm75ReadRawTellsWhetherTheSensorAcknowledgedOnAFreeBus) {
  const struct {
    sim::Fault fault;
    int16_t acknowledged;
  } cases[] = {
      {sim::Fault::kNone, 1},
      {sim::Fault::kNoSensor, 0},
      {sim::Fault::kWrongAddress, 0},
      // SDA held low reads as an acknowledge and zeros: the bus was not free before the START.
      {sim::Fault::kSdaStuckLow, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sim::fault_name(c.fault));
    Lm75Reading r{-1, -1, -1};
    Drive(
        [&] {
          I2cIdle();
          r = Lm75ReadRaw();
        },
        0x00, c.fault);
    EXPECT_EQ(r.acknowledged, c.acknowledged);
  }
}

TEST(Lm75ToCelsius, ConvertsTheNineBitRegisterValue) {
  const struct {
    int16_t byte1, byte2;
    float celsius;
  } cases[] = {
      {25, 0, 25.0f},     {25, 128, 25.5f},   {25, 127, 25.0f}, {125, 0, 125.0f},
      {127, 128, 127.5f}, {0, 0, 0.0f},       {0, 255, 0.5f},   {255, 0, -1.0f},
      {255, 128, -0.5f},  {255, 255, -0.5f},  {230, 0, -26.0f}, {201, 128, -54.5f},
      {128, 0, -128.0f},  {127, 255, 127.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.byte1 << "," << c.byte2);
    EXPECT_EQ(Lm75ToCelsius(c.byte1, c.byte2), c.celsius);
  }
}

}  // namespace
