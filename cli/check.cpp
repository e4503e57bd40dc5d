#include "cli/check.h"

#include <functional>
#include <vector>

#include "cli/exit_status.h"
#include "i2c/bus.h"
#include "i2c/line_driver.h"
#include "i2c/lm75_register.h"
#include "platform/host/host.h"
#include "readings/quantity_text.h"
#include "readings/reading.h"
#include "sim/sensor/adapter.h"
#include "sim/sensor/lm75.h"
#include "timing/timer_delay.h"

namespace cli {

namespace {

// The fewest delay units (256 timer clocks, 214.55 us each) that last at least `ns`.
constexpr int16_t DelayUnits(uint64_t ns) {
  constexpr sim::Ticks kUnit = 256 * sim::kTicksPerTimerClock;
  return static_cast<int16_t>((sim::ns_to_ticks(ns) + kUnit - 1) / kUnit);
}
constexpr uint64_t kSupplyOffNs = 20'000'000;  // long enough for the part to reset
constexpr uint64_t kConversionNs = sim::Lm75::kLongestConversionNs;
// The LM75's eight addresses: 1001 A2 A1 A0, the adapter ties A2..A0 low.
constexpr uint8_t kExpectedAddress = lm75::kDefaultAddress;
enum Lm75Register : uint8_t { kTemperature = 0, kConfiguration = 1, kHysteresis = 2, kLimit = 3 };

class Report {
 public:
  explicit Report(FILE* out) : out_(out) {}
  void ok(int step, const std::string& what) { fprintf(out_, "%d. %s: ok\n", step, what.c_str()); }
  void note(int step, const std::string& what) { fprintf(out_, "%d. %s\n", step, what.c_str()); }
  void fail(int step, const std::string& what, const std::string& advice) {
    fprintf(out_, "%d. %s: FAIL - %s\n", step, what.c_str(), advice.c_str());
    if (first_failure_ == 0) first_failure_ = step;
  }
  int first_failure() const { return first_failure_; }
  FILE* out() const { return out_; }

