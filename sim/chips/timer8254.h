// The Intel 8254 programmable interval timer at ports 0x40..0x43, as PC emulators model it:
// nothing ticks. Each counter keeps the state it had at one timer-clock edge (the last event)
// and every access first brings that state forward to the edge of `now` in closed form, with
// integer arithmetic on edge indices.
//
// Timer clock edges: edge k is at tick 12*k (kTicksPerTimerClock). An access at tick t sees the
// effect of every edge k <= t/12 and its own effect starts with edge t/12 + 1: a count written
// at t is loaded by that edge ("on the next CLK pulse"), a gate change at t first gates that
// edge.
//
// Only counter 2 (the speaker / PC-program timer, gate from port 0x61 bit 0) is modelled, and
// faithfully: modes 0..5 (6 and 7 alias 2 and 3), the LSB / MSB / LSB-then-MSB access modes,
// binary and BCD counting, the counter latch command, the read-back command (count and status)
// and the gate. Counters 0 and 1 are accepted and ignored: their data ports read 0xFF, writes
// to them and control words addressed to them are ignored (the BIOS time of day is kept
// elsewhere, and DRAM refresh is a fixed rate in port B's bit 4). Reading port 0x43 returns
// 0xFF, as the 8254 does not drive the bus there.
//
// Datasheet behaviour as modelled (N = the count; 0 means 65536 binary, 10000 BCD):
//   mode 0  OUT low from the control word / count write, count loaded on the next edge,
//           OUT high when the count reaches 0, counting goes on (wraps to 0xFFFF / 9999).
//           Gate low holds the count. In LSB-then-MSB access the first byte holds the count
//           and sets OUT low at once; the second byte loads on the next edge.
//   mode 1  gate rising edge: count loaded on the next edge with OUT low; OUT high at 0.
//           Retriggerable; a new count is used by the next trigger. Gate level is ignored.
//   mode 2  N, N-1, ..., 1, then N again on the next edge (period N). OUT low while the count
//           is 1. Gate low holds the count and forces OUT high; a rising gate reloads N on the
//           next edge. A count written while counting takes effect at the next reload.
//   mode 3  square wave: the count (N, or N-1 if N is odd) goes down by 2 per edge; when it
//           expires OUT toggles and the count reloads. Odd N: the high half is one clock longer
//           (the count reads 0 during that extra clock), high (N+1)/2, low (N-1)/2 clocks.
//           Gate as in mode 2. A new count is taken at the next half-period reload.
//   mode 4  OUT high; count loaded on the next edge, OUT low for the one clock at which the
//           count reaches 0. A new count restarts the counter on the next edge. Gate low holds.
//   mode 5  as mode 4, but started (and restarted) by a rising gate edge; gate level ignored.
// Illegal counts (N = 1 in modes 2 and 3) are modelled without crashing but as no particular
// chip does it: mode 2 with N = 1 reads 1 with OUT low, mode 3 with N = 1 reads 0 with OUT high.
//
// Power-on state (the chip's own is undefined; the BIOS normally programs it): every counter
// in mode 0, LSB-then-MSB access, binary, no count written, count element 0, OUT low, gate low.
//
// BCD: counting is exact (decimal value 0..9999 shown as four BCD digits). A written count with
// a non-decimal digit (nibble > 9) is undefined on the chip; here it is taken digit by digit at
// face value, modulo 10000. next_change() is exact in BCD as well.
#pragma once

#include <stdint.h>

#include <cassert>

#include "sim/clock.h"
#include "sim/io_bus.h"

namespace sim {

// Final, and its reads inline: the machine calls the timer directly at each of the program's
// polls of it, the most frequent thing a run does.
class Timer8254 final : public IoDevice {
 public:
  static constexpr uint16_t kPortCounter0 = 0x40;
  static constexpr uint16_t kPortCounter1 = 0x41;
  static constexpr uint16_t kPortCounter2 = 0x42;
  static constexpr uint16_t kPortControl = 0x43;

  // Control word bits 5-4. kLatch is the counter latch command and never a counter's mode.
  enum class Access : uint8_t { kLatch = 0, kLsb = 1, kMsb = 2, kLsbMsb = 3 };

