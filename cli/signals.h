// How a run ends from outside, and what a crash still does.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT type a key, and another whenever the program has taken
// the last, so the program shuts down its own way (sensor supply off, display restored). A
// program that does not end within 2 seconds of real time, or a second such signal, is stopped
// from outside: the machine halts the program, and the run ends with 128 + the signal's number.
// Signals within 100 ms of the first are the same request, not a second one: coreutils'
// timeout sends SIGTERM to the child and then to its group, and a kill of the process group
// reaches a process twice the same way. Ctrl+C typed in the terminal counts as SIGINT here,
// also while the program does not read the keyboard at all.
//
// The stop signals are blocked in every thread; the watchdog thread alone takes them, through
// a signalfd, and the program's thread sees only the machine's key request, a lock-free atomic.
// A SIGSEGV (or another crash signal) that kill() or sigqueue() sent is no crash: while a DOS
// program runs in the emulator it is a stop signal like SIGTERM.
//
// A crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) restores the terminal, makes every
// real port safe, says what happened and ends the process: with exit status 4 while a DOS
// program runs in the emulator (the emulator failed), else by the signal itself. The other
// signals that end a process (SIGUSR1, SIGALRM, the real-time ones, ...) still end it by the
// signal, the terminal and every real port made safe first; SIGXFSZ is ignored, so that a file
// past the size limit is an output that failed.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/machine.h"

namespace cli {

// The stop signals blocked in the calling thread, and so in every thread started from it later:
// a thread inherits its creator's mask, so a network library's threads (an HTTP server, an
// MQTT client) leave the signals to the watchdog if this ran before they were started. Run
// calls it first of all, before any thread exists.
void BlockStopSignals();

// The stop signals watched from the first instruction of main to the last: outside a
// SignalGuard (while the options are read, the outputs opened, the port claimed; while the
// outputs are closed at the end) a stop signal is taken here and handed to the SignalGuard
// when one begins, whose program then ends its own way at once; when the run is held longer
// than the grace time before that (an open that hangs on a network file system) or after it,
// the hardware is made safe and the process ends from this watch, exit 128 + the signal's
// number. Blocks the stop signals in the calling thread; once per process, first thing in
// main, before any other thread exists.
void WatchStopSignals();

// How long a program asked to end from outside has to end its own way (2 seconds;
// LM75_STOP_GRACE_MS for tests that would wait it out).
int StopGraceMs();

// The crash handlers, once for the process; before any hardware is claimed.
void InstallCrashHandlers();

// A step that makes hardware safe, callable from a signal handler (async-signal-safe only).
using EmergencyStep = void (*)();
// Runs at a crash and when a stopped run does not end either; at most a handful.
void AddEmergencyStep(EmergencyStep step);

class SignalGuard {
 public:
  // How long, in the host's time, the program has to end its own way after a stop signal.
  static constexpr int kGraceMs = 2000;

  // `emulated`: a DOS program runs in the CPU emulator (a crash is then its failure).
  SignalGuard(sim::Machine& machine, bool emulated);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Asked four times a second while no signal is pending: true when Ctrl+C reached a program
  // that no longer reads the keyboard (the same 2 seconds as for SIGINT then start).
  void set_idle_check(std::function<bool()> check);
  // Asked as often: true when the run has gone on too long for what it was started for (it
  // waits for nothing more). The program is then stopped from outside at once, and the run
  // ends with `exit_code`.
  void set_overdue_check(std::function<bool()> check, int exit_code);
  // The signal that made the run stop from outside, or 0.
  int stopping_signal() const { return stopping_signal_.load(); }
  // Whether that was a second stop request rather than the grace time running out.
  bool stopped_by_second_signal() const { return second_signal_.load(); }
  // Why a signal stopped the run from outside ("stopped by a second SIGTERM ..."); empty when
  // none did.
  std::string stop_message() const;
  // Whether the overdue check made it stop from outside.
  bool stopped_as_overdue() const { return overdue_.load(); }

 private:
  void watch();
  // The next signal or the run's end (kRunOver) within timeout_ms; false when none came.
  // Waits up to timeout_ms (-1: until one comes) for a signal or a word on the wake pipe.
  bool wait_for_signal(int timeout_ms, int* signal);
  // How long the watchdog may sleep between its checks; -1 with none to make.
  int check_interval_ms();
  void checks_changed();
  void stop_from_outside(int exit_code);

  sim::Machine& machine_;
  int wake_[2] = {-1, -1};     // the run's end, and a signal that reached a handler
  int signals_ = -1;           // signalfd of the stop signals
  struct sigaction saved_[4];  // the stop signals' handlers before the run
  std::atomic<int> first_signal_{0};
  std::atomic<bool> second_signal_{false};
  std::atomic<int> stopping_signal_{0};
  std::atomic<bool> overdue_{false};
  std::mutex checks_lock_;  // the checks are set from the run's thread while the watchdog asks
  std::function<bool()> idle_check_, overdue_check_;
  int overdue_exit_code_ = 0;
  std::thread watchdog_;
};

}  // namespace cli
