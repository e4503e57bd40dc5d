#include "cli/run.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "front/terminal.h"
#include "platform/host/host.h"
#include "sim/screen.h"
#ifdef LM75_HAVE_X86_RUNNER
#include "sim/x86/runner.h"
#endif

namespace cli {

namespace {

sim::Machine* signalled_machine = nullptr;

// SIGINT and SIGTERM type a key, so the program shuts down its own way: sensor supply off,
// display restored. SIGHUP means the terminal is gone; the same clean end is the right one.
void TypeKeyOnSignal(int) {
  if (signalled_machine) signalled_machine->request_key();
}

class SignalsTypeKeys {
 public:
  explicit SignalsTypeKeys(sim::Machine& machine) {
    signalled_machine = &machine;
    struct sigaction sa {};
    sa.sa_handler = TypeKeyOnSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &saved_[i]);
  }
  ~SignalsTypeKeys() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    signalled_machine = nullptr;
  }

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3];
};

class TerminalKeys : public sim::KeySource {
 public:
  explicit TerminalKeys(front::Terminal& t) : terminal_(t) {}
  std::vector<uint16_t> poll_keys(int timeout_ms) override {
    return terminal_.read_keys(timeout_ms);
  }

 private:
  front::Terminal& terminal_;
};

struct Outputs {
  std::ofstream trace, io_log, screen_log;
};

bool Open(const std::string& path, std::ofstream* stream, std::ostream** target) {
  if (path.empty()) return true;
  stream->open(path, std::ios::out | std::ios::trunc);
  if (!*stream) {
    fprintf(stderr, "lm75: cannot write '%s'\n", path.c_str());
    return false;
  }
  *target = stream;
  return true;
}

sim::Stop RunProgram(const Options& options, sim::Machine& machine) {
  if (options.dos_program.empty()) return host::RunBuiltInProgram(machine);
#ifdef LM75_HAVE_X86_RUNNER
  std::vector<uint8_t> image;
  std::string error;
  if (!sim::x86::load_com(options.dos_program, &image, &error)) return sim::Stop{2, error};
  return sim::x86::run_com(machine, image);
#else
  return sim::Stop{2, "this build has no x86 runner for --dos"};
#endif
}

}  // namespace

int Run(const Options& options) {
  if (options.help) {
    fputs(kUsage, stdout);
    return 0;
  }
  sim::MachineConfig config = options.machine;
  Outputs out;
  if (!Open(options.trace, &out.trace, &config.trace) ||
      !Open(options.io_log, &out.io_log, &config.io_log) ||
      !Open(options.screen_log, &out.screen_log, &config.screen_log))
    return 2;

  sim::Machine machine(config);
  SignalsTypeKeys signals(machine);
  sim::Stop stop{0, ""};
  {
    std::unique_ptr<front::Terminal> terminal;
    std::unique_ptr<TerminalKeys> keys;
    if (!options.headless && front::Terminal::available()) {
      terminal = std::make_unique<front::Terminal>(
          "Virtueller PC - eine Taste beendet die Messung (virtual PC: any key ends it)");
      keys = std::make_unique<TerminalKeys>(*terminal);
      machine.set_key_source(keys.get());
      front::Terminal* t = terminal.get();
      machine.set_poll_hook([t, &machine] { t->draw(machine.memory()); });
    }
    stop = RunProgram(options, machine);
    machine.set_poll_hook(nullptr);
    machine.set_key_source(nullptr);
  }

  if (!options.screen_dump.empty()) {
    std::ofstream dump(options.screen_dump, std::ios::out | std::ios::trunc);
    dump << sim::screen_dump_json(machine.final_screen(), stop.exit_code, machine.virtual_time_ns())
         << "\n";
    if (!dump) {
      fprintf(stderr, "lm75: cannot write '%s'\n", options.screen_dump.c_str());
      return 2;
    }
  }
  if (!stop.message.empty()) fprintf(stderr, "lm75: %s\n", stop.message.c_str());
  return stop.exit_code;
}

}  // namespace cli
