#include "readings/sensor_handoffs.h"

namespace readings {

SensorHandoffs::SensorHandoffs(const std::vector<Listed>& listed, size_t history)
    : history_(history) {
  for (const Listed& sensor : listed)
    if (lm75::IsSensorAddress(sensor.address) && !of(sensor.address))
      add(sensor.address, sensor.bits);
}

SensorHandoffs::~SensorHandoffs() {
  for (Slot& slot : slots_) delete slot.handoff.load(std::memory_order_relaxed);
}

Handoff* SensorHandoffs::add(uint8_t address, uint8_t bits) {
  Slot& slot = slots_[address - lm75::kFirstAddress];
  auto* handoff = new Handoff(history_);
  slot.bits.store(bits, std::memory_order_relaxed);
  slot.handoff.store(handoff, std::memory_order_release);
  const size_t n = count_.load(std::memory_order_relaxed);
  order_[n].store(address, std::memory_order_relaxed);
  count_.store(n + 1, std::memory_order_release);
  return handoff;
}

void SensorHandoffs::put(const Reading& reading) {
  put(reading, Handoff::now_ns());
}

void SensorHandoffs::put(const Reading& reading, int64_t arrived_ns) {
  if (!lm75::IsSensorAddress(reading.address)) return;
  Handoff* handoff =
      slots_[reading.address - lm75::kFirstAddress].handoff.load(std::memory_order_relaxed);
  if (handoff == nullptr) handoff = add(reading.address, reading.resolution_bits);
  handoff->put(reading, arrived_ns);
}

std::vector<SensorHandoffs::Sensor> SensorHandoffs::sensors() const {
  std::vector<Sensor> out;
  const size_t n = count_.load(std::memory_order_acquire);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t address = order_[i].load(std::memory_order_relaxed);
    const Slot& slot = slots_[address - lm75::kFirstAddress];
    out.push_back({address, slot.bits.load(std::memory_order_relaxed),
                   slot.handoff.load(std::memory_order_acquire)});
  }
  return out;
}

const Handoff* SensorHandoffs::of(uint8_t address) const {
  if (!lm75::IsSensorAddress(address)) return nullptr;
  return slots_[address - lm75::kFirstAddress].handoff.load(std::memory_order_acquire);
}

std::optional<SensorHandoffs::Sensor> SensorHandoffs::first_sensor() const {
  if (count_.load(std::memory_order_acquire) == 0) return std::nullopt;
  const uint8_t address = order_[0].load(std::memory_order_relaxed);
  const Slot& slot = slots_[address - lm75::kFirstAddress];
  return Sensor{address, slot.bits.load(std::memory_order_relaxed),
                slot.handoff.load(std::memory_order_acquire)};
}

const Handoff* SensorHandoffs::first() const {
  const std::optional<Sensor> sensor = first_sensor();
  return sensor ? sensor->handoff : nullptr;
}

}  // namespace readings
