// Durations as the command's messages and its help say them, made from the constants that set
// them: "2 seconds", "300 ms".
#pragma once

#include <stdint.h>

#include <string>

namespace cli {

// Whole seconds: "1 second", "3 seconds".
inline std::string SecondsText(uint64_t ns) {
  const uint64_t seconds = ns / 1'000'000'000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Whole milliseconds: "300 ms".
inline std::string MillisecondsText(uint64_t ns) {
  return std::to_string(ns / 1'000'000) + " ms";
}

}  // namespace cli
