// A host clock for tests of real time: it moves by a set step at every reading (the host's own
// work between two readings) and by what a sleep asks for, with a set overshoot.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "sim/clock.h"

namespace test {

class FakeHostClock : public sim::HostClock {
 public:
  uint64_t t = 5'000'000'000;  // the host's clock does not start at 0
  uint64_t step = 0;
  uint64_t overshoot = 0;
  uint64_t readings = 0;
  std::vector<uint64_t> sleeps;  // the times asked for

  uint64_t now_ns() override {
    ++readings;
    const uint64_t now = t;
    t += step;
    return now;
  }
  void sleep_until_ns(uint64_t when) override {
    sleeps.push_back(when);
    if (when + overshoot > t) t = when + overshoot;
  }
};

}  // namespace test
