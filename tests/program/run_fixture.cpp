#include "tests/program/run_fixture.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/host/host.h"
#ifdef LM75_HAVE_X86_RUNNER
#include "sim/x86/runner.h"
#endif

namespace readings {

void PrintTo(const Reading& r, std::ostream* os) {
  char text[64];
  snprintf(text, sizeof text, "{%llu ticks, 0x%02x 0x%02x, %s}",
           static_cast<unsigned long long>(r.time), r.byte1, r.byte2,
           r.acknowledged ? "acknowledged" : "not acknowledged");
  *os << text;
}

}  // namespace readings

namespace test {

std::string Outcome::TextOf(const sim::ScreenSnapshot& s, int row) {
  const size_t start = static_cast<size_t>(row - 1) * s.columns;
  return std::string(s.characters.begin() + static_cast<long>(start),
                     s.characters.begin() + static_cast<long>(start + s.columns));
}

std::string Outcome::Attributes(int row) const {
  const size_t start = static_cast<size_t>(row - 1) * screen.columns;
  return std::string(screen.attributes.begin() + static_cast<long>(start),
                     screen.attributes.begin() + static_cast<long>(start + screen.columns));
}

void PrintTo(const PortAccess& a, std::ostream* os) {
  char line[64];
  snprintf(line, sizeof line, "%llu %s 0x%04x 0x%02x", static_cast<unsigned long long>(a.ns),
           a.out() ? "out" : "in", a.port, a.value);
  *os << line;
}

std::vector<PortAccess> ParseIoLog(const std::string& log) {
  std::vector<PortAccess> accesses;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long ns;
    char direction[4];
    unsigned port, value;
    if (sscanf(line.c_str(), "%llu %3s %x %x", &ns, direction, &port, &value) != 4 ||
        (strcmp(direction, "in") != 0 && strcmp(direction, "out") != 0) || port > 0xFFFF ||
        value > 0xFF) {
      ADD_FAILURE() << "not an io-log line: " << line;
      continue;
    }
    accesses.push_back(
        {ns, direction[0] == 'o' ? PortAccess::Direction::kOut : PortAccess::Direction::kIn,
         static_cast<uint16_t>(port), static_cast<uint8_t>(value)});
  }
  return accesses;
}

std::vector<uint16_t> Outcome::Ports() const {
  std::set<uint16_t> ports;
  for (const PortAccess& a : Accesses()) ports.insert(a.port);
  return {ports.begin(), ports.end()};
}

void PrintTo(Build build, std::ostream* os) {
  *os << (build == Build::kBuiltIn ? "the built-in program" : "LM75.COM");
}

sim::MachineConfig VirtualPc() {
  sim::MachineConfig c;
  c.clock_mode = sim::Clock::Mode::kVirtual;
  c.temperature.kind = sim::TemperatureSource::Kind::kConstant;
  c.temperature.from = c.temperature.to = 23.5;
  return c;
}

Outcome RunProgramOn(const RunSetup& setup, Build build) {
  std::ostringstream io, screen, vcd;
  sim::Machine machine(setup.config);
  trace::IoLog io_log(io);
  trace::ScreenLog screen_log(screen);
  trace::VcdTrace trace(vcd);
  if (setup.log_io) machine.add_io_observer(&io_log);
  if (setup.log_screen) machine.add_screen_observer(&screen_log);
  if (setup.trace_lines && machine.sensor_board())
    machine.sensor_board()->add_line_observer(&trace);
  if (machine.sensor_board()) machine.sensor_board()->set_event_recording(true);
  if (setup.prepare) setup.prepare(machine);

  Outcome run;
  if (build == Build::kBuiltIn) {
    run.stop = host::RunBuiltInProgram(machine);
  } else {
#ifdef LM75_HAVE_X86_RUNNER
    std::vector<uint8_t> image;
    std::string error;
    if (!sim::x86::load_com(LM75_BINARY_DIR "/LM75.COM", &image, &error)) {
      ADD_FAILURE() << error;
      return run;
    }
    run.stop = sim::x86::run_com(machine, image);
#else
    ADD_FAILURE() << "no x86 runner in this build";
#endif
  }
  run.screen = machine.final_screen();
  run.after = machine.video().snapshot();
  trace.finish(machine.clock().now());
  run.io_log = io.str();
  run.screen_log = screen.str();
  run.trace = vcd.str();
  if (machine.sensor_board()) run.events = machine.sensor_board()->events();
  run.polls = machine.keyboard_polls();
  run.virtual_time_ns = machine.virtual_time_ns();
  return run;
}

}  // namespace test
