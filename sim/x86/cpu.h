// The registers of the emulated CPU, as the runner's services read and change them: 16-bit
// registers and their halves, the flags, the stack, and the interrupt entry.
#pragma once

#include <stdint.h>
#include <unicorn/unicorn.h>

#include "sim/memory.h"

namespace sim::x86 {

constexpr uint32_t kCarryFlag = 0x0001;
constexpr uint32_t kZeroFlag = 0x0040;
constexpr uint32_t kTrapFlag = 0x0100;
constexpr uint32_t kInterruptFlag = 0x0200;

inline uint32_t linear_address(uint16_t segment, uint16_t offset) {
  return segment * 16u + offset;
}

class Cpu {
 public:
  Cpu(uc_engine* uc, Memory& memory) : uc_(uc), memory_(memory) {}

  // Reading and writing a register of an open engine cannot fail for the registers used here.
  uint16_t reg(uc_x86_reg r) const {
    uint64_t v = 0;
    uc_reg_read(uc_, r, &v);
    return static_cast<uint16_t>(v);
  }
  void set_reg(uc_x86_reg r, uint16_t value) {
    uint64_t v = value;
    uc_reg_write(uc_, r, &v);
  }
  uint8_t high(uc_x86_reg r) const { return static_cast<uint8_t>(reg(r) >> 8); }
  uint8_t low(uc_x86_reg r) const { return static_cast<uint8_t>(reg(r)); }
  void set_halves(uc_x86_reg r, uint8_t high, uint8_t low) {
    set_reg(r, static_cast<uint16_t>(high << 8 | low));
  }

  uint32_t flags() const {
    uint64_t v = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &v);
    return static_cast<uint32_t>(v);
  }
  void set_flags(uint32_t value) {
    uint64_t v = value;
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &v);
  }
  void set_flag(uint32_t mask, bool on) { set_flags(on ? flags() | mask : flags() & ~mask); }

  uint16_t cs() const { return reg(UC_X86_REG_CS); }
  uint16_t ip() const { return reg(UC_X86_REG_IP); }
  uint32_t linear_ip() const { return linear_address(cs(), ip()); }
  void jump(uint16_t segment, uint16_t offset) {
    set_reg(UC_X86_REG_CS, segment);
    set_reg(UC_X86_REG_IP, offset);
  }

  void push(uint16_t value) {
    const uint16_t sp = static_cast<uint16_t>(reg(UC_X86_REG_SP) - 2);
    memory_.write16(linear_address(reg(UC_X86_REG_SS), sp), value);
    set_reg(UC_X86_REG_SP, sp);
  }

  // The real-mode interrupt entry: the flags, CS and the return IP on the stack, interrupts and
  // single-stepping off, on to the handler the vector table holds for `n`.
  void enter_interrupt(uint8_t n, uint16_t return_cs, uint16_t return_ip) {
    const uint32_t f = flags();
    push(static_cast<uint16_t>(f));
    push(return_cs);
    push(return_ip);
    set_flags(f & ~(kInterruptFlag | kTrapFlag));
    jump(memory_.read16(4u * n + 2), memory_.read16(4u * n));
  }

 private:
  uc_engine* uc_;
  Memory& memory_;
};

}  // namespace sim::x86
