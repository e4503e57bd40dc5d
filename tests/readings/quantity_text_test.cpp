#include "readings/quantity_text.h"

#include <gtest/gtest.h>

namespace {

// The register as each resolution reads it: bits below the part's resolution are not defined
// and never show; what the part resolves is never rounded away.
struct CelsiusCase {
  uint8_t byte1, byte2, bits;
  const char* text;
};

constexpr CelsiusCase kCelsius[] = {
    {0x17, 0x80, 9, "23.5"},      {0x17, 0x00, 9, "23.0"},      {0x00, 0x00, 9, "0.0"},
    {0xFF, 0x80, 9, "-0.5"},      {0x80, 0x00, 9, "-128.0"},    {0x7D, 0x00, 9, "125.0"},
    {0x17, 0xE0, 9, "23.5"},  // an LM75's undefined low bits
    {0x17, 0x40, 10, "23.25"},    {0x17, 0x20, 11, "23.125"},   {0x17, 0x30, 11, "23.125"},
    {0xF5, 0xF0, 12, "-10.0625"}, {0x7F, 0xF0, 12, "127.9375"}, {0xFF, 0xF0, 12, "-0.0625"},
    {0xE7, 0x00, 12, "-25.0"},
};

TEST(CelsiusText, EveryDecimalTheResolutionHasAndAtLeastOne) {
  for (const CelsiusCase& c : kCelsius) {
    readings::Reading r{};
    r.byte1 = c.byte1;
    r.byte2 = c.byte2;
    r.resolution_bits = c.bits;
    EXPECT_EQ(readings::CelsiusText(r), c.text)
        << std::hex << int{c.byte1} << " " << int{c.byte2} << " at " << std::dec << int{c.bits};
  }
}

TEST(AddressText, AsTheOptionsTakeIt) {
  EXPECT_EQ(readings::AddressText(0x48), "0x48");
  EXPECT_EQ(readings::AddressText(0x4C), "0x4c");
}

}  // namespace
