#include "sim/sensor/lm75.h"

namespace sim {

Lm75::Lm75(uint8_t address, const TemperatureSource& die)
    : address_(address), die_(die), serial_(*this, address, true, true) {}

Ticks Lm75::conversion_time(Ticks power_on, uint64_t n) {
  const unsigned __int128 times11 = static_cast<unsigned __int128>(n) * kConversionTicksTimes11;
  return power_on + static_cast<Ticks>((times11 + 10) / 11);
}

uint64_t Lm75::conversions(Ticks now) const {
  if (!powered_ || now < powered_since_) return 0;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(now - powered_since_) * 11 /
                               kConversionTicksTimes11);
}

uint16_t Lm75::temperature_register(Ticks now) const {
  const uint64_t n = conversions(now);
  if (n == 0) return 0;
  return register_at(die_, conversion_time(powered_since_, n));
}

void Lm75::power_on_reset(bool scl, bool sda) {
  pointer_ = 0;
  configuration_ = 0;
  thyst_ = kThystAtPowerOn;
  tos_ = kTosAtPowerOn;
  serial_.reset(scl, sda);
}

void Lm75::set_powered(bool on, Ticks now, bool scl, bool sda) {
  serial_.follow(scl, sda);
  if (on == powered_) return;
  powered_ = on;
  power_on_reset(scl, sda);
  if (on) powered_since_ = now;
}

void Lm75::step(Ticks now, bool scl, bool sda) {
  if (powered_)
    serial_.step(now, scl, sda);
  else
    serial_.follow(scl, sda);
}

bool Lm75::start(bool, Ticks) {
  bytes_written_ = 0;
  reply_length_ = reply_sent_ = 0;
  return true;
}

void Lm75::begin_read(Ticks now) {
  switch (pointer_) {
    case kTemperature: {
      const uint16_t t = temperature_register(now);
      reply_[0] = static_cast<uint8_t>(t >> 8);
      reply_[1] = static_cast<uint8_t>(t);
      reply_length_ = 2;
      break;
    }
    case kConfiguration:
      reply_[0] = configuration_;
      reply_length_ = 1;
      break;
    default: {
      const uint16_t limit = pointer_ == kThyst ? thyst_ : tos_;
      reply_[0] = static_cast<uint8_t>(limit >> 8);
      reply_[1] = static_cast<uint8_t>(limit);
      reply_length_ = 2;
    }
  }
}

uint8_t Lm75::to_send(Ticks now) {
  if (reply_sent_ == 0) begin_read(now);
  const uint8_t byte = reply_sent_ < reply_length_ ? reply_[reply_sent_] : 0xFF;
  if (reply_sent_ <= reply_length_) ++reply_sent_;
  return byte;
}

bool Lm75::written(uint8_t byte, Ticks) {
  if (bytes_written_ == 0) {
    // Only P1 and P0 exist; the datasheet asks for the other six bits to be zero.
    pointer_ = byte & 0x03;
  } else if (pointer_ == kConfiguration) {
    if (bytes_written_ == 1) configuration_ = byte;
  } else if (pointer_ == kThyst || pointer_ == kTos) {
    if (bytes_written_ == 1) {
      first_byte_ = byte;
    } else if (bytes_written_ == 2) {
      const uint16_t value = static_cast<uint16_t>((first_byte_ << 8 | byte) & 0xFF80);
      (pointer_ == kThyst ? thyst_ : tos_) = value;
    }
  }
  if (bytes_written_ < 3) ++bytes_written_;
  return true;
}

}  // namespace sim