  enum class Phase : uint8_t {
    kWaitCount,  // no complete count since the control word (or mode 0 between the two bytes
                 // of a count): the count element holds its old contents, OUT as set
    kArmed,      // modes 1 and 5: a count is written, waiting for a rising gate edge
    kLoad,       // the count register is transferred to the count element on edge `edge` + 1
    kCounting,   // counting as the mode says (gated in modes 0, 2, 3, 4)
  };

  // One counter's complete state, as of timer-clock edge `edge` (that edge processed).
  struct Counter {
    // Control word.
    uint8_t mode = 0;       // effective mode 0..5
    uint8_t mode_bits = 0;  // bits 3-1 as written (6 and 7 are reported so by read-back status)
    Access access = Access::kLsbMsb;
    bool bcd = false;
    // Count register: the last complete count written, as written (0 = the maximum count).
    uint16_t cr = 0;
    uint8_t cr_lsb = 0;           // the first byte of an LSB-then-MSB count
    bool write_msb_next = false;  // write flip-flop
    // Count element and OUT at edge `edge`.
    Phase phase = Phase::kWaitCount;
    uint64_t edge = 0;
    // Numeric value (binary, or the decimal value in BCD), M = 65536 or 10000:
    // 0..M-1 in modes 0, 1, 4, 5 and while not counting; 1..M in mode 2; 0..M in mode 3;
    // M reads as 0.
    uint32_t ce = 0;
    bool out = false;
    bool tc_pending = false;  // modes 0, 1, 4, 5: terminal count not reached since the load
    bool odd_high = false;    // mode 3: this is the high half of an odd count (one clock more)
    bool gate = false;
    bool null_count = true;  // a count is written but not yet in the count element
    // Read side.
    bool read_msb_next = false;  // read flip-flop (LSB-then-MSB access)
    uint8_t latched_bytes = 0;   // bytes of latched_count still to be read; 0 = not latched
    uint16_t latched_count = 0;
    bool status_latched = false;
    uint8_t latched_status = 0;
  };

  uint8_t in(uint16_t port, Ticks now) override {
    return port == kPortCounter2 ? read_count(now) : 0xFF;  // 0x40, 0x41: not modelled; 0x43
  }                                                         // is write-only
  void out(uint16_t port, uint8_t value, Ticks now) override {
    if (port == kPortControl)
      write_control(value, now);
    else if (port == kPortCounter2)
      write_count(value, now);
    // Counters 0 and 1: ignored. A write only ever takes the counter out of the polled state:
    // a new mode or count stops or reloads it, a latch holds the read.
    const Counter& c = c2_;
    polled_ = polled_ && c.phase == Phase::kCounting && !c.status_latched && c.latched_bytes == 0;
    assert(polled_ == polled_state());
  }
  // Port 0x42 in LSB-only or MSB-only access without a latch pending: the earliest tick > now
  // at which a read would return another byte, exact (counting is deterministic between
  // writes). `now` when a latch, the read flip-flop or the status makes the next read differ
  // anyway, when the byte never changes (held count, waiting for a trigger), and for every
  // other port.
  Ticks next_change(uint16_t port, Ticks now) override {
    if (port != kPortCounter2) return now;
    // A poll asks as of its own last read, where the counter already stands.
    const uint64_t edge = now / kTicksPerTimerClock;
    if (edge > c2_.edge) return forecast(advance(c2_, edge), now);
    if (polled_) {
      // On the rate generator's line (to 1, the reload after it) the low byte changes on every
      // edge, the high byte when the count drops below the multiple of 256 at or under it.
      const uint64_t j = c2_.access == Access::kMsb ? (c2_.ce & 0xFFu) + 1 : 1;
      if (j < c2_.ce) return (edge + j) * kTicksPerTimerClock;
    }
    return forecast(c2_, now);
  }
  // A poll of port 0x42 again, as the machine makes it, in two steps that do what next_change
  // and in do, without a division: the tick after `last`, the time of the timer's last access,
  // at which the byte read changes, or 0 when the counter is not in the state a program polls;
  Ticks poll_forecast(uint16_t port, Ticks last) {
    if (port != kPortCounter2 || !polled_ || last != synced_at_) return 0;
    const uint32_t j = c2_.access == Access::kMsb ? (c2_.ce & 0xFFu) + 1 : 1;
    if (j >= c2_.ce) return 0;  // the change is the reload
    poll_step_ = j;
    return (c2_.edge + j) * kTicksPerTimerClock;
  }
  // then the read at that tick, with no other access between the two.
  uint8_t poll_read() {
    c2_.edge += poll_step_;
    c2_.ce -= poll_step_;
    c2_.out = c2_.ce != 1;
    synced_at_ = c2_.edge * kTicksPerTimerClock;
    const uint16_t v = static_cast<uint16_t>(c2_.ce);
    return static_cast<uint8_t>(c2_.access == Access::kMsb ? v >> 8 : v);
  }

