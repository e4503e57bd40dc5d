#include "cli/run.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/check.h"
#include "cli/outputs.h"
#include "cli/serve.h"
#include "cli/signals.h"
#include "cli/terminal_session.h"
#include "parport/ppdev_port.h"
#include "platform/host/host.h"
#include "readings/text.h"
#include "sim/bios/screen.h"
#ifdef LM75_HAVE_X86_RUNNER
#include "sim/x86/runner.h"
#endif

#ifndef LM75_VERSION
#define LM75_VERSION "unknown"
#endif

namespace cli {

namespace {

// What a key does at this moment: the program polls between its measurements, or waits at its
// prompt for the port.
constexpr const char* kMeasuringInfo = "Any key ends the measurement.";
constexpr const char* kPortPromptInfo = "2: sensor on LPT2, any other key: LPT1.";
constexpr const char* kWaitingInfo = "The program waits for a key.";
// The LM75's longest conversion: a reading taken sooner after power-on may still be the 0 °C
// the part shows before its first conversion.
constexpr uint64_t kFirstConversionNs = 300000000;

bool AfterTheFirstConversion(const sim::Reading& r) {
  return sim::ticks_to_ns(r.time - r.supply_on) >= kFirstConversionNs;
}
// --once gives up when no such reading has come by then (the program reads another port).
constexpr uint64_t kOnceGivesUpNs = 3000000000;
// After --once has asked the program to end, how long it may take to end its own way.
constexpr int64_t kOnceEndsWithinNs = 2000000000;

// Every file the run writes, opened before the program starts.
struct RunFiles {
  Outputs all;
  OutputFile* trace = nullptr;
  OutputFile* io_log = nullptr;
  OutputFile* screen_log = nullptr;
  OutputFile* screen_dump = nullptr;
  OutputFile* log = nullptr;
};

bool OpenFiles(const Options& o, RunFiles* files, std::string* error) {
  using Mode = OutputFile::Mode;
  files->trace = files->all.add(o.trace, Mode::kReplace);
  files->io_log = files->all.add(o.io_log, Mode::kReplace);
  files->screen_log = files->all.add(o.screen_log, Mode::kReplace);
  files->screen_dump = files->all.add(o.screen_dump, Mode::kReplace);
  files->log = files->all.add(o.log, Mode::kAppend);
  if (!files->all.open_all(error)) return false;
  if (const OutputFile* over =
          o.dos_program.empty() ? nullptr : files->all.writing_to(o.dos_program)) {
    *error = "'" + over->path() + "' is the DOS program (--dos " + o.dos_program +
             "): an output would overwrite it";
    return false;
  }
  // Readings appended to a file of some other kind would spoil it, and would be hard to find.
  if (files->log && !files->log->was_empty() &&
      files->log->first_line() + "\n" != readings::kCsvHeader) {
    const std::string name = o.log == "-" ? "standard output" : "'" + o.log + "'";
    *error = name + " is not a readings log: its first line is not " +
             std::string(readings::kCsvHeader, strlen(readings::kCsvHeader) - 1) +
             " (name a new file)";
    return false;
  }
  files->all.start_all();
  return true;
}

std::ostream* StreamOf(OutputFile* file) {
  return file ? &file->stream() : nullptr;
}

sim::MachineConfig MachineFor(const Options& o, RunFiles& files) {
  sim::MachineConfig config = o.machine;
  config.trace = StreamOf(files.trace);
  config.io_log = StreamOf(files.io_log);
  config.screen_log = StreamOf(files.screen_log);
  // Fixed here rather than by the machine, so that the readings' times of day agree with the
  // DOS clock.
  if (!config.start_time) {
    config.start_time =
        config.clock_mode == sim::Clock::Mode::kReal ? sim::host_start_time() : sim::StartTime{};
  }
  return config;
}

bool HeadlessByOption(const Options& o) {
  return o.headless || o.once || o.check || o.log == "-";
}

std::unique_ptr<TerminalSession> OpenTerminal(const Options& o) {
  if (HeadlessByOption(o) || !isatty(STDOUT_FILENO)) return nullptr;
  if (!isatty(STDIN_FILENO)) {
    // Keys come from standard input: a person at the terminal would otherwise see nothing at
    // all and not learn why.
    fprintf(stderr, "lm75: standard input is not a terminal; running without drawing the screen\n");
    return nullptr;
  }
  std::string why;
  if (front::Terminal::usable(&why)) {
    try {
      auto terminal = std::make_unique<TerminalSession>(kMeasuringInfo);
      terminal->set_chart_enabled(o.chart);
      return terminal;
    } catch (const std::runtime_error& e) {
      why = e.what();
    }
  }
  fprintf(stderr, "lm75: %s; running without drawing the screen\n", why.c_str());
  return nullptr;
}

// What the run does with each reading: the CSV log, the one reading of --once.
class ReadingSink {
 public:
  ReadingSink(const Options& o, RunFiles& files, const sim::StartTime& start)
      : once_(o.once), log_(files.log), date_(start) {}

