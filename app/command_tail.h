// The DOS command tail of LM75.COM, as DOS leaves it in the PSP: which sensors to read and the
// thermostat limits to write. Items stand apart by blanks or follow each other directly, in
// any order, upper or lower case:
//   /?                      the usage text
//   /S:48,49:11,4C:12       the sensors, by address 48 to 4F (hex, from the address pins
//                           A2 A1 A0), each with its resolution: 9 bits (the LM75's own, the
//                           default), 10, 11 or 12 (the relatives that have R1:R0)
//   /S:ALL                  every address that answers, found once after power-on
//   /L:60:55  /L:49=60.5    TOS and THYST in degrees Celsius, multiples of 0.5 (HYST defaults
//                           to 5 below HIGH); without an address for every sensor, else for the
//                           one at that address; repeatable
// The built-in program gets the same tail from the lm75 command's --sensors and --limit.
#pragma once

#include <stdint.h>

constexpr uint8_t kFirstSensorAddress = 0x48;
constexpr uint8_t kSensorAddresses = 8;  // 0x48 to 0x4F, by the three address pins
constexpr int16_t kTailCapacity = 127;   // DOS keeps 127 bytes behind the length, CR included

struct SensorChoice {
  uint8_t address;  // 0x48 to 0x4F
  uint8_t bits;     // 9 to 12
};

// A limit pair in half degrees, as TOS and THYST hold it (bits 15 to 7).
struct LimitChoice {
  bool given = false;
  int16_t high = 0, hysteresis = 0;
};

struct CommandTail {
  bool empty = true;  // nothing but blanks: the program as it always ran
  bool usage = false;
  bool scan = false;
  uint8_t count = 0;  // sensors listed (not with scan)
  SensorChoice sensors[kSensorAddresses] = {};
  // By address - 0x48; a limit without an address stands in every entry not given one.
  LimitChoice limits[kSensorAddresses];
  bool any_limit = false;
};

enum class TailError : uint8_t {
  kNone,
  kUnknownItem,      // not /?, /S: or /L:
  kSensorsTwice,     // a second /S:
  kBadAddress,       // not 48 to 4F
  kBadBits,          // not 9, 10, 11 or 12
  kAddressTwice,     // one address listed twice
  kBadTemperature,   // not a multiple of 0.5 from -128 to +127.5
  kHysteresisBelow,  // no HYST given, and HIGH - 5 below -128
  kHysteresisAbove,  // HYST above HIGH
  kLimitNotListed,   // ADDR= names a sensor the list leaves out
  kLimitTwice,       // two limits for one address, or two without one
};

struct TailResult {
  TailError error = TailError::kNone;
  int16_t item_start = 0, item_length = 0;  // the offending item in the text
};

// Parses `length` bytes of `text` (no CR) into *tail.
TailResult ParseCommandTail(const char* text, int16_t length, CommandTail* tail);

// Parses a temperature "60", "-10.5", "+3.0" into half degrees; false for any other text, a
// step finer than 0.5 or a value that bits 15 to 7 cannot hold.
bool ParseHalfDegrees(const char* text, int16_t length, int16_t* half_degrees);
