// Where readings go: the CSV log, --once, the chart, the HTTP server, the MQTT publisher. Each
// is a sink of the one stream of readings and knows a Reading and nothing of the machine.
#pragma once

#include <string>

#include "readings/reading.h"

namespace readings {

// The path that names standard output wherever an output takes a file (--log -).
inline constexpr char kStandardOutputPath[] = "-";

// An output's path as the messages name it: standard output, or 'FILE'.
inline std::string OutputName(const std::string& path) {
  return path == kStandardOutputPath ? "standard output" : "'" + path + "'";
}

class Sink {
 public:
  virtual ~Sink() = default;
  // Each reading, on the measuring thread, as its transfer ends. Never waits on the outside
  // world: a sink that does (the network) hands the reading on through a Handoff.
  virtual void take(const Reading& reading) = 0;
  // A read of one of the run's sensors from before its first conversion, which the stream
  // keeps from take(): no temperature yet, but a read all the same, answered or not, for a
  // sink that counts the reads as the program itself counts them. It has no wall time.
  virtual void take_early(const Reading& /*reading*/) {}
};

}  // namespace readings
