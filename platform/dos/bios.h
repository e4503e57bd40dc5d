// Real-mode helpers of the DOS build, after the Linux x86 boot code (arch/x86/boot: boot.h for
// the inline port and segment access, bioscall.S and regs.c for the one gate through which every
// BIOS and DOS call goes).
//
// The code is compiled with -m16: 32-bit instructions in a 16-bit segment, the way DOS starts a
// .COM (CS = DS = ES = SS, all offsets below 64 KiB). A pointer is an offset in that segment.
#pragma once

#include <stdint.h>

namespace dos {

// The registers of one BIOS or DOS call, in the order the gate pushes them (pushal, then the
// segment registers and the flags), so that it loads and stores them with one block copy each.
struct biosregs {
  union {
    struct {
      uint32_t edi, esi, ebp, _esp, ebx, edx, ecx, eax;
      uint32_t _fsgs, _dses;
      uint32_t eflags;
    };
    struct {
      uint16_t di, hdi, si, hsi, bp, hbp, _sp, _hsp, bx, hbx, dx, hdx, cx, hcx, ax, hax;
      uint16_t gs, fs, es, ds;
      uint16_t flags, hflags;
    };
    struct {
      uint8_t dil, dih, edi2, edi3, sil, sih, esi2, esi3, bpl, bph, ebp2, ebp3, _spl, _sph, _esp2,
          _esp3, bl, bh, ebx2, ebx3, dl, dh, edx2, edx3, cl, ch, ecx2, ecx3, al, ah, eax2, eax3;
    };
  };
};
static_assert(sizeof(biosregs) == 44, "the gate copies 11 doublewords");

constexpr uint32_t kCarryFlag = 0x0001;
constexpr uint32_t kZeroFlag = 0x0040;

// Loads the registers from `in`, executes `int int_no`, and stores the registers as the call
// left them in `out` (may be `in`; null discards them). ESP, and DS, ES after the call, are the
// program's own again on return. int_no is one of 0x10, 0x16, 0x21, the services the program
// uses; for any other number nothing is called and `out` is `in` with the carry flag set.
extern "C" void intcall(uint8_t int_no, const biosregs* in, biosregs* out);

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
inline uint16_t gs() {
  uint16_t seg;
  asm volatile("movw %%gs,%0" : "=rm"(seg));
  return seg;
}
inline void set_fs(uint16_t seg) {
  asm volatile("movw %0,%%fs" : : "rm"(seg));
}

inline uint32_t eflags() {
  uint32_t f;
  asm volatile("pushfl; popl %0" : "=r"(f));
  return f;
}

// Zeroes everything but the segment registers and the flags, which keep the program's values,
// interrupts enabled included.
void initregs(biosregs* regs);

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
