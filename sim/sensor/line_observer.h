// What the sensor board tells those who watch its lines (the VCD trace): the levels of SCL,
// SDA and the sensor's supply, as the board settles them.
#pragma once

#include "sim/clock.h"
#include "sim/sensor/adapter.h"

namespace sim {

class LineObserver {
 public:
  virtual ~LineObserver() = default;
  // The levels from `now` on: after every change of a line, one line at a time, and once as
  // they stand when the observer is attached.
  virtual void lines(Ticks now, const LineLevels& levels) = 0;
};

}  // namespace sim
