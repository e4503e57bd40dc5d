// The LM75 family's addresses and its temperature-register format, shared by the program and
// every host output, so that a register value means the same degrees everywhere.
//
// Address pins A2..A0 select 1001 A2 A1 A0: 0x48 with all three tied low, up to 0x4F. The
// temperature register, TOS and THYST are 16-bit two's-complement values, most significant byte
// first, left-justified: an LM75 uses bits 15..7 (9 bits, 0.5 degrees); its relatives use more
// of the low byte (10 bits 0.25, 11 bits 0.125, 12 bits 0.0625 degrees). Bits below a part's
// resolution are not defined and are masked here.
#pragma once

#include <stdint.h>

namespace lm75 {

constexpr uint8_t kFirstAddress = 0x48;
constexpr uint8_t kLastAddress = 0x4F;
// The address of a sensor whose pins are tied low: the one sensor of a run that names none.
constexpr uint8_t kDefaultAddress = 0x48;

constexpr uint8_t kLeastBits = 9;  // the LM75's own resolution
constexpr uint8_t kMostBits = 12;

constexpr bool IsSensorAddress(int address) {
  return address >= kFirstAddress && address <= kLastAddress;
}
constexpr bool IsResolution(int bits) {
  return bits >= kLeastBits && bits <= kMostBits;
}

// The register's value in sixteenths of a degree (the finest step of the family), with the
// bits below `bits` cleared: 23.125 degrees at 11 bits is 370.
constexpr int16_t Sixteenths(uint8_t byte1, uint8_t byte2, uint8_t bits = kLeastBits) {
  const uint16_t reg = static_cast<uint16_t>((byte1 << 8) | byte2);
  const uint16_t mask = static_cast<uint16_t>(0xFFFFu << (16 - bits));
  // Arithmetic shift of the two's-complement value: four bits below the sixteenths.
  return static_cast<int16_t>(static_cast<int16_t>(reg & mask) / 16);
}

// The register's value in half degrees, as the LM75 itself resolves it.
constexpr int16_t HalfDegrees(uint8_t byte1, uint8_t byte2) {
  return static_cast<int16_t>(static_cast<int8_t>(byte1) * 2 + (byte2 >> 7));
}

}  // namespace lm75
