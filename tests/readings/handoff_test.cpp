#include "readings/handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace readings {
namespace {

Reading At(uint8_t byte1, bool acknowledged = true) {
  Reading r{};
  r.byte1 = byte1;
  r.acknowledged = acknowledged;
  return r;
}

TEST(Handoff, KeepsTheNewestReadingsOldestFirstAndCountsEveryOne) {
  Handoff handoff(3);
  for (int i = 1; i <= 5; ++i) handoff.put(At(static_cast<uint8_t>(i), i != 4), i * 100);
  const std::vector<Handoff::Entry> kept = handoff.since(0);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].reading.byte1, 3);
  EXPECT_EQ(kept[2].reading.byte1, 5);
  EXPECT_EQ(kept[1].arrived_ns, 400);
  EXPECT_EQ(handoff.since(401).size(), 1u);
  EXPECT_TRUE(handoff.since(501).empty());
  EXPECT_EQ(handoff.latest()->reading.byte1, 5);
  const Handoff::Counts counts = handoff.counts();
  EXPECT_EQ(counts.readings, 5u);
  EXPECT_EQ(counts.unacknowledged, 1u);
  EXPECT_EQ(counts.dropped, 0u);
}

TEST(Handoff, TheLatestAcknowledgedOutlivesAnUnansweredRead) {
  Handoff handoff(8);
  EXPECT_FALSE(handoff.latest_acknowledged());
  handoff.put(At(21), 1);
  handoff.put(At(0xFF, false), 2);
  EXPECT_EQ(handoff.latest()->reading.byte1, 0xFF);
  EXPECT_EQ(handoff.latest_acknowledged()->reading.byte1, 21);
}

// A history larger than one piece of a copy, read again and again while the ring wraps under
// it: what comes out is in order, however the walk and the puts interleave, and a reading that
// the busy lock kept out of the ring is counted as dropped, never lost without a word.
TEST(Handoff, ACopyTakenWhileReadingsArriveIsInOrderAndLossesAreCounted) {
  Handoff handoff(1000);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < 200000; ++i) {
      Reading r = At(0);
      r.time = static_cast<sim::Ticks>(i);
      handoff.put(r, i);
    }
    done = true;
  });
  int copies = 0;
  bool ordered = true;
  while (!done || copies == 0) {
    const std::vector<Handoff::Entry> copy = handoff.since(0);
    for (size_t i = 1; i < copy.size(); ++i)
      ordered = ordered && copy[i].reading.time > copy[i - 1].reading.time;
    ++copies;
  }
  producer.join();
  EXPECT_TRUE(ordered);
  // One more put, with the lock free, brings in whatever the backlog still held.
  handoff.put(At(0), 200000);
  const Handoff::Counts counts = handoff.counts();
  EXPECT_EQ(counts.readings, 200001u);
  EXPECT_EQ(handoff.sequence() + counts.dropped, counts.readings);
  const std::vector<Handoff::Entry> all = handoff.since(0);
  // The ring holds its 1000 newest, or every reading that got in: on a loaded machine the
  // copies may hold the lock at nearly every put, and the backlog drops the rest.
  EXPECT_EQ(all.size(), std::min<uint64_t>(1000, handoff.sequence()));
  EXPECT_EQ(all.back().arrived_ns, 200000);
}

}  // namespace
}  // namespace readings
