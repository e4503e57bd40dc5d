// Readings handed from the measuring thread to a consumer on another thread (the HTTP server,
// the MQTT client), without ever making the measuring thread wait for it.
//
// The measuring thread only ever tries the lock. When a consumer holds it (it copies a piece of
// the history, a few hundred readings at most per hold), the reading goes into a small backlog
// that only the measuring thread touches, and joins the shared state at the next put that finds
// the lock free. What a consumer can miss is therefore bounded and counted: readings that fell
// out of the history ring before it looked (the oldest go first), and backlog overflow.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "readings/reading.h"

namespace readings {

// A reading is the sensor's current temperature while it is younger than this: after it, no
// output gives the temperature as current (no metrics sample, HTTP 503, MQTT "offline").
constexpr int64_t kCurrentForNs = 2'000'000'000;

// What the network outputs keep and serve: the last hour, and the readings of an hour (a
// cycle is about 90 ms, some 11 readings a second).
constexpr long kHistorySeconds = 3600;
constexpr size_t kHistoryReadings = 40000;

class Handoff {
 public:
  // A reading as the consumer sees it: with the host's monotonic time of its arrival, which
  // tells its age in every run mode (in virtual time the wall clock of a reading runs ahead).
  struct Entry {
    Reading reading;
    int64_t arrived_ns;  // CLOCK_MONOTONIC
  };
  struct Counts {
    uint64_t readings = 0;        // every reading put, acknowledged or not
    uint64_t unacknowledged = 0;  // of those, the ones the sensor did not acknowledge
    uint64_t dropped = 0;         // lost from the consumer's copy: backlog overflow
  };

  // `history`: how many readings the ring keeps (kHistoryReadings for the last hour).
  explicit Handoff(size_t history);

  // The measuring thread's side: never blocks.
  void put(const Reading& reading);
  // As put, with the arrival time given (tests).
  void put(const Reading& reading, int64_t arrived_ns);

  // The consumers' side, from any thread.
  // The newest reading, and the newest acknowledged one.
  std::optional<Entry> latest() const;
  std::optional<Entry> latest_acknowledged() const;
  // The readings that arrived at or after `since_ns`, oldest first, at most the ring's size.
  std::vector<Entry> since(int64_t since_ns) const;
  // The same without a copy of them all: the sequence numbers [*first, *end) of the readings
  // that arrived at or after `since_ns`, as they stand now; then copy() takes them a piece at a
  // time, as a slow consumer can use them.
  void window(int64_t since_ns, uint64_t* first, uint64_t* end) const;
  // Up to `max` of the entries [*from, end), oldest first, into `out`; *from moves past them,
  // and past any that the ring has overwritten meanwhile. Returns how many it copied.
  size_t copy(uint64_t* from, uint64_t end, Entry* out, size_t max) const;
  Counts counts() const;
  // Readings that became visible so far (for a consumer that waits for news).
  uint64_t sequence() const { return sequence_.load(std::memory_order_acquire); }

  static int64_t now_ns();

 private:
  void publish(const Entry& entry);  // with lock_ held

  // The measuring thread's own backlog for puts that found the lock taken.
  static constexpr size_t kBacklog = 64;
  std::array<Entry, kBacklog> backlog_{};
  size_t backlog_size_ = 0;

  mutable std::mutex lock_;
  std::vector<Entry> ring_;  // guarded by lock_
  size_t next_ = 0;          // where the next entry goes
  size_t size_ = 0;          // entries in the ring
  std::optional<Entry> latest_, latest_acknowledged_;

  std::atomic<uint64_t> readings_{0}, unacknowledged_{0}, dropped_{0}, sequence_{0};
};

// Whether the entry's reading is still current at `now_ns` (the hand-off's clock).
inline bool IsCurrent(const Handoff::Entry& entry, int64_t now_ns) {
  return now_ns - entry.arrived_ns < kCurrentForNs;
}

}  // namespace readings
