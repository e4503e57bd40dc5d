#include "console/number_field.h"

namespace {

// Six decimals would no longer fit a 32-bit magnitude for every 16-bit integer.
constexpr int16_t kMostDecimals = 5;

struct Field {
  int16_t start = -1;  // -1: the template has no field
  int16_t width = 0;
  int16_t decimals = 0;
  bool has_point = false;
};

Field FindField(const char* t) {
  Field f;
  int16_t i = 0;
  while (t[i] != 0 && t[i] != '#') ++i;
  if (t[i] == 0) return f;
  f.start = i;
  while (t[i] == '#') ++i;
  if (t[i] == '.' && t[i + 1] == '#') {
    f.has_point = true;
    ++i;
    while (t[i] == '#') {
      ++i;
      ++f.decimals;
    }
  }
  f.width = static_cast<int16_t>(i - f.start);
  return f;
}

uint32_t PowerOfTen(int16_t n) {
  uint32_t p = 1;
  for (int16_t i = 0; i < n; ++i) p *= 10;
  return p;
}

class Writer {
 public:
  Writer(char* out, int16_t capacity) : out_(out), capacity_(capacity) {}
  void Put(char c) {
    if (length_ + 1 < capacity_) out_[length_++] = c;
  }
  int16_t Finish() {
    if (capacity_ > 0) out_[length_] = 0;
    return length_;
  }

 private:
  char* out_;
  int16_t capacity_;
  int16_t length_ = 0;
};

// `magnitude` is the absolute value in units of the field's last decimal, already rounded.
int16_t Compose(const char* t, const Field& f, bool negative, uint32_t magnitude, char* out,
                int16_t capacity) {
  Writer w(out, capacity);
  if (f.start < 0) {
    for (int16_t i = 0; t[i] != 0; ++i) w.Put(t[i]);
    return w.Finish();
  }

  // The number's own text, built backwards: decimals, point, integer digits (a lone 0 for
  // none), sign.
  char number[16];
  int16_t n = 0;
  int16_t decimals = f.decimals > kMostDecimals ? kMostDecimals : f.decimals;
  for (int16_t i = 0; i < decimals; ++i) {
    number[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (f.has_point) number[n++] = '.';
  do {
    number[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) number[n++] = '-';

  for (int16_t i = 0; i < f.start; ++i) w.Put(t[i]);
  if (n > f.width) {
    // Too wide for its field: the whole number behind a "%", and the line grows.
    w.Put('%');
  } else {
    for (int16_t i = n; i < f.width; ++i) w.Put(' ');
  }
  while (n > 0) w.Put(number[--n]);
  for (int16_t i = static_cast<int16_t>(f.start + f.width); t[i] != 0; ++i) w.Put(t[i]);
  return w.Finish();
}

}  // namespace

int16_t FormatTemplate(const char* template_text, int16_t value, char* out, int16_t capacity) {
  Field f = FindField(template_text);
  int16_t decimals = f.decimals > kMostDecimals ? kMostDecimals : f.decimals;
  int32_t wide = value;
  bool negative = wide < 0;
  uint32_t magnitude = static_cast<uint32_t>(negative ? -wide : wide) * PowerOfTen(decimals);
  return Compose(template_text, f, negative, magnitude, out, capacity);
}

int16_t FormatTemplate(const char* template_text, float value, char* out, int16_t capacity) {
  Field f = FindField(template_text);
  int16_t decimals = f.decimals > kMostDecimals ? kMostDecimals : f.decimals;
  double scaled = static_cast<double>(value) * static_cast<double>(PowerOfTen(decimals));
  bool negative = scaled < 0;
  if (negative) scaled = -scaled;
  // Cut to the field's decimals; a remainder of one half or more rounds away from zero. Values
  // beyond 32 bits cannot come from this program and are shown at the largest magnitude.
  constexpr double kLargest = 2147483647.0;
  int32_t cut = scaled >= kLargest ? static_cast<int32_t>(kLargest) : static_cast<int32_t>(scaled);
  uint32_t magnitude = static_cast<uint32_t>(cut);
  if (scaled - static_cast<double>(cut) >= 0.5 && cut < static_cast<int32_t>(kLargest)) ++magnitude;
  // A number that rounds to zero is not negative ("-0.0" is never shown).
  return Compose(template_text, f, negative && magnitude != 0, magnitude, out, capacity);
}
