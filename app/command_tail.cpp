#include "app/command_tail.h"

namespace {

// TOS and THYST keep a 9-bit two's-complement value in half degrees.
constexpr int16_t kLowestHalfDegrees = -256;
constexpr int16_t kHighestHalfDegrees = 255;
constexpr int16_t kDefaultHysteresis = 10;  // 5 degrees below the limit

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

int16_t HexDigit(char c) {
  c = Upper(c);
  if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
  return -1;
}

// A run of the text, as the parts of an item are taken apart.
struct Span {
  const char* text;
  int16_t length;

  int16_t Find(char c) const {
    for (int16_t i = 0; i < length; ++i)
      if (text[i] == c) return i;
    return -1;
  }
  Span Before(int16_t at) const { return Span{text, at}; }
  Span After(int16_t at) const {
    return Span{text + at + 1, static_cast<int16_t>(length - at - 1)};
  }
  bool Is(const char* word) const {
    int16_t i = 0;
    for (; i < length && word[i] != 0; ++i)
      if (Upper(text[i]) != word[i]) return false;
    return i == length && word[i] == 0;
  }
};

// One or two hex digits, 48 to 4F.
bool ParseAddress(Span s, uint8_t* address) {
  if (s.length < 1 || s.length > 2) return false;
  int16_t value = 0;
  for (int16_t i = 0; i < s.length; ++i) {
    const int16_t d = HexDigit(s.text[i]);
    if (d < 0) return false;
    value = static_cast<int16_t>(value * 16 + d);
  }
  if (value < kFirstSensorAddress || value >= kFirstSensorAddress + kSensorAddresses) return false;
  *address = static_cast<uint8_t>(value);
  return true;
}

bool ParseBits(Span s, uint8_t* bits) {
  int16_t value = 0;
  if (s.length < 1 || s.length > 2) return false;
  for (int16_t i = 0; i < s.length; ++i) {
    if (s.text[i] < '0' || s.text[i] > '9') return false;
    value = static_cast<int16_t>(value * 10 + (s.text[i] - '0'));
  }
  if (value < 9 || value > 12) return false;
  *bits = static_cast<uint8_t>(value);
  return true;
}

TailError ParseSensorList(Span list, CommandTail* tail) {
  if (list.Is("ALL")) {
    tail->scan = true;
    return TailError::kNone;
  }
  bool seen[kSensorAddresses] = {};
  for (;;) {
    const int16_t comma = list.Find(',');
    const Span item = comma < 0 ? list : list.Before(comma);
    const int16_t colon = item.Find(':');
    SensorChoice choice{0, 9};
    if (!ParseAddress(colon < 0 ? item : item.Before(colon), &choice.address))
      return TailError::kBadAddress;
    if (colon >= 0 && !ParseBits(item.After(colon), &choice.bits)) return TailError::kBadBits;
    if (seen[choice.address - kFirstSensorAddress]) return TailError::kAddressTwice;
    seen[choice.address - kFirstSensorAddress] = true;
    tail->sensors[tail->count++] = choice;
    if (comma < 0) return TailError::kNone;
    list = list.After(comma);
  }
}

bool Listed(const CommandTail& tail, uint8_t address) {
  for (uint8_t i = 0; i < tail.count; ++i)
    if (tail.sensors[i].address == address) return true;
  return false;
}

struct Item {
  int16_t start = 0, length = 0;
};

struct LimitItems {
  LimitChoice every;
  Item by_address[kSensorAddresses];
};

TailError ParseLimit(Span value, Item where, CommandTail* tail, LimitItems* items) {
  const int16_t equals = value.Find('=');
  uint8_t address = 0;
  if (equals >= 0 && !ParseAddress(value.Before(equals), &address)) return TailError::kBadAddress;
  const Span pair = equals < 0 ? value : value.After(equals);
  const int16_t colon = pair.Find(':');
  LimitChoice limit;
  limit.given = true;
  const Span high = colon < 0 ? pair : pair.Before(colon);
  if (!ParseHalfDegrees(high.text, high.length, &limit.high)) return TailError::kBadTemperature;
  if (colon >= 0) {
    const Span hysteresis = pair.After(colon);
    if (!ParseHalfDegrees(hysteresis.text, hysteresis.length, &limit.hysteresis))
      return TailError::kBadTemperature;
  } else {
    limit.hysteresis = static_cast<int16_t>(limit.high - kDefaultHysteresis);
    if (limit.hysteresis < kLowestHalfDegrees) return TailError::kHysteresisBelow;
  }
  if (limit.hysteresis > limit.high) return TailError::kHysteresisAbove;

  LimitChoice* slot = equals < 0 ? &items->every : &tail->limits[address - kFirstSensorAddress];
  if (slot->given) return TailError::kLimitTwice;
  *slot = limit;
  if (equals >= 0) items->by_address[address - kFirstSensorAddress] = where;
  tail->any_limit = true;
  return TailError::kNone;
}

}  // namespace

