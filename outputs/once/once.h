// --once: the first reading of the run, printed, and the end of the run; with several sensors
// the first reading of each, one line each (0x49 23.125) or a JSON list of the objects, each
// with its sensor's address.
//
// The stream gives no reading before the sensors' first conversion, so the first reading of
// each sensor that arrives is its measurement. The run ends once every listed sensor has given
// one; with a scan, once the first cycle is whole (a sensor comes round again). A program that
// reads no sensor (it waits at its port prompt, it reads another port) gives none: the run
// then ends after a while, without one. With --json a run without its reading still prints a
// JSON object, with an "error" that says why.
#pragma once

#include <stdint.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "readings/reading.h"
#include "readings/sensor_list.h"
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
  // `json`: the reading as JSON rather than as a number. `sensors`: the run's, whose first
  // readings it waits for.
  Once(std::function<void()> ask_to_end, bool json, int64_t ends_within_ns = kEndsWithinNs,
       const SensorList& sensors = {});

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
    bool reading = false;  // a reading from every sensor, each of which answered
    std::string out;       // for standard output: 23.5, the lines, or the JSON; may be there
                           // without `reading` (the sensors that answered, a JSON "error")
    std::string why;       // for standard error, without `reading`
  };
  Outcome outcome() const;
  // What standard output gets from a run that did not end its own way, with `why` on standard
  // error: with --json, {"error":WHY}; else nothing.
  std::string out_without_outcome(const std::string& why) const;

  // For the message of a run that was stopped from outside.
  bool got_reading() const { return got_any_; }

 private:
  static int64_t HostNs();
  void ask_to_end();

  bool every_sensor_read() const;

  std::function<void()> ask_to_end_;
  const bool json_;
  const int64_t ends_within_ns_;
  const SensorList sensors_;
  // By address - 0x48: each sensor's first reading.
  std::array<std::optional<Reading>, kSensorAddresses> first_;
  bool got_any_ = false;
  bool cycle_whole_ = false;  // a scan's sensor came round again
  bool done_ = false;
  bool gave_up_ = false;
  const int64_t started_ns_;
  std::atomic<bool> asked_{false};
  std::atomic<int64_t> asked_at_ns_{0};
};

}  // namespace readings