  // Gate of counter 2 (port 0x61 bit 0). Power-on low.
  void set_gate2(bool high, Ticks now);
  bool gate2() const { return c2_.gate; }
  // OUT of counter 2 (port 0x61 bit 5).
  bool out2(Ticks now) {
    sync(now);
    return c2_.out;
  }

  // For tests and debuggers: the state as of the last access, and the closed form that
  // brings a state forward to a later edge (the state itself if `edge` is not later).
  const Counter& counter2() const { return c2_; }
  static Counter advance(const Counter& c, uint64_t edge) {
    Counter moved = c;
    advance_in_place(moved, edge);
    return moved;
  }
  // The value a read of the counter would see now (16 bits, BCD-encoded in BCD mode).
  static uint16_t count_value(const Counter& c) {
    return c.bcd ? bcd_count_value(c) : static_cast<uint16_t>(c.ce);  // M = 65536 reads as 0
  }

 private:
  static uint16_t bcd_count_value(const Counter& c);
  static void advance_in_place(Counter& c, uint64_t edge);
  // next_change of port 0x42 from the counter's state at the edge of `now`.
  static Ticks forecast(const Counter& at, Ticks now);
  [[gnu::always_inline]] void sync(Ticks now) {
    const uint64_t edge = now / kTicksPerTimerClock;
    if (edge <= c2_.edge) {
      if (edge == c2_.edge) synced_at_ = now;
      return;
    }
    synced_at_ = now;
    if (c2_.phase == Phase::kWaitCount || c2_.phase == Phase::kArmed) {
      c2_.edge = edge;  // nothing counts: a new control word or a count waiting for its trigger
      return;
    }
    const uint64_t j = edge - c2_.edge;
    if (polled_ && j < c2_.ce) {  // down the line, short of the reload
      c2_.edge = edge;
      c2_.ce -= static_cast<uint32_t>(j);
      c2_.out = c2_.ce != 1;
      return;
    }
    advance_in_place(c2_, edge);
    changed();
  }
  // After every change of the counter's mode, phase, gate, access or latches.
  void changed() { polled_ = polled_state(); }
  bool polled_state() const {
    const Counter& c = c2_;
    return c.phase == Phase::kCounting && c.mode == 2 && c.gate && !c.bcd && !c.status_latched &&
           c.latched_bytes == 0 && (c.access == Access::kLsb || c.access == Access::kMsb);
  }
  void write_control(uint8_t value, Ticks now);
  void read_back(uint8_t value, Ticks now);
  static void latch_count(Counter& c);
  void set_mode(uint8_t value, Access access);
  void write_count(uint8_t value, Ticks now);
  uint8_t read_count(Ticks now) {
    sync(now);
    if (!polled_) return read_latch_or_pair();
    const uint16_t v = static_cast<uint16_t>(c2_.ce);
    return static_cast<uint8_t>(c2_.access == Access::kMsb ? v >> 8 : v);
  }
  // A read of the status or a latched count, or of a count in any other state.
  uint8_t read_latch_or_pair();

  Counter c2_;
  // Counter 2 is a binary rate generator, counting with its gate high, read one byte at a time
  // with nothing latched: the state in which a program polls it, where a read and a forecast
  // are a subtraction and a mask.
  bool polled_ = false;
  Ticks synced_at_ = 0;     // the tick of the last access, when the counter stands at its edge
  uint32_t poll_step_ = 0;  // edges to the change poll_forecast found
};

}  // namespace sim
