// The parallel port at `base` with the sensor adapter plugged in and, unless the fault says
// otherwise, an LM75 at 0x48 on it, with up to seven more LM75s or relatives on the same
// lines: the device the I/O bus sees at base..base+2.
//
// Nothing runs between accesses. A write changes what the port drives; the board then lets the
// lines settle at that moment: each change of a line goes, one line at a time, to the bus
// monitor and to the sensor, the sensor may answer by pulling SDA or letting it go, and the
// lines are worked out again until nothing moves. When one write moves SCL and SDA at once,
// SDA is taken to change while SCL is low (after SCL falls, before it rises), so such a write
// never makes a START or STOP. Losing the supply takes effect before the lines move, gaining
// it after, so a part that is just powering up sees no edge.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "sim/chips/parallel_port.h"
#include "sim/clock.h"
#include "sim/io_bus.h"
#include "sim/sensor/adapter.h"
#include "sim/sensor/i2c_decoder.h"
#include "sim/sensor/line_observer.h"
#include "sim/sensor/lm75.h"
#include "sim/sensor/temperature.h"

namespace sim {

// A span of virtual time, from `from` up to but not including `to`.
struct TickSpan {
  Ticks from, to;
};

// One more sensor on the bus, or the one at 0x48 in place of the adapter's LM75.
struct FittedSensor {
  uint8_t address = Adapter::kSensorAddressPinsLow;  // as its address pins are meant to select
  const Lm75Model* model = &kLm75;
  TemperatureSource temperature;
  // While one of these lasts its SCL and SDA are cut, as by a loose contact: it hears nothing
  // and answers nothing. Its supply and registers stay; afterwards it waits for a START.
  std::vector<TickSpan> cut;
};

class SensorBoard final : public IoDevice {
 public:
  // `temperature`: what the LM75 at 0x48 measures, unless `more` has one at 0x48.
  SensorBoard(uint16_t base, const TemperatureSource& temperature, Fault fault,
              const std::vector<FittedSensor>& more = {});

  uint16_t base() const { return base_; }
  uint8_t in(uint16_t port, Ticks now) override {
    last_access_ = now;
    if (any_cut_) follow_contacts(now);
    return port_.read(static_cast<uint16_t>(port - base_), pins_);
  }
  void out(uint16_t port, uint8_t value, Ticks now) override {
    last_access_ = now;
    if (any_cut_) follow_contacts(now);
    const PinSet low = port_.pulled_low(), high = port_.driven_high();
    port_.write(static_cast<uint16_t>(port - base_), value);
    // A write that leaves every pin as the port drove it (a register rewritten with its own
    // value, the interrupt enable) moves no line: the sensor changes its SDA only on an edge.
    if (port_.pulled_low() == low && port_.driven_high() == high) return;
    settle(now);
  }
  // next_change: the IoDevice default. Every level the port reads changes only on a write.

  LineLevels levels() const { return levels_; }
  // Watchers of the lines (the VCD trace): each hears every change from now on, and at once the
  // levels as they stand (at the last access, tick 0 when nothing has happened yet). An
  // observer stays attached until it is removed, and must live that long.
  void add_line_observer(LineObserver* observer);
  void remove_line_observer(LineObserver* observer);
  // The bus monitor's events, kept only while recording is on (off at first).
  void set_event_recording(bool on) { monitor_.set_recording(on); }
  const std::vector<I2cEvent>& events() const { return monitor_.events(); }

  // The sensor meant for 0x48 (at 0x4F with the wrong-address fault); null when there is none.
  const Lm75* sensor() const { return first_ ? sockets_.front().part.get() : nullptr; }
  // Every sensor on the board, the one meant for 0x48 (when there is one) first.
  std::vector<const Lm75*> sensors() const;
  const Lm75* sensor_at(uint8_t address) const;
  const ParallelPort& port() const { return port_; }
  const Adapter& adapter() const { return adapter_; }

 private:
  struct Socket {
    std::unique_ptr<Lm75> part;
    std::vector<TickSpan> cut;
    bool connected = true;
  };

  LineSet sensor_pulls_low() const;
  void settle(Ticks now);
  void changed(Ticks now);
  // Cuts that began or ended by `now` take effect.
  void follow_contacts(Ticks now);

  uint16_t base_;
  ParallelPort port_;
  Adapter adapter_;
  std::vector<Socket> sockets_;
  bool first_ = false;  // sockets_ begins with the sensor meant for 0x48
  bool any_cut_ = false;
  LineLevels levels_;
  PinSet pins_;
  I2cDecoder monitor_;
  std::vector<LineObserver*> observers_;
  Ticks last_access_ = 0;
};

}  // namespace sim
