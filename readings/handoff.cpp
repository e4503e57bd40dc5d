#include "readings/handoff.h"

#include <time.h>

#include <algorithm>

namespace readings {

namespace {
// A consumer copies the history in pieces of this many entries, and lets go of the lock
// between them, so that a put finds it free within the copy of one piece.
constexpr size_t kCopyPiece = 256;
}  // namespace

Handoff::Handoff(size_t history) : ring_(std::max<size_t>(history, 1)) {}

int64_t Handoff::now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Handoff::put(const Reading& reading) {
  put(reading, now_ns());
}

void Handoff::put(const Reading& reading, int64_t arrived_ns) {
  readings_.fetch_add(1, std::memory_order_relaxed);
  if (!reading.acknowledged) unacknowledged_.fetch_add(1, std::memory_order_relaxed);
  const Entry entry{reading, arrived_ns};
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  if (!hold.owns_lock()) {
    if (backlog_size_ == kBacklog) {
      // The oldest waiting reading makes room: the consumer's copy loses it, the loop no time.
      std::move(backlog_.begin() + 1, backlog_.end(), backlog_.begin());
      --backlog_size_;
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    backlog_[backlog_size_++] = entry;
    return;
  }
  for (size_t i = 0; i < backlog_size_; ++i) publish(backlog_[i]);
  backlog_size_ = 0;
  publish(entry);
}

void Handoff::publish(const Entry& entry) {
  ring_[next_] = entry;
  next_ = (next_ + 1) % ring_.size();
  size_ = std::min(size_ + 1, ring_.size());
  latest_ = entry;
  if (entry.reading.acknowledged) latest_acknowledged_ = entry;
  sequence_.fetch_add(1, std::memory_order_release);
}

std::optional<Handoff::Entry> Handoff::latest() const {
  std::lock_guard<std::mutex> hold(lock_);
  return latest_;
}

std::optional<Handoff::Entry> Handoff::latest_acknowledged() const {
  std::lock_guard<std::mutex> hold(lock_);
  return latest_acknowledged_;
}

std::vector<Handoff::Entry> Handoff::since(int64_t since_ns) const {
  std::vector<Entry> out;
  // The ring is walked from its newest entry backwards, a piece per hold of the lock; entries
  // that a put overwrote meanwhile are simply not there any more. Sequence numbers tell where
  // the walk stands across holds.
  uint64_t newest_wanted = UINT64_MAX;
  for (;;) {
    std::lock_guard<std::mutex> hold(lock_);
    const uint64_t seq = sequence_.load(std::memory_order_relaxed);
    if (newest_wanted == UINT64_MAX) newest_wanted = seq;
    // The entries still in the ring are sequence numbers (seq - size_, seq]; the one with
    // sequence number n sits at (next_ - (seq - n) - 1) mod size.
    const uint64_t oldest_present = seq - size_ + 1;
    uint64_t n = newest_wanted;
    size_t copied = 0;
    bool done = false;
    while (copied < kCopyPiece) {
      if (n == 0 || n < oldest_present) {
        done = true;
        break;
      }
      const size_t back = static_cast<size_t>(seq - n);
      const size_t at = (next_ + ring_.size() * 2 - back - 1) % ring_.size();
      const Entry& e = ring_[at];
      if (e.arrived_ns < since_ns) {
        done = true;
        break;
      }
      out.push_back(e);
      --n;
      ++copied;
    }
    newest_wanted = n;
    if (done) break;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The entry with sequence number n (1 for the first put) sits at (next_ - (seq - n) - 1) mod
// size while it is in the ring, that is while n is in (seq - size_, seq].
void Handoff::window(int64_t since_ns, uint64_t* first, uint64_t* end) const {
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t seq = sequence_.load(std::memory_order_relaxed);
  *end = seq + 1;
  // Arrival times grow with the sequence: the first one in the window is found by halving.
  uint64_t low = seq - size_ + 1, high = seq + 1;
  while (low < high) {
    const uint64_t mid = low + (high - low) / 2;
    const size_t at =
        (next_ + ring_.size() * 2 - static_cast<size_t>(seq - mid) - 1) % ring_.size();
    if (ring_[at].arrived_ns < since_ns)
      low = mid + 1;
    else
      high = mid;
  }
  *first = low;
}

size_t Handoff::copy(uint64_t* from, uint64_t end, Entry* out, size_t max) const {
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t seq = sequence_.load(std::memory_order_relaxed);
  const uint64_t oldest_present = seq - size_ + 1;
  if (*from < oldest_present) *from = oldest_present;
  size_t copied = 0;
  for (max = std::min(max, kCopyPiece); copied < max && *from < end; ++copied, ++*from)
    out[copied] =
        ring_[(next_ + ring_.size() * 2 - static_cast<size_t>(seq - *from) - 1) % ring_.size()];
  return copied;
}

Handoff::Counts Handoff::counts() const {
  Counts c;
  c.readings = readings_.load(std::memory_order_relaxed);
  c.unacknowledged = unacknowledged_.load(std::memory_order_relaxed);
  c.dropped = dropped_.load(std::memory_order_relaxed);
  return c;
}

}  // namespace readings
