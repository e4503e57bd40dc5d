#include "sim/x86/instruction.h"

namespace sim::x86 {

namespace {

// The opcode of an instruction and what its prefixes say.
struct Opcode {
  size_t at = 0;  // offset of the opcode byte (of 0Fh for a two-byte opcode)
  bool lock = false;
  bool address32 = false;
  bool valid = false;  // false when the prefixes leave no room for an instruction
};

Opcode skip_prefixes(const uint8_t* code, size_t size) {
  Opcode op;
  const size_t limit = size < kMaxInstructionLength ? size : kMaxInstructionLength;
  for (; op.at < limit; ++op.at) {
    switch (code[op.at]) {
      case 0xF0:
        op.lock = true;
        break;
      case 0x67:
        op.address32 = true;
        break;
      case 0x26:
      case 0x2E:
      case 0x36:
      case 0x3E:
      case 0x64:
      case 0x65:
      case 0x66:
      case 0xF2:
      case 0xF3:
        break;
      default:
        op.valid = true;
        return op;
    }
  }
  return op;
}

// Bytes taken by a ModRM byte with its SIB byte and displacement; 0 when `size` bytes from
// code[0] do not hold them.
size_t modrm_length(const uint8_t* code, size_t size, bool address32) {
  if (size == 0) return 0;
  const uint8_t mod = code[0] >> 6, rm = code[0] & 7;
  size_t length = 1;
  if (mod == 3) return length;
  if (!address32) {
    length += mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 6) ? 2 : 0;
  } else {
    if (rm == 4) {
      if (size < 2) return 0;
      ++length;
      if (mod == 0 && (code[1] & 7) == 5) length += 4;
    }
    length += mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 5) ? 4 : 0;
  }
  return length <= size ? length : 0;
}

// Whether the 386 (486, Pentium) locks `opcode` (after 0Fh when `two_byte`) with this ModRM.
bool lockable(bool two_byte, uint8_t opcode, uint8_t modrm) {
  if (modrm >> 6 == 3) return false;
  const uint8_t reg = (modrm >> 3) & 7;
  if (two_byte) {
    switch (opcode) {
      case 0xAB:  // BTS
      case 0xB3:  // BTR
      case 0xBB:  // BTC
      case 0xB0:  // CMPXCHG
      case 0xB1:
      case 0xC0:  // XADD
      case 0xC1:
        return true;
      case 0xBA:  // BT, BTS, BTR, BTC with an immediate: not BT
        return reg >= 5;
      case 0xC7:  // CMPXCHG8B
        return reg == 1;
      default:
        return false;
    }
  }
  // ADD, OR, ADC, SBB, AND, SUB, XOR to memory (CMP, the eighth, only reads).
  if (opcode < 0x38 && (opcode & 7) <= 1) return true;
  switch (opcode) {
    case 0x80:  // the same with an immediate
    case 0x81:
    case 0x82:
    case 0x83:
      return reg != 7;
    case 0x86:  // XCHG
    case 0x87:
      return true;
    case 0xF6:  // NOT, NEG
    case 0xF7:
      return reg == 2 || reg == 3;
    case 0xFE:  // INC, DEC
    case 0xFF:
      return reg <= 1;
    default:
      return false;
  }
}

}  // namespace

bool has_refused_lock(const uint8_t* code, size_t size) {
  const Opcode op = skip_prefixes(code, size);
  if (!op.valid || !op.lock) return false;
  const bool two_byte = code[op.at] == 0x0F;
  const size_t opcode_at = op.at + (two_byte ? 1 : 0);
  // A LOCK with nothing lockable after it within reach is refused as well.
  if (opcode_at + 1 >= size) return true;
  return !lockable(two_byte, code[opcode_at], code[opcode_at + 1]);
}

size_t coprocessor_instruction_length(const uint8_t* code, size_t size) {
  const Opcode op = skip_prefixes(code, size);
  if (!op.valid || code[op.at] < 0xD8 || code[op.at] > 0xDF) return 0;
  const size_t modrm = modrm_length(code + op.at + 1, size - op.at - 1, op.address32);
  if (modrm == 0) return 0;
  const size_t length = op.at + 1 + modrm;
  return length <= kMaxInstructionLength ? length : 0;
}

}  // namespace sim::x86
