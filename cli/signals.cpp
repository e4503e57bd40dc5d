#include "cli/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "cli/error.h"
#include "front/terminal.h"

namespace cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Signals whose default action ends the process and that nothing here answers otherwise (and
// the real-time ones, below): they still end it, the terminal given back and every real port
// safe first.
constexpr int kEndingSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGIO,   SIGPWR,  SIGSYS,    SIGSTKFLT};
constexpr int kIdleCheckMs = 250;
// Written to the wake pipe when the run is over.
constexpr char kRunOver = 0;

// What the handlers reach. One run at a time.
sim::Machine* volatile g_machine = nullptr;
volatile int g_wake_fd = -1;
volatile sig_atomic_t g_emulated = 0;
EmergencyStep g_steps[4];
std::atomic<int> g_step_count{0};

void RunEmergencySteps() {
  front::Terminal::restore_now();
  const int n = g_step_count.load();
  for (int i = 0; i < n; ++i) g_steps[i]();
}

void OnStopSignal(int signal) {
  const int saved = errno;
  if (sim::Machine* machine = g_machine) machine->request_key();
  if (g_wake_fd >= 0) {
    const char number = static_cast<char>(signal);
    ssize_t ignored = write(g_wake_fd, &number, 1);
    (void)ignored;
  }
  errno = saved;
}

// SIGUSR1, or SIGRTMIN+3 for the real-time signals, which have no names of their own.
void WriteSignalName(int signal) {
  SignalSafeWrite("SIG");
  if (const char* name = sigabbrev_np(signal)) {
    SignalSafeWrite(name);
    return;
  }
  if (signal < SIGRTMIN) {
    SignalSafeWrite("?");
    return;
  }
  char text[] = "RTMIN+00";
  const int n = signal - SIGRTMIN;
  char* digit = text + 6;
  if (n >= 10) *digit++ = static_cast<char>('0' + n / 10 % 10);
  *digit++ = static_cast<char>('0' + n % 10);
  *digit = '\0';
  SignalSafeWrite(text);
}

void OnCrashSignal(int signal) {
  RunEmergencySteps();
  SignalSafeReport(g_emulated ? "the x86 emulator failed (" : "crashed (");
  WriteSignalName(signal);
  SignalSafeWrite(g_emulated ? "); the DOS program's run ends\n" : ")\n");
  if (g_emulated) _exit(sim::kExitDosFailed);
  // SA_RESETHAND gave the signal back its default action: raised again, it ends the process
  // the way it would have without this handler (a core dump where one is wanted).
  raise(signal);
}

void OnEndingSignal(int signal) {
  RunEmergencySteps();
  SignalSafeReport("ended by ");
  WriteSignalName(signal);
  SignalSafeWrite("\n");
  raise(signal);
}

// Every signal a thread other than the run's own should leave to it: handled there, a signal
// would make the port safe while the run goes on using it.
sigset_t SignalsForTheRun() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kCrashSignals) sigaddset(&set, s);
  for (int s : kEndingSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

void InstallEndingHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnEndingSignal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : kEndingSignals) sigaction(s, &sa, nullptr);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaction(s, &sa, nullptr);
  // A file grown past the size limit: the write fails and names the file (exit 5), where the
  // signal would end the run in the middle of a write.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

void InstallCrashHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // A crash from a stack overflow needs a stack of its own for the handler.
  static char alternate[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  struct sigaction sa {};
  sa.sa_handler = OnCrashSignal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : kCrashSignals) sigaction(s, &sa, nullptr);
  InstallEndingHandlers();
}

void AddEmergencyStep(EmergencyStep step) {
  const int n = g_step_count.load();
  if (n < static_cast<int>(std::size(g_steps))) {
    g_steps[n] = step;
    g_step_count.store(n + 1);
  }
}

SignalGuard::SignalGuard(sim::Machine& machine, bool emulated) : machine_(machine) {
  InstallCrashHandlers();
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  g_wake_fd = wake_[1];
  g_machine = &machine;
  g_emulated = emulated;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &sa, &saved_[i]);
  watchdog_ = std::thread([this] {
    // A crash signal sent from outside goes to a thread that does not block it. Here it would
    // make the port safe while the program goes on using it in the main thread.
    const sigset_t for_the_run = SignalsForTheRun();
    pthread_sigmask(SIG_BLOCK, &for_the_run, nullptr);
    watch();
  });
}

SignalGuard::~SignalGuard() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &saved_[i], nullptr);
  g_machine = nullptr;
  g_wake_fd = -1;
  g_emulated = 0;
  if (wake_[1] >= 0) {
    ssize_t ignored = write(wake_[1], &kRunOver, 1);
    (void)ignored;
  }
  watchdog_.join();
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

void SignalGuard::set_idle_check(std::function<bool()> check) {
  std::lock_guard<std::mutex> hold(checks_lock_);
  idle_check_ = std::move(check);
}

void SignalGuard::set_overdue_check(std::function<bool()> check, int exit_code) {
  std::lock_guard<std::mutex> hold(checks_lock_);
  overdue_check_ = std::move(check);
  overdue_exit_code_ = exit_code;
}

bool SignalGuard::wait_for_signal(int timeout_ms, int* signal) {
  struct pollfd wake = {wake_[0], POLLIN, 0};
  if (wake_[0] < 0 || poll(&wake, 1, timeout_ms) <= 0) return false;
  char number = 0;
  if (read(wake_[0], &number, 1) != 1) return false;
  *signal = number;
  return true;
}

void SignalGuard::stop_from_outside(int exit_code) {
  machine_.halt(exit_code);
  // The halt ends the program at its next port access or BIOS call, or stops the emulator. If
  // the run still has not ended after as long again, nothing inside the process will end it:
  // the hardware is made safe and the process ends here.
  int next = 0;
  if (wait_for_signal(kGraceMs, &next) && next == kRunOver) return;
  RunEmergencySteps();
  SignalSafeReport("the program could not be stopped; ending the process\n");
  _exit(exit_code);
}

void SignalGuard::watch() {
  int signal = 0;
  for (;;) {
    if (!wait_for_signal(kIdleCheckMs, &signal)) {
      std::unique_lock<std::mutex> hold(checks_lock_);
      if (overdue_check_ && overdue_check_()) {
        const int exit_code = overdue_exit_code_;
        hold.unlock();
        overdue_.store(true);
        stop_from_outside(exit_code);
        return;
      }
      if (idle_check_ && idle_check_())
        signal = SIGINT;
      else
        continue;
    }
    if (signal == kRunOver) return;
    break;
  }
  // The first signal typed a key. The program has the grace time to end its own way; a second
  // signal does not wait.
  int next = 0;
  if (wait_for_signal(kGraceMs, &next)) {
    if (next == kRunOver) return;
  }
  stopping_signal_.store(signal);
  stop_from_outside(sim::kExitSignalBase + signal);
}

}  // namespace cli
