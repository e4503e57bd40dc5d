#include "cli/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

#include "cli/error.h"
#include "cli/exit_status.h"
#include "front/terminal.h"
#include "readings/quantity_text.h"

namespace cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Signals whose default action ends the process and that nothing here answers otherwise (and
// the real-time ones, below): they still end it, the terminal given back and every real port
// safe first.
constexpr int kEndingSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGIO,   SIGPWR,  SIGSYS,    SIGSTKFLT};
// How long a program asked to end from outside has to end its own way, and as long again after
// the halt. LM75_STOP_GRACE_MS sets another (1 to 60000), for tests that wait it out.
constexpr int kGraceMs = SignalGuard::kGraceMs;

// Signals this soon after the first are the same stop request (coreutils' timeout sends
// SIGTERM to the child, then to its process group, a few milliseconds apart).
constexpr int kSameRequestMs = 100;
constexpr int kIdleCheckMs = 250;
// Written to the wake pipe when the run is over, and when a check is set or cleared (the
// watchdog then works out anew how long it may sleep). Neither is a signal's number.
constexpr char kRunOver = 0;
constexpr char kChecksChanged = 127;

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

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

// A stop request that reached a handler: the key asked for, the watchdog told.
void StopRequested(int signal) {
  if (sim::Machine* machine = g_machine) machine->request_key();
  if (g_wake_fd >= 0) {
    const char number = static_cast<char>(signal);
    ssize_t ignored = write(g_wake_fd, &number, 1);
    (void)ignored;
  }
}

// Only for a thread that does not block the stop signals (one started before they were
// blocked): every other thread leaves them to the watchdog's signalfd.
void OnStopSignal(int signal) {
  const int saved = errno;
  StopRequested(signal);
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

void InstallCrashHandler(int signal);

void OnCrashSignal(int signal, siginfo_t* info, void*) {
  // Sent by another process: kill(), sigqueue() and tgkill() give a code of 0 or below (a
  // fault of the CPU one above), and the sender's pid, which for abort() is this process's.
  const bool sent = info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
  if (sent && g_emulated && g_machine) {
    // SA_RESETHAND gave the signal its default action back: the next crash needs the handler.
    const int saved = errno;
    InstallCrashHandler(signal);
    StopRequested(signal);
    errno = saved;
    return;
  }
  RunEmergencySteps();
  if (sent) {
    SignalSafeReport("ended by ");
    WriteSignalName(signal);
    SignalSafeWrite("\n");
    raise(signal);
    return;
  }
  SignalSafeReport(g_emulated ? "the x86 emulator failed (" : "crashed (");
  WriteSignalName(signal);
  SignalSafeWrite(g_emulated ? "); the DOS program's run ends\n" : ")\n");
  if (g_emulated) _exit(kExitDosFailed);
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

void InstallCrashHandler(int signal) {
  struct sigaction sa {};
  sa.sa_sigaction = OnCrashSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, nullptr);
}

// The watch outside the run: its thread takes the stop signals while no SignalGuard does.
struct OutsideWatch {
  int signals = -1;
  int control[2] = {-1, -1};
  std::mutex lock;
  std::condition_variable changed;
  bool paused = false;  // a SignalGuard takes the signals
  bool parked = false;  // and the watch has let go of them
  std::atomic<int> noted{0};
  std::thread thread;

  void run() {
    const sigset_t for_the_run = SignalsForTheRun();
    pthread_sigmask(SIG_BLOCK, &for_the_run, nullptr);
    for (;;) {
      park_while_paused();
      struct pollfd wake[2] = {{control[0], POLLIN, 0}, {signals, POLLIN, 0}};
      if (poll(wake, 2, -1) < 0) continue;
      if (wake[0].revents & POLLIN) {
        char ignored;
        while (read(control[0], &ignored, 1) == 1) {
        }
        continue;
      }
      signalfd_siginfo info;
      if (read(signals, &info, sizeof info) != sizeof info) continue;
      const int signal = static_cast<int>(info.ssi_signo);
      int expected = 0;
      noted.compare_exchange_strong(expected, signal);
      if (!wait_for_pause(StopGraceMs())) {
        // Held in a call that does not come back (an open or a close on a hung file system):
        // nothing inside the run can end it in time.
        RunEmergencySteps();
        SignalSafeReport("stopped by ");
        WriteSignalName(signal);
        SignalSafeWrite(": the run did not end its own way in time; ending the process\n");
        _exit(kExitSignalBase + signal);
      }
    }
  }
  void park_while_paused() {
    std::unique_lock<std::mutex> hold(lock);
    while (paused) {
      parked = true;
      changed.notify_all();
      changed.wait(hold);
    }
    parked = false;
  }
  // True when a SignalGuard took over within `ms`: the noted signal is then its to answer.
  bool wait_for_pause(int ms) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return paused; });
  }
  void pause() {
    std::unique_lock<std::mutex> hold(lock);
    paused = true;
    const char word = 'p';
    ssize_t ignored = write(control[1], &word, 1);
    (void)ignored;
    changed.notify_all();
    changed.wait(hold, [this] { return parked; });
  }
  void resume() {
    std::lock_guard<std::mutex> hold(lock);
    paused = false;
    changed.notify_all();
  }
};

OutsideWatch* g_outside = nullptr;

}  // namespace

