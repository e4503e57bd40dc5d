// What DOS and the BIOS have put in memory when a .COM starts, as the runner lays it out: the
// PSP and the image in the program's segment, an interrupt vector table whose entries point to
// one stub per vector in the BIOS segment.
#pragma once

#include <stdint.h>

#include <vector>

#include "sim/memory.h"
#include "sim/x86/cpu.h"
#include "sim/x86/runner.h"

namespace sim::x86 {

constexpr uint32_t kPsp = kPspSegment * 16u;
constexpr uint32_t kSegmentSize = 0x10000;
// In the BIOS segment: one stub per vector, "int n; retf 2", 8 bytes apart. The stubs are where
// the vectors point, and where a program's handler that passes a call on ends up.
constexpr uint16_t kStubs = 0x1000;
constexpr uint16_t kStubSize = 8;
// Where the program's int 23h handler returns to DOS: an "int 23h" the runner knows by address.
constexpr uint16_t kBreakReturn = 0x0F00;
// The BIOS code the runner lays out, from kBreakReturn to the end of the stubs.
constexpr uint32_t kBiosCodeStart = kBiosSegment * 16u + kBreakReturn;
constexpr uint32_t kBiosCodeEnd = kBiosSegment * 16u + kStubs + 256u * kStubSize;

inline uint16_t stub(uint8_t n) {
  return static_cast<uint16_t>(kStubs + kStubSize * n);
}
inline uint32_t default_vector(uint8_t n) {
  return uint32_t{kBiosSegment} << 16 | stub(n);
}
inline bool in_stubs(uint32_t linear) {
  return linear >= linear_address(kBiosSegment, kStubs) && linear < kBiosCodeEnd;
}
// The vector of int n as segment << 16 | offset.
inline uint32_t read_vector(const Memory& memory, uint8_t n) {
  return memory.read16(4u * n + 2) << 16 | memory.read16(4u * n);
}
inline void set_vector(Memory& memory, uint8_t n, uint16_t segment, uint16_t offset) {
  memory.write16(4u * n, offset);
  memory.write16(4u * n + 2, segment);
}

// The PSP (its command tail left as the machine wrote it), the image behind it, the zero word at
// the top of the stack, the vector table and the BIOS stubs. The rest of the memory stays as the
// machine left it.
void load_program(Memory& memory, const std::vector<uint8_t>& image);

}  // namespace sim::x86