 private:
  FILE* out_;
  int first_failure_ = 0;
};

// Runs bus work on the machine; false (reported as a failure of `step`) when the run stopped
// on the way, as when an ioctl of a real port failed.
bool OnBus(sim::Machine& machine, Report& report, int step, const std::string& what,
           const std::function<void()>& work) {
  const sim::Stop stop = host::RunOnMachine(machine, work);
  if (stop.exit_code == 0 && stop.message.empty()) return true;
  report.fail(step, what, stop.message.empty() ? "the run stopped" : stop.message);
  return false;
}

// A STOP from any point after a byte or an acknowledge: SCL is low there.
void SendStop() {
  SetSda(0);
  SetScl(1);
  SetSda(1);
}

// The slave's acknowledge after a byte, as a standard master takes it: SDA released while
// SCL is low, sampled while SCL is high. (The program's own I2cReadAck holds SDA low into the
// clock, which makes a STOP and a START on the bus when nobody acknowledges: fine for one
// reading a cycle, not for a clean address scan.)
bool Acknowledged() {
  SetSda(1);
  SetScl(1);
  const bool low = SampleSda() == 0;
  SetScl(0);
  return low;
}

bool Probe(uint8_t address) {
  I2cStart();
  I2cWriteByte(static_cast<int16_t>(address << 1));
  const bool answered = Acknowledged();
  SendStop();
  return answered;
}

// The pointer written, then one or two bytes read from the register it selects.
bool ReadRegister(uint8_t address, uint8_t pointer, int bytes, uint16_t* value) {
  I2cStart();
  I2cWriteByte(static_cast<int16_t>(address << 1));
  bool acknowledged = Acknowledged();
  if (acknowledged) {
    I2cWriteByte(pointer);
    acknowledged = Acknowledged();
  }
  SendStop();
  if (!acknowledged) return false;
  I2cStart();
  I2cWriteByte(static_cast<int16_t>(address << 1 | 1));
  if (!Acknowledged()) {
    SendStop();
    return false;
  }
  uint16_t v = static_cast<uint16_t>(I2cReadByte());
  if (bytes == 2) {
    I2cSendAck();
    v = static_cast<uint16_t>(v << 8 | I2cReadByte());
  }
  I2cSendNack();
  SendStop();
  *value = v;
  return true;
}

// A register's byte: 0x00.
std::string Hex(unsigned value) {
  char text[8];
  snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

// "pin 10": the connector pin behind a register bit.
std::string PinOf(const sim::RegisterBit& bit) {
  char text[16];
  snprintf(text, sizeof text, "pin %d", static_cast<int>(bit.pin));
  return text;
}

// "D7": the data line behind a bit of the data register.
std::string DataLineOf(const sim::RegisterBit& bit) {
  char text[8];
  snprintf(text, sizeof text, "D%d", static_cast<int>(bit.pin) - static_cast<int>(sim::Pin::kD0));
  return text;
}

// +23.5 °C, as the kernel's sensors tool shows a temperature.
std::string Celsius(uint16_t reg, uint8_t bits = lm75::kLeastBits) {
  const int sixteenths =
      lm75::Sixteenths(static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), bits);
  std::string text = sixteenths >= 0 ? "+" : "";
  text += readings::CelsiusText(sixteenths);
  text += " °C";
  return text;
}

bool LinesReleased(sim::Machine& machine, Report& report) {
  const std::string what = "both lines released, SDA reads high";
  int16_t sda = 0;
  if (!OnBus(machine, report, 2, what, [&] {
        SetSensorPower(0);
        I2cIdle();
        TimerDelay(DelayUnits(kSupplyOffNs));
        SetSensorPower(1);
        sda = ReadSda();
      }))
    return false;
  if (sda != 0) {
    report.ok(2, what);
    return true;
  }
  report.fail(2, what,
              "SDA is held low: a short to ground, no pull-up on SDA, or a part holding it");
  return false;
}

bool SdaLoopsBack(sim::Machine& machine, Report& report) {
  const std::string what =
      "SDA driven low reads low on " + PinOf(sim::kSdaIn) + ", released reads high";
  bool low_reads_low = false;
  int16_t released = 0;
  // With SCL low the bus sees neither START nor STOP.
  if (!OnBus(machine, report, 3, what, [&] {
        SetScl(0);
        SetSda(0);
        low_reads_low = SampleSda() == 0;
        released = ReadSda();
        SetScl(1);
      }))
    return false;
  if (!low_reads_low) {
    report.fail(3, what,
                "SDA driven low reads high: " + PinOf(sim::kSdaIn) + " is not joined to " +
                    PinOf(sim::kSdaOut));
    return false;
  }
  if (released == 0) {
    report.fail(3, what, "SDA released reads low: no pull-up on SDA");
    return false;
  }
  report.ok(3, what);
  return true;
}

bool SensorAnswers(sim::Machine& machine, Report& report, std::vector<uint8_t>* found) {
  const std::string what = "sensor powered from " + DataLineOf(sim::kSupplyOut) + ", after " +
                           readings::Duration(kConversionNs) + " addresses " +
                           readings::AddressText(lm75::kFirstAddress) + "-" +
                           readings::AddressText(lm75::kLastAddress) + " probed";
  std::vector<uint8_t> answering;
  if (!OnBus(machine, report, 5, what, [&] {
        TimerDelay(DelayUnits(kConversionNs));
        for (uint8_t a = lm75::kFirstAddress; a <= lm75::kLastAddress; ++a)
          if (Probe(a)) answering.push_back(a);
      }))
    return false;
  // "0x48, 0x49" to read, "0x48,0x49" to give to --sensors.
  std::string at, listed;
  for (uint8_t a : answering) {
    if (!at.empty()) at += ", ";
    at += readings::AddressText(a);
    if (!listed.empty()) listed += ',';
    listed += readings::AddressText(a);
  }
  *found = answering;
  if (answering.size() == 1 && answering[0] == kExpectedAddress) {
    report.ok(5, what + ", it answers at " + readings::AddressText(kExpectedAddress));
    return true;
  }
  // Further sensors beside the one whose pins are tied low: each at its own address pins.
  if (!answering.empty() && answering[0] == kExpectedAddress) {
    report.ok(5, what + ", " + std::to_string(answering.size()) + " sensors answer: at " + at);
    return true;
  }
  if (answering.empty()) {
    report.fail(5, what,
                "no answer: check the supply from " + PinOf(sim::kSupplyOut) +
                    " to the LM75's +VS, ground (pins 18-25) to its GND, SCL from " +
                    PinOf(sim::kSclOut) + " (and that nothing holds SCL low)");
    return false;
  }
  report.fail(5, what,
              (answering.size() == 1 ? "it answers at " : "they answer at ") + at + ", not " +
                  readings::AddressText(kExpectedAddress) +
                  ": tie A0, A1 and A2 (LM75 pins 7, 6, 5) to ground, or name the sensors to "
                  "read with --sensors " +
                  listed);
  return false;
}

// No part of the family sets bits 3 to 0 of a temperature register, nor bit 7 of the
// configuration (an LM75 keeps bits 6 to 0 of a temperature and bits 7 to 5 of the
// configuration at 0; its relatives use some of them for their finer steps and resolution).
bool LooksLikeAnLm75(const uint16_t reg[4]) {
  return (reg[kTemperature] & 0x0F) == 0 && (reg[kHysteresis] & 0x0F) == 0 &&
         (reg[kLimit] & 0x0F) == 0 && (reg[kConfiguration] & 0x80) == 0;
}

// The resolution the temperature's low byte shows: its lowest bit that is set (bit 7 alone,
// or none, is the LM75's 9 bits).
int BitsInUse(uint16_t temperature) {
  int bits = lm75::kLeastBits;
  for (int bit = 6; bit >= 16 - lm75::kMostBits; --bit)
    if ((temperature >> bit) & 1) bits = 16 - bit;
  return bits;
}

// What the temperature's low bits tell of the part, when they tell anything: an LM75 leaves
// them undefined, a relative sets them by its resolution.
std::string LowBits(uint16_t temperature) {
  if ((temperature & 0x7F) == 0) return "";
  return ", low bits " + Hex(temperature & 0x7F) + ": " + std::to_string(BitsInUse(temperature)) +
         " bits in use (undefined on an LM75)";
}

bool RegistersReadBack(sim::Machine& machine, Report& report, uint8_t address) {
  uint16_t reg[4] = {};
  bool read = true;
  const std::string what = "registers of " + readings::AddressText(address) + " read back";
  if (!OnBus(machine, report, 6, what, [&] {
        for (uint8_t r = kTemperature; r <= kLimit && read; ++r)
          read = ReadRegister(address, r, r == kConfiguration ? 1 : 2, &reg[r]);
      }))
    return false;
  if (!read) {
    report.fail(6, what, "the sensor stopped answering: check the wiring for loose contacts");
    return false;
  }
  const uint8_t bits = static_cast<uint8_t>(BitsInUse(reg[kTemperature]));
  const std::string shown =
      "LM75 at " + readings::AddressText(address) + ": " + Celsius(reg[kTemperature], bits) +
      "  (high = " + Celsius(reg[kLimit], lm75::kMostBits) +
      ", hyst = " + Celsius(reg[kHysteresis], lm75::kMostBits) + "), configuration " +
      Hex(reg[kConfiguration]) + ((reg[kConfiguration] & 1) ? " (shut down)" : " (converting)") +
      LowBits(reg[kTemperature]);
  if (!LooksLikeAnLm75(reg)) {
    report.fail(6, shown,
                "bits read that an LM75 keeps at 0: SDA is weak or noisy; check "
                "its pull-up and the cable");
    return false;
  }
  report.ok(6, shown);
  return true;
}

void SupplyOffAndRelease(sim::Machine& machine, Report& report, sim::PpdevPort* port) {
  const std::string what =
      port ? "sensor supply off, port restored and released" : "sensor supply off";
  const sim::Stop stop = host::RunOnMachine(machine, [] {
    SetSensorPower(0);
    I2cIdle();
  });
  if (stop.exit_code != 0 || !stop.message.empty()) {
    // A run stopped from outside makes no more bus steps, but a real port is still made safe:
    // its release switches the supply off and restores the control register itself.
    if (port && machine.halt_requested() && port->release()) {
      report.ok(7, what + " (stopped from outside: the port was made safe directly)");
      return;
    }
    report.fail(7, what, stop.message.empty() ? "the run stopped" : stop.message);
    return;
  }
  if (port && !port->release()) {
    report.fail(7, what, "an ioctl failed on the way: the sensor may still be powered");
    return;
  }
  report.ok(7, what);
}

}  // namespace

int RunCheck(sim::Machine& machine, uint16_t base, const std::string& claimed, FILE* out,
             sim::PpdevPort* port) {
  UsePrinterPort(base);
  // With both printer-port entries 0 the adapter sits at no address: every step would read
  // the open bus and blame the wiring.
  if (base == 0)
    return ReportClaimFailure(claimed,
                              "no printer port for the adapter, LPT1's and LPT2's entries are 0 "
                              "(give --lpt1 or --adapter-port)",
                              out);
  Report report(out);
  report.ok(1, "port claimed: " + claimed);
  if (LinesReleased(machine, report) && SdaLoopsBack(machine, report)) {
    report.note(4, "SCL cannot be read back on this wiring: not checked");
    std::vector<uint8_t> found;
    if (SensorAnswers(machine, report, &found))
      for (uint8_t address : found)
        if (!RegistersReadBack(machine, report, address)) break;
  }
  SupplyOffAndRelease(machine, report, port);
  if (report.first_failure() == 0) {
    fprintf(out, "check passed: the adapter is wired right\n");
    return kExitNormal;
  }
  fprintf(out, "check failed at step %d\n", report.first_failure());
  return kExitCannotRun;
}

int ReportClaimFailure(const std::string& path, const std::string& error, FILE* out) {
  fprintf(out, "1. port claimed: %s: FAIL - %s\n", path.c_str(), error.c_str());
  fprintf(out, "check failed at step 1\n");
  return kExitCannotRun;
}

}  // namespace cli
