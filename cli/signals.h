// How a run ends from outside, and what a crash still does.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT type a key, and another whenever the program has taken
// the last, so the program shuts down its own way (sensor supply off, display restored). A
// program that does not end within 2 seconds of real time, or a second such signal, is stopped
// from outside: the machine halts the program, and the run ends with 128 + the signal's number.
// Ctrl+C typed in the terminal counts as SIGINT here, also while the program does not read the
// keyboard at all.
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
#include <thread>

#include "sim/machine.h"

namespace cli {

// How long a program has, after a stop signal typed its key, to end its own way before it is
// stopped from outside.
inline constexpr int kGraceMs = 2000;

// The crash handlers, once for the process; before any hardware is claimed.
void InstallCrashHandlers();

// A step that makes hardware safe, callable from a signal handler (async-signal-safe only).
using EmergencyStep = void (*)();
// Runs at a crash and when a stopped run does not end either; at most a handful.
void AddEmergencyStep(EmergencyStep step);

class SignalGuard {
 public:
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
  // Whether the overdue check made it stop from outside.
  bool stopped_as_overdue() const { return overdue_.load(); }

 private:
  void watch();
  bool wait_for_signal(int timeout_ms, int* signal);
  void stop_from_outside(int exit_code);

  sim::Machine& machine_;
  int wake_[2] = {-1, -1};
  struct sigaction saved_[4];  // the handlers write the signal's number here
  std::atomic<int> stopping_signal_{0};
  std::atomic<bool> overdue_{false};
  std::mutex checks_lock_;  // the checks are set from the run's thread while the watchdog asks
  std::function<bool()> idle_check_, overdue_check_;
  int overdue_exit_code_ = 0;
  std::thread watchdog_;
};

}  // namespace cli
