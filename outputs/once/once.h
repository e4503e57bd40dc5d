// --once: the first reading of the run, printed, and the end of the run.
//
// The stream gives no reading before the sensor's first conversion, so the first reading that
// arrives is the sensor's measurement. A program that reads no sensor (it waits at its port
// prompt, it reads another port) gives none: the run then ends after a while, without one.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "readings/reading.h"
#include "readings/sink.h"

namespace readings {

class Once : public Sink {
 public:
  // A reading that has not come by then, in the run's time, will not come.
  static constexpr uint64_t kGivesUpNs = 3'000'000'000;
  // Once asked to end, the program ends its own way within this much of the host's time,
  // unless the run sets another limit.
  static constexpr int64_t kEndsWithinNs = 2'000'000'000;

  // `ask_to_end`: the program ends its own way (a key), sensor supply off, after this cycle.
  // `json`: the reading as JSON rather than as a number.
  Once(std::function<void()> ask_to_end, bool json, int64_t ends_within_ns = kEndsWithinNs);

  int64_t ends_within_ns() const { return ends_within_ns_; }

  void take(const Reading& reading) override;
  // At each keyboard poll, with the run's time: stops waiting for a reading that does not come.
  void poll(uint64_t virtual_time_ns);
  // From another thread, in the host's time: the program was asked to end and has not within
  // its limit, or has neither given a reading nor polled the keyboard since it started
  // (a program that does neither never hears the question).
  bool overdue() const;

  // What the run ended with, once it has ended its own way.
  struct Outcome {
    bool reading = false;  // a reading from a sensor that answered
    std::string out;       // for standard output: 23.5, or the JSON
    std::string why;       // for standard error, without one
  };
  Outcome outcome() const;

  // For the message of a run that was stopped from outside.
  bool got_reading() const { return first_.has_value(); }

 private:
  static int64_t HostNs();
  void ask_to_end();

  std::function<void()> ask_to_end_;
  const bool json_;
  const int64_t ends_within_ns_;
  std::optional<Reading> first_;
  bool gave_up_ = false;
  const int64_t started_ns_;
  std::atomic<bool> asked_{false};
  std::atomic<int64_t> asked_at_ns_{0};
};

}  // namespace readings
