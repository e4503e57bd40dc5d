// Real-mode helpers of the DOS build, after the Linux x86 boot code (arch/x86/boot: boot.h for
// the inline port and segment access, bioscall.S and regs.c for the one gate through which every
// BIOS and DOS call goes).
//
// The code is compiled with -m16: 32-bit instructions in a 16-bit segment, the way DOS starts a
// .COM (CS = DS = ES = SS, all offsets below 64 KiB). A pointer is an offset in that segment.
#pragma once

#include <stdint.h>

namespace dos {

// The registers of one BIOS or DOS call, as the gate moves them: AX, BX, CX, DX in; those, ES
// and the flags out. DS is the program's own segment, where the DS:DX calls (AH=09h, 25h) find
// their data.
struct biosregs {
  union {
    uint16_t ax;
    struct {
      uint8_t al, ah;
    };
  };
  union {
    uint16_t bx;
    struct {
      uint8_t bl, bh;
    };
  };
  union {
    uint16_t cx;
    struct {
      uint8_t cl, ch;
    };
  };
  union {
    uint16_t dx;
    struct {
      uint8_t dl, dh;
    };
  };
  uint16_t es;     // out
  uint16_t flags;  // out
};
static_assert(sizeof(biosregs) == 12, "the gate's offsets");

constexpr uint16_t kZeroFlag = 0x0040;

// Loads AX to DX from `in`, executes `int int_no`, and stores the registers as the call left them
// in `out` (may be `in`; null discards them). A register the call does not read may hold
// anything. ESP, DS and ES are the program's own again on return. int_no is one of 0x10, 0x16,
// 0x21, the services the program uses; for any other number nothing is called and `out` gets
// the input registers with the carry flag set.
extern "C" __attribute__((regparm(3))) void intcall(uint8_t int_no, const biosregs* in,
                                                    biosregs* out);

// --- Segment registers ------------------------------------------------------------------------
inline uint16_t ds() {
  uint16_t seg;
  asm volatile("movw %%ds,%0" : "=rm"(seg));
  return seg;
}
inline uint16_t fs() {
  uint16_t seg;
  asm volatile("movw %%fs,%0" : "=rm"(seg));
  return seg;
}
inline void set_fs(uint16_t seg) {
  asm volatile("movw %0,%%fs" : : "rm"(seg));
}

// A frame of zeroes, for a call whose registers the caller does not all set.
inline void initregs(biosregs* regs) {
  *regs = biosregs{};
}

// --- I/O ports --------------------------------------------------------------------------------
inline uint8_t inb(uint16_t port) {
  uint8_t v;
  asm volatile("inb %1,%0" : "=a"(v) : "dN"(port));
  return v;
}
inline void outb(uint16_t port, uint8_t v) {
  asm volatile("outb %0,%1" : : "a"(v), "dN"(port));
}

// --- Memory outside the program's segment ---------------------------------------------------
// One byte at offset `offset` of the segment in FS.
inline uint8_t rdfs8(uint16_t offset) {
  uint8_t v;
  asm volatile("movb %%fs:(%1),%0" : "=q"(v) : "r"(static_cast<uint32_t>(offset)) : "memory");
  return v;
}
// A byte anywhere in the first megabyte: FS takes the paragraph, the rest is the offset.
inline uint8_t read_linear8(uint32_t linear) {
  const uint16_t saved = fs();
  set_fs(static_cast<uint16_t>(linear >> 4));
  const uint8_t v = rdfs8(static_cast<uint16_t>(linear & 15));
  set_fs(saved);
  return v;
}

}  // namespace dos
