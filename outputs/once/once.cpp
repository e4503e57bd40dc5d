#include "outputs/once/once.h"

#include <time.h>

#include "readings/quantity_text.h"
#include "readings/reading_json.h"
#include "readings/stream.h"

namespace readings {

Once::Once(std::function<void()> ask_to_end, bool json, int64_t ends_within_ns)
    : ask_to_end_(std::move(ask_to_end)),
      json_(json),
      ends_within_ns_(ends_within_ns),
      started_ns_(HostNs()) {}

int64_t Once::HostNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void Once::ask_to_end() {
  asked_at_ns_.store(HostNs());
  asked_.store(true);
  ask_to_end_();
}

void Once::take(const Reading& reading) {
  if (first_) return;
  first_ = reading;
  ask_to_end();
}

void Once::poll(uint64_t virtual_time_ns) {
  if (first_ || gave_up_ || virtual_time_ns <= kGivesUpNs) return;
  gave_up_ = true;
  ask_to_end();
}

bool Once::overdue() const {
  const int64_t now = HostNs();
  if (asked_.load()) return now - asked_at_ns_.load() > ends_within_ns_;
  return now - started_ns_ > static_cast<int64_t>(kGivesUpNs) + ends_within_ns_;
}

Once::Outcome Once::outcome() const {
  Outcome o;
  if (!first_) {
    o.why = gave_up_ ? "no reading: the program read no sensor at the adapter's port within " +
                           Duration(kGivesUpNs) + " of its start"
                     : "no reading: the run ended before the sensor had been powered for " +
                           Duration(kFirstConversionNs);
  } else if (!first_->acknowledged) {
    o.why = "no reading: the sensor did not answer at " + AddressText(first_->address) +
            ", or the bus is stuck (try --check)";
  } else {
    o.reading = true;
    o.out = json_ ? ReadingJson(*first_) : CelsiusText(*first_);
  }
  return o;
}

}  // namespace readings
