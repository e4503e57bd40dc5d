#include "readings/bus_readings.h"

#include "i2c/lm75_register.h"
#include "sim/sensor/adapter.h"

namespace readings {

namespace {

constexpr uint8_t kSensorWrite = lm75::kDefaultAddress << 1;
constexpr uint8_t kSensorRead = kSensorWrite | 1;

}  // namespace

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
    powered_since_.reset();
    pointer_ = 0;
  }
}

void BusReadings::control(Ticks now, uint8_t value) {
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
  pointer_at_start_ = pointer_;
  frame_ = clocks_ = 0;
  shift_ = 0;
  address_byte_ = 0;
  address_acknowledged_ = false;
  bytes_read_ = 0;
}

void BusReadings::frame_ended() {
  const bool acknowledged = !bit_;
  if (frame_ == 0) {
    address_byte_ = shift_;
    address_acknowledged_ = acknowledged;
  } else if ((address_byte_ & 1) != 0) {
    if (bytes_read_ < 2) bytes_[bytes_read_++] = shift_;
    if (!acknowledged) phase_ = Phase::kEnding;
  } else if (frame_ == 1 && address_byte_ == kSensorWrite && address_acknowledged_) {
    pointer_ = shift_ & 0x03;  // the LM75 has only P1 and P0
  }
  if (frame_ < 2) ++frame_;
  clocks_ = 0;
  shift_ = 0;
}

void BusReadings::finish(Ticks now) {
  const bool reading = address_byte_ == kSensorRead && bytes_read_ == 2 && pointer_at_start_ == 0;
  phase_ = Phase::kIdle;
  if (!reading || !listener_) return;
  if (clock_) clock_->hold_until(now);
  listener_(Reading{now, bytes_[0], bytes_[1], address_acknowledged_ && !stuck_at_start_,
                    powered_since_.value_or(now)});
}

}  // namespace readings
