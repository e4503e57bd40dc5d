// --serve [ADDR:]PORT: the HTTP server as the run has it. It listens before anything else of the
// run happens (a port in use ends the run before the sensor is powered or a file emptied), and
// stops with the run.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "cli/output.h"

namespace cli {

struct Options;

// Where to listen: a numeric address (127.0.0.1, ::1, 0.0.0.0, ::) and a port (0: any free).
struct ServeAddress {
  std::string address;
  uint16_t port = 0;
  friend bool operator==(const ServeAddress&, const ServeAddress&) = default;
};

// 9475 (127.0.0.1 only), 0.0.0.0:9475, localhost:9475, [::1]:9475, [::]:9475. False with a
// reason for anything else: a port past 65535, an empty port, an IPv6 address without brackets,
// a host name.
bool ParseServeAddress(const std::string& text, ServeAddress* address, std::string* why);

// The labels of the sensor's metrics: the adapter's base address on the virtual PC (0x378), or
// the ppdev device of a real port, whose name tells the adapter apart better; and the
// sensor's address.
struct SensorLabelValues {
  std::string port, address;
  friend bool operator==(const SensorLabelValues&, const SensorLabelValues&) = default;
};
SensorLabelValues SensorLabelsFor(const Options& options);

// Whether this build has the HTTP server (libmicrohttpd was there when it was built).
bool HttpServerBuiltIn();

// --serve: the server, listening on its address when this returns; null without --serve's
// server in this build, and on failure (then *error names the address and the reason, and
// *status is 1). It announces where it serves: lm75: serving http://127.0.0.1:9475/
std::unique_ptr<Output> MakeHttpOutput(const Options& options, int* status, std::string* error);

}  // namespace cli
