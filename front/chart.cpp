#include "front/chart.h"

#include <algorithm>

namespace front {

namespace {

HalfDegrees down_to_whole_degree(HalfDegrees value) {
  return value - (value % 2 + 2) % 2;
}

HalfDegrees up_to_whole_degree(HalfDegrees value) {
  return value + (2 - value % 2) % 2;
}

}  // namespace

void TemperatureHistory::add_early(const readings::Reading& reading) {
  if (!reading.acknowledged && unacknowledged_since_start_ < INT16_MAX)
    ++unacknowledged_since_start_;
}

void TemperatureHistory::add(const readings::Reading& reading) {
  add_early(reading);
  const uint64_t interval = reading.time / kBucketLength;
  if (!latest_ || reading.time >= latest_->time) latest_ = reading;
  newest_interval_ = std::max(newest_interval_, interval);
  // A reading that comes later than the ring can hold is lost rather than mixed into a newer
  // bucket.
  if (interval + kCapacity <= newest_interval_) return;
  Slot& slot = slots_[interval % kCapacity];
  if (slot.interval != interval) slot = Slot{interval, Bucket{}};
  Bucket& bucket = slot.bucket;
  if (!reading.acknowledged) {
    ++bucket.unacknowledged;
    return;
  }
  const HalfDegrees value = readings::HalfDegrees(reading.byte1, reading.byte2);
  bucket.low = bucket.readings == 0 ? value : std::min(bucket.low, value);
  bucket.high = bucket.readings == 0 ? value : std::max(bucket.high, value);
  bucket.last = value;
  ++bucket.readings;
}

const Bucket* TemperatureHistory::find(uint64_t interval) const {
  const Slot& slot = slots_[interval % kCapacity];
  return slot.interval == interval ? &slot.bucket : nullptr;
}

TemperatureHistory::Window TemperatureHistory::window(int columns, int group,
                                                      std::optional<uint64_t> newest) const {
  Window window;
  columns = std::clamp(columns, 0, kCapacity);
  group = std::max(group, 1);
  window.columns.resize(static_cast<size_t>(columns));
  if (!latest_) return window;
  const int64_t end =
      static_cast<int64_t>(newest.value_or(newest_interval_) / static_cast<uint64_t>(group) *
                           static_cast<uint64_t>(group)) +
      group - 1;
  for (int column = 0; column < columns; ++column) {
    const int64_t interval = end - (columns - 1 - column);
    const Bucket* bucket = interval >= 0 ? find(static_cast<uint64_t>(interval)) : nullptr;
    if (bucket == nullptr) continue;
    window.columns[static_cast<size_t>(column)] = *bucket;
    window.unacknowledged += bucket->unacknowledged;
    if (bucket->readings == 0) continue;
    window.low = window.readings == 0 ? bucket->low : std::min(window.low, bucket->low);
    window.high = window.readings == 0 ? bucket->high : std::max(window.high, bucket->high);
    window.readings += bucket->readings;
  }
  return window;
}

ChartScale::Range ChartScale::fit(HalfDegrees low, HalfDegrees high) {
  if (high < low) std::swap(low, high);
  const int span = high - low;
  if (range_ && low >= range_->bottom && high <= range_->top &&
      range_->top - range_->bottom <= 3 * std::max(span, 4)) {
    return *range_;
  }
  // A steady temperature gets two degrees around it; a rising one room for a third more.
  const int room = std::max((span + 2) / 3, 2);
  range_ = Range{down_to_whole_degree(low - room), up_to_whole_degree(high + room)};
  return *range_;
}

}  // namespace front
