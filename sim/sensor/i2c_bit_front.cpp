#include "sim/sensor/i2c_bit_front.h"

namespace sim {

void I2cBitFront::reset(bool scl, bool sda) {
  follow(scl, sda);
  open_ = false;
  clocks_ = 0;
  shift_ = 0;
}

void I2cBitFront::step(Ticks now, bool scl, bool sda) {
  const bool scl_rose = scl && !scl_;
  const bool scl_fell = !scl && scl_;
  const bool sda_changed = sda != sda_;
  const bool scl_was_high = scl_;
  follow(scl, sda);

  if (sda_changed && scl && scl_was_high) {
    const bool repeated = open_;
    open_ = !sda;
    clocks_ = 0;
    shift_ = 0;
    if (open_)
      listener_.start(now, repeated);
    else
      listener_.stop(now);
    return;
  }
  if (!open_) return;
  if (scl_rose) {
    if (clocks_ < 8) {
      shift_ = static_cast<uint8_t>(shift_ << 1 | (sda ? 1 : 0));
      ++clocks_;
    } else if (clocks_ == 8) {
      clocks_ = 9;
      listener_.acknowledge(now, shift_, !sda);
    }
    return;
  }
  if (!scl_fell) return;
  if (clocks_ == 9) {
    clocks_ = 0;
    shift_ = 0;
    listener_.frame_ended(now);
  } else if (clocks_ > 0) {
    listener_.data_clock_ended(now, clocks_, shift_);
  }
}

}  // namespace sim
