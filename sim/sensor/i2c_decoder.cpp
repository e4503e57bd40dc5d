#include "sim/sensor/i2c_decoder.h"

namespace sim {

void I2cDecoder::record(I2cEvent::Kind kind, Ticks now, uint8_t value, bool acknowledged) {
  if (recording_) events_.push_back(I2cEvent{kind, now, value, acknowledged});
}

void I2cDecoder::start(Ticks now, bool repeated) {
  record(repeated ? I2cEvent::Kind::kRepeatedStart : I2cEvent::Kind::kStart, now);
}

void I2cDecoder::stop(Ticks now) {
  record(I2cEvent::Kind::kStop, now);
}

void I2cDecoder::acknowledge(Ticks now, uint8_t byte, bool acknowledged) {
  record(I2cEvent::Kind::kByte, now, byte, acknowledged);
}

}  // namespace sim