bool ParseHalfDegrees(const char* text, int16_t length, int16_t* half_degrees) {
  int16_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int16_t whole = 0, digits = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    whole = static_cast<int16_t>(whole * 10 + (text[i] - '0'));
    if (whole > 200) return false;
  }
  if (digits == 0) return false;
  int16_t half = static_cast<int16_t>(2 * whole);
  if (i < length && text[i] == '.') {
    ++i;
    if (i == length) return false;
    // Any number of decimals, as long as they spell .0 or .5 exactly.
    if (text[i] == '5') {
      ++half;
    } else if (text[i] != '0') {
      return false;
    }
    for (++i; i < length; ++i)
      if (text[i] != '0') return false;
  }
  if (i != length) return false;
  if (negative) half = static_cast<int16_t>(-half);
  if (half < kLowestHalfDegrees || half > kHighestHalfDegrees) return false;
  *half_degrees = half;
  return true;
}

TailResult ParseCommandTail(const char* text, int16_t length, CommandTail* tail) {
  *tail = CommandTail{};
  TailResult result;
  LimitItems limits;
  bool sensors_given = false;
  int16_t i = 0;
  for (;;) {
    while (i < length && IsBlank(text[i])) ++i;
    if (i == length) break;
    tail->empty = false;
    // An item runs from its slash to the next blank or slash.
    Item item;
    item.start = i;
    ++i;
    while (i < length && !IsBlank(text[i]) && text[i] != '/') ++i;
    item.length = static_cast<int16_t>(i - item.start);
    const Span whole{text + item.start, item.length};
    result.item_start = item.start;
    result.item_length = item.length;

    if (whole.Is("/?")) {
      tail->usage = true;
      continue;
    }
    const bool sensors = whole.length >= 3 && whole.Before(3).Is("/S:");
    const bool limit = whole.length >= 3 && whole.Before(3).Is("/L:");
    const Span value{whole.text + 3, static_cast<int16_t>(whole.length - 3)};
    if (sensors) {
      if (sensors_given)
        result.error = TailError::kSensorsTwice;
      else
        result.error = ParseSensorList(value, tail);
      sensors_given = true;
    } else if (limit) {
      result.error = ParseLimit(value, item, tail, &limits);
    } else {
      result.error = TailError::kUnknownItem;
    }
    if (result.error != TailError::kNone) return result;
  }

  if (!tail->scan && tail->count == 0) tail->sensors[tail->count++] = SensorChoice{0x48, 9};
  for (uint8_t a = 0; a < kSensorAddresses; ++a) {
    LimitChoice& own = tail->limits[a];
    if (own.given && !tail->scan && !Listed(*tail, static_cast<uint8_t>(kFirstSensorAddress + a))) {
      result.error = TailError::kLimitNotListed;
      result.item_start = limits.by_address[a].start;
      result.item_length = limits.by_address[a].length;
      return result;
    }
    if (!own.given) own = limits.every;
  }
  result.item_start = result.item_length = 0;
  return result;
}
