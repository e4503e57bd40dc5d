#include "i2c/line_driver.h"

#include "platform/pc.h"
#include "timing/timer_delay.h"

uint16_t LptBase = 0;
uint16_t StatusPort = 0;
uint16_t ControlPort = 0;

namespace {

// How the adapter is wired, line by line: which register carries the line, which bit, and
// whether the port inverts the bit on its way to the connector pin.
enum class Register { kData, kStatus, kControl };
struct AdapterLine {
  Register reg;
  uint8_t mask;
  bool inverted;
};

constexpr AdapterLine kScl = {Register::kControl, 0x01, true};     // nStrobe, pin 1
constexpr AdapterLine kSdaOut = {Register::kControl, 0x02, true};  // nAutoFd, pin 14
constexpr AdapterLine kSdaIn = {Register::kStatus, 0x40, false};   // nAck, pin 10
constexpr AdapterLine kSupply = {Register::kData, 0x80, false};    // D7, pin 9

// Control bit 5 turns the data lines into inputs on bidirectional ports; D7 would then stop
// feeding the sensor. It is cleared after every line change.
constexpr uint8_t kDataLinesAsInput = 0x20;

uint16_t Address(Register reg) {
  switch (reg) {
    case Register::kData:
      return LptBase;
    case Register::kStatus:
      return StatusPort;
    case Register::kControl:
      break;
  }
  return ControlPort;
}

// The control outputs are open collector: the port pulls a pin low or lets the pull-up take it
// high. Every other bit goes back as it was read.
void SetLine(const AdapterLine& line, int16_t level) {
  const uint16_t port = Address(line.reg);
  const bool set_bit = (level != 0) != line.inverted;
  uint8_t value = pc::inb(port);
  pc::outb(port, set_bit ? static_cast<uint8_t>(value | line.mask)
                         : static_cast<uint8_t>(value & ~line.mask));
  TimerDelay(1);
  pc::outb(port, static_cast<uint8_t>(pc::inb(port) & ~kDataLinesAsInput));
}

int16_t ReadLine(const AdapterLine& line) {
  const bool bit = (pc::inb(Address(line.reg)) & line.mask) != 0;
  return bit != line.inverted ? 1 : 0;
}

}  // namespace

void UsePrinterPort(uint16_t base) {
  LptBase = base;
  StatusPort = static_cast<uint16_t>(base + 1);
  ControlPort = static_cast<uint16_t>(base + 2);
}

void SetScl(int16_t level) {
  SetLine(kScl, level);
}

void SetSda(int16_t level) {
  SetLine(kSdaOut, level);
}

int16_t ReadSda() {
  SetSda(1);
  return SampleSda();
}

int16_t SampleSda() {
  return ReadLine(kSdaIn);
}

void SetSensorPower(int16_t on) {
  // The data register is written whole: D0 to D6 feed nothing and go low.
  pc::outb(Address(kSupply.reg), on != 0 ? kSupply.mask : 0);
}
