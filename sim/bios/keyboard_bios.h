// The keyboard BIOS's type-ahead buffer, kept in the BIOS data area exactly as the PC BIOS keeps
// it, so that a real-mode program reading int 16h through the x86 runner and the models agree.
//
// The buffer is 16 words at 0x41E..0x43D. The head word at 0x41A points at the oldest key, the
// tail word at 0x41C at the next free slot, both as offsets from segment 0x40 (0x1E..0x3C).
// head == tail is empty; one slot always stays free, so 15 keys fill it.
#pragma once

#include <stdint.h>

#include "sim/memory.h"

namespace sim {

class KeyboardBios {
 public:
  static constexpr int kCapacity = 15;

  explicit KeyboardBios(Memory& memory) : memory_(memory) {}

  // The empty buffer the BIOS sets up at boot.
  void power_on();

  // A key arriving through the keyboard interrupt: the scan code in the high byte, the
  // character in the low byte. A full buffer drops the key (the BIOS beeps) and returns false.
  bool type(uint16_t word);

  // Ctrl+Break as the keyboard interrupt handles it: the buffer is emptied, bit 7 of the break
  // byte at 0x471 is set, int 1Bh runs (the DOS handler behind it is not modelled) and the word
  // 0x0000 goes into the buffer, so the next read returns it.
  void type_ctrl_break();

  // AH=01h: a key waits; peek() is that key, left in the buffer.
  bool has_key() const;
  uint16_t peek() const;
  // AH=00h once a key waits. With none waiting (the BIOS would wait) returns 0 and leaves the
  // buffer alone.
  uint16_t take();

  int count() const;

 private:
  uint16_t head() const;
  uint16_t tail() const;

  Memory& memory_;
};

}  // namespace sim
