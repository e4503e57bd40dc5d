// Drives the built-in program on a parallel port through sim::PpdevPort, for the tests of the
// fake ppdev device (which they preload into this program):
//   port_client open PATH                  claim and release; prints the control register
//                                          at claim, or the error (exit 1)
//   port_client run PATH CYCLES IO_LOG     the program in real time with the adapter on the
//                                          port; prints the screen's reading rows
//   port_client virtual TEMP CYCLES IO_LOG the same on the virtual adapter in virtual time
//   port_client crash PATH SIGNAL          as run, but SIGNAL comes at the third keyboard
//                                          poll; its handler releases the port and re-raises
//   port_client check PATH                 the adapter check on the port
// Exit status: the program's, or 1 with the message on standard error.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <string>

#include "cli/check.h"
#include "parport/ppdev_port.h"
#include "platform/host/host.h"
#include "sim/bios/screen.h"
#include "sim/machine.h"
#include "trace/io_log.h"

namespace {

constexpr uint16_t kBase = 0x378;

void PrintReadingRows(const sim::Machine& machine) {
  const sim::ScreenSnapshot screen = machine.final_screen();
  for (int row = 0; row < sim::ScreenSnapshot::kRows; ++row) {
    const std::string text = sim::screen_row_utf8(screen, row);
    if (text.find('=') != std::string::npos) printf("%s\n", text.c_str());
  }
}

int Run(sim::MachineConfig config, uint64_t cycles, const char* io_log) {
  std::ofstream log(io_log);
  config.quit_after = cycles;
  config.start_time = sim::StartTime{};
  sim::Machine machine(config);
  trace::IoLog logged(log);
  machine.add_io_observer(&logged);
  const sim::Stop stop = host::RunBuiltInProgram(machine);
  PrintReadingRows(machine);
  if (!stop.message.empty()) fprintf(stderr, "%s\n", stop.message.c_str());
  return stop.exit_code;
}

std::unique_ptr<sim::PpdevPort> Open(const char* path) {
  std::string error;
  std::unique_ptr<sim::PpdevPort> port = sim::PpdevPort::open(path, kBase, &error);
  if (!port) fprintf(stderr, "%s\n", error.c_str());
  return port;
}

sim::MachineConfig OnPort(sim::PpdevPort* port) {
  sim::MachineConfig config;
  config.clock_mode = sim::Clock::Mode::kReal;
  config.adapter_device = port;
  return config;
}

void ReleaseAndReraise(int signal_number) {
  sim::PpdevPort::release_all_from_signal();
  raise(signal_number);  // SA_RESETHAND: the default action this time
}

int Crash(const char* path, int signal_number) {
  std::unique_ptr<sim::PpdevPort> port = Open(path);
  if (!port) return 1;
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction sa {};
  sa.sa_handler = ReleaseAndReraise;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(signal_number, &sa, nullptr);
  sim::Machine machine(OnPort(port.get()));
  machine.set_poll_hook([&machine, signal_number] {
    if (machine.keyboard_polls() == 3) raise(signal_number);
  });
  host::RunBuiltInProgram(machine);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "open" && argc == 3) {
    std::unique_ptr<sim::PpdevPort> port = Open(argv[2]);
    if (!port) return 1;
    printf("control at claim 0x%02x\n", port->control_at_claim());
    return port->release() ? 0 : 1;
  }
  if (command == "run" && argc == 5) {
    std::unique_ptr<sim::PpdevPort> port = Open(argv[2]);
    if (!port) return 1;
    const int status = Run(OnPort(port.get()), strtoull(argv[3], nullptr, 0), argv[4]);
    return port->release() ? status : 1;
  }
  if (command == "virtual" && argc == 5) {
    sim::MachineConfig config;
    sim::parse_temperature(argv[2], &config.temperature, nullptr);
    return Run(config, strtoull(argv[3], nullptr, 0), argv[4]);
  }
  if (command == "crash" && argc == 4) return Crash(argv[2], atoi(argv[3]));
  if (command == "check" && argc == 3) {
    std::string error;
    std::unique_ptr<sim::PpdevPort> port = sim::PpdevPort::open(argv[2], kBase, &error);
    if (!port) return cli::ReportClaimFailure(argv[2], error, stdout);
    sim::Machine machine(OnPort(port.get()));
    return cli::RunCheck(machine, kBase, argv[2], stdout, port.get());
  }
  fprintf(stderr, "usage: port_client open|run|virtual|crash ...\n");
  return 2;
}
