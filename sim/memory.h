// The first megabyte of the virtual PC's memory. The BIOS models keep their state where a real
// BIOS keeps it (the BIOS data area at 0x400, the text buffers at 0xB0000 and 0xB8000), so that
// a real-mode program run by the x86 runner sees the same bytes as the models.
#pragma once

#include <stdint.h>

#include <memory>

namespace sim {

class Memory {
 public:
  static constexpr uint32_t kSize = 0x100000;
  Memory() : bytes_(new Bytes{}) {}
  Memory(const Memory& other) : bytes_(new Bytes(*other.bytes_)) {}
  Memory& operator=(const Memory& other) {
    *bytes_ = *other.bytes_;
    return *this;
  }

  uint8_t read8(uint32_t a) const { return bytes_->b[a & (kSize - 1)]; }
  void write8(uint32_t a, uint8_t v) { bytes_->b[a & (kSize - 1)] = v; }
  uint16_t read16(uint32_t a) const { return static_cast<uint16_t>(read8(a) | read8(a + 1) << 8); }
  void write16(uint32_t a, uint16_t v) {
    write8(a, static_cast<uint8_t>(v));
    write8(a + 1, static_cast<uint8_t>(v >> 8));
  }
  uint8_t* data() { return bytes_->b; }

 private:
  // Page-aligned: the x86 runner hands the buffer to the emulator as the guest's RAM.
  struct alignas(4096) Bytes {
    uint8_t b[kSize] = {};
  };
  std::unique_ptr<Bytes> bytes_;
};

// BIOS data area offsets used by the models (absolute addresses).
namespace bda {
constexpr uint32_t kLpt1 = 0x408;       // printer-port table, LPT1..LPT3 words
constexpr uint32_t kEquipment = 0x410;  // word: bits 15..14 printers, bits 5..4 the display
constexpr uint32_t kKeyboardFlags = 0x417;
constexpr uint32_t kKeyboardHead = 0x41A;  // offsets relative to segment 0x40
constexpr uint32_t kKeyboardTail = 0x41C;
constexpr uint32_t kKeyboardBuffer = 0x41E;  // 16 words: 15 keys and one free slot
constexpr uint32_t kKeyboardBufferEnd = 0x43E;
constexpr uint32_t kVideoMode = 0x449;
constexpr uint32_t kVideoColumns = 0x44A;     // word
constexpr uint32_t kVideoPageSize = 0x44C;    // word
constexpr uint32_t kCursorPositions = 0x450;  // 8 words, column in the low byte
constexpr uint32_t kCursorShape = 0x460;      // word: end line low, start line high
constexpr uint32_t kActivePage = 0x462;
constexpr uint32_t kCrtcBase = 0x463;    // word
constexpr uint32_t kTimerTicks = 0x46C;  // dword
constexpr uint32_t kMidnightFlag = 0x470;
constexpr uint32_t kBreakFlag = 0x471;  // bit 7 set by Ctrl+Break
constexpr uint32_t kVideoRows = 0x484;  // rows minus one
}  // namespace bda

}  // namespace sim
