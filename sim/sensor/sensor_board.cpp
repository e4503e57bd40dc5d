#include "sim/sensor/sensor_board.h"

#include <algorithm>

namespace sim {

SensorBoard::SensorBoard(uint16_t base, const TemperatureSource& temperature, Fault fault)
    : base_(base),
      adapter_(fault),
      levels_(adapter_.levels(port_, 0)),
      pins_(adapter_.pin_levels(port_, 0)),
      monitor_(levels_.scl, levels_.sda) {
  if (adapter_.has_sensor()) sensor_.emplace(adapter_.sensor_address(), temperature);
}

LineSet SensorBoard::sensor_pulls_low() const {
  return sensor_ && sensor_->pulls_sda_low() ? line_bit(Line::kSda) : LineSet{0};
}

void SensorBoard::add_line_observer(LineObserver* observer) {
  observers_.push_back(observer);
  observer->lines(last_access_, levels_);
}

void SensorBoard::remove_line_observer(LineObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void SensorBoard::changed(Ticks now) {
  for (LineObserver* observer : observers_) observer->lines(now, levels_);
}

void SensorBoard::settle(Ticks now) {
  // Each pass moves one line; the sensor changes SDA only on an SCL edge or a START or STOP,
  // so a handful of passes always reaches rest.
  for (;;) {
    const LineLevels target = adapter_.levels(port_, sensor_pulls_low());
    if (target == levels_) break;
    if (levels_.vcc && !target.vcc) {
      levels_.vcc = false;
      if (sensor_) sensor_->set_powered(false, now, levels_.scl, levels_.sda);
    } else if (target.scl != levels_.scl || target.sda != levels_.sda) {
      if (target.scl != levels_.scl && (target.sda == levels_.sda || !target.scl))
        levels_.scl = target.scl;
      else
        levels_.sda = target.sda;
      monitor_.step(now, levels_.scl, levels_.sda);
      if (sensor_) sensor_->step(now, levels_.scl, levels_.sda);
    } else {
      levels_.vcc = true;
      if (sensor_) sensor_->set_powered(true, now, levels_.scl, levels_.sda);
    }
    changed(now);
  }
  pins_ = adapter_.pin_levels(port_, sensor_pulls_low());
}

}  // namespace sim
