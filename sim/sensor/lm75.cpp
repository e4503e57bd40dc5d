#include "sim/sensor/lm75.h"

namespace sim {

Lm75::Lm75(uint8_t address, const TemperatureSource& die, const Lm75Model& model)
    : address_(address),
      die_(die),
      model_(model),
      limit_mask_(register_mask(model.limit_bits)),
      serial_(*this, address, true, true) {}

Ticks Lm75::conversion_time(Ticks power_on, uint64_t n) {
  const unsigned __int128 times11 = static_cast<unsigned __int128>(n) * kConversionTicksTimes11;
  return power_on + static_cast<Ticks>((times11 + 10) / 11);
}

int Lm75::resolution() const {
  if (model_.fixed_bits != 0) return model_.fixed_bits;
  return lm75::kLeastBits + ((configuration_ & kResolutionMask) >> kResolutionShift);
}

uint64_t Lm75::run_conversions(Ticks now) const {
  if (!powered_ || shut_down() || now < run_since_) return 0;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(now - run_since_) * 11 /
                               kConversionTicksTimes11);
}

uint64_t Lm75::conversions(Ticks now) const {
  return powered_ ? earlier_conversions_ + run_conversions(now) : 0;
}

uint16_t Lm75::conversion_result(uint64_t n) const {
  const Ticks at = conversion_time(run_since_, n);
  return register_at(die_, at, at >= resolution_since_ ? resolution() : earlier_resolution_);
}

uint16_t Lm75::temperature_register(Ticks now) const {
  if (!powered_) return 0;
  const uint64_t n = run_conversions(now);
  return n == 0 ? held_ : conversion_result(n);
}

void Lm75::advance(Thermostat* thermostat, uint64_t* done, Ticks now) const {
  const uint64_t n = run_conversions(now);
  if (n <= *done) return;
  const int queue = model_.fault_queue[(configuration_ & Thermostat::kFaultQueueMask) >>
                                       Thermostat::kFaultQueueShift];
  const bool interrupt = (configuration_ & Thermostat::kInterruptMode) != 0;
  for (uint64_t i = *done + 1; i <= n; ++i)
    thermostat->convert(conversion_result(i) & limit_mask_, tos_, thyst_, queue, interrupt,
                        model_.trips_at_tos);
  *done = n;
}

bool Lm75::os_active(Ticks now) const {
  if (!powered_) return false;
  Thermostat thermostat = thermostat_;
  uint64_t done = thermostat_done_;
  advance(&thermostat, &done, now);
  return thermostat.active();
}

bool Lm75::os_pulls_low(Ticks now) const {
  return powered_ && Thermostat::pulls_low(os_active(now), configuration_);
}

void Lm75::power_on_reset(bool scl, bool sda) {
  pointer_ = 0;
  configuration_ = 0;
  thyst_ = kThystAtPowerOn;
  tos_ = kTosAtPowerOn;
  held_ = 0;
  earlier_conversions_ = 0;
  resolution_since_ = 0;
  earlier_resolution_ = lm75::kLeastBits;
  thermostat_ = Thermostat();
  thermostat_done_ = 0;
  serial_.reset(scl, sda);
}

void Lm75::set_powered(bool on, Ticks now, bool scl, bool sda) {
  serial_.follow(scl, sda);
  if (on == powered_) return;
  powered_ = on;
  power_on_reset(scl, sda);
  if (on) powered_since_ = run_since_ = now;
}

void Lm75::step(Ticks now, bool scl, bool sda) {
  if (powered_)
    serial_.step(now, scl, sda);
  else
    serial_.follow(scl, sda);
}

void Lm75::configure(uint8_t value, Ticks now) {
  bring_thermostat_forward(now);
  const uint8_t changed = configuration_ ^ value;
  if (changed & Thermostat::kShutdown) {
    if (value & Thermostat::kShutdown) {
      // The conversion under way is abandoned; the register keeps the last result.
      held_ = temperature_register(now);
      earlier_conversions_ += run_conversions(now);
      if (value & Thermostat::kInterruptMode) thermostat_.clear();
    } else {
      run_since_ = now;
    }
    thermostat_done_ = 0;
  }
  if ((changed & kResolutionMask) && model_.fixed_bits == 0) {
    // The conversion completing next takes the new resolution; the last one keeps its own.
    const uint64_t n = run_conversions(now);
    if (n == 0 || conversion_time(run_since_, n) >= resolution_since_)
      earlier_resolution_ = resolution();
    resolution_since_ = now;
  }
  if (changed & Thermostat::kInterruptMode) thermostat_.restart();
  configuration_ = value;
}

bool Lm75::start(bool read, Ticks now) {
  bytes_written_ = 0;
  reply_length_ = reply_sent_ = 0;
  if (read && (configuration_ & Thermostat::kInterruptMode)) {
    bring_thermostat_forward(now);
    thermostat_.clear();
  }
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

bool Lm75::written(uint8_t byte, Ticks now) {
  if (bytes_written_ == 0) {
    // Only P1 and P0 exist; the datasheet asks for the other six bits to be zero.
    pointer_ = byte & 0x03;
  } else if (pointer_ == kConfiguration) {
    if (bytes_written_ == 1) configure(byte, now);
  } else if (pointer_ == kThyst || pointer_ == kTos) {
    if (bytes_written_ == 1) {
      first_byte_ = byte;
    } else if (bytes_written_ == 2) {
      // The limits apply from the next conversion on.
      bring_thermostat_forward(now);
      const uint16_t value = static_cast<uint16_t>((first_byte_ << 8 | byte) & limit_mask_);
      (pointer_ == kThyst ? thyst_ : tos_) = value;
    }
  }
  if (bytes_written_ < 3) ++bytes_written_;
  return true;
}

}  // namespace sim
