#include "sim/sensor/i2c_slave.h"

namespace sim {

void I2cSlaveFront::reset(bool scl, bool sda) {
  front_.reset(scl, sda);
  state_ = State::kIdle;
  sda_low_ = false;
  in_transfer_ = false;
}

void I2cSlaveFront::end_transfer(State next) {
  if (in_transfer_) device_.stop();
  in_transfer_ = false;
  state_ = next;
  sda_low_ = false;
}

void I2cSlaveFront::start(Ticks, bool) {
  end_transfer(State::kAddress);
}

void I2cSlaveFront::stop(Ticks) {
  end_transfer(State::kIdle);
}

void I2cSlaveFront::addressed(uint8_t byte, Ticks now) {
  if ((byte >> 1) != address_) {
    state_ = State::kNotAddressed;
    return;
  }
  reading_ = (byte & 1) != 0;
  in_transfer_ = true;
  if (!device_.start(reading_, now)) {
    state_ = State::kNotAddressed;
    return;
  }
  state_ = State::kAddressAck;
  sda_low_ = true;
}

void I2cSlaveFront::send_next(Ticks now) {
  out_ = device_.to_send(now);
  state_ = State::kTransmit;
  drive_bit(7);
}

void I2cSlaveFront::data_clock_ended(Ticks now, int bits, uint8_t byte) {
  switch (state_) {
    case State::kAddress:
      if (bits == 8) addressed(byte, now);
      break;
    case State::kReceive:
      if (bits < 8) break;
      state_ = State::kReceiveAck;
      sda_low_ = device_.written(byte, now);
      break;
    case State::kTransmit:
      if (bits < 8) {
        drive_bit(7 - bits);
        break;
      }
      state_ = State::kMasterAck;
      master_acked_ = false;
      sda_low_ = false;
      break;
    default:
      break;
  }
}

void I2cSlaveFront::acknowledge(Ticks, uint8_t, bool acknowledged) {
  if (state_ == State::kMasterAck) master_acked_ = acknowledged;
}

void I2cSlaveFront::frame_ended(Ticks now) {
  switch (state_) {
    case State::kAddressAck:
      if (reading_) {
        send_next(now);
      } else {
        state_ = State::kReceive;
        sda_low_ = false;
      }
      break;
    case State::kReceiveAck:
      state_ = State::kReceive;
      sda_low_ = false;
      break;
    case State::kMasterAck:
      if (master_acked_) {
        send_next(now);
      } else {
        state_ = State::kNotAddressed;
        sda_low_ = false;
      }
      break;
    default:
      break;
  }
}

}  // namespace sim
