// The readings of every sensor on the bus, handed from the measuring thread to the network
// outputs: a Handoff of its own per sensor (its latest value, its history, its counts), so that
// one sensor's hour of readings never crowds out another's and each is asked for by address.
//
// The sensors a run lists are known from the start, in the run's order (the first is the one
// that an output shows when nobody names one). A sensor the run only finds as it goes (a
// search of the bus) gets its hand-off at its first reading: the one time the measuring thread
// allocates, once per sensor. Consumers see a sensor through an atomic slot per address,
// never through a lock the measuring thread could wait for.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "i2c/lm75_register.h"
#include "readings/handoff.h"

namespace readings {

class SensorHandoffs {
 public:
  struct Listed {
    uint8_t address = lm75::kDefaultAddress;
    uint8_t bits = lm75::kLeastBits;
  };
  static constexpr size_t kAddresses = lm75::kLastAddress - lm75::kFirstAddress + 1;

  // `listed`: the run's sensors in its order; `history`: how many readings each one's ring
  // keeps.
  SensorHandoffs(const std::vector<Listed>& listed, size_t history);
  ~SensorHandoffs();
  SensorHandoffs(const SensorHandoffs&) = delete;
  SensorHandoffs& operator=(const SensorHandoffs&) = delete;

  // The measuring thread's side: never blocks. A reading of an address outside the family's
  // is no sensor's and is left out.
  void put(const Reading& reading);
  void put(const Reading& reading, int64_t arrived_ns);

  // The consumers' side, from any thread.
  struct Sensor {
    uint8_t address;
    uint8_t bits;  // as listed, or as its first reading had it
    const Handoff* handoff;
  };
  // The sensors known so far, in the run's order.
  std::vector<Sensor> sensors() const;
  // One sensor's hand-off: null when the run has none at that address (yet).
  const Handoff* of(uint8_t address) const;
  // The first sensor's, null before any is known.
  const Handoff* first() const;
  std::optional<Sensor> first_sensor() const;

 private:
  struct Slot {
    std::atomic<Handoff*> handoff{nullptr};
    std::atomic<uint8_t> bits{lm75::kLeastBits};
  };
  Handoff* add(uint8_t address, uint8_t bits);  // the measuring thread, or the constructor

  const size_t history_;
  std::array<Slot, kAddresses> slots_;
  // Addresses in the order they became known; count_ says how many are valid.
  std::array<std::atomic<uint8_t>, kAddresses> order_{};
  std::atomic<size_t> count_{0};
};

// TOS and THYST as the family holds them (bits 15 to 7: half degrees), in sixteenths.
inline int LimitSixteenths(uint8_t byte1, uint8_t byte2) {
  return lm75::Sixteenths(byte1, byte2, lm75::kLeastBits);
}

}  // namespace readings
