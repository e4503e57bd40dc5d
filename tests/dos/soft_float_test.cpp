// LM75.COM's floating point in integers (platform/dos/soft_float.cpp) against the host's SSE
// unit, bit for bit: on every value the program computes, and on random and special operands.
#if defined(__x86_64__)

#include "platform/dos/soft_float.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

uint64_t Bits(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}
double Double(uint64_t u) {
  double d;
  memcpy(&d, &u, sizeof d);
  return d;
}
float Float(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}

// The hardware's operations with the operands in the order given (a NaN result depends on it).
float HardwareAdd(float a, float b) {
  asm("addss %1, %0" : "+x"(a) : "x"(b));
  return a;
}
double HardwareSubtract(double a, double b) {
  asm("subsd %1, %0" : "+x"(a) : "x"(b));
  return a;
}
double HardwareMultiply(double a, double b) {
  asm("mulsd %1, %0" : "+x"(a) : "x"(b));
  return a;
}
int32_t HardwareTruncate(double d) {
  int32_t i;
  asm("cvttsd2si %1, %0" : "=r"(i) : "x"(d));
  return i;
}
float HardwareFloatFromInt(int32_t i) {
  float f;
  asm("cvtsi2ssl %1, %0" : "=x"(f) : "r"(i));
  return f;
}
float HardwareMultiply(float a, float b) {
  asm("mulss %1, %0" : "+x"(a) : "x"(b));
  return a;
}
double HardwareExtend(float f) {
  double d;
  asm("cvtss2sd %1, %0" : "=x"(d) : "x"(f));
  return d;
}

// The program's temperature from the sensor's two bytes, as i2c/lm75.cpp computes it.
float HardwareCelsius(int16_t byte1, int16_t byte2) {
  const int16_t whole = (byte1 & 0x80) != 0 ? static_cast<int16_t>(byte1 - 256) : byte1;
  float celsius = HardwareFloatFromInt(whole);
  if ((byte2 & 0x80) != 0) celsius = HardwareAdd(celsius, 0.5f);
  return celsius;
}
float SoftCelsius(int16_t byte1, int16_t byte2) {
  const int16_t whole = (byte1 & 0x80) != 0 ? static_cast<int16_t>(byte1 - 256) : byte1;
  float celsius = soft_float::FloatFromInt(whole);
  if ((byte2 & 0x80) != 0) celsius = soft_float::Add(celsius, 0.5f);
  return celsius;
}

// The reading of a part with 10 to 12 bits, as i2c/lm75.cpp computes it: the register's
// sixteenths of a degree.
float HardwareFineCelsius(int16_t sixteenths) {
  return HardwareMultiply(HardwareFloatFromInt(sixteenths), 0.0625f);
}
float SoftFineCelsius(int16_t sixteenths) {
  return soft_float::Multiply(soft_float::FloatFromInt(sixteenths), 0.0625f);
}

// Every reading the sensor's bytes can give: the multiples of 0.5 from -128 to 127.5, the
// idle bus's 255/255 among them, and of a sixteenth for the finer parts.
TEST(SoftFloat, TemperatureOfEveryRegisterValue) {
  for (int byte1 = 0; byte1 < 256; ++byte1)
    for (int byte2 : {0x00, 0x7F, 0x80, 0xFF}) {
      const float hardware =
          HardwareCelsius(static_cast<int16_t>(byte1), static_cast<int16_t>(byte2));
      const float soft = SoftCelsius(static_cast<int16_t>(byte1), static_cast<int16_t>(byte2));
      ASSERT_EQ(Bits(soft), Bits(hardware)) << byte1 << "/" << byte2 << ": " << hardware;
    }
  EXPECT_EQ(SoftCelsius(255, 255), -0.5f);
  for (int sixteenths = -2048; sixteenths < 2048; ++sixteenths) {
    const int16_t s16 = static_cast<int16_t>(sixteenths);
    ASSERT_EQ(Bits(SoftFineCelsius(s16)), Bits(HardwareFineCelsius(s16))) << sixteenths;
  }
}

