#include "readings/bus_readings.h"

#include "i2c/lm75_register.h"
#include "sim/sensor/adapter.h"

namespace readings {

namespace {

// The LM75's register pointer: P1 and P0.
enum Pointer : uint8_t { kTemperature = 0, kConfiguration = 1, kThyst = 2, kTos = 3 };

}  // namespace

BusReadings::BusReadings(uint16_t base, const SensorList& sensors) : base_(base) {
  for (int i = 0; i < kSensorAddresses; ++i)
    bits_[i] = sensors.resolution(static_cast<uint8_t>(lm75::kFirstAddress + i));
}

void BusReadings::status(uint8_t value) {
  sampled(sim::kSdaIn.pin_high(value));
}

void BusReadings::write(Ticks now, uint16_t reg, uint8_t value) {
  if (reg == ParallelPort::kControlRegister) {
    control(now, value);
    return;
  }
  data_ = value;
  supply(now);
}

void BusReadings::supply(Ticks now) {
  // With the data lines as inputs D7 stops feeding the sensor.
  const bool on =
      sim::kSupplyOut.pin_high(data_) && (control_ & ParallelPort::kControlDataInput) == 0;
  if (on && !powered_since_) powered_since_ = now;
  if (!on && powered_since_) {
    // Every part resets: pointer 0, and limits that nobody has read back yet.
    powered_since_.reset();
    sensors_ = {};
  }
}

void BusReadings::control(Ticks now, uint8_t value) {
  // The register rewritten as it stood (a program's clearing of a bit that is clear) moves no
  // line and leaves the supply as it was.
  if (value == control_) return;
  control_ = value;
  supply(now);
  const bool scl = sim::kSclOut.pin_high(value);
  const bool sda = sim::kSdaOut.pin_high(value);
  // One write that moves both lines moves SDA while SCL is low, as the adapter settles it.
  if (scl != scl_ && !scl) {
    scl_ = scl;
    scl_moved(now);
  }
  if (sda != sda_) {
    sda_ = sda;
    sda_moved(now);
  }
  if (scl != scl_) {
    scl_ = scl;
    scl_moved(now);
  }
}

bool BusReadings::slave_drives_sda() const {
  if (phase_ != Phase::kTransfer || clocks_ == 0) return false;
  return slave_sends() != (clocks_ == 9);
}

bool BusReadings::slave_sends() const {
  return frame_ > 0 && (address_byte_ & 1) != 0;
}

void BusReadings::scl_moved(Ticks now) {
  if (scl_) {
    if (phase_ == Phase::kEnding && sda_) finish(now);
    if (phase_ != Phase::kTransfer) return;
    if (clocks_ < 9) ++clocks_;
    bit_ = sda_;
    return;
  }
  if (phase_ != Phase::kTransfer || clocks_ == 0) return;
  if (clocks_ < 9)
    shift_ = static_cast<uint8_t>(shift_ << 1 | (bit_ ? 1 : 0));
  else
    frame_ended();
}

void BusReadings::sda_moved(Ticks now) {
  if (!scl_) return;
  // Letting go of SDA for the slave is no STOP; taking it again in the acknowledge slot of a
  // byte the master wrote, once it has read the acknowledge, is no START.
  const bool acknowledge_slot = slave_drives_sda() && !slave_sends();
  if (sda_ ? slave_drives_sda() : acknowledge_slot) return;
  if (phase_ != Phase::kIdle) finish(now);
  if (sda_)
    bus_stuck_ = false;  // a STOP
  else
    start();
}

void BusReadings::sampled(bool sda) {
  if (scl_ && slave_drives_sda())
    bit_ = sda;
  else if (phase_ == Phase::kIdle && scl_ && sda_)
    bus_stuck_ = !sda;
}

void BusReadings::start() {
  phase_ = Phase::kTransfer;
  stuck_at_start_ = bus_stuck_;
  bus_stuck_ = false;
  frame_ = clocks_ = 0;
  shift_ = 0;
  address_byte_ = 0;
  address_acknowledged_ = false;
  bytes_read_ = bytes_written_ = 0;
}

std::optional<int> BusReadings::sensor_index() const {
  const uint8_t address = static_cast<uint8_t>(address_byte_ >> 1);
  if (!lm75::IsSensorAddress(address)) return std::nullopt;
  return address - lm75::kFirstAddress;
}

void BusReadings::frame_ended() {
  const bool acknowledged = !bit_;
  if (frame_ == 0) {
    address_byte_ = shift_;
    address_acknowledged_ = acknowledged;
  } else if ((address_byte_ & 1) != 0) {
    if (bytes_read_ < 2) bytes_[bytes_read_++] = shift_;
    if (!acknowledged) phase_ = Phase::kEnding;
  } else if (const std::optional<int> sensor = sensor_index(); sensor && address_acknowledged_) {
    if (frame_ == 1)
      sensors_[*sensor].pointer = shift_ & 0x03;  // the LM75 has only P1 and P0
    else if (bytes_written_ < 2)
      ++bytes_written_;
  }
  if (frame_ < 2) ++frame_;
  clocks_ = 0;
  shift_ = 0;
}

void BusReadings::finish(Ticks now) {
  phase_ = Phase::kIdle;
  const std::optional<int> index = sensor_index();
  if (!index) return;
  SensorState& sensor = sensors_[*index];
  const bool read = (address_byte_ & 1) != 0;
  const bool answered = address_acknowledged_ && !stuck_at_start_;
  LimitRead* limit = sensor.pointer == kTos     ? &sensor.tos
                     : sensor.pointer == kThyst ? &sensor.thyst
                                                : nullptr;
  if (!read) {
    // A write to a limit: the part holds what it makes of it, which only a read tells.
    if (limit && bytes_written_ > 0) *limit = LimitRead{};
    return;
  }
  if (bytes_read_ != 2) return;
  if (limit) {
    if (answered) *limit = LimitRead{true, bytes_[0], bytes_[1]};
    return;
  }
  if (sensor.pointer != kTemperature || !listener_) return;
  if (clock_) clock_->hold_until(now);
  Reading reading{now, bytes_[0], bytes_[1], answered, powered_since_.value_or(now)};
  reading.address = static_cast<uint8_t>(lm75::kFirstAddress + *index);
  reading.resolution_bits = bits_[*index];
  if (sensor.tos.known && sensor.thyst.known)
    reading.thermostat = Thermostat{true, sensor.tos.byte1, sensor.tos.byte2, sensor.thyst.byte1,
                                    sensor.thyst.byte2};
  listener_(reading);
}

}  // namespace readings
