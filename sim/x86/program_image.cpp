#include "sim/x86/program_image.h"

namespace sim::x86 {

namespace {

void write_psp(Memory& memory) {
  // The command tail from 80h on is the machine's, as DOS wrote it.
  for (uint32_t a = 0; a < 0x80; ++a) memory.write8(kPsp + a, 0);
  memory.write16(kPsp + 0x00, 0x20CD);  // int 20h
  memory.write16(kPsp + 0x02, 0xA000);  // the segment after the program's memory
  // DOS's far-call entry: int 21h, retf.
  memory.write8(kPsp + 0x50, 0xCD);
  memory.write8(kPsp + 0x51, 0x21);
  memory.write8(kPsp + 0x52, 0xCB);
  // Two unopened file control blocks: no file names on the command line.
  for (uint32_t fcb : {0x5Cu, 0x6Cu})
    for (uint32_t i = 1; i <= 11; ++i) memory.write8(kPsp + fcb + i, ' ');
  // The vectors DOS restores when the program ends.
  for (uint8_t n = 0x22; n <= 0x24; ++n) {
    memory.write16(kPsp + 0x0A + 4u * (n - 0x22), stub(n));
    memory.write16(kPsp + 0x0C + 4u * (n - 0x22), kBiosSegment);
  }
}

void write_vectors_and_stubs(Memory& memory) {
  for (int i = 0; i < 256; ++i) {
    const uint8_t n = static_cast<uint8_t>(i);
    const uint32_t at = linear_address(kBiosSegment, stub(n));
    const uint8_t code[kStubSize] = {0xCD, n, 0xCA, 0x02, 0x00, 0, 0, 0};
    for (uint32_t b = 0; b < kStubSize; ++b) memory.write8(at + b, code[b]);
    set_vector(memory, n, kBiosSegment, stub(n));
  }
  memory.write8(linear_address(kBiosSegment, kBreakReturn), 0xCD);
  memory.write8(linear_address(kBiosSegment, kBreakReturn) + 1, 0x23);
}

}  // namespace

void load_program(Memory& memory, const std::vector<uint8_t>& image) {
  write_psp(memory);
  for (size_t i = 0; i < image.size(); ++i)
    memory.write8(kPsp + 0x100 + static_cast<uint32_t>(i), image[i]);
  memory.write16(kPsp + 0xFFFE, 0);
  write_vectors_and_stubs(memory);
}

}  // namespace sim::x86