// The steps of console/number_field.cpp's float template on a value and a number of decimals:
// the scaled value, its sign, the cut, the remainder and the round-up test.
struct TemplateSteps {
  uint64_t scaled, positive, remainder;
  int32_t cut;
  bool negative, at_largest, rounds_up;
  bool operator==(const TemplateSteps&) const = default;
};

TemplateSteps HardwareSteps(float value, uint32_t power) {
  TemplateSteps s{};
  double scaled = HardwareMultiply(HardwareExtend(value), static_cast<double>(power));
  s.scaled = Bits(scaled);
  s.negative = scaled < 0;
  if (s.negative) scaled = -scaled;
  s.positive = Bits(scaled);
  s.at_largest = scaled >= 2147483647.0;
  s.cut = s.at_largest ? 2147483647 : HardwareTruncate(scaled);
  const double remainder = HardwareSubtract(scaled, static_cast<double>(s.cut));
  s.remainder = Bits(remainder);
  s.rounds_up = remainder >= 0.5;
  return s;
}

TemplateSteps SoftSteps(float value, uint32_t power) {
  using namespace soft_float;
  TemplateSteps s{};
  double scaled = Multiply(Extend(value), DoubleFromUnsigned(power));
  s.scaled = Bits(scaled);
  s.negative = CompareForLess(scaled, DoubleFromInt(0)) < 0;
  if (s.negative) scaled = Double(Bits(scaled) ^ uint64_t{1} << 63);
  s.positive = Bits(scaled);
  s.at_largest = CompareForGreaterOrEqual(scaled, 2147483647.0) >= 0;
  s.cut = s.at_largest ? 2147483647 : Truncate(scaled);
  const double remainder = Subtract(scaled, DoubleFromInt(s.cut));
  s.remainder = Bits(remainder);
  s.rounds_up = CompareForGreaterOrEqual(remainder, 0.5) >= 0;
  return s;
}

TEST(SoftFloat, TemplateStepsOfEveryTemperature) {
  std::vector<float> values;
  for (int sixteenths = -2048; sixteenths <= 2047; ++sixteenths)
    values.push_back(static_cast<float>(sixteenths) / 16);
  // The zero the program starts with, and values between the halves and beyond.
  for (float v : {0.0f, -0.0f, 0.25f, -0.25f, 0.05f, -0.05f, 0.95f, 1e-3f, 99.95f, -99.95f, 1e10f,
                  -1e10f, 2147.48364f, 3.4e38f})
    values.push_back(v);
  uint32_t power = 1;
  for (int decimals = 0; decimals <= 5; ++decimals, power *= 10)
    for (float v : values)
      ASSERT_TRUE(SoftSteps(v, power) == HardwareSteps(v, power)) << v << " with " << decimals;
}

// Operands from every corner: zeros, subnormals, the largest finite values, infinities, NaNs
// quiet and signalling, and random bit patterns, near one another for cancellation.
std::vector<uint64_t> DoubleOperands() {
  std::vector<uint64_t> v = {0,
                             uint64_t{1} << 63,
                             1,
                             0x000FFFFFFFFFFFFFu,
                             0x0010000000000000u,
                             0x7FEFFFFFFFFFFFFFu,
                             0xFFEFFFFFFFFFFFFFu,
                             0x7FF0000000000000u,
                             0xFFF0000000000000u,
                             0x7FF8000000000000u,
                             0x7FF0000000000001u,
                             0xFFF4000000000123u,
                             Bits(0.5),
                             Bits(1.0),
                             Bits(-1.0),
                             Bits(2147483647.0),
                             Bits(2147483648.0),
                             Bits(-2147483648.0),
                             Bits(-2147483649.0),
                             Bits(1e5),
                             Bits(0.1)};
  std::mt19937_64 random(20);
  for (int i = 0; i < 4000; ++i) {
    const uint64_t r = random();
    v.push_back(r);
    // Exponents near 1 (where the program computes) and near each other's.
    v.push_back((r & 0x800FFFFFFFFFFFFFu) | (uint64_t{1000 + random() % 60} << 52));
  }
  return v;
}

