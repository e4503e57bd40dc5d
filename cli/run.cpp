#include "cli/run.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/check.h"
#include "cli/error.h"
#include "cli/exit_status.h"
#include "cli/output.h"
#include "cli/outputs.h"
#include "cli/recorders.h"
#include "cli/service_notify.h"
#include "cli/signals.h"
#include "cli/terminal_session.h"
#include "cli/version.h"
#include "outputs/csv/csv_log.h"
#include "outputs/csv/csv_row.h"
#include "outputs/once/once.h"
#include "parport/ppdev_port.h"
#include "platform/host/host.h"
#include "readings/bus_readings.h"
#include "readings/quantity_text.h"
#include "readings/stream.h"
#include "readings/wall_time.h"
#include "sim/bios/screen.h"
#ifdef LM75_HAVE_X86_RUNNER
#include "sim/x86/runner.h"
#endif

namespace cli {

namespace {

// What a key does at this moment: the program polls between its measurements, or waits at its
// prompt for the port.
constexpr const char* kMeasuringInfo = "Any key ends the measurement.";
constexpr const char* kPortPromptInfo = "2: sensor on LPT2, any other key: LPT1.";
constexpr const char* kWaitingInfo = "The program waits for a key.";

// Every file the run writes, opened before the program starts.
struct RunFiles {
  Outputs all;
  OutputFile* trace = nullptr;
  OutputFile* io_log = nullptr;
  OutputFile* screen_log = nullptr;
  OutputFile* screen_dump = nullptr;
  OutputFile* log = nullptr;
  const OutputFile* lost = nullptr;  // the first record whose write failed during the run
};

bool OpenFiles(const Options& o, RunFiles* files, std::string* error) {
  using Mode = OutputFile::Mode;
  // In real time a record's reader that lags costs the record its end, never a cycle; in
  // virtual time the measurement waits for it, and every byte is written.
  const OutputFile::Writes record = o.machine.clock_mode == sim::Clock::Mode::kReal
                                        ? OutputFile::Writes::kQueued
                                        : OutputFile::Writes::kWaits;
  files->trace = files->all.add(o.trace, Mode::kReplace, record);
  files->io_log = files->all.add(o.io_log, Mode::kReplace, record);
  files->screen_log = files->all.add(o.screen_log, Mode::kReplace, record);
  files->screen_dump = files->all.add(o.screen_dump, Mode::kReplace, record);
  for (OutputFile* f : {files->trace, files->io_log, files->screen_log, files->screen_dump})
    if (f) f->set_on_cut([](const std::string& notice) { Warn(notice); });
  // A reader of the log that lags costs it rows, never the measurement a cycle.
  files->log = files->all.add(o.log, Mode::kAppend, OutputFile::Writes::kNeverWaits);
  if (!files->all.open_all(error)) return false;
  if (const OutputFile* over =
          o.dos_program.empty() ? nullptr : files->all.writing_to(o.dos_program)) {
    *error = "'" + over->path() + "' is the DOS program (--dos " + o.dos_program +
             "): an output would overwrite it";
    return false;
  }
  // The reading of --once and the check's report are what standard output carries: a trace, a
  // log of the screen or of the ports there would be mixed into them. (The readings log there,
  // --log -, is readings too: --once's value follows its lines.)
  if (const OutputFile* out =
          o.once || o.check ? files->all.writing_to_standard_output(files->log) : nullptr) {
    *error = "'" + out->path() + "' is standard output, where " +
             (o.once ? "--once writes its reading" : "--check writes its report") +
             ": name another file";
    return false;
  }
  // Readings appended to a file of some other kind, or of the other shape, would spoil it,
  // and would be hard to find.
  if (files->log && !files->log->was_empty()) {
    const std::string fault =
        readings::CsvContinuationFault(files->log->first_line(), SensorListFor(o).several());
    if (!fault.empty()) {
      *error = readings::OutputName(o.log) + fault;
      return false;
    }
  }
  return true;
}

std::ostream* StreamOf(OutputFile* file) {
  return file ? &file->stream() : nullptr;
}

// *host_unix_ms: the host clock's reading that the start's time of day was taken from, if any.
sim::MachineConfig MachineFor(const Options& o, std::optional<int64_t>* host_unix_ms) {
  sim::MachineConfig config = o.machine;
  config.sensors = SensorsWithGaps(o);
  // Fixed here rather than by the machine, so that the readings' times of day agree with the
  // DOS clock.
  if (!config.start_time) {
    if (config.clock_mode == sim::Clock::Mode::kReal) {
      int64_t unix_ms;
      config.start_time = sim::host_start_time(&unix_ms);
      *host_unix_ms = unix_ms;
    } else {
      config.start_time = sim::StartTime{};
    }
  }
  return config;
}

std::unique_ptr<TerminalSession> OpenTerminal(const Options& o) {
  std::string why;
  if (ScreenWillBeDrawn(o, &why)) {
    try {
      auto terminal = std::make_unique<TerminalSession>(kMeasuringInfo);
      terminal->set_chart_enabled(o.chart);
      return terminal;
    } catch (const std::runtime_error& e) {
      why = e.what();
    }
  }
  if (!why.empty()) Warn(why + "; running without drawing the screen");
  return nullptr;
}

// Where the readings go besides the chart: the CSV log and --once, as the options ask.
struct ReadingOutputs {
  std::unique_ptr<readings::CsvLog> log;
  std::unique_ptr<readings::Once> once;
};

// Once the files have started. False with the message and the exit status when the log's
// start failed (a reader that is gone already is no failure: *status is then 0).
bool StartReadingOutputs(const Options& o, RunFiles& files, sim::Machine& machine,
                         readings::Stream& stream, ReadingOutputs* outputs, int* status,
                         std::string* error) {
  // Both end the run its own way: the program powers the sensor down and gives the port back.
  auto ask_to_end = [&machine] { machine.request_key(); };
  if (files.log) {
    bool owned = false;
    const int fd = files.log->hand_over(&owned);
    // In real time a row that the log's file or reader cannot take in time is dropped; in
    // virtual time the measurement waits for it.
    const bool may_drop = machine.config().clock_mode == sim::Clock::Mode::kReal;
    outputs->log =
        std::make_unique<readings::CsvLog>(fd, owned, o.log, sim::ns_to_ticks(o.log_interval_ns),
                                           may_drop, stream.sensors().several());
    outputs->log->set_on_first_drop([](const std::string& notice) { Warn(notice); });
    std::string notice;
    if (!outputs->log->start(&notice)) {
      *status = outputs->log->reader_gone() ? kExitNormal : kExitOutputLost;
      *error = outputs->log->reader_gone() ? "" : outputs->log->failure();
      return false;
    }
    Warn(notice);
    outputs->log->set_on_failure(ask_to_end);
    stream.add(*outputs->log);
  }
  if (o.once) {
    outputs->once = std::make_unique<readings::Once>(
        ask_to_end, o.json, int64_t{StopGraceMs()} * 1000000, stream.sensors());
    stream.add(*outputs->once);
  }
  return true;
}

sim::Stop RunProgram(const Options& o, const std::vector<uint8_t>& image, sim::Machine& machine) {
  if (o.dos_program.empty()) return host::RunBuiltInProgram(machine);
#ifdef LM75_HAVE_X86_RUNNER
  sim::x86::CpuConfig cpu;
  cpu.coprocessor = o.coprocessor;
  return sim::x86::run_com(machine, image, cpu);
#else
  (void)image;
  return sim::Stop{kExitUsage, "this build has no x86 runner for --dos"};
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

// What a program that ended at once left on the screen, as DOS leaves it on the console (the
// usage text of LM75 /?): the rows from the top down to the cursor's, each without its trailing
// blanks; empty when they are all blank.
std::string ProgramText(const sim::ScreenSnapshot& screen) {
  std::string text, blank_rows;
  const int last = screen.cursor_column > 0 ? screen.cursor_row : screen.cursor_row - 1;
  for (int row = 0; row <= last; ++row) {
    std::string line = sim::screen_row_utf8(screen, row);
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) {
      blank_rows += '\n';
      continue;
    }
    if (!text.empty()) text += blank_rows;
    blank_rows.clear();
    text += line + '\n';
  }
  return text;
}

std::string StopMessage(const sim::Stop& stop, const SignalGuard& signals, sim::Machine& machine,
                        const ReadingOutputs& outputs) {
  if (signals.stopped_as_overdue())
    return outputs.once && outputs.once->got_reading()
               ? "the program did not end its own way within " +
                     readings::Duration(outputs.once->ends_within_ns()) +
                     " of the reading; stopped from outside"
               : "no reading: the program read no sensor at the adapter's port within " +
                     readings::Duration(readings::Once::kGivesUpNs) +
                     " of its start, and did not end its own way; stopped from outside";
  if (signals.stopped_by_second_signal() ||
      (signals.stopping_signal() != 0 && stop.exit_code > 128))
    return signals.stop_message();
  if (stop.exit_code == kExitNoKeyWillCome)
    return "the program waits for a key, and no option will type one (see --keys)";
  if (!stop.message.empty()) return stop.message;
  if (stop.exit_code == kExitCannotRun) return ProgramMessage(machine.video().snapshot());
  return "";
}

// What went to standard output through stdio (the check's report, the reading of --once, the
// help) reached it, or the run ends as lost output: a full disk or a closed pipe must not pass
// for a check that passed.
// `write_errno`: the reason of a write that failed before, when stdio flushed a full buffer.
int StandardOutputChecked(int status, int write_errno = 0) {
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return status;
  if (errno == 0) errno = write_errno;
  // A reader that went away wants nothing more (lm75 --once | true), as for the log's reader.
  if (errno == EPIPE) return status;
  return Report({kExitOutputLost, std::string("cannot write standard output: ") +
                                      (errno != 0 ? strerror(errno) : "a write failed")});
}

// The end of the run, once the terminal is given back: the dump, the reading of --once, the
// messages, the exit status.
// `program_text_to`: where the text of a program that ended at once goes (standard output,
// unless that carries readings).
int Finish(sim::Stop stop, const std::string& message, sim::Machine& machine, RunFiles& files,
           ReadingOutputs& outputs, FILE* program_text_to) {
  if (files.screen_dump)
    files.screen_dump->stream() << sim::screen_dump_json(machine.final_screen(), stop.exit_code,
                                                         machine.virtual_time_ns())
                                << "\n";
  // A program that ended normally without once looking at the keyboard never measured: what it
  // printed is all it had to say, and the terminal that showed it is given back by now.
  if (stop.exit_code == kExitNormal && message.empty() && machine.keyboard_polls() == 0) {
    const std::string text = ProgramText(machine.final_screen());
    // The screen's cells come as their glyphs: no byte of it is a control.
    if (!text.empty()) fputs(text.c_str(), program_text_to);
  }
  Warn(message);
  // A reader of the log that went away wants nothing more (lm75 --log - | head): the run has
  // ended its own way, and that is all.
  const bool reader_gone = outputs.log && outputs.log->reader_gone();
  if (outputs.once && stop.exit_code == kExitNormal && !reader_gone) {
    const readings::Once::Outcome once = outputs.once->outcome();
    if (!once.out.empty()) printf("%s\n", once.out.c_str());
    if (!once.reading) stop.exit_code = Report({kExitCannotRun, once.why});
  } else if (outputs.once && !reader_gone) {
    // Stopped from outside, or the program failed: a script that parses the JSON still gets
    // the reason.
    const std::string out = outputs.once->out_without_outcome(message);
    if (!out.empty()) printf("%s\n", out.c_str());
  }
  std::string lost = files.all.close_all();
  if (outputs.log && !outputs.log->close() && !reader_gone && lost.empty())
    lost = outputs.log->failure();
  if (!lost.empty()) {
    if (stop.exit_code == kExitOutputLost && lost == stop.message) return kExitOutputLost;
    return Report({kExitOutputLost, lost});
  }
  return StandardOutputChecked(stop.exit_code);
}

// The poll hook: the screen drawn, and every output file flushed and checked.
std::function<void()> PollHook(sim::Machine& machine, RunFiles& files, readings::Once* once,
                               TerminalSession* terminal, bool port_prompt) {
  return [&machine, &files, once, terminal, port_prompt] {
    if (once) once->poll(machine.virtual_time_ns());
    if (terminal) {
      const char* info = !machine.waiting_for_key() ? kMeasuringInfo
                         : port_prompt              ? kPortPromptInfo
                                                    : kWaitingInfo;
      terminal->draw(machine.memory(), info);
    }
    // A record that cannot be written ends the run as the log's failure does: the program
    // ends its own way (sensor off, port released), and the run as lost output.
    for (OutputFile* f : {files.trace, files.io_log, files.screen_log})
      if (f && !f->flush() && !files.lost) {
        files.lost = f;
        machine.request_key();
      }
  };
}

// The real port for --parport, claimed before the machine is built; null without --parport,
// and on failure (then *status says how the run ends, after its message).
std::unique_ptr<sim::PpdevPort> ClaimPort(const Options& o, const sim::MachineConfig& config,
                                          int* status) {
  *status = kExitNormal;
  if (o.parport.empty()) return nullptr;
  static bool registered = false;
  if (!registered) AddEmergencyStep(sim::PpdevPort::release_all_from_signal);
  registered = true;
  std::string error;
  auto port = sim::PpdevPort::open(o.parport, config.adapter_base(), &error);
  if (!port) {
    *status = o.check ? ReportClaimFailure(o.parport, error, stdout) : kExitCannotRun;
    if (!o.check) Warn(error);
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
                 RunFiles& files, readings::Stream& stream, ReadingOutputs& outputs,
                 sim::PpdevPort* port, std::string* message) {
  const sim::MachineConfig& config = machine.config();
  std::unique_ptr<TerminalSession> terminal = OpenTerminal(options);
  SignalGuard signals(machine, !options.dos_program.empty());
  if (terminal) {
    machine.set_key_source(terminal.get());
    signals.set_idle_check([t = terminal.get()] { return t->ctrl_c_while_not_polled(); });
  }
  if (terminal) stream.add(*terminal);
  if (readings::Once* once = outputs.once.get())
    signals.set_overdue_check([once] { return once->overdue(); }, kExitCannotRun);
  machine.set_poll_hook(
      PollHook(machine, files, outputs.once.get(), terminal.get(), config.lpt2 != 0));
  readings::BusReadings bus(config.adapter_base(), stream.sensors());
  if (config.adapter_base() != 0) machine.add_io_observer(&bus);
  bus.hand_on_in_time(machine.clock());
  bus.set_listener([&stream](const readings::Reading& r) { stream.take(r); });
  sim::Stop stop{kExitNormal, ""};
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
  if (!unsafe.empty() && stop.exit_code == kExitNormal) stop = sim::Stop{kExitCannotRun, unsafe};
  // A log that could not be written ended the run its own way; the run ends as lost output.
  if (outputs.log && outputs.log->failed() && !outputs.log->reader_gone() &&
      stop.exit_code == kExitNormal)
    stop = sim::Stop{kExitOutputLost, outputs.log->failure()};
  if (files.lost && stop.exit_code == kExitNormal)
    stop = sim::Stop{kExitOutputLost, files.lost->failure()};
  machine.set_poll_hook(nullptr);
  machine.set_key_source(nullptr);
  machine.remove_io_observer(&bus);
  signals.set_idle_check(nullptr);
  signals.set_overdue_check(nullptr, 0);
  *message = StopMessage(stop, signals, machine, outputs);
  if (!unsafe.empty() && *message != unsafe) *message += (message->empty() ? "" : "\n") + unsafe;
  if (port && !port->release_warning().empty())
    *message += (message->empty() ? "warning: " : "\nwarning: ") + port->release_warning();
  return stop;
}

}  // namespace

int Run(const Options& options) {
  if (options.help) {
    // The help is longer than stdio's buffer: a write can fail before the last flush.
    errno = 0;
    fputs(Usage().c_str(), stdout);
    return StandardOutputChecked(kExitNormal, errno);
  }
  if (options.version) {
    printf("lm75 %s\n", kVersion);
    return StandardOutputChecked(kExitNormal);
  }
  // Before any thread is started: each inherits the blocked stop signals.
  BlockStopSignals();
  InstallCrashHandlers();
  // A reader that goes away (lm75 --log - | head) would otherwise end the run by SIGPIPE with
  // the sensor powered and the port claimed; ignored, the write fails like any lost output.
  signal(SIGPIPE, SIG_IGN);
  std::vector<uint8_t> image;
  std::string error;
  // The outputs that go on, made before any file is emptied or the sensor powered: a server
  // listens, so a port in use ends the run first. Each says its goodbye as the run ends,
  // however it ends (MQTT: "offline").
  std::vector<std::unique_ptr<Output>> going_on;
  for (const OutputPlug& plug : OutputPlugs()) {
    if (!plug.given(options)) continue;
    int status = kExitUsage;
    going_on.push_back(plug.make(options, &status, &error));
    if (!going_on.back()) return Report({status, error});
  }
  std::string page;
  for (const std::unique_ptr<Output>& output : going_on)
    if (page.empty()) page = output->page_url();
  for (const std::unique_ptr<Output>& output : going_on) output->page_served(page);
  RunFiles files;
  if (!LoadProgram(options, &image, &error) || !OpenFiles(options, &files, &error))
    return Report({kExitUsage, error});
  std::optional<int64_t> host_unix_ms;
  sim::MachineConfig config = MachineFor(options, &host_unix_ms);
  int status = 0;
  std::unique_ptr<sim::PpdevPort> port = ClaimPort(options, config, &status);
  if (!options.parport.empty() && !port) return StandardOutputChecked(status);
  // The port is held: now the files may be created and emptied.
  if (!files.all.start_all(&error)) return Report({kExitOutputLost, error});
  config.adapter_device = port.get();
  sim::Machine machine(config);
  Recorders recorders(machine, StreamOf(files.io_log), StreamOf(files.screen_log),
                      StreamOf(files.trace));
  readings::Stream stream{
      readings::RunDate(*config.start_time, host_unix_ms),
      // A time of day from --time is the PC's own: its readings keep to it.
      host_unix_ms ? readings::Stream::Stamp::kHostClock : readings::Stream::Stamp::kVirtualTime};
  stream.set_sensors(SensorListFor(options));
  ReadingOutputs outputs;
  if (!StartReadingOutputs(options, files, machine, stream, &outputs, &status, &error))
    return Report({status, error});
  for (const std::unique_ptr<Output>& output : going_on) {
    if (!output->start(&error)) return Report({kExitCannotRun, error});
    stream.add(output->sink());
    if (outputs.log) output->count_log_drops(outputs.log->rows_dropped());
  }

  // Ready for the service manager: the port is claimed and the machine built. A server that
  // the run starts must be listening by here.
  for (const std::unique_ptr<Output>& output : going_on) output->announce();
  NotifyReady();
  std::string message;
  const sim::Stop stop =
      Attend(options, image, machine, files, stream, outputs, port.get(), &message);
  NotifyStopping();
  recorders.finish();
  return Finish(stop, message, machine, files, outputs,
                options.once || options.log == "-" ? stderr : stdout);
}

}  // namespace cli
