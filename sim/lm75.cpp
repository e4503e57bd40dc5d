#include "sim/lm75.h"

namespace sim {

Lm75::Lm75(uint8_t address, const TemperatureSpec& die) : address_(address), die_(die) {}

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

void Lm75::power_on_reset() {
  pointer_ = 0;
  configuration_ = 0;
  thyst_ = kThystAtPowerOn;
  tos_ = kTosAtPowerOn;
  reset_interface(Interface::kIdle);
}

void Lm75::set_powered(bool on, Ticks now, bool scl, bool sda) {
  scl_ = scl;
  sda_ = sda;
  if (on == powered_) return;
  powered_ = on;
  power_on_reset();
  if (on) powered_since_ = now;
}

void Lm75::reset_interface(Interface next) {
  interface_ = next;
  sda_low_ = false;
  bits_ = 0;
  byte_ = 0;
  bytes_written_ = 0;
  reply_length_ = reply_sent_ = 0;
  master_acked_ = false;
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
  reply_sent_ = 0;
}

void Lm75::store(uint8_t byte) {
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
  ++bytes_written_;
}

void Lm75::step(Ticks now, bool scl, bool sda) {
  const bool scl_was_high = scl_;
  const bool sda_changed = sda != sda_;
  const bool scl_rose = scl && !scl_;
  const bool scl_fell = !scl && scl_;
  scl_ = scl;
  sda_ = sda;
  if (!powered_) return;

  if (sda_changed && scl && scl_was_high) {
    reset_interface(sda ? Interface::kIdle : Interface::kAddress);
    return;
  }

  if (scl_rose) {
    switch (interface_) {
      case Interface::kAddress:
      case Interface::kReceive:
        if (bits_ < 8) {
          byte_ = static_cast<uint8_t>(byte_ << 1 | (sda ? 1 : 0));
          ++bits_;
        }
        break;
      case Interface::kMasterAck:
        master_acked_ = !sda;
        break;
      default:
        break;
    }
    return;
  }
  if (!scl_fell) return;

  switch (interface_) {
    case Interface::kAddress:
      if (bits_ < 8) break;
      if ((byte_ >> 1) != address_) {
        reset_interface(Interface::kNotAddressed);
        break;
      }
      reading_ = (byte_ & 1) != 0;
      interface_ = Interface::kAddressAck;
      sda_low_ = true;
      break;
    case Interface::kAddressAck:
      bits_ = 0;
      if (reading_) {
        begin_read(now);
        byte_ = reply_[0];
        interface_ = Interface::kTransmit;
        drive_bit();
      } else {
        byte_ = 0;
        bytes_written_ = 0;
        interface_ = Interface::kReceive;
        sda_low_ = false;
      }
      break;
    case Interface::kReceive:
      if (bits_ < 8) break;
      store(byte_);
      interface_ = Interface::kReceiveAck;
      sda_low_ = true;
      break;
    case Interface::kReceiveAck:
      bits_ = 0;
      byte_ = 0;
      interface_ = Interface::kReceive;
      sda_low_ = false;
      break;
    case Interface::kTransmit:
      if (++bits_ < 8) {
        drive_bit();
        break;
      }
      interface_ = Interface::kMasterAck;
      master_acked_ = false;
      sda_low_ = false;
      break;
    case Interface::kMasterAck:
      if (!master_acked_) {
        reset_interface(Interface::kNotAddressed);
        break;
      }
      ++reply_sent_;
      byte_ = reply_sent_ < reply_length_ ? reply_[reply_sent_] : 0xFF;
      bits_ = 0;
      interface_ = Interface::kTransmit;
      drive_bit();
      break;
    case Interface::kIdle:
    case Interface::kNotAddressed:
      break;
  }
}

}  // namespace sim
