// The 8254 model (counter 2) and port B, in exact timer clocks: edge k is at tick 12*k.
#include "sim/chips/timer8254.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/chips/port_b.h"
#include "sim/io_bus.h"

namespace {

using sim::SystemControlPortB;
using sim::Ticks;
using sim::Timer8254;
using Counter = Timer8254::Counter;
using Phase = Timer8254::Phase;

constexpr Ticks kClock = sim::kTicksPerTimerClock;
constexpr uint32_t kPeriod = 0xFF00;  // the program's count: MSB-only 0xFF

constexpr uint8_t kPort61 = 0x61, kPort42 = 0x42, kPort43 = 0x43;

// Control words for counter 2: 10 aa mmm b.
constexpr uint8_t control2(int access, int mode, bool bcd = false) {
  return static_cast<uint8_t>(0x80 | access << 4 | mode << 1 | (bcd ? 1 : 0));
}
constexpr uint8_t kLsb = 1, kMsb = 2, kLsbMsb = 3;

// The two devices on a bus, as the virtual PC wires them.
struct Pc {
  Timer8254 timer;
  SystemControlPortB port_b{timer};
  sim::IoBus bus;
  Pc() {
    bus.claim(0x40, 4, &timer);
    bus.claim(0x61, 1, &port_b);
  }
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
};

// A 16-bit read in LSB-then-MSB access (both bytes at the same tick).
uint16_t read16(Timer8254& t, Ticks at) {
  uint8_t lo = t.in(kPort42, at);
  uint8_t hi = t.in(kPort42, at);
  return static_cast<uint16_t>(hi << 8 | lo);
}

// The program's set-up of its busy-wait, one port access per `cost` ticks from `t`.
// Returns the tick of the first count write; `t` ends after the last access.
Ticks busy_wait_setup(Pc& pc, Ticks& t, Ticks cost) {
  uint8_t b = pc.bus.in(kPort61, t);
  t += cost;
  pc.bus.out(kPort61, static_cast<uint8_t>(b | 1), t);
  t += cost;
  pc.bus.out(kPort43, 0xA4, t);
  t += cost;
  Ticks first_write = t;
  pc.bus.out(kPort42, 0xFF, t);
  t += cost;
  pc.bus.out(kPort42, 0xFF, t);
  t += cost;
  return first_write;
}

uint64_t load_edge_of(Ticks write) {
  return write / kClock + 1;
}

// ---------------------------------------------------------------------------------------------
// The program's set-up: counter 2, MSB only, mode 2, 0xFF twice.

TEST(Timer8254, CountIsLoadedOnTheNextEdgeStrictlyAfterTheWrite) {
  struct Case {
    Ticks write;
    uint64_t load_edge;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {11, 1}, {12, 2}, {13, 2}, {23, 2}, {1000, 84}, {1007, 84}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    Timer8254 t;
    t.set_gate2(true, 0);
    t.out(kPort43, 0xA4, 0);
    t.out(kPort42, 0xFF, c.write);
    // Before the load: the old contents (0 after power-on).
    EXPECT_EQ(t.in(kPort42, c.write), 0);
    EXPECT_EQ(t.in(kPort42, c.load_edge * kClock - 1), 0);
    EXPECT_EQ(t.in(kPort42, c.load_edge * kClock), 0xFF);
    EXPECT_EQ(t.in(kPort42, c.load_edge * kClock + 11), 0xFF);
    EXPECT_EQ(t.in(kPort42, c.load_edge * kClock + 12), 0xFE);
  }
}

TEST(Timer8254, MsbOnlyMode2HighByteTable) {
  Pc pc;
  Ticks t = 5;  // one tick per access, so that both writes come before the load (edge 1)
  const uint64_t load = load_edge_of(busy_wait_setup(pc, t, 1));
  ASSERT_LT(t, load * kClock);
  struct Case {
    uint64_t clock;  // after the load
    uint8_t high;
  };
  const Case cases[] = {{0, 255},     {1, 254},     {256, 254},    {257, 253},
                        {512, 253},   {513, 252},   {65024, 1},    {65025, 0},
                        {65279, 0},   {65280, 255}, {65281, 254},  {65536, 254},
                        {65537, 253}, {130559, 0},  {130560, 255}, {130561, 254}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    EXPECT_EQ(pc.bus.in(kPort42, (load + c.clock) * kClock), c.high);
    EXPECT_EQ(pc.bus.in(kPort42, (load + c.clock) * kClock + 11), c.high);
  }
}

// Every clock of two periods: 255 for one clock, 254..1 for 256 clocks each, 0 for 255.
TEST(Timer8254, MsbOnlyMode2RunsOverTwoPeriods) {
  Pc pc;
  Ticks t = 3;
  const uint64_t load = load_edge_of(busy_wait_setup(pc, t, 1));
  ASSERT_LT(t, load * kClock);
  std::vector<std::pair<int, uint32_t>> runs;  // (high byte, clocks)
  for (uint64_t j = 0; j < 2 * kPeriod; ++j) {
    int a = pc.bus.in(kPort42, (load + j) * kClock);
    // OUT (port 0x61 bit 5) is low while the count is 1, the last clock of the period.
    ASSERT_EQ((pc.bus.in(kPort61, (load + j) * kClock) & 0x20) != 0, j % kPeriod != kPeriod - 1)
        << j;
    int b = pc.bus.in(kPort42, (load + j) * kClock + kClock - 1);
    ASSERT_EQ(a, b) << "changed inside clock " << j;
    if (runs.empty() || runs.back().first != a)
      runs.push_back({a, 1});
    else
      ++runs.back().second;
  }
  std::vector<std::pair<int, uint32_t>> expected;
  for (int period = 0; period < 2; ++period) {
    expected.push_back({255, 1});
    for (int h = 254; h >= 1; --h) expected.push_back({h, 256});
    expected.push_back({0, 255});
  }
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(pc.bus.in(kPort42, (load + 2 * kPeriod) * kClock), 255);
}

TEST(Timer8254, SecondWriteDuringTheFirstPeriodChangesNothing) {
  const Ticks first = 7 * kClock + 5;  // load on edge 8
  const Ticks seconds[] = {first,
                           first + 1,
                           first + 7,
                           first + 14,
                           first + 12 * 100 + 3,
                           first + 12 * 65000,
                           (8 + kPeriod - 1) * kClock + 11};  // the last tick of the period
  for (Ticks second : seconds) {
    SCOPED_TRACE(second);
    Timer8254 once, twice;
    for (Timer8254* p : {&once, &twice}) {
      p->set_gate2(true, 0);
      p->out(kPort43, 0xA4, 1);
      p->out(kPort42, 0xFF, first);
    }
    twice.out(kPort42, 0xFF, second);
    for (Ticks at = second; at < (8 + 3 * kPeriod) * kClock; at += 37)
      ASSERT_EQ(once.in(kPort42, at), twice.in(kPort42, at)) << at;
  }
}

// ---------------------------------------------------------------------------------------------
// Modes, one clock at a time.

struct Step {
  uint16_t count;
  bool out;
};

// Counter 2 in LSB-then-MSB access, count written at ticks 0 and 1 (loaded on edge 1 in modes
// 0, 2, 3, 4); modes 1 and 5 triggered by a rising gate at tick 37 (loaded on edge 4).
void expect_mode(int mode, uint16_t count, bool out_before, uint64_t first_edge,
                 const std::vector<Step>& steps) {
  SCOPED_TRACE("mode " + std::to_string(mode) + " count " + std::to_string(count));
  Timer8254 t;
  const bool triggered = mode == 1 || mode == 5;
  if (!triggered) t.set_gate2(true, 0);
  t.out(kPort43, control2(kLsbMsb, mode), 0);
  EXPECT_EQ(t.out2(0), out_before);
  t.out(kPort42, static_cast<uint8_t>(count), 0);
  t.out(kPort42, static_cast<uint8_t>(count >> 8), 1);
  if (triggered) {
    EXPECT_EQ(read16(t, 30), 0) << "armed: the old contents";
    EXPECT_EQ(t.out2(30), out_before);
    t.set_gate2(true, 37);
  }
  EXPECT_EQ(t.out2(first_edge * kClock - 1), out_before);
  for (size_t i = 0; i < steps.size(); ++i) {
    Ticks at = (first_edge + i) * kClock;
    SCOPED_TRACE("clock " + std::to_string(i) + " after the load");
    EXPECT_EQ(read16(t, at), steps[i].count);
    EXPECT_EQ(t.out2(at), steps[i].out);
    EXPECT_EQ(t.out2(at + kClock - 1), steps[i].out);
  }
}

TEST(Timer8254, Mode0InterruptOnTerminalCount) {
  expect_mode(0, 3, false, 1,
              {{3, false}, {2, false}, {1, false}, {0, true}, {0xFFFF, true}, {0xFFFE, true}});
  expect_mode(0, 1, false, 1, {{1, false}, {0, true}, {0xFFFF, true}});
}

TEST(Timer8254, Mode1HardwareOneShot) {
  expect_mode(1, 3, true, 4, {{3, false}, {2, false}, {1, false}, {0, true}, {0xFFFF, true}});
}

TEST(Timer8254, Mode2RateGenerator) {
  expect_mode(2, 3, true, 1,
              {{3, true}, {2, true}, {1, false}, {3, true}, {2, true}, {1, false}, {3, true}});
  expect_mode(2, 2, true, 1, {{2, true}, {1, false}, {2, true}, {1, false}});
  // Count 0 is 65536: 0, 0xFFFF, ...
  expect_mode(2, 0, true, 1, {{0, true}, {0xFFFF, true}, {0xFFFE, true}});
}

TEST(Timer8254, Mode3SquareWave) {
  expect_mode(3, 4, true, 1, {{4, true}, {2, true}, {4, false}, {2, false}, {4, true}, {2, true}});
  // Odd: high (N+1)/2 clocks (the count reads 0 in the extra one), low (N-1)/2.
  expect_mode(3, 5, true, 1,
              {{4, true},
               {2, true},
               {0, true},
               {4, false},
               {2, false},
               {4, true},
               {2, true},
               {0, true},
               {4, false}});
  expect_mode(3, 3, true, 1, {{2, true}, {0, true}, {2, false}, {2, true}, {0, true}, {2, false}});
  expect_mode(3, 0, true, 1, {{0, true}, {0xFFFE, true}, {0xFFFC, true}});
}

TEST(Timer8254, Mode4SoftwareStrobe) {
  expect_mode(4, 3, true, 1,
              {{3, true}, {2, true}, {1, true}, {0, false}, {0xFFFF, true}, {0xFFFE, true}});
}

TEST(Timer8254, Mode5HardwareStrobe) {
  expect_mode(5, 3, true, 4, {{3, true}, {2, true}, {1, true}, {0, false}, {0xFFFF, true}});
}

TEST(Timer8254, Modes6And7AliasTwoAndThree) {
  expect_mode(6, 3, true, 1, {{3, true}, {2, true}, {1, false}, {3, true}});
  expect_mode(7, 4, true, 1, {{4, true}, {2, true}, {4, false}, {2, false}});
  Timer8254 t;
  t.out(kPort43, control2(kLsb, 6), 0);
  t.out(kPort43, 0xE8, 1);  // read-back: status of counter 2
  EXPECT_EQ(t.in(kPort42, 2), 0x80 | 0x40 | 0x10 | 6 << 1) << "mode bits as written";
}

TEST(Timer8254, Mode1And5Retrigger) {
  for (int mode : {1, 5}) {
    SCOPED_TRACE(mode);
    Timer8254 t;
    t.out(kPort43, control2(kLsb, mode), 0);
    t.out(kPort42, 10, 0);
    t.set_gate2(true, 5);  // load on edge 1
    EXPECT_EQ(t.in(kPort42, 4 * kClock), 7);
    t.set_gate2(false, 4 * kClock + 1);  // the gate level does not matter
    EXPECT_EQ(t.in(kPort42, 6 * kClock), 5);
    t.out(kPort42, 20, 6 * kClock);  // used by the next trigger only
    EXPECT_EQ(t.in(kPort42, 7 * kClock), 4);
    t.set_gate2(true, 7 * kClock + 3);  // retrigger: 20 on edge 8
    EXPECT_EQ(t.in(kPort42, 8 * kClock - 1), 4);
    EXPECT_EQ(t.in(kPort42, 8 * kClock), 20);
    EXPECT_EQ(t.out2(8 * kClock), mode == 5);
    EXPECT_EQ(t.in(kPort42, 27 * kClock), 1);
    EXPECT_EQ(t.in(kPort42, 28 * kClock), 0);
    EXPECT_EQ(t.out2(28 * kClock), mode == 1);
  }
}

// A new count: mode 2 at the next reload, mode 3 at the next half-period reload, modes 0 and 4
// restart on the next edge.
TEST(Timer8254, NewCountWhileCounting) {
  struct Case {
    int mode;
    std::vector<uint16_t> counts;  // from edge 1; count 10 written at tick 0, 5 (or 6) at edge 4
  };
  const Case cases[] = {
      {2, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 5, 4, 3, 2, 1, 5, 4}},
      {0, {10, 9, 8, 7, 5, 4, 3, 2, 1, 0, 0xFFFF}},
      {4, {10, 9, 8, 7, 5, 4, 3, 2, 1, 0, 0xFFFF}},
      {3, {10, 8, 6, 4, 2, 6, 4, 2, 6, 4, 2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Timer8254 t;
    t.set_gate2(true, 0);
    t.out(kPort43, control2(kLsb, c.mode), 0);
    t.out(kPort42, 10, 0);
    for (size_t i = 0; i < c.counts.size(); ++i) {
      uint64_t edge = i + 1;
      if (edge == 4) {
        EXPECT_EQ(t.in(kPort42, edge * kClock), c.counts[i] & 0xFF);
        t.out(kPort42, c.mode == 3 ? 6 : 5, edge * kClock + 3);
        continue;
      }
      EXPECT_EQ(t.in(kPort42, edge * kClock), c.counts[i] & 0xFF) << "edge " << edge;
    }
  }
}

TEST(Timer8254, Mode0FirstByteOfTwoStopsTheCount) {
  Timer8254 t;
  t.set_gate2(true, 0);
  t.out(kPort43, control2(kLsbMsb, 0), 0);
  t.out(kPort42, 100, 0);
  t.out(kPort42, 0, 0);  // 100, loaded on edge 1
  EXPECT_EQ(read16(t, 10 * kClock), 91);
  t.out(kPort42, 50, 10 * kClock + 1);  // first byte: hold
  EXPECT_EQ(read16(t, 20 * kClock), 91);
  EXPECT_FALSE(t.out2(20 * kClock));
  t.out(kPort42, 0, 20 * kClock + 1);  // second byte: 50 on edge 21
  EXPECT_EQ(read16(t, 21 * kClock - 1), 91);
  EXPECT_EQ(read16(t, 21 * kClock), 50);
  EXPECT_EQ(read16(t, 71 * kClock), 0);
  EXPECT_TRUE(t.out2(71 * kClock));
}

TEST(Timer8254, ControlWordResetsTheCounter) {
  Timer8254 t;
  t.set_gate2(true, 0);
  t.out(kPort43, control2(kLsb, 2), 0);
  t.out(kPort42, 200, 0);
  EXPECT_EQ(t.in(kPort42, 51 * kClock), 150);
  // Mode 0: OUT low at once, the count element holds until the new count is loaded.
  t.out(kPort43, control2(kLsbMsb, 0), 51 * kClock + 4);
  EXPECT_FALSE(t.out2(51 * kClock + 4));
  EXPECT_EQ(read16(t, 60 * kClock), 150);
  t.out(kPort42, 3, 60 * kClock + 1);
  t.out(kPort42, 0, 60 * kClock + 2);
  EXPECT_EQ(read16(t, 61 * kClock - 1), 150);
  EXPECT_EQ(read16(t, 61 * kClock), 3);
  EXPECT_TRUE(t.out2(64 * kClock));
  // Back to mode 2: OUT high, the count holds (0 after the terminal count and a wrap...).
  const uint16_t held = read16(t, 70 * kClock);
  t.out(kPort43, control2(kLsb, 2), 70 * kClock + 1);
  EXPECT_TRUE(t.out2(70 * kClock + 1));
  EXPECT_EQ(t.in(kPort42, 90 * kClock), held & 0xFF);
  EXPECT_EQ(t.counter2().phase, Phase::kWaitCount);
}

TEST(Timer8254, BcdCounting) {
  {
    Timer8254 t;  // mode 2, 10 decimal
    t.set_gate2(true, 0);
    t.out(kPort43, control2(kLsb, 2, true), 0);
    t.out(kPort42, 0x10, 0);
    const uint8_t expected[] = {0x10, 0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x10};
    for (size_t i = 0; i < sizeof expected; ++i)
      EXPECT_EQ(t.in(kPort42, (1 + i) * kClock), expected[i]) << i;
  }
  {
    Timer8254 t;  // mode 0, count 0 = 10000: 0000, 9999, 9998
    t.set_gate2(true, 0);
    t.out(kPort43, control2(kLsbMsb, 0, true), 0);
    t.out(kPort42, 0, 0);
    t.out(kPort42, 0, 0);
    EXPECT_EQ(read16(t, 1 * kClock), 0x0000);
    EXPECT_EQ(read16(t, 2 * kClock), 0x9999);
    EXPECT_EQ(read16(t, 3 * kClock), 0x9998);
    EXPECT_FALSE(t.out2(10000 * kClock));
    EXPECT_TRUE(t.out2(10001 * kClock));
  }
  {
    Timer8254 t;  // mode 3, 0x0100 = 100 decimal
    t.set_gate2(true, 0);
    t.out(kPort43, control2(kLsbMsb, 3, true), 0);
    t.out(kPort42, 0x00, 0);
    t.out(kPort42, 0x01, 0);
    EXPECT_EQ(read16(t, 1 * kClock), 0x0100);
    EXPECT_EQ(read16(t, 2 * kClock), 0x0098);
    EXPECT_EQ(read16(t, 51 * kClock), 0x0100);
    EXPECT_FALSE(t.out2(51 * kClock));
  }
}

// ---------------------------------------------------------------------------------------------
// Latches, read-back, flip-flops.

TEST(Timer8254, LatchCommandInLsbMsbMode) {
  Timer8254 t;
  t.set_gate2(true, 0);
  t.out(kPort43, control2(kLsbMsb, 2), 0);
  t.out(kPort42, 0x34, 0);
  t.out(kPort42, 0x12, 14);  // 0x1234 on edge 2
  // Unlatched: low byte, high byte, alternately.
  EXPECT_EQ(t.in(kPort42, 2 * kClock), 0x34);
  EXPECT_EQ(t.in(kPort42, 2 * kClock + 1), 0x12);
  // Latch on edge 102 (0x1234 - 100 = 0x11D0), read much later.
  t.out(kPort43, 0x80, 102 * kClock + 5);
  EXPECT_EQ(t.in(kPort42, 300 * kClock), 0xD0);
  t.out(kPort43, 0x80, 301 * kClock);  // ignored: the latch is not read out yet
  EXPECT_EQ(t.in(kPort42, 400 * kClock), 0x11);
  // Released: live again. Edge 500: 0x1234 - 498 = 0x1042.
  EXPECT_EQ(t.in(kPort42, 500 * kClock), 0x42);
  EXPECT_EQ(t.in(kPort42, 500 * kClock + 1), 0x10);
  // A new latch after the release works.
  t.out(kPort43, 0x80, 600 * kClock);  // 0x1234 - 598 = 0x0FDE
  EXPECT_EQ(t.in(kPort42, 900 * kClock), 0xDE);
  EXPECT_EQ(t.in(kPort42, 901 * kClock), 0x0F);
}

TEST(Timer8254, LatchCommandInSingleByteModes) {
  for (int access : {kLsb, kMsb}) {
    SCOPED_TRACE(access);
    Timer8254 t;
    t.set_gate2(true, 0);
    t.out(kPort43, control2(access, 2), 0);
    t.out(kPort42, 0x80, 0);  // 0x80 or 0x8000, loaded on edge 1
    const uint16_t n = access == kLsb ? 0x80 : 0x8000;
    t.out(kPort43, 0x80, 0x41 * kClock);  // n - 0x40
    auto byte = [&](uint16_t v) { return access == kLsb ? (v & 0xFF) : v >> 8; };
    EXPECT_EQ(t.in(kPort42, 0x1000 * kClock), byte(n - 0x40));
    EXPECT_EQ(t.in(kPort42, 0x1001 * kClock),
              byte(static_cast<uint16_t>(access == kLsb ? n - (0x1000 % n) : n - 0x1000)));
    EXPECT_EQ(t.counter2().latched_bytes, 0);
  }
}

TEST(Timer8254, ReadBackCommand) {
  Timer8254 t;
  t.set_gate2(true, 0);
  t.out(kPort43, control2(kLsbMsb, 2), 0);
  t.out(kPort42, 0x34, 0);
  t.out(kPort42, 0x12, 0);  // 0x1234 on edge 1
  // Status before the load: null count.
  t.out(kPort43, 0xE8, 5);
  EXPECT_EQ(t.in(kPort42, 6), 0x80 | 0x40 | 0x30 | 2 << 1);
  // Count latch (edge 11: 0x122A).
  t.out(kPort43, 0xD8, 11 * kClock);
  EXPECT_EQ(t.in(kPort42, 50 * kClock), 0x2A);
  EXPECT_EQ(t.in(kPort42, 51 * kClock), 0x12);
  // Both: status first, then the count.
  t.out(kPort43, 0xC8, 0x1234 * kClock);  // count 1: OUT low
  EXPECT_EQ(t.in(kPort42, 0x2000 * kClock), 0x30 | 2 << 1);
  EXPECT_EQ(t.in(kPort42, 0x2000 * kClock), 0x01);
  EXPECT_EQ(t.in(kPort42, 0x2000 * kClock), 0x00);
  // Counters 0 and 1 only: nothing latched for counter 2.
  t.out(kPort43, 0xC6, 0x3000 * kClock);
  EXPECT_EQ(t.counter2().latched_bytes, 0);
  EXPECT_FALSE(t.counter2().status_latched);
}

TEST(Timer8254, NullCountUntilTheReload) {
  Timer8254 t;
  t.set_gate2(true, 0);
  t.out(kPort43, control2(kMsb, 2), 0);
  t.out(kPort42, 0xFF, 0);  // 0xFF00 on edge 1
  t.out(kPort42, 0xFF, 14);
  t.out(kPort43, 0xE8, 1000);
  EXPECT_EQ(t.in(kPort42, 1000) & 0x40, 0x40);
  t.out(kPort43, 0xE8, kPeriod * kClock + 11);  // the last tick of the first period
  EXPECT_EQ(t.in(kPort42, kPeriod * kClock + 11) & 0x40, 0x40);
  t.out(kPort43, 0xE8, (kPeriod + 1) * kClock);  // reloaded
  EXPECT_EQ(t.in(kPort42, (kPeriod + 1) * kClock) & 0x40, 0);
}

TEST(Timer8254, CountersZeroAndOneAreIgnored) {
  Timer8254 t;
  t.out(0x40, 0x12, 0);
  t.out(0x41, 0x34, 0);
  t.out(kPort43, 0x36, 0);  // counter 0, mode 3
  t.out(kPort43, 0x54, 0);  // counter 1, LSB, mode 2
  EXPECT_EQ(t.in(0x40, 100), 0xFF);
  EXPECT_EQ(t.in(0x41, 100), 0xFF);
  EXPECT_EQ(t.in(kPort43, 100), 0xFF);
  const Counter& c = t.counter2();
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.access, Timer8254::Access::kLsbMsb);
  EXPECT_EQ(c.phase, Phase::kWaitCount);
  EXPECT_EQ(read16(t, 200), 0);
}

// ---------------------------------------------------------------------------------------------
// The gate.

TEST(Timer8254, GateLowHoldsTheCount) {
  struct Case {
    int mode;
    uint16_t at_gate_low;      // count on edge 100 (count 1000 loaded on edge 1)
    uint16_t after_gate_high;  // on edge 201 (gate high again at tick 200*12 + 5)
  };
  const Case cases[] = {{0, 901, 900}, {4, 901, 900}, {2, 901, 1000}, {3, 1000 - 2 * 99, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Timer8254 t;
    t.set_gate2(true, 0);
    t.out(kPort43, control2(kLsbMsb, c.mode), 0);
    t.out(kPort42, 1000 & 0xFF, 0);
    t.out(kPort42, 1000 >> 8, 0);
    t.set_gate2(false, 100 * kClock + 3);  // edges from 101 on are gated off
    EXPECT_EQ(read16(t, 100 * kClock + 3), c.at_gate_low);
    if (c.mode == 2 || c.mode == 3) {
      EXPECT_TRUE(t.out2(100 * kClock + 3)) << "OUT high at once";
    }
    for (uint64_t e = 101; e <= 200; e += 11) EXPECT_EQ(read16(t, e * kClock), c.at_gate_low);
    EXPECT_EQ(t.next_change(kPort42, 150 * kClock), 150 * kClock);
    t.set_gate2(true, 200 * kClock + 5);
    EXPECT_EQ(read16(t, 201 * kClock - 1), c.at_gate_low);
    EXPECT_EQ(read16(t, 201 * kClock), c.after_gate_high);
  }
}

TEST(Timer8254, PowerOnGateIsLow) {
  Timer8254 t;
  EXPECT_FALSE(t.gate2());
  t.out(kPort43, 0xA4, 0);
  t.out(kPort42, 0xFF, 0);
  // Loaded on edge 1, but not counting.
  EXPECT_EQ(t.in(kPort42, 1 * kClock), 0xFF);
  EXPECT_EQ(t.in(kPort42, 100000 * kClock), 0xFF);
  EXPECT_EQ(t.counter2().ce, 0xFF00u);
  t.set_gate2(true, 100000 * kClock);
  EXPECT_EQ(t.in(kPort42, 100001 * kClock + 256 * kClock), 0xFE);
}

TEST(Timer8254, Mode2GateRisingSynchronises) {
  Timer8254 t;
  t.set_gate2(true, 0);
  t.out(kPort43, control2(kLsb, 2), 0);
  t.out(kPort42, 10, 0);  // edges 1..10: 10..1
  EXPECT_FALSE(t.out2(10 * kClock));
  t.set_gate2(false, 10 * kClock + 2);
  EXPECT_TRUE(t.out2(10 * kClock + 2)) << "gate low forces OUT high at once";
  t.set_gate2(true, 10 * kClock + 4);
  EXPECT_EQ(t.in(kPort42, 11 * kClock), 10);
  EXPECT_EQ(t.in(kPort42, 19 * kClock), 2);
  EXPECT_FALSE(t.out2(20 * kClock));
  EXPECT_EQ(t.in(kPort42, 21 * kClock), 10);
}

// ---------------------------------------------------------------------------------------------
// The closed form against a plain one-edge-at-a-time model of the same datasheet rules.

uint32_t ref_modulus(const Counter& c) {
  return c.bcd ? 10000 : 65536;
}

uint32_t ref_initial(const Counter& c) {
  uint32_t n = c.cr;
  if (c.bcd)
    n = ((c.cr >> 12) * 1000 + (c.cr >> 8 & 15) * 100 + (c.cr >> 4 & 15) * 10 + (c.cr & 15)) %
        10000;
  return n == 0 ? ref_modulus(c) : n;
}

Counter ref_step(Counter c) {
  const uint32_t m = ref_modulus(c);
  c.edge += 1;
  if (c.phase == Phase::kLoad) {
    const uint32_t n = ref_initial(c);
    c.phase = Phase::kCounting;
    c.null_count = false;
    switch (c.mode) {
      case 2:
        c.ce = n;
        c.out = !c.gate || n != 1;
        break;
      case 3:
        c.ce = n % 2 ? n - 1 : n;
        c.odd_high = n % 2;
        c.out = true;
        break;
      default:
        c.ce = n % m;
        c.tc_pending = true;
        c.out = c.mode >= 4;
        break;
    }
    return c;
  }
  if (c.phase != Phase::kCounting) return c;
  switch (c.mode) {
    case 0:
    case 4:
      if (!c.gate) {
        if (c.mode == 4) c.out = true;
        return c;
      }
      [[fallthrough]];
    case 1:
    case 5:
      if (c.mode >= 4) c.out = true;
      c.ce = c.ce == 0 ? m - 1 : c.ce - 1;
      if (c.ce == 0 && c.tc_pending) {
        c.tc_pending = false;
        c.out = c.mode <= 1;
      }
      return c;
    case 2:
      if (!c.gate) return c;
      if (c.ce == 1) {
        c.ce = ref_initial(c);
        c.null_count = false;
      } else {
        c.ce -= 1;
      }
      c.out = c.ce != 1;
      return c;
    default: {  // 3
      if (!c.gate) return c;
      const bool expired = c.odd_high ? c.ce == 0 : c.ce <= 2;
      if (!expired) {
        c.ce -= 2;
        return c;
      }
      const uint32_t n = ref_initial(c);
      c.null_count = false;
      c.out = !c.out;
      if (!c.out && n / 2 == 0) c.out = true;  // N = 1: no low half
      c.ce = n % 2 ? n - 1 : n;
      c.odd_high = c.out && n % 2;
      return c;
    }
  }
}

std::string describe(const Counter& c) {
  std::ostringstream s;
  s << "edge " << c.edge << " phase " << int(c.phase) << " mode " << int(c.mode) << " ce " << c.ce
    << " out " << c.out << " tc " << c.tc_pending << " odd " << c.odd_high << " gate " << c.gate
    << " null " << c.null_count << " cr " << c.cr << " bcd " << c.bcd;
  return s.str();
}

bool same(const Counter& a, const Counter& b) {
  return a.edge == b.edge && a.phase == b.phase && a.ce == b.ce && a.out == b.out &&
         a.tc_pending == b.tc_pending && a.odd_high == b.odd_high && a.gate == b.gate &&
         a.null_count == b.null_count;
}

// Random programming of counter 2 through the ports, with time moving forward.
class RandomProgrammer {
 public:
  explicit RandomProgrammer(uint64_t seed, bool single_byte_access_only = false,
                            int gate_high_percent = 75)
      : rng_(seed), single_(single_byte_access_only), gate_high_percent_(gate_high_percent) {}

  void event(Timer8254& t) {
    now_ += pick(0, 4) == 0 ? pick(0, 200000) : pick(0, 400);
    switch (pick(0, 9)) {
      case 0:
      case 1: {
        int access = single_ ? pick(1, 2) : pick(1, 3);
        t.out(kPort43, control2(access, pick(0, 7), pick(0, 4) == 0), now_);
        break;
      }
      case 2:
      case 3:
      case 4:
      case 5: {
        // Mostly small counts, so that reloads and terminal counts come often.
        uint8_t v;
        switch (pick(0, 3)) {
          case 0:
            v = static_cast<uint8_t>(pick(0, 255));
            break;
          case 1:
            v = static_cast<uint8_t>(pick(0, 3));
            break;
          default:
            v = static_cast<uint8_t>(pick(1, 40));
            break;
        }
        if (t.counter2().access == Timer8254::Access::kMsb && pick(0, 2) != 0)
          v = static_cast<uint8_t>(pick(0, 2));
        t.out(kPort42, v, now_);
        break;
      }
      case 6:
      case 7:
        t.set_gate2(pick(0, 99) < gate_high_percent_, now_);
        break;
      case 8:
        if (!single_)
          t.out(kPort43, pick(0, 1) ? 0x80 : static_cast<uint8_t>(0xC8 | pick(0, 3) << 4), now_);
        break;
      default:
        if (!single_) t.in(kPort42, now_);
        break;
    }
  }
  Ticks now() const { return now_; }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint64_t pick64(uint64_t lo, uint64_t hi) {
    return std::uniform_int_distribution<uint64_t>(lo, hi)(rng_);
  }

 private:
  std::mt19937_64 rng_;
  bool single_;
  int gate_high_percent_;
  Ticks now_ = 0;
};

TEST(Timer8254, ClosedFormMatchesEdgeByEdgeStepping) {
  RandomProgrammer prog(20240601);
  Timer8254 t;
  for (int i = 0; i < 3000; ++i) {
    prog.event(t);
    const Counter start = t.counter2();
    Counter stepped = start;
    const int window = prog.pick(0, 9) == 0 ? 20000 : 600;
    for (int j = 1; j <= window; ++j) {
      stepped = ref_step(stepped);
      Counter closed = Timer8254::advance(start, start.edge + j);
      ASSERT_TRUE(same(stepped, closed))
          << "event " << i << " +" << j << "\nfrom   " << describe(start) << "\nstep   "
          << describe(stepped) << "\nclosed " << describe(closed);
    }
    // Long jumps compose: advance(a) then advance(b) is advance(b).
    for (int k = 0; k < 20; ++k) {
      uint64_t a = start.edge + prog.pick64(0, 3000000), b = a + prog.pick64(0, 3000000);
      Counter once = Timer8254::advance(start, b);
      Counter twice = Timer8254::advance(Timer8254::advance(start, a), b);
      ASSERT_TRUE(same(once, twice)) << describe(start) << "\n"
                                     << describe(once) << "\n"
                                     << describe(twice);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// next_change

// The brute-force next change of an unlatched single-byte read after `from`: the first edge
// tick at which the byte differs, or 0 if none within `limit` edges.
Ticks brute_next_change(const Timer8254& timer, Ticks from, uint64_t limit) {
  Timer8254 t = timer;
  const uint8_t first = t.in(kPort42, from);
  for (uint64_t e = from / kClock + 1; e <= from / kClock + limit; ++e)
    if (t.in(kPort42, e * kClock) != first) return e * kClock;
  return 0;
}

TEST(Timer8254, NextChangeNeverSkipsPastAChange) {
  RandomProgrammer prog(77, /*single_byte_access_only=*/true, /*gate_high_percent=*/95);
  Timer8254 t;
  int exact = 0, unknown_with_change = 0, unknown_without = 0;
  for (int i = 0; i < 3000; ++i) {
    prog.event(t);
    for (int k = 0; k < 3; ++k) {
      const Ticks at = prog.now() + prog.pick64(0, prog.pick(0, 1) ? 3000 : 3000000);
      const Ticks nc = t.next_change(kPort42, at);
      // While counting, a single byte changes at least every 257 edges (or never: a held
      // count, a constant byte), so 20000 edges of brute force find any change there is.
      const Ticks truth = brute_next_change(t, at, 20000);
      ASSERT_GE(nc, at);
      if (nc == at) {
        (truth ? unknown_with_change : unknown_without)++;
        continue;
      }
      ASSERT_EQ(nc, truth) << "event " << i << " at " << at << "\n" << describe(t.counter2());
      // Nothing in between either (reads change only on edges, but check other ticks too).
      Timer8254 copy = t;
      const uint8_t first = copy.in(kPort42, at);
      std::vector<Ticks> between;
      for (int s = 0; s < 5 && nc - at >= 2; ++s)
        between.push_back(at + 1 + prog.pick64(0, nc - at - 2));  // in (at, nc)
      std::sort(between.begin(), between.end());
      for (Ticks u : between) ASSERT_EQ(copy.in(kPort42, u), first) << u;
      ++exact;
    }
  }
  // "Cannot tell" only where the byte never changes (held, armed, a constant byte).
  EXPECT_EQ(unknown_with_change, 0);
  EXPECT_GT(exact, 3000);
  RecordProperty("exact", exact);
  RecordProperty("unknown_without_change", unknown_without);
}

// The machine's poll of a counter it read last, in the timer's two steps, against next_change
// and the read there: the same tick, the same byte, the same state after, wherever the fast
// steps apply; and they apply in the program's own wait.
TEST(Timer8254, PollInTwoStepsIsNextChangeAndRead) {
  RandomProgrammer prog(1234, /*single_byte_access_only=*/true, /*gate_high_percent=*/90);
  Timer8254 t;
  int polled = 0;
  for (int i = 0; i < 3000; ++i) {
    prog.event(t);
    // A poller of its own, so that the events go on in time order on `t`.
    Timer8254 fast = t;
    Ticks at = prog.now() + prog.pick64(0, 500);
    fast.in(kPort42, at);  // the last access, as the poll requires
    for (int k = 0; k < 4; ++k) {
      Timer8254 slow = fast;
      const Ticks until = fast.poll_forecast(kPort42, at);
      if (until == 0) break;
      ASSERT_EQ(until, slow.next_change(kPort42, at)) << describe(fast.counter2());
      ASSERT_EQ(fast.poll_read(), slow.in(kPort42, until)) << describe(slow.counter2());
      ASSERT_EQ(describe(fast.counter2()), describe(slow.counter2()));
      ASSERT_EQ(fast.next_change(kPort42, until), slow.next_change(kPort42, until));
      at = until;
      ++polled;
    }
  }
  EXPECT_GT(polled, 500);
  // Not from any other time than the last access, nor for another port.
  EXPECT_EQ(t.poll_forecast(kPort42, prog.now() + 100000000), 0u);
  EXPECT_EQ(t.poll_forecast(0x40, prog.now()), 0u);

  Pc pc;
  Ticks now = 0;
  busy_wait_setup(pc, now, 14);
  pc.bus.in(kPort42, now);
  EXPECT_GT(pc.timer.poll_forecast(kPort42, now), now) << "the program's wait";
}

TEST(Timer8254, NextChangeIsExactForTheProgramsWait) {
  Timer8254 t;
  t.set_gate2(true, 0);
  t.out(kPort43, 0xA4, 0);
  const Ticks write = 5 * kClock + 7;
  t.out(kPort42, 0xFF, write);
  const uint64_t load = load_edge_of(write);
  // Before the load: the jump from the old contents (0) to 0xFF.
  for (Ticks at = write; at < load * kClock; ++at)
    EXPECT_EQ(t.next_change(kPort42, at), load * kClock);
  // The true next change for every clock of two periods, from a backward pass.
  const uint64_t span = 2 * kPeriod + 1;
  std::vector<uint8_t> high(span + 1);
  for (uint64_t j = 0; j <= span; ++j) high[j] = static_cast<uint8_t>((kPeriod - j % kPeriod) >> 8);
  std::vector<uint64_t> next(span + 1, 0);
  for (uint64_t j = span; j-- > 0;) next[j] = high[j + 1] != high[j] ? j + 1 : next[j + 1];
  for (uint64_t j = 0; j < span - 1; ++j) {
    for (Ticks at = (load + j) * kClock; at < (load + j + 1) * kClock; ++at)
      ASSERT_EQ(t.next_change(kPort42, at), (load + next[j]) * kClock) << "clock " << j;
  }
  // And through a second write meanwhile, which changes nothing.
  t.out(kPort42, 0xFF, (load + 100) * kClock + 1);
  EXPECT_EQ(t.next_change(kPort42, (load + 100) * kClock + 1), (load + 257) * kClock);
  EXPECT_EQ(t.next_change(kPort42, (load + 65100) * kClock), (load + kPeriod) * kClock);
}

TEST(Timer8254, NextChangeSaysCannotTell) {
  Timer8254 t;
  t.set_gate2(true, 0);
  t.out(kPort43, control2(kLsbMsb, 2), 0);
  t.out(kPort42, 0x00, 0);
  t.out(kPort42, 0x10, 0);
  EXPECT_EQ(t.next_change(kPort42, 1000), 1000u) << "LSB-then-MSB: the flip-flop";
  t.out(kPort43, control2(kMsb, 2), 2000);
  t.out(kPort42, 0x10, 2000);
  EXPECT_GT(t.next_change(kPort42, 3000), 3000u);
  t.out(kPort43, 0x80, 3000);  // latched
  EXPECT_EQ(t.next_change(kPort42, 3001), 3001u);
  t.in(kPort42, 3002);
  EXPECT_GT(t.next_change(kPort42, 3003), 3003u);
  t.out(kPort43, 0xE8, 3004);  // status latched
  EXPECT_EQ(t.next_change(kPort42, 3005), 3005u);
  t.in(kPort42, 3006);
  EXPECT_GT(t.next_change(kPort42, 3007), 3007u);
  // Other ports.
  for (uint16_t port : {0x40, 0x41, 0x43, 0x61}) EXPECT_EQ(t.next_change(port, 5000), 5000u);
  // A byte that never changes: mode 2 with the (illegal) count 1 reads 1 forever...
  t.out(kPort43, control2(kLsb, 2), 6000);
  t.out(kPort42, 1, 6000);
  EXPECT_EQ(t.in(kPort42, 7000), 1);
  EXPECT_EQ(t.next_change(kPort42, 7000), 7000u);
  // ... and a count held while waiting for a new one.
  t.out(kPort43, control2(kMsb, 2), 7000);
  EXPECT_EQ(t.next_change(kPort42, 8000), 8000u);
  // Held by the gate.
  t.out(kPort42, 0x10, 8000);
  EXPECT_GT(t.next_change(kPort42, 9000), 9000u);
  t.set_gate2(false, 9000);
  EXPECT_EQ(t.next_change(kPort42, 9001), 9001u);
}

// ---------------------------------------------------------------------------------------------
// Port B

TEST(PortB, RefreshToggle) {
  Pc pc;
  struct Refresh {
    Ticks at;
    bool bit;
  };
  // Every 216 ticks (18 timer clocks, 15.085 us).
  for (Refresh r : {Refresh{0, false},
                    {215, false},
                    {216, true},
                    {431, true},
                    {432, false},
                    {648, true},
                    {216 * 1001, true},
                    {216 * 1002 - 1, true},
                    {216 * 1002, false}})
    EXPECT_EQ((pc.bus.in(kPort61, r.at) & 0x10) != 0, r.bit) << r.at;
}

TEST(PortB, BitsAsWrittenAndOut) {
  Pc pc;
  EXPECT_EQ(pc.bus.in(kPort61, 0), 0x00);  // power-on; mode 0's OUT is low
  // Bits 0..3 as written, 4..7 of a write ignored, 6 and 7 read 0.
  pc.bus.out(kPort61, 0xFE, 1000);
  EXPECT_EQ(pc.port_b.latched(), 0x0E);
  EXPECT_TRUE(pc.port_b.speaker_enabled());
  EXPECT_FALSE(pc.timer.gate2());
  EXPECT_EQ(pc.bus.in(kPort61, 1100) & 0xCF, 0x0E);
  pc.bus.out(kPort61, 0x0D, 1200);
  EXPECT_FALSE(pc.port_b.speaker_enabled());
  EXPECT_TRUE(pc.timer.gate2());
  EXPECT_EQ(pc.bus.in(kPort61, 1300) & 0xCF, 0x0D);
  // The program's set-up keeps bit 1 and bits 2, 3.
  pc.bus.out(kPort61, 0x0E, 2000);
  Ticks t = 3000;
  busy_wait_setup(pc, t, 14);
  EXPECT_EQ(pc.port_b.latched(), 0x0F);
  EXPECT_TRUE(pc.timer.gate2());
  EXPECT_EQ(pc.bus.in(kPort61, t) & 0xCF, 0x0F);
  // Bit 5 is OUT 2: mode 2, count 3, gate from bit 0.
  pc.bus.out(kPort43, control2(kLsb, 2), 10000);
  pc.bus.out(kPort42, 3, 10000);  // loaded on edge 834
  for (uint64_t e = 834; e < 850; ++e) {
    Ticks at = e * kClock;
    bool expected = (e - 834) % 3 != 2;
    EXPECT_EQ((pc.bus.in(kPort61, at) & 0x20) != 0, expected) << e;
    EXPECT_EQ(pc.timer.out2(at), expected);
  }
  EXPECT_EQ(pc.bus.in(kPort61, 851 * kClock) & 0x20, 0);  // count 1
  pc.bus.out(kPort61, 0x0E, 851 * kClock + 1);            // gate low: OUT high at once
  EXPECT_EQ(pc.bus.in(kPort61, 851 * kClock + 1) & 0x2F, 0x2E);
  EXPECT_EQ(pc.bus.in(kPort61, 900 * kClock) & 0x2F, 0x2E);
}

// ---------------------------------------------------------------------------------------------
// The program's busy-wait, emulated against the model: set-up, then poll the high byte with
// Q = units/256, R = units - 256Q, T = 255 - R, counting wraps; every port access costs `cost`
// ticks; with `skip` a read that returned the previous read's value jumps to next_change.

struct WaitOutcome {
  uint64_t load_edge;
  Ticks break_at;  // tick of the sample that ended the wait
  Ticks prev_at;   // tick of the sample before it (0 if none)
  uint64_t samples;
};

WaitOutcome busy_wait(int units, bool skip, Ticks start, Ticks cost) {
  Pc pc;
  Ticks t = start;
  WaitOutcome w{};
  w.load_edge = load_edge_of(busy_wait_setup(pc, t, cost));
  const int q = units / 256, r = units - 256 * q, limit = 255 - r;
  int prev = 0, wraps = 0, last = -1;
  for (;;) {
    const Ticks at = t;
    const int s = pc.bus.in(kPort42, at);
    t += cost;
    ++w.samples;
    if (skip && s == last) {
      Ticks nc = pc.bus.next_change(kPort42, at);
      if (nc > t) t = nc;
    }
    last = s;
    if (s > prev) ++wraps;
    prev = s;
    if (wraps > q && s <= limit) {
      w.break_at = at;
      return w;
    }
    w.prev_at = at;
  }
}

// The wait ends at the first sample at or after this many clocks after the load (0: the first
// sample).
uint64_t expected_wait_clocks(int units) {
  if (units <= 0) return 0;
  if (units <= 255) return 256 * uint64_t(units - 1) + 1;
  const int q = units / 256, r = units - 256 * q;
  if (r == 0) return 65280 * uint64_t(q);
  return 65280 * uint64_t(q) + 256 * uint64_t(r - 1) + 1;
}

TEST(Timer8254, ExpectedWaitFormula) {
  struct Case {
    int units;
    uint64_t clocks;
  };
  for (Case c : {Case{419, 106753},
                 {2, 257},
                 {255, 65025},
                 {256, 65280},
                 {32767, 8355585},
                 {1, 1},
                 {0, 0},
                 {-3, 0},
                 {257, 65281},
                 {512, 130560}})
    EXPECT_EQ(expected_wait_clocks(c.units), c.clocks) << c.units;
}

TEST(Timer8254, ProgramsBusyWaitLength) {
  const int units[] = {-300, -1, 0, 1, 2, 3, 100, 255, 256, 257, 419, 511, 512, 1000, 32767};
  for (bool skip : {false, true}) {
    for (Ticks cost : {Ticks{14}, Ticks{40}}) {
      for (int u : units) {
        SCOPED_TRACE("units " + std::to_string(u) + (skip ? " skipping" : " polling") + " cost " +
                     std::to_string(cost));
        const WaitOutcome w = busy_wait(u, skip, 5, cost);
        const uint64_t e = expected_wait_clocks(u);
        const uint64_t end = w.load_edge + e;
        EXPECT_GE(w.break_at / kClock, end);
        if (w.samples == 1) {
          // Only the waits that end at once end on the first sample.
          EXPECT_LE(u, 1);
        } else {
          EXPECT_LT(w.prev_at / kClock, end);
        }
        if (u <= 1) {
          EXPECT_EQ(w.samples, 1u);
        }
        // Skipping lands exactly on the change that ends the wait, unless that change follows
        // another one by a clock (R = 1 after a wrap: 255 for one clock, then 254).
        const bool follows_wrap = u > 256 && u % 256 == 1;
        if (skip && e >= 257 && !follows_wrap) {
          EXPECT_EQ(w.break_at, end * kClock) << "skipping lands on the change";
        }
        if (skip && u == 32767) {
          EXPECT_LT(w.samples, 200000u);
        }
      }
    }
  }
}

}  // namespace
