// The temperature history behind the live chart: this run's readings in buckets of a fixed
// length of time, one bucket for each column of the chart, and the y axis's range.
//
// Temperatures are kept in half degrees Celsius, the LM75's resolution and what the program
// shows (readings::HalfDegrees). A reading the sensor did not acknowledge carries no
// temperature (its 255/255 is the idle bus, not -0.5 °C); it is only counted, in its interval
// and since the run began, as the program counts its errors: the reads of the sensor's first
// conversion too, which the stream keeps from the outputs.
#pragma once

#include <stdint.h>

#include <array>
#include <optional>
#include <vector>

#include "readings/reading.h"

namespace front {

using HalfDegrees = int;

// The readings of one interval.
struct Bucket {
  int readings = 0;        // acknowledged ones; the temperatures below are theirs
  int unacknowledged = 0;  // measurements the sensor did not answer
  HalfDegrees low = 0, high = 0, last = 0;
};

class TemperatureHistory {
 public:
  // About 11 readings a second, so some 33 in each bucket; 100 buckets are five minutes.
  static constexpr sim::Ticks kBucketLength = sim::ns_to_ticks(3'000'000'000);
  // The oldest buckets are dropped beyond this: more than fifty minutes, wider than any chart.
  static constexpr int kCapacity = 1024;

  void add(const readings::Reading& reading);
  // A read from before the sensor's first conversion: counted, never drawn.
  void add_early(const readings::Reading& reading);

  // The newest reading, if there was one.
  const std::optional<readings::Reading>& latest() const { return latest_; }
  uint64_t newest_interval() const { return newest_interval_; }
  // Reads the sensor did not acknowledge since the run began, held at the program's largest
  // count (32767) as the program holds its own.
  int unacknowledged_since_start() const { return unacknowledged_since_start_; }

  struct Window {
    std::vector<Bucket> columns;  // oldest first
    int readings = 0;             // acknowledged readings in all columns
    int unacknowledged = 0;
    HalfDegrees low = 0, high = 0;  // of the acknowledged readings, when there are any
  };
  // The last `columns` intervals (at most kCapacity). The window ends with a whole group of
  // `group` intervals, the group that holds the newest reading; its later intervals are still
  // empty. A chart that shows `group` intervals in one terminal cell then keeps its cells'
  // contents when the window moves on: they only shift by a whole cell.
  // `newest`: the interval the window's last group holds, when not the history's own newest
  // (several sensors' charts share one time axis).
  Window window(int columns, int group = 1, std::optional<uint64_t> newest = std::nullopt) const;

 private:
  struct Slot {
    uint64_t interval = UINT64_MAX;  // which interval of the run the bucket holds
    Bucket bucket;
  };
  const Bucket* find(uint64_t interval) const;

  std::array<Slot, kCapacity> slots_{};
  std::optional<readings::Reading> latest_;
  uint64_t newest_interval_ = 0;
  int unacknowledged_since_start_ = 0;
};

// The y axis's range. It is kept while the window's temperatures lie inside it and fill at
// least a third of it, so that the chart is not drawn anew for every new maximum of a rising
// temperature; a new range leaves room above and below and starts and ends on whole degrees.
class ChartScale {
 public:
  struct Range {
    HalfDegrees bottom, top;  // bottom < top
    friend bool operator==(const Range&, const Range&) = default;
  };
  Range fit(HalfDegrees low, HalfDegrees high);

 private:
  std::optional<Range> range_;
};

}  // namespace front