void WatchStopSignals() {
  if (g_outside) return;
  BlockStopSignals();
  auto* watch = new OutsideWatch;  // for the process's life: its thread may end the process
  const sigset_t stop = StopSignals();
  watch->signals = signalfd(-1, &stop, SFD_CLOEXEC);
  if (watch->signals < 0 || pipe2(watch->control, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // A handler rather than an inherited SIG_IGN, which would discard the signal before the
  // signalfd could take it.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
  watch->thread = std::thread([watch] { watch->run(); });
  watch->thread.detach();
  g_outside = watch;
}

void BlockStopSignals() {
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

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
  for (int s : kCrashSignals) InstallCrashHandler(s);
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
  BlockStopSignals();
  InstallCrashHandlers();
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  const sigset_t stop = StopSignals();
  signals_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
  g_wake_fd = wake_[1];
  g_machine = &machine;
  g_emulated = emulated;
  // A handler rather than an inherited SIG_IGN (a background job's SIGINT), which would
  // discard the signal before the signalfd could take it.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &sa, &saved_[i]);
  // The watch outside the run lets go of the signals; one it took just now is this run's.
  if (g_outside) {
    g_outside->pause();
    if (const int noted = g_outside->noted.exchange(0); noted != 0 && wake_[1] >= 0) {
      const char number = static_cast<char>(noted);
      ssize_t ignored = write(wake_[1], &number, 1);
      (void)ignored;
    }
  }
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
  if (signals_ >= 0) close(signals_);
  if (g_outside) g_outside->resume();
}

void SignalGuard::set_idle_check(std::function<bool()> check) {
  {
    std::lock_guard<std::mutex> hold(checks_lock_);
    idle_check_ = std::move(check);
  }
  checks_changed();
}

void SignalGuard::set_overdue_check(std::function<bool()> check, int exit_code) {
  {
    std::lock_guard<std::mutex> hold(checks_lock_);
    overdue_check_ = std::move(check);
    overdue_exit_code_ = exit_code;
  }
  checks_changed();
}

void SignalGuard::checks_changed() {
  if (wake_[1] < 0) return;
  ssize_t ignored = write(wake_[1], &kChecksChanged, 1);
  (void)ignored;
}

int SignalGuard::check_interval_ms() {
  // With nothing to check the watchdog sleeps until a signal comes: a run that waits for its
  // next cycle then has no other thread waking it up.
  std::lock_guard<std::mutex> hold(checks_lock_);
  return idle_check_ || overdue_check_ ? kIdleCheckMs : -1;
}

bool SignalGuard::wait_for_signal(int timeout_ms, int* signal) {
  const bool forever = timeout_ms < 0;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  for (;;) {
    struct pollfd wake[2] = {{wake_[0], POLLIN, 0}, {signals_, POLLIN, 0}};
    const int left = forever ? 1
                             : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                                    until - std::chrono::steady_clock::now())
                                                    .count());
    const int ready = poll(wake, 2, forever ? -1 : left > 0 ? left : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (wake[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signals_, &info, sizeof info) == sizeof info) {
        *signal = static_cast<int>(info.ssi_signo);
        // Through the machine's atomic flag: the program's thread never sees a handler run.
        machine_.request_key();
        return true;
      }
    }
    if (wake[0].revents & POLLIN) {
      char number = 0;
      if (read(wake_[0], &number, 1) == 1) {
        *signal = number;
        return true;
      }
    }
    if (left <= 0) return false;
  }
}

std::string SignalGuard::stop_message() const {
  const int signal = stopping_signal_.load();
  if (signal == 0) return "";
  const char* name = sigabbrev_np(signal);
  const std::string sig = std::string("SIG") + (name ? name : "?");
  if (!second_signal_.load())
    return "stopped by " + sig + ": the program did not end its own way within " +
           readings::Duration(uint64_t{static_cast<unsigned>(StopGraceMs())} * 1000000);
  const int first = first_signal_.load();
  const char* first_name = sigabbrev_np(first);
  return (first == signal ? "stopped by a second " + sig
                          : "stopped by " + sig + " after SIG" + (first_name ? first_name : "?")) +
         ", before the program had ended its own way";
}

void SignalGuard::stop_from_outside(int exit_code) {
  machine_.halt(exit_code);
  // The halt ends the program at its next port access or BIOS call, or stops the emulator. If
  // the run still has not ended after as long again, nothing inside the process will end it:
  // the hardware is made safe and the process ends here.
  // Further signals change nothing here.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopGraceMs());
  for (int next = 0;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_for_signal(static_cast<int>(left.count()), &next)) break;
    if (next == kRunOver) return;
  }
  RunEmergencySteps();
  SignalSafeReport("the program could not be stopped; ending the process\n");
  _exit(exit_code);
}

void SignalGuard::watch() {
  int signal = 0;
  for (;;) {
    if (!wait_for_signal(check_interval_ms(), &signal)) {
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
    if (signal == kChecksChanged) continue;
    break;
  }
  // The first signal typed a key. The program has the grace time to end its own way; a second
  // request does not wait. Signals soon after the first are that same request.
  first_signal_.store(signal);
  const auto first_at = std::chrono::steady_clock::now();
  const auto since_first = [first_at] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - first_at)
                                .count());
  };
  int stopping = signal;
  const int grace = StopGraceMs();
  for (int next = 0; since_first() < grace;) {
    if (!wait_for_signal(grace - since_first(), &next)) break;
    if (next == kRunOver) return;
    if (next == kChecksChanged || since_first() < kSameRequestMs) continue;
    stopping = next;
    second_signal_.store(true);
    break;
  }
  stopping_signal_.store(stopping);
  stop_from_outside(kExitSignalBase + stopping);
}

int StopGraceMs() {
  static const int grace = [] {
    const char* text = getenv("LM75_STOP_GRACE_MS");
    char* end = nullptr;
    const long ms = text ? strtol(text, &end, 10) : 0;
    return text && *text && *end == '\0' && ms >= 1 && ms <= 60000 ? static_cast<int>(ms)
                                                                   : kGraceMs;
  }();
  return grace;
}

}  // namespace cli
