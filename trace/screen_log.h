// The screen log: one JSON line per keyboard poll of the program,
// {"poll":N,"virtual_time_ns":T,"text":[25 rows]}, the rows as in the screen dump.
#pragma once

#include <stdint.h>

#include <ostream>

#include "sim/screen_observer.h"

namespace trace {

class ScreenLog : public sim::ScreenObserver {
 public:
  explicit ScreenLog(std::ostream& out) : out_(out) {}

  void keyboard_poll(uint64_t poll, sim::Ticks now, const sim::ScreenSnapshot& screen) override;

 private:
  std::ostream& out_;
};

}  // namespace trace
