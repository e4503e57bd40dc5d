#include "sim/i2c_decoder.h"

namespace sim {

void I2cDecoder::record(I2cEvent::Kind kind, Ticks now, uint8_t value, bool acknowledged) {
  if (recording_) events_.push_back(I2cEvent{kind, now, value, acknowledged});
}

void I2cDecoder::step(Ticks now, bool scl, bool sda) {
  const bool scl_rose = scl && !scl_;
  const bool sda_changed = sda != sda_;
  const bool scl_was_high = scl_;
  scl_ = scl;
  sda_ = sda;

  if (sda_changed && scl && scl_was_high) {
    if (!sda) {
      record(open_ ? I2cEvent::Kind::kRepeatedStart : I2cEvent::Kind::kStart, now);
      open_ = true;
    } else {
      record(I2cEvent::Kind::kStop, now);
      open_ = false;
    }
    bits_ = 0;
    shift_ = 0;
    return;
  }
  if (!scl_rose || !open_) return;
  if (bits_ < 8) {
    shift_ = static_cast<uint8_t>(shift_ << 1 | (sda ? 1 : 0));
    ++bits_;
    return;
  }
  record(I2cEvent::Kind::kByte, now, shift_, !sda);
  bits_ = 0;
  shift_ = 0;
}

}  // namespace sim
