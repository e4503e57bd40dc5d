// The floating-point routines that g++ calls for the program's float and double arithmetic when
// it compiles for a PC without a coprocessor (-msoft-float): IEEE 754 single and double
// precision, rounded to nearest, ties to even, as an x87 or SSE unit rounds them.
//
// Only the routines the program's code calls are here (nm lists a DOS object's needs as its
// undefined __...sf/df symbols). Results match the x86 hardware's bit for bit, NaN included: an
// invalid operation gives the default NaN (sign set, quiet), a NaN operand comes back quiet,
// the first operand's when both are NaN; a conversion to int32_t out of range gives INT32_MIN.
//
// No float or double arithmetic in here: the values are taken apart as integers.
#include "platform/dos/soft_float.h"

namespace {

constexpr uint64_t kDoubleSign = uint64_t{1} << 63;
constexpr uint64_t kDoubleQuiet = uint64_t{1} << 51;
constexpr uint64_t kDoubleDefaultNaN = 0xFFF8000000000000u;
constexpr uint32_t kFloatQuiet = uint32_t{1} << 22;
constexpr uint32_t kFloatDefaultNaN = 0xFFC00000u;

uint64_t Bits(double d) {
  uint64_t u;
  __builtin_memcpy(&u, &d, sizeof u);
  return u;
}
double FromBits(uint64_t u) {
  double d;
  __builtin_memcpy(&d, &u, sizeof d);
  return d;
}
uint32_t Bits(float f) {
  uint32_t u;
  __builtin_memcpy(&u, &f, sizeof u);
  return u;
}
float FromBits(uint32_t u) {
  float f;
  __builtin_memcpy(&f, &u, sizeof f);
  return f;
}

// Shifts right, the bits shifted out kept as a set lowest bit (for rounding).
uint64_t ShiftRightJamming(uint64_t v, int32_t n) {
  if (n <= 0) return v;
  if (n >= 64) return v != 0 ? 1 : 0;
  return v >> n | ((v << (64 - n)) != 0 ? 1 : 0);
}

// A finite value: (-1)^negative * mantissa * 2^exponent, the mantissa exact but for its lowest
// bit, which may stand for bits below it that were dropped (jamming).
struct Finite {
  bool negative;
  int32_t exponent;
  uint64_t mantissa;
};

// The value rounded to a binary format with `precision` significand bits and the largest biased
// exponent `max_biased` (the one of infinity), as its bits below the sign: the exponent field
// above the precision - 1 fraction bits. A mantissa of 0 is zero.
uint64_t RoundToFormat(const Finite& v, int32_t precision, int32_t bias, int32_t max_biased) {
  if (v.mantissa == 0) return 0;
  uint64_t m = v.mantissa;
  int32_t e = v.exponent;
  const int32_t leading = __builtin_clzll(m);
  m <<= leading;
  e -= leading;
  // m now has its top bit at 63: the value is in [2^(e+63), 2^(e+64)).
  int32_t biased = e + 63 + bias;
  if (biased >= max_biased) return static_cast<uint64_t>(max_biased) << (precision - 1);
  if (biased < 1) {
    // Below the normal range: fewer significand bits, at the smallest exponent.
    m = ShiftRightJamming(m, 1 - biased);
    biased = 1;
  }
  const int32_t cut = 64 - precision;
  uint64_t significand = m >> cut;
  const uint64_t rest = m & ((uint64_t{1} << cut) - 1);
  const uint64_t half = uint64_t{1} << (cut - 1);
  if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
  // The leading bit, where there is one, adds the 1 that the exponent field lacks; a carry out
  // of the significand moves the exponent up (to infinity past the largest).
  return (static_cast<uint64_t>(biased - 1) << (precision - 1)) + significand;
}

double PackDouble(const Finite& v) {
  return FromBits((v.negative ? kDoubleSign : 0) | RoundToFormat(v, 53, 1023, 2047));
}
float PackFloat(const Finite& v) {
  const uint32_t magnitude = static_cast<uint32_t>(RoundToFormat(v, 24, 127, 255));
  return FromBits((v.negative ? uint32_t{1} << 31 : 0) | magnitude);
}

bool IsNaN(uint64_t d) {
  return (d & ~kDoubleSign) > 0x7FF0000000000000u;
}
bool IsInfinity(uint64_t d) {
  return (d & ~kDoubleSign) == 0x7FF0000000000000u;
}
bool IsZero(uint64_t d) {
  return (d & ~kDoubleSign) == 0;
}
bool Negative(uint64_t d) {
  return (d & kDoubleSign) != 0;
}

// A finite double, zero included.
Finite Unpack(uint64_t d) {
  const int32_t field = static_cast<int32_t>(d >> 52 & 0x7FF);
  const uint64_t fraction = d & ((uint64_t{1} << 52) - 1);
  if (field == 0) return {Negative(d), -1074, fraction};
  return {Negative(d), field - 1075, fraction | uint64_t{1} << 52};
}

// The result for a NaN operand: the first NaN, quiet.
// A double rounded to float.
float Narrow(uint64_t d) {
  if (IsNaN(d)) {
    // The float NaN's payload is the double's top fraction bits.
    const uint32_t sign = static_cast<uint32_t>(d >> 32) & 0x80000000u;
    const uint32_t payload = static_cast<uint32_t>(d >> 29) & 0x7FFFFF;
    return FromBits(sign | 0x7F800000u | payload | kFloatQuiet);
  }
  if (IsInfinity(d)) return FromBits(static_cast<uint32_t>(d >> 32) & 0xFF800000u);
  return PackFloat(Unpack(d));
}

double QuietNaN(uint64_t a, uint64_t b) {
  return FromBits((IsNaN(a) ? a : b) | kDoubleQuiet);
}

double AddBits(uint64_t a, uint64_t b) {
  if (IsNaN(a) || IsNaN(b)) return QuietNaN(a, b);
  if (IsInfinity(a)) {
    if (IsInfinity(b) && Negative(a) != Negative(b)) return FromBits(kDoubleDefaultNaN);
    return FromBits(a);
  }
  if (IsInfinity(b)) return FromBits(b);
  if (IsZero(a) && IsZero(b)) return FromBits(a & b);  // -0 only for -0 + -0
  if (IsZero(a)) return FromBits(b);
  if (IsZero(b)) return FromBits(a);
  Finite x = Unpack(a), y = Unpack(b);
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.mantissa < y.mantissa)) {
    const Finite t = x;
    x = y;
    y = t;
  }
  // Ten bits of room below the 53 for rounding; the larger operand's exponent for both.
  const uint64_t big = x.mantissa << 10;
  const uint64_t small = ShiftRightJamming(y.mantissa << 10, x.exponent - y.exponent);
  Finite sum{x.negative, x.exponent - 10, 0};
  if (x.negative == y.negative) {
    sum.mantissa = big + small;
  } else {
    sum.mantissa = big - small;
    if (sum.mantissa == 0) return FromBits(uint64_t{0});  // x - x is +0
  }
  return PackDouble(sum);
}

