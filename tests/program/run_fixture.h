// Runs the program on a virtual PC in virtual time and keeps what a test looks at.
#pragma once

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "readings/reading.h"
#include "sim/machine.h"
#include "trace/io_log.h"
#include "trace/screen_log.h"
#include "trace/vcd_trace.h"

namespace readings {
void PrintTo(const Reading& r, std::ostream* os);
}  // namespace readings

namespace test {

// One line of the io-log.
struct PortAccess {
  enum class Direction { kIn, kOut };
  uint64_t ns;
  Direction direction;
  uint16_t port;
  uint8_t value;
  bool out() const { return direction == Direction::kOut; }
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};
void PrintTo(const PortAccess& a, std::ostream* os);

// The accesses of an io-log, in order. A line that does not parse fails the test.
std::vector<PortAccess> ParseIoLog(const std::string& log);

// The machine's port accesses as an io-log, from now until this ends.
class IoRecord {
 public:
  explicit IoRecord(sim::Machine& machine) : machine_(machine) { machine_.add_io_observer(&log_); }
  ~IoRecord() { machine_.remove_io_observer(&log_); }
  std::string text() const { return text_.str(); }
  // Only the accesses from now on.
  void clear() { text_.str(""); }

 private:
  sim::Machine& machine_;
  std::ostringstream text_;
  trace::IoLog log_{text_};
};

struct Outcome {
  sim::Stop stop{0, ""};
  sim::ScreenSnapshot screen;  // as it stood before the closing restore
  sim::ScreenSnapshot after;   // as the program left it
  std::string io_log;
  std::string screen_log;
  std::string trace;  // the VCD trace of the lines, with the mark of its end
  std::vector<sim::I2cEvent> events;
  uint64_t polls = 0;
  uint64_t virtual_time_ns = 0;

  // Row 1..25 of the screen as CP437 bytes, and its attributes.
  std::string Text(int row) const { return TextOf(screen, row); }
  std::string Attributes(int row) const;
  static std::string TextOf(const sim::ScreenSnapshot& s, int row);
  // Every port the program touched.
  std::vector<uint16_t> Ports() const;
  std::vector<PortAccess> Accesses() const { return ParseIoLog(io_log); }
};

enum class Build { kBuiltIn, kDos };
void PrintTo(Build build, std::ostream* os);

struct RunSetup {
  sim::MachineConfig config;
  bool log_io = false;
  bool log_screen = false;
  bool trace_lines = false;
  std::function<void(sim::Machine&)> prepare;  // before the program starts
};

Outcome RunProgramOn(const RunSetup& setup, Build build = Build::kBuiltIn);

// The default machine of the scenario tests: virtual time, a sensor at 23.5 degrees.
sim::MachineConfig VirtualPc();

}  // namespace test