  // A new log begins with its header; a continued one goes on where it stopped.
  bool start(std::string* error) {
    if (!log_) return true;
    if (log_->was_empty()) {
      log_->stream() << readings::kCsvHeader;
    } else if (log_->ends_mid_line()) {
      // The cut line stays as it was; the readings that follow it stay whole lines.
      log_->stream() << "\n";
    } else {
      return true;
    }
    if (log_->flush()) return true;
    *error = log_->failure();
    return false;
  }

  void take(sim::Machine& machine, const sim::Reading& r) {
    if (log_) Write(readings::CsvLine(date_, r));
    if (once_ && !first_ && AfterTheFirstConversion(r)) {
      first_ = r;
      // The program ends its own way, sensor supply off, after this cycle.
      AskToEnd(machine);
    }
  }
  // At each keyboard poll: --once stops waiting for a reading that does not come.
  void poll(sim::Machine& machine) {
    if (once_ && !first_ && !gave_up_ && machine.virtual_time_ns() > kOnceGivesUpNs) {
      gave_up_ = true;
      AskToEnd(machine);
    }
  }
  // Asked from the signal watchdog's thread: --once has waited in vain, in the host's time, for
  // the program to end after it was asked to, or for it to give a reading or poll the keyboard
  // at all (a program that does neither never hears the question).
  bool overdue() const {
    if (!once_) return false;
    const int64_t now = HostNs();
    if (asked_.load()) return now - asked_at_ns_.load() > kOnceEndsWithinNs;
    return now - started_ns_ > static_cast<int64_t>(kOnceGivesUpNs) + kOnceEndsWithinNs;
  }
  const std::optional<sim::Reading>& first() const { return first_; }
  bool gave_up() const { return gave_up_; }
  const readings::RunDate& date() const { return date_; }

 private:
  static int64_t HostNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void AskToEnd(sim::Machine& machine) {
    asked_at_ns_.store(HostNs());
    asked_.store(true);
    machine.request_key();
  }
  void Write(const std::string& line) {
    log_->stream() << line;
    if (!log_->flush()) throw sim::Stop{sim::kExitOutputLost, log_->failure()};
  }

