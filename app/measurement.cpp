#include "app/measurement.h"

#include "app/command_line.h"
#include "app/printer_port.h"
#include "app/program.h"
#include "app/status_screen.h"
#include "console/console.h"
#include "i2c/bus.h"
#include "i2c/line_driver.h"
#include "i2c/lm75.h"
#include "platform/pc.h"
#include "timing/timer_delay.h"

int16_t AckErrors = 0;
int16_t CyclesThisSecond = 0;
int16_t RatePerSecond = 0;
int16_t DataByte1 = 0;
int16_t DataByte2 = 0;
float Temperature = 0.0f;
float ShownTemperature = 0.0f;
ShortText LastClockText;

SensorState Sensors[kSensorAddresses] = {{kLm75Address, 9, 0, 0, 0, 0.0f, 0, 0, false}};
uint8_t SensorCount = 1;
bool SensorsChosen = false;
bool NoSensorFound = false;

namespace {

// What the first cycle sets up: the sensors to look for, and the limits by address.
bool scan_pending = false;
bool setup_pending = false;
LimitChoice limits[kSensorAddresses];

SensorState Sensor(uint8_t address, uint8_t bits) {
  SensorState s{};
  s.address = address;
  s.bits = bits;
  return s;
}

void ResetMeasurement() {
  AckErrors = CyclesThisSecond = RatePerSecond = DataByte1 = DataByte2 = 0;
  Temperature = ShownTemperature = 0.0f;
  LastClockText = ShortText{};
  Sensors[0] = Sensor(kLm75Address, 9);
  SensorCount = 1;
  SensorsChosen = scan_pending = setup_pending = NoSensorFound = false;
  for (LimitChoice& l : limits) l = LimitChoice{};
}

// Every address that acknowledges the same read as each cycle's, in address order.
void FindSensors() {
  SensorCount = 0;
  for (uint8_t a = 0; a < kSensorAddresses; ++a) {
    const uint8_t address = static_cast<uint8_t>(kFirstSensorAddress + a);
    if (Lm75ReadRaw(address).acknowledged != 0) Sensors[SensorCount++] = Sensor(address, 9);
  }
  if (SensorCount == 0) {
    NoSensorFound = true;
    Sensors[SensorCount++] = Sensor(kLm75Address, 9);
  }
}

// The register's value from a read with the pointer on it.
uint16_t ReadRegister(uint8_t address, uint8_t pointer) {
  Lm75Write(address, pointer, nullptr, 0);
  const Lm75Reading r = Lm75ReadRaw(address);
  return static_cast<uint16_t>(r.byte1 << 8 | r.byte2);
}

// Half degrees as TOS and THYST hold them, in bits 15 to 7.
uint16_t LimitRegister(int16_t half_degrees) {
  return static_cast<uint16_t>(half_degrees << 7);
}

void WriteLimit(uint8_t address, uint8_t pointer, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Lm75Write(address, pointer, bytes, 2);
}

// The supply from D7 came on with the program, so every part starts from its power-on
// registers: resolution 9 bits, TOS 80 and THYST 75 degrees.
void SetUpSensor(SensorState& s) {
  if (s.bits > 9) {
    const uint8_t configuration = Lm75ResolutionBits(s.bits);
    Lm75Write(s.address, kLm75Configuration, &configuration, 1);
  }
  const LimitChoice& limit = limits[s.address - kFirstSensorAddress];
  if (limit.given) {
    WriteLimit(s.address, kLm75Tos, LimitRegister(limit.high));
    WriteLimit(s.address, kLm75Thyst, LimitRegister(limit.hysteresis));
  }
  s.tos = ReadRegister(s.address, kLm75Tos);
  s.thyst = ReadRegister(s.address, kLm75Thyst);
  // Bits 6 to 0 of the limits are not kept.
  constexpr uint16_t kKept = 0xFF80;
  s.limit_wrong = limit.given && ((s.tos & kKept) != LimitRegister(limit.high) ||
                                  (s.thyst & kKept) != LimitRegister(limit.hysteresis));
  // Back to the temperature, so that each cycle's read is the one it has always been.
  Lm75Write(s.address, kLm75Temperature, nullptr, 0);
}

void SetUpSensors() {
  if (scan_pending) FindSensors();
  for (uint8_t i = 0; i < SensorCount; ++i) SetUpSensor(Sensors[i]);
  DrawSensorMessages();
}

void ReadSensor(SensorState& s) {
  const Lm75Reading reading = Lm75ReadRaw(s.address);
  if (reading.acknowledged == 0) s.ack_errors = CountUp(s.ack_errors);
  s.byte1 = reading.byte1;
  s.byte2 = reading.byte2;
  s.temperature = Lm75ToCelsius(s.byte1, s.byte2, s.bits);
}

}  // namespace

int16_t CountUp(int16_t counter) {
  return counter == INT16_MAX ? counter : static_cast<int16_t>(counter + 1);
}

void ChooseSensors(const CommandTail& tail) {
  SensorsChosen = setup_pending = true;
  scan_pending = tail.scan;
  SensorCount = 0;
  for (uint8_t i = 0; i < tail.count; ++i)
    Sensors[SensorCount++] = Sensor(tail.sensors[i].address, tail.sensors[i].bits);
  if (SensorCount == 0) Sensors[SensorCount++] = Sensor(kLm75Address, 9);
  for (uint8_t a = 0; a < kSensorAddresses; ++a) limits[a] = tail.limits[a];
}

void MeasureOnce() {
  TimerDelay(kCyclePause);
  // After the first pause the parts have made their first conversion.
  if (setup_pending) {
    setup_pending = false;
    SetUpSensors();
  }

  Lm75Reading reading = Lm75ReadRaw(Sensors[0].address);
  if (reading.acknowledged == 0) AckErrors = CountUp(AckErrors);
  DataByte1 = reading.byte1;
  DataByte2 = reading.byte2;
  Temperature = Lm75ToCelsius(DataByte1, DataByte2, Sensors[0].bits);
  ShownTemperature = Temperature;
  for (uint8_t i = 1; i < SensorCount; ++i) ReadSensor(Sensors[i]);

  // The cycle that sees the clock text change is counted to the second it closes. Only the
  // inequality of the texts matters, so midnight closes a second like any other change.
  CyclesThisSecond = CountUp(CyclesThisSecond);
  if (!(ClockText() == LastClockText)) {
    RatePerSecond = CyclesThisSecond;
    CyclesThisSecond = 0;
    LastClockText = ClockText();
  }

  DrawStatusBlock();
  DrawFurtherSensors();
}

void RunProgram() {
  // Set here rather than left to the loader, so that every start begins from the same state.
  ResetMeasurement();
  TakeCommandTail();

  SetTextWidth(40);
  SelectPrinterPort();
  DrawHeader();
  // The whole register, unread: every later access changes single bits of it.
  pc::outb(ControlPort, kControlStartupValue);
  SetSensorPower(1);
  I2cIdle();

  do {
    MeasureOnce();
  } while (PollKey().empty());

  SetSensorPower(0);
  EndProgram();
}
