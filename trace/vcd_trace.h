// The adapter's three lines as a Value Change Dump (IEEE 1364), for GTKWave or for sigrok's
// VCD input and its I2C decoder: one module scope `lm75_adapter` with the 1-bit wires scl, sda
// and vcc, time in nanoseconds of virtual time.
//
// The first change gives the initial values ($dumpvars); after that each time stamp lists only
// the lines that changed. Changes within one nanosecond are merged into their final levels, so
// a time stamp is written only once the clock has moved past it (or on flush).
#pragma once

#include <stdint.h>

#include <ostream>

#include "sim/clock.h"
#include "sim/sensor/line_observer.h"

namespace trace {

using sim::Ticks;

class VcdTrace : public sim::LineObserver {
 public:
  explicit VcdTrace(std::ostream& out);
  ~VcdTrace();
  VcdTrace(const VcdTrace&) = delete;
  VcdTrace& operator=(const VcdTrace&) = delete;

  // The levels from `now` on. Times before the last one count as the last one.
  void change(Ticks now, bool scl, bool sda, bool vcc);
  void lines(Ticks now, const sim::LineLevels& levels) override {
    change(now, levels.scl, levels.sda, levels.vcc);
  }
  // Writes the pending time stamp and flushes the stream.
  void flush();
  // Marks the end of the recording at `now` (a time stamp without changes), so that a viewer
  // shows how long the last levels lasted.
  void finish(Ticks now);

 private:
  static constexpr int kSignals = 3;
  void write_pending();

  std::ostream& out_;
  bool have_pending_ = false;
  bool started_ = false;
  uint64_t pending_ns_ = 0, written_ns_ = 0;
  bool pending_[kSignals] = {}, written_[kSignals] = {};
};

}  // namespace trace