// The comparisons answer as libgcc's do: below zero for a < b, zero for equal, above zero for
// a > b; an unordered pair (a NaN) gives the answer that makes the compiler's test false.
int32_t Compare(double a, double b, int32_t unordered) {
  const uint64_t x = Bits(a), y = Bits(b);
  if (IsNaN(x) || IsNaN(y)) return unordered;
  if (IsZero(x) && IsZero(y)) return 0;
  // Sign and magnitude to an ordered integer.
  const int64_t kx =
      Negative(x) ? -static_cast<int64_t>(x & ~kDoubleSign) : static_cast<int64_t>(x);
  const int64_t ky =
      Negative(y) ? -static_cast<int64_t>(y & ~kDoubleSign) : static_cast<int64_t>(y);
  return kx < ky ? -1 : kx > ky ? 1 : 0;
}

}  // namespace

namespace soft_float {

double Extend(float f) {
  const uint32_t u = Bits(f);
  const uint64_t sign = static_cast<uint64_t>(u >> 31) << 63;
  const uint32_t field = u >> 23 & 0xFF;
  const uint32_t fraction = u & 0x7FFFFF;
  if (field == 0xFF) {
    // Infinity keeps a zero fraction; a NaN its payload, made quiet.
    const uint64_t quiet = fraction != 0 ? kDoubleQuiet : 0;
    return FromBits(sign | 0x7FF0000000000000u | static_cast<uint64_t>(fraction) << 29 | quiet);
  }
  if (field == 0 && fraction == 0) return FromBits(sign);
  const Finite v = field == 0 ? Finite{sign != 0, -149, fraction}
                              : Finite{sign != 0, static_cast<int32_t>(field) - 150,
                                       fraction | uint32_t{1} << 23};
  return PackDouble(v);
}

double DoubleFromInt(int32_t i) {
  const bool negative = i < 0;
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(i) : uint64_t(i);
  return PackDouble({negative, 0, magnitude});
}

double DoubleFromUnsigned(uint32_t u) {
  return PackDouble({false, 0, u});
}

float FloatFromInt(int32_t i) {
  const bool negative = i < 0;
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(i) : uint64_t(i);
  return PackFloat({negative, 0, magnitude});
}

int32_t Truncate(double d) {
  const uint64_t u = Bits(d);
  if (IsNaN(u) || IsInfinity(u)) return INT32_MIN;
  const Finite v = Unpack(u);
  // A normal double with a non-negative exponent is at least 2^52.
  if (v.exponent >= 0 && v.mantissa != 0) return INT32_MIN;
  // Toward zero.
  const uint64_t magnitude = v.exponent <= -64 ? 0 : v.mantissa >> -v.exponent;
  if (magnitude >= uint64_t{1} << 31) return INT32_MIN;  // -2^31 itself included
  const int32_t m = static_cast<int32_t>(magnitude);
  return v.negative ? -m : m;
}

double Subtract(double a, double b) {
  const uint64_t y = Bits(b);
  // A NaN subtrahend stays as it is; any other changes its sign.
  return AddBits(Bits(a), IsNaN(y) ? y : y ^ kDoubleSign);
}

float Add(float a, float b) {
  // The double sum of two floats, rounded to float, is their float sum: double's 53 bits are
  // more than twice float's 24 and two more, so the two roundings never differ from one.
  return Narrow(Bits(AddBits(Bits(Extend(a)), Bits(Extend(b)))));
}

float Multiply(float a, float b) {
  // The double product of two floats is exact (48 bits): one rounding, to float.
  return Narrow(Bits(Multiply(Extend(a), Extend(b))));
}

double Multiply(double a, double b) {
  const uint64_t x = Bits(a), y = Bits(b);
  if (IsNaN(x) || IsNaN(y)) return QuietNaN(x, y);
  const uint64_t sign = (x ^ y) & kDoubleSign;
  if (IsInfinity(x) || IsInfinity(y)) {
    if (IsZero(x) || IsZero(y)) return FromBits(kDoubleDefaultNaN);
    return FromBits(sign | 0x7FF0000000000000u);
  }
  if (IsZero(x) || IsZero(y)) return FromBits(sign);
  const Finite p = Unpack(x), q = Unpack(y);
  // The 106-bit product from 32-bit halves.
  const uint64_t p0 = p.mantissa & 0xFFFFFFFFu, p1 = p.mantissa >> 32;
  const uint64_t q0 = q.mantissa & 0xFFFFFFFFu, q1 = q.mantissa >> 32;
  const uint64_t low_low = p0 * q0, low_high = p0 * q1, high_low = p1 * q0, high_high = p1 * q1;
  const uint64_t middle = (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
  const uint64_t low = (low_low & 0xFFFFFFFFu) | middle << 32;
  const uint64_t high = high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
  Finite product{sign != 0, p.exponent + q.exponent, low};
  if (high != 0) {
    // Down to 64 bits, the dropped ones jammed into the lowest.
    const int32_t n = 64 - __builtin_clzll(high);
    product.mantissa = high << (64 - n) | low >> n | ((low << (64 - n)) != 0 ? 1 : 0);
    product.exponent += n;
  }
  return PackDouble(product);
}

int32_t CompareForLess(double a, double b) {
  return Compare(a, b, 1);
}

int32_t CompareForGreaterOrEqual(double a, double b) {
  return Compare(a, b, -1);
}

}  // namespace soft_float

#ifdef _SOFT_FLOAT
// The names and calling convention g++ calls them by.
extern "C" {
double __extendsfdf2(float f) {
  return soft_float::Extend(f);
}
double __floatsidf(int32_t i) {
  return soft_float::DoubleFromInt(i);
}
double __floatunsidf(uint32_t u) {
  return soft_float::DoubleFromUnsigned(u);
}
float __floatsisf(int32_t i) {
  return soft_float::FloatFromInt(i);
}
int32_t __fixdfsi(double d) {
  return soft_float::Truncate(d);
}
float __addsf3(float a, float b) {
  return soft_float::Add(a, b);
}
float __mulsf3(float a, float b) {
  return soft_float::Multiply(a, b);
}
double __subdf3(double a, double b) {
  return soft_float::Subtract(a, b);
}
double __muldf3(double a, double b) {
  return soft_float::Multiply(a, b);
}
int32_t __ltdf2(double a, double b) {
  return soft_float::CompareForLess(a, b);
}
int32_t __gedf2(double a, double b) {
  return soft_float::CompareForGreaterOrEqual(a, b);
}
}
#endif
