// The little of x86 decoding the runner does itself, for instructions it takes over from the
// emulator: real mode, where operands and addresses are 16-bit unless prefixed.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sim::x86 {

// The longest instruction the CPU accepts; a longer one faults.
constexpr size_t kMaxInstructionLength = 15;

// True when an instruction starting at code[0] carries a LOCK prefix on an instruction that
// cannot be locked, which the 386 and later refuse as an invalid opcode. Only a read-modify-write
// of memory can be locked: ADD, OR, ADC, SBB, AND, SUB, XOR, NOT, NEG, INC, DEC, XCHG, BTS, BTR,
// BTC, and the 486's CMPXCHG and XADD and the Pentium's CMPXCHG8B.
bool has_refused_lock(const uint8_t* code, size_t size);

// The length of a coprocessor instruction (ESC, opcodes D8h to DFh, with its prefixes) starting
// at code[0]; 0 when it is none.
size_t coprocessor_instruction_length(const uint8_t* code, size_t size);

}  // namespace sim::x86
