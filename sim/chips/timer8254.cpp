#include "sim/chips/timer8254.h"

namespace sim {

namespace {

using Counter = Timer8254::Counter;
using Access = Timer8254::Access;
using Phase = Timer8254::Phase;

constexpr uint64_t kForever = ~uint64_t{0};

uint32_t modulus(const Counter& c) {
  return c.bcd ? 10000u : 65536u;
}

// A raw 16-bit pattern as a number: binary, or four BCD digits taken at face value.
uint32_t from_raw(uint16_t raw, bool bcd) {
  if (!bcd) return raw;
  uint32_t v = ((raw >> 12) & 15u) * 1000u + ((raw >> 8) & 15u) * 100u + ((raw >> 4) & 15u) * 10u +
               (raw & 15u);
  return v % 10000u;
}

uint16_t to_raw(uint32_t value, bool bcd) {
  if (!bcd) return static_cast<uint16_t>(value & 0xFFFFu);
  value %= 10000u;
  return static_cast<uint16_t>((value / 1000u) << 12 | (value / 100u % 10u) << 8 |
                               (value / 10u % 10u) << 4 | (value % 10u));
}

// The count register as a count of clocks: 1..M.
uint32_t initial_count(const Counter& c) {
  uint32_t n = from_raw(c.cr, c.bcd);
  return n == 0 ? modulus(c) : n;
}

// The count register goes into the count element (a load on its edge).
void load(Counter& c) {
  uint32_t n = initial_count(c);
  c.null_count = false;
  c.phase = Phase::kCounting;
  switch (c.mode) {
    case 0:
    case 1:
    case 4:
    case 5:
      // OUT goes high at the terminal count in modes 0 and 1, strobes low there in 4 and 5.
      c.ce = n % modulus(c);
      c.tc_pending = true;
      c.out = c.mode >= 4;
      break;
    case 2:
      c.ce = n;
      c.out = !c.gate || n != 1;
      break;
    default:  // 3
      c.ce = (n & 1u) ? n - 1 : n;
      c.odd_high = (n & 1u) != 0;
      c.out = true;
      break;
  }
}

// Whether the count element of a counting counter moves on edges after c.edge.
bool counts(const Counter& c) {
  return c.phase == Phase::kCounting && (c.gate || c.mode == 1 || c.mode == 5);
}

// How the count goes on from c.edge: the value on edge c.edge + j is c.ce - step * j for
// j = 1..length (no edge follows that line when length is 0); edge c.edge + length + 1 does
// something else (a load, a reload, a wrap), unless length is kForever.
struct Run {
  uint32_t step;
  uint64_t length;
};

Run run_of(const Counter& c) {
  if (c.phase == Phase::kLoad) return {0, 0};
  if (!counts(c)) return {0, kForever};
  switch (c.mode) {
    case 2:
      return {1, c.ce - 1u};
    case 3: {
      const uint64_t r = c.odd_high ? c.ce / 2u + 1u : c.ce / 2u;  // edges to the reload
      return {2, r == 0 ? 0 : r - 1};
    }
    default:  // 0, 1, 4, 5: down to 0, then the wrap to M-1
      return {1, c.ce};
  }
}

uint8_t read_byte(uint16_t value, bool high) {
  return static_cast<uint8_t>(high ? value >> 8 : value);
}

// Held by the gate (modes 0, 2, 3, 4). Mode 4's strobe is one clock long regardless.
void hold(Counter& c) {
  if (c.mode == 4) c.out = true;
}

// Mode 2 over `j` edges: down to 1, then the count register again.
void rate_generator(Counter& c, uint64_t j) {
  if (j < c.ce) {
    c.ce -= static_cast<uint32_t>(j);
  } else {
    const uint32_t n = initial_count(c);
    c.ce = n - static_cast<uint32_t>((j - c.ce) % n);
    c.null_count = false;
  }
  c.out = c.ce != 1;
}

// Mode 3 over `j` edges: two down per edge, OUT toggling and the count reloading as each half
// period expires.
void square_wave(Counter& c, uint64_t j) {
  // Edges left in this half period: the one that toggles OUT and reloads is c.edge + r.
  const uint64_t r = c.odd_high ? c.ce / 2u + 1u : c.ce / 2u;
  if (j < r) {
    c.ce -= static_cast<uint32_t>(2 * j);
    return;
  }
  const uint32_t n = initial_count(c);
  const uint32_t base = (n & 1u) ? n - 1 : n;
  const uint64_t high_len = (n + 1u) / 2u, low_len = n / 2u;
  const uint64_t p = (j - r) % n;  // position in the cycle that starts at c.edge + r
  bool high;
  uint64_t q;
  if (c.out) {  // the cycle starts with a low half
    high = p >= low_len;
    q = high ? p - low_len : p;
  } else {
    high = p < high_len;
    q = high ? p : p - high_len;
  }
  c.out = high;
  c.ce = base - static_cast<uint32_t>(2 * q);
  c.odd_high = high && (n & 1u);
  c.null_count = false;
}

// Modes 0, 1, 4 and 5 over `j` edges: down through 0 and on around the modulus. At the terminal
// count OUT goes high in modes 0 and 1 and strobes low for that one clock in modes 4 and 5.
void count_down(Counter& c, uint64_t j) {
  const uint32_t m = modulus(c);
  const uint64_t to_terminal = c.ce == 0 ? m : c.ce;
  c.ce = static_cast<uint32_t>((c.ce + m - j % m) % m);
  const bool strobe = c.mode == 4 || c.mode == 5;
  if (c.tc_pending && j >= to_terminal) {
    c.tc_pending = false;
    c.out = strobe ? j != to_terminal : true;
  } else if (!c.tc_pending && strobe) {
    c.out = true;
  }
}

}  // namespace

uint16_t Timer8254::bcd_count_value(const Counter& c) {
  return to_raw(c.ce % 10000u, true);
}

void Timer8254::advance_in_place(Counter& c, uint64_t edge) {
  if (edge <= c.edge) return;
  if (c.phase == Phase::kLoad) {
    c.edge += 1;
    load(c);
    if (edge == c.edge) return;
  }
  const uint64_t j = edge - c.edge;
  c.edge = edge;
  if (c.phase != Phase::kCounting) return;
  if (!counts(c)) {
    hold(c);
    return;
  }
  switch (c.mode) {
    case 2:
      rate_generator(c, j);
      break;
    case 3:
      square_wave(c, j);
      break;
    default:  // 0, 1, 4, 5
      count_down(c, j);
      break;
  }
}

// Bits 7-6 of the control word select a counter, or (11) the read-back command.
void Timer8254::write_control(uint8_t value, Ticks now) {
  const uint8_t select = value >> 6;
  if (select == 3) return read_back(value, now);
  if (select != 2) return;  // counters 0 and 1: ignored
  sync(now);
  const auto access = static_cast<Access>((value >> 4) & 3);
  if (access == Access::kLatch) return latch_count(c2_);
  set_mode(value, access);
}

// Read-back: bit 5 low latches the count, bit 4 low the status, bits 3..1 select counters 2,
// 1, 0. Only counter 2 is modelled.
inline void Timer8254::read_back(uint8_t value, Ticks now) {
  if (!(value & 0x08)) return;
  sync(now);
  Counter& c = c2_;
  if (!(value & 0x20)) latch_count(c);
  if (!(value & 0x10) && !c.status_latched) {
    c.status_latched = true;
    c.latched_status = static_cast<uint8_t>((c.out ? 0x80 : 0) | (c.null_count ? 0x40 : 0) |
                                            static_cast<uint8_t>(c.access) << 4 | c.mode_bits << 1 |
                                            (c.bcd ? 1 : 0));
  }
}

// The counter latch command, and the count of a read-back; ignored while an earlier latch has
// not been read out.
void Timer8254::latch_count(Counter& c) {
  if (c.latched_bytes != 0) return;
  c.latched_count = count_value(c);
  c.latched_bytes = c.access == Access::kLsbMsb ? 2 : 1;
}

// A new mode: the control logic resets, the count element holds its contents (the same bit
// pattern, re-read in the new number base) until a new count is loaded.
inline void Timer8254::set_mode(uint8_t value, Access access) {
  Counter& c = c2_;
  const uint16_t held = count_value(c);
  c.mode_bits = (value >> 1) & 7;
  c.mode = c.mode_bits > 5 ? static_cast<uint8_t>(c.mode_bits - 4) : c.mode_bits;
  c.access = access;
  c.bcd = (value & 1) != 0;
  c.ce = from_raw(held, c.bcd);
  c.phase = Phase::kWaitCount;
  c.out = c.mode != 0;
  c.tc_pending = false;
  c.odd_high = false;
  c.null_count = true;
  c.write_msb_next = false;
  c.read_msb_next = false;
  c.latched_bytes = 0;
  c.status_latched = false;
}

void Timer8254::write_count(uint8_t value, Ticks now) {
  Counter& c = c2_;
  sync(now);
  uint16_t count;
  switch (c.access) {
    case Access::kLsb:
      count = value;
      break;
    case Access::kMsb:
      count = static_cast<uint16_t>(value << 8);
      break;
    default:  // kLsbMsb
      if (!c.write_msb_next) {
        c.cr_lsb = value;
        c.write_msb_next = true;
        if (c.mode == 0) {  // the first byte stops the count and sets OUT low at once
          c.phase = Phase::kWaitCount;
          c.out = false;
        }
        return;
      }
      c.write_msb_next = false;
      count = static_cast<uint16_t>(value << 8 | c.cr_lsb);
      break;
  }
  c.cr = count;
  c.null_count = true;
  switch (c.mode) {
    case 0:
      c.out = false;
      c.phase = Phase::kLoad;
      break;
    case 4:
      c.phase = Phase::kLoad;
      break;
    case 2:
    case 3:
      // Counting goes on; the new count is taken at the next reload (or the pending load).
      if (c.phase == Phase::kWaitCount) c.phase = Phase::kLoad;
      break;
    default:  // 1, 5: the next trigger uses it
      if (c.phase == Phase::kWaitCount) c.phase = Phase::kArmed;
      break;
  }
}

uint8_t Timer8254::read_latch_or_pair() {
  Counter& c = c2_;
  if (c.status_latched) {
    c.status_latched = false;
    changed();
    return c.latched_status;
  }
  const bool latched = c.latched_bytes > 0;
  const uint16_t v = latched ? c.latched_count : count_value(c);
  uint8_t b;
  switch (c.access) {
    case Access::kLsb:
      b = read_byte(v, false);
      break;
    case Access::kMsb:
      b = read_byte(v, true);
      break;
    default:
      b = read_byte(v, c.read_msb_next);
      c.read_msb_next = !c.read_msb_next;
      break;
  }
  if (latched) --c.latched_bytes;
  changed();
  return b;
}

void Timer8254::set_gate2(bool high, Ticks now) {
  Counter& c = c2_;
  if (high == c.gate) return;
  sync(now);
  c.gate = high;
  if (high) {
    switch (c.mode) {
      case 1:
      case 5:  // trigger
        if (c.phase != Phase::kWaitCount) c.phase = Phase::kLoad;
        break;
      case 2:
      case 3:  // reload on the next edge
        if (c.phase == Phase::kCounting) c.phase = Phase::kLoad;
        break;
      default:  // 0, 4: counting resumes
        break;
    }
  } else if (c.mode == 2 || c.mode == 3) {
    c.out = true;
  }
  changed();
}

Ticks Timer8254::forecast(const Counter& at, Ticks now) {
  if (at.status_latched || at.latched_bytes > 0) return now;
  if (at.access != Access::kLsb && at.access != Access::kMsb) return now;
  const bool high = at.access == Access::kMsb;
  const uint8_t first = read_byte(count_value(at), high);
  // The counter is copied only to look past the run it is on.
  Counter ahead;
  const Counter* c = &at;
  // A few runs are enough: after a load and a full period everything repeats, so a byte that
  // has not changed by then never will.
  for (int i = 0; i < 8; ++i) {
    const Run run = run_of(*c);
    if (run.step != 0) {
      // On the line the low byte changes on every edge; the high byte when the value drops
      // below the multiple of 256 (binary) or 100 (BCD, two decimal digits) at or under it.
      // The step is 1 or 2.
      const uint32_t below = c->bcd ? c->ce % 100u : c->ce & 0xFFu;
      const uint64_t j = high ? (below >> (run.step - 1)) + 1 : 1;
      if (j <= run.length) return (c->edge + j) * kTicksPerTimerClock;
    }
    if (run.length == kForever) return now;
    if (c != &ahead) {
      ahead = *c;
      c = &ahead;
    }
    advance_in_place(ahead, ahead.edge + run.length + 1);
    if (read_byte(count_value(ahead), high) != first) return ahead.edge * kTicksPerTimerClock;
  }
  return now;
}

}  // namespace sim
