// The version of lm75, as the build names it: --version, the metrics' build_info, the MQTT
// device's software version.
#pragma once

#ifndef LM75_VERSION
#define LM75_VERSION "unknown"
#endif

namespace cli {

inline constexpr const char* kVersion = LM75_VERSION;

}  // namespace cli