TEST(SoftFloat, DoubleArithmeticAsTheHardware) {
  const std::vector<uint64_t> operands = DoubleOperands();
  std::mt19937 pick(7);
  for (size_t i = 0; i < 200000; ++i) {
    const uint64_t a = operands[pick() % operands.size()];
    uint64_t b = operands[pick() % operands.size()];
    if (i % 4 == 0) b = a + (pick() % 16) - 8;  // nearly equal: cancellation, ties
    const double x = Double(a), y = Double(b);
    ASSERT_EQ(Bits(soft_float::Multiply(x, y)), Bits(HardwareMultiply(x, y)))
        << std::hex << a << " * " << b;
    ASSERT_EQ(Bits(soft_float::Subtract(x, y)), Bits(HardwareSubtract(x, y)))
        << std::hex << a << " - " << b;
    ASSERT_EQ(soft_float::CompareForLess(x, y) < 0, x < y) << std::hex << a << " < " << b;
    ASSERT_EQ(soft_float::CompareForGreaterOrEqual(x, y) >= 0, x >= y)
        << std::hex << a << " >= " << b;
    if (!std::isnan(x) && !std::isnan(y)) {
      ASSERT_EQ(soft_float::CompareForLess(x, y) == 0, x == y) << std::hex << a << " == " << b;
    }
    ASSERT_EQ(soft_float::Truncate(x), HardwareTruncate(x)) << std::hex << a;
  }
}

TEST(SoftFloat, FloatArithmeticAndConversionsAsTheHardware) {
  std::vector<uint32_t> operands = {0,           0x80000000u, 1,           0x007FFFFFu,
                                    0x00800000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u,
                                    0xFF800000u, 0x7FC00000u, 0x7F800001u, 0xFFA00123u,
                                    Bits(0.5f),  Bits(-0.5f), Bits(127.5f)};
  std::mt19937 random(3);
  for (int i = 0; i < 4000; ++i) {
    operands.push_back(random());
    operands.push_back((random() & 0x807FFFFFu) | (100 + random() % 60) << 23);
  }
  for (size_t i = 0; i < 200000; ++i) {
    const uint32_t a = operands[random() % operands.size()];
    uint32_t b = operands[random() % operands.size()];
    if (i % 4 == 0) b = a + (random() % 16) - 8;
    const float x = Float(a), y = Float(b);
    ASSERT_EQ(Bits(soft_float::Add(x, y)), Bits(HardwareAdd(x, y))) << std::hex << a << " + " << b;
    ASSERT_EQ(Bits(soft_float::Multiply(x, y)), Bits(HardwareMultiply(x, y)))
        << std::hex << a << " * " << b;
    ASSERT_EQ(Bits(soft_float::Extend(x)), Bits(HardwareExtend(x))) << std::hex << a;
    const int32_t n = static_cast<int32_t>(random());
    ASSERT_EQ(Bits(soft_float::FloatFromInt(n)), Bits(HardwareFloatFromInt(n))) << n;
    ASSERT_EQ(Bits(soft_float::DoubleFromInt(n)), Bits(static_cast<double>(n))) << n;
    const uint32_t u = random();
    ASSERT_EQ(Bits(soft_float::DoubleFromUnsigned(u)), Bits(static_cast<double>(u))) << u;
  }
  for (int32_t n : {0, 1, -1, std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max(), 16777217, -16777217, 16777219})
    EXPECT_EQ(Bits(soft_float::FloatFromInt(n)), Bits(HardwareFloatFromInt(n))) << n;
}

}  // namespace

#endif
