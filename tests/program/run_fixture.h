// Runs the program on a virtual PC in virtual time and keeps what a test looks at.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace test {

struct Outcome {
  sim::Stop stop{0, ""};
  sim::ScreenSnapshot screen;  // as it stood before the closing restore
  sim::ScreenSnapshot after;   // as the program left it
  std::string io_log;
  std::string screen_log;
  std::vector<sim::I2cEvent> events;
  uint64_t polls = 0;
  uint64_t virtual_time_ns = 0;

  // Row 1..25 of the screen as CP437 bytes, and its attributes.
  std::string Text(int row) const { return TextOf(screen, row); }
  std::string Attributes(int row) const;
  static std::string TextOf(const sim::ScreenSnapshot& s, int row);
  // Every port the program touched.
  std::vector<uint16_t> Ports() const;
};

enum class Build { kBuiltIn, kDos };

struct RunSetup {
  sim::MachineConfig config;
  bool log_io = false;
  bool log_screen = false;
  std::function<void(sim::Machine&)> prepare;  // before the program starts
};

Outcome RunProgramOn(const RunSetup& setup, Build build = Build::kBuiltIn);

// The default machine of the scenario tests: virtual time, a sensor at 23.5 degrees.
sim::MachineConfig VirtualPc();

}  // namespace test