  bool once_;
  OutputFile* log_;
  readings::RunDate date_;
  std::optional<sim::Reading> first_;
  bool gave_up_ = false;
  const int64_t started_ns_ = HostNs();
  std::atomic<bool> asked_{false};
  std::atomic<int64_t> asked_at_ns_{0};
};

sim::Stop RunProgram(const Options& o, const std::vector<uint8_t>& image, sim::Machine& machine) {
  if (o.dos_program.empty()) return host::RunBuiltInProgram(machine);
#ifdef LM75_HAVE_X86_RUNNER
  sim::x86::CpuConfig cpu;
  cpu.coprocessor = o.coprocessor;
  return sim::x86::run_com(machine, image, cpu);
#else
  (void)image;
  return sim::Stop{sim::kExitUsage, "this build has no x86 runner for --dos"};
#endif
}

bool LoadProgram(const Options& o, std::vector<uint8_t>* image, std::string* error) {
  if (o.dos_program.empty()) return true;
#ifdef LM75_HAVE_X86_RUNNER
  return sim::x86::load_com(o.dos_program, image, error);
#else
  (void)image;
  *error = "this build has no x86 runner for --dos";
  return false;
#endif
}

// The line the program printed last, where it reports why it cannot run.
std::string ProgramMessage(const sim::ScreenSnapshot& screen) {
  const int row = screen.cursor_row > 0 ? screen.cursor_row - 1 : 0;
  std::string text = sim::screen_row_utf8(screen, row);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

const char* SignalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name ? name : "?";
}

std::string StopMessage(const sim::Stop& stop, const SignalGuard& signals, sim::Machine& machine,
                        const ReadingSink& sink) {
  if (signals.stopped_as_overdue())
    return sink.first() ? "the program did not end its own way within 2 seconds of the reading; "
                          "stopped from outside"
                        : "no reading: the program read no sensor at the adapter's port within 3 "
                          "seconds of its start, and did not end its own way; stopped from outside";
  if (const int signal = signals.stopping_signal(); signal != 0 && stop.exit_code > 128)
    return std::string("stopped by SIG") + SignalName(signal) +
           ": the program did not end its own way within 2 seconds";
  if (stop.exit_code == sim::kExitNoKeyWillCome)
    return "the program waits for a key, and no option will type one (see --keys)";
  if (!stop.message.empty()) return stop.message;
  if (stop.exit_code == sim::kExitCannotRun) return ProgramMessage(machine.video().snapshot());
  return "";
}

// What went to standard output through stdio (the check's report, the reading of --once, the
// help) reached it, or the run ends as lost output: a full disk or a closed pipe must not pass
// for a check that passed.
int StandardOutputChecked(int status) {
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return status;
  fprintf(stderr, "lm75: cannot write standard output: %s\n",
          errno != 0 ? strerror(errno) : "a write failed");
  return sim::kExitOutputLost;
}

// The end of the run, once the terminal is given back: the dump, the reading of --once, the
// messages, the exit status.
int Finish(const Options& o, sim::Stop stop, const std::string& message, sim::Machine& machine,
           RunFiles& files, const ReadingSink& sink) {
  if (files.screen_dump)
    files.screen_dump->stream() << sim::screen_dump_json(machine.final_screen(), stop.exit_code,
                                                         machine.virtual_time_ns())
                                << "\n";
  if (!message.empty()) fprintf(stderr, "lm75: %s\n", message.c_str());
  if (o.once && stop.exit_code == sim::kExitNormal) {
    if (!sink.first()) {
      fprintf(stderr, sink.gave_up()
                          ? "lm75: no reading: the program read no sensor at the adapter's port "
                            "within 3 seconds of its start\n"
                          : "lm75: no reading: the run ended before the sensor had been powered "
                            "for 300 ms\n");
      stop.exit_code = sim::kExitCannotRun;
    } else if (!sink.first()->acknowledged) {
      fprintf(stderr,
              "lm75: no reading: the sensor did not answer at 0x48, or the bus is stuck"
              " (try --check)\n");
      stop.exit_code = sim::kExitCannotRun;
    } else {
      const sim::Reading& r = *sink.first();
      const std::string text =
          o.json ? readings::ReadingJson(sink.date(), r) : readings::CelsiusText(r);
      printf("%s\n", text.c_str());
    }
  }
  const std::string lost = files.all.close_all();
  if (!lost.empty()) {
    if (stop.exit_code != sim::kExitOutputLost || lost != stop.message)
      fprintf(stderr, "lm75: %s\n", lost.c_str());
    return sim::kExitOutputLost;
  }
  return StandardOutputChecked(stop.exit_code);
}

// The poll hook: the screen drawn, and every output file flushed and checked.
std::function<void()> PollHook(sim::Machine& machine, RunFiles& files, ReadingSink& sink,
                               TerminalSession* terminal, bool port_prompt) {
  return [&machine, &files, &sink, terminal, port_prompt] {
    sink.poll(machine);
    if (terminal) {
      const char* info = !machine.waiting_for_key() ? kMeasuringInfo
                         : port_prompt              ? kPortPromptInfo
                                                    : kWaitingInfo;
      terminal->draw(machine.memory(), info);
    }
    for (OutputFile* f : {files.trace, files.io_log, files.screen_log})
      if (f && !f->flush()) throw sim::Stop{sim::kExitOutputLost, f->failure()};
  };
}

// The real port for --parport, claimed before the machine is built; null without --parport,
// and on failure (then *status says how the run ends, after its message).
std::unique_ptr<sim::PpdevPort> ClaimPort(const Options& o, const sim::MachineConfig& config,
                                          int* status) {
  *status = sim::kExitNormal;
  if (o.parport.empty()) return nullptr;
  static bool registered = false;
  if (!registered) AddEmergencyStep(sim::PpdevPort::release_all_from_signal);
  registered = true;
  std::string error;
  auto port = sim::PpdevPort::open(o.parport, config.adapter_base(), &error);
  if (!port) {
    *status = o.check ? ReportClaimFailure(o.parport, error, stdout) : sim::kExitCannotRun;
    if (!o.check) fprintf(stderr, "lm75: %s\n", error.c_str());
  }
  return port;
}

std::string ClaimedPortName(const Options& o, const sim::MachineConfig& config) {
  if (!o.parport.empty()) return o.parport;
  char text[48];
  snprintf(text, sizeof text, "the virtual PC's port at 0x%03X", config.adapter_base());
  return text;
}

// The program (or the check) on the machine, with the terminal, the signals and the readings
// attended to; the port left safe at its end, whatever the end was. *message: what to say
// once the terminal is given back.
sim::Stop Attend(const Options& options, const std::vector<uint8_t>& image, sim::Machine& machine,
                 RunFiles& files, ReadingSink& sink, Serving* serving, sim::PpdevPort* port,
                 std::string* message) {
  const sim::MachineConfig& config = machine.config();
  std::unique_ptr<TerminalSession> terminal = OpenTerminal(options);
  SignalGuard signals(machine, !options.dos_program.empty());
  if (terminal) {
    machine.set_key_source(terminal.get());
    signals.set_idle_check([t = terminal.get()] { return t->ctrl_c_while_not_polled(); });
  }
  if (options.once)
    signals.set_overdue_check([&sink] { return sink.overdue(); }, sim::kExitCannotRun);
  machine.set_poll_hook(PollHook(machine, files, sink, terminal.get(), config.lpt2 != 0));
  machine.set_reading_listener([&](const sim::Reading& r) {
    sink.take(machine, r);
    if (serving && AfterTheFirstConversion(r)) serving->take(r, sink.date());
    // The chart shows temperatures: the power-on 0 °C of a sensor that has not converted yet
    // would stretch its axis down to zero for as long as it stays in the window.
    if (terminal && AfterTheFirstConversion(r)) terminal->add_reading(r);
  });
  sim::Stop stop{sim::kExitNormal, ""};
  if (options.check) {
    stop.exit_code =
        RunCheck(machine, config.adapter_base(), ClaimedPortName(options, config), stdout, port);
  } else {
    stop = RunProgram(options, image, machine);
  }
  // The sensor's supply off and the port as it was claimed, before anything else is said. A
  // failure there is told however the run ended, unless the check's report or the port's own
  // failure told it already.
  const std::string unsafe =
      port && !port->release() && !options.check && !port->released_on_failure()
          ? "could not leave " + options.parport + " as it was"
          : "";
  if (!unsafe.empty() && stop.exit_code == sim::kExitNormal)
    stop = sim::Stop{sim::kExitCannotRun, unsafe};
  machine.set_poll_hook(nullptr);
  machine.set_key_source(nullptr);
  machine.set_reading_listener(nullptr);
  signals.set_idle_check(nullptr);
  signals.set_overdue_check(nullptr, 0);
  *message = StopMessage(stop, signals, machine, sink);
  if (!unsafe.empty() && *message != unsafe)
    *message += (message->empty() ? "" : "\nlm75: ") + unsafe;
  return stop;
}

}  // namespace

int Run(const Options& options) {
  if (options.help) {
    fputs(Usage().c_str(), stdout);
    return StandardOutputChecked(sim::kExitNormal);
  }
  if (options.version) {
    printf("lm75 %s\n", LM75_VERSION);
    return StandardOutputChecked(sim::kExitNormal);
  }
  InstallCrashHandlers();
  // A reader that goes away (lm75 --log - | head) would otherwise end the run by SIGPIPE with
  // the sensor powered and the port claimed; ignored, the write fails like any lost output.
  signal(SIGPIPE, SIG_IGN);
  std::vector<uint8_t> image;
  std::string error;
  // Listening before any file is emptied or the sensor powered: a port in use ends the run first.
  std::unique_ptr<Serving> serving = Serving::Start(options, &error);
  if (options.serve && !serving) {
    fprintf(stderr, "lm75: %s\n", error.c_str());
    return sim::kExitCannotRun;
  }
  RunFiles files;
  if (!LoadProgram(options, &image, &error) || !OpenFiles(options, &files, &error)) {
    fprintf(stderr, "lm75: %s\n", error.c_str());
    return sim::kExitUsage;
  }
  sim::MachineConfig config = MachineFor(options, files);
  int status = 0;
  std::unique_ptr<sim::PpdevPort> port = ClaimPort(options, config, &status);
  if (!options.parport.empty() && !port) return StandardOutputChecked(status);
  config.adapter_device = port.get();
  sim::Machine machine(config);
  ReadingSink sink(options, files, *config.start_time);
  if (!sink.start(&error)) {
    fprintf(stderr, "lm75: %s\n", error.c_str());
    return sim::kExitOutputLost;
  }

  if (serving) serving->announce();
  std::string message;
  const sim::Stop stop =
      Attend(options, image, machine, files, sink, serving.get(), port.get(), &message);
  return Finish(options, stop, message, machine, files, sink);
}

}  // namespace cli
