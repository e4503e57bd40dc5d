/*
 * Fits the sensors and carries line changes between them and the parallel port. An access first
 * applies cuts that began or ended; a write that changes the port's drive then runs settle(),
 * which works out the lines from that drive and the sensors' pull on SDA and passes on one change
 * at a time until nothing moves. levels_ keeps the lines as last settled, and pins_ what the port
 * reads until the next change.
 */
#include "sim/sensor/sensor_board.h"

#include <algorithm>

namespace sim {

namespace {

bool within(const std::vector<TickSpan>& spans, Ticks now) {
  for (const TickSpan& span : spans)
    if (now >= span.from && now < span.to) return true;
  return false;
}

}  // namespace

// levels_ and pins_ are worked out from port_ and adapter_, and monitor_ from levels_, so the
// members must stay declared in that order.
SensorBoard::SensorBoard(uint16_t base, const TemperatureSource& temperature, Fault fault,
                         const std::vector<FittedSensor>& more)
    : base_(base),
      adapter_(fault),
      levels_(adapter_.levels(port_, 0)),
      pins_(adapter_.pin_levels(port_, 0)),
      monitor_(levels_.scl, levels_.sda) {
  const uint8_t own = Adapter::kSensorAddressPinsLow;
  auto add = [&](const FittedSensor& fitted) {
    Socket socket;
    socket.part = std::make_unique<Lm75>(adapter_.sensor_address(fitted.address),
                                         fitted.temperature, *fitted.model);
    socket.cut = fitted.cut;
    any_cut_ = any_cut_ || !fitted.cut.empty();
    sockets_.push_back(std::move(socket));
  };
  if (adapter_.has_sensor()) {
    // The first entry at this address replaces the default LM75. The loop below skips the others,
    // and skips them all when has_sensor() is false.
    auto replacement = std::find_if(more.begin(), more.end(),
                                    [&](const FittedSensor& s) { return s.address == own; });
    FittedSensor fitted;
    fitted.temperature = temperature;
    add(replacement != more.end() ? *replacement : fitted);
    first_ = true;
  }
  for (const FittedSensor& fitted : more)
    if (fitted.address != own) add(fitted);
}

std::vector<const Lm75*> SensorBoard::sensors() const {
  std::vector<const Lm75*> parts;
  for (const Socket& socket : sockets_) parts.push_back(socket.part.get());
  return parts;
}

const Lm75* SensorBoard::sensor_at(uint8_t address) const {
  for (const Socket& socket : sockets_)
    if (socket.part->address() == address) return socket.part.get();
  return nullptr;
}

LineSet SensorBoard::sensor_pulls_low() const {
  // One part is enough to hold the shared line low; a cut part cannot reach it.
  for (const Socket& socket : sockets_)
    if (socket.connected && socket.part->pulls_sda_low()) return line_bit(Line::kSda);
  return 0;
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

void SensorBoard::follow_contacts(Ticks now) {
  bool moved = false;
  for (Socket& socket : sockets_) {
    const bool connected = !within(socket.cut, now);
    if (connected == socket.connected) continue;
    socket.connected = connected;
    socket.part->bus_contact_changed(levels_.scl, levels_.sda);
    moved = true;
  }
  // A part that was holding SDA low has just let go, so the line may have to rise.
  if (moved) settle(now);
}

void SensorBoard::settle(Ticks now) {
  // Each pass moves one line; a sensor changes SDA only on an SCL edge or a START or STOP,
  // so a handful of passes always reaches rest. What the port does stays the same meanwhile.
  constexpr LineSet kScl = line_bit(Line::kScl), kSda = line_bit(Line::kSda),
                    kVcc = line_bit(Line::kVcc);
  const Adapter::Drive drive = adapter_.drive(port_);
  LineSet pulled = sensor_pulls_low();
  for (;;) {
    const LineSet target = Adapter::high_lines(drive, pulled);
    const LineSet moved = target ^ Adapter::high_lines(levels_);
    if (moved == 0) break;
    if ((moved & kVcc) && !(target & kVcc)) {
      levels_.vcc = false;
      // Cut parts are told too: a cut parts SCL and SDA, not the supply.
      for (Socket& s : sockets_) s.part->set_powered(false, now, levels_.scl, levels_.sda);
    } else if (moved & (kScl | kSda)) {
      // When both lines move, a falling SCL goes first and a rising one waits a pass: if both are
      // to rise, SDA rises while SCL is still low, then SCL rises alone.
      if ((moved & kScl) && (!(moved & kSda) || !(target & kScl)))
        levels_.scl = (target & kScl) != 0;
      else
        levels_.sda = (target & kSda) != 0;
      monitor_.step(now, levels_.scl, levels_.sda);
      for (Socket& s : sockets_)
        if (s.connected) s.part->step(now, levels_.scl, levels_.sda);
    } else {
      levels_.vcc = true;
      for (Socket& s : sockets_) s.part->set_powered(true, now, levels_.scl, levels_.sda);
    }
    changed(now);
    // A part may have answered this step on SDA, so the next target needs its new pull.
    pulled = sensor_pulls_low();
  }
  pins_ = Adapter::pin_levels(port_, drive, pulled);
}

}  // namespace sim
