#include "tests/cli/command_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace test {

namespace {

int NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

[[noreturn]] void Exec(const Command& c, int out, int err) {
  dup2(out, STDOUT_FILENO);
  if (!c.standard_output.empty()) {
    const int file = open(c.standard_output.c_str(), O_WRONLY);
    dup2(file, STDOUT_FILENO);
  }
  dup2(err, STDERR_FILENO);
  if (c.file_size_limit > 0) {
    const rlimit limit = {static_cast<rlim_t>(c.file_size_limit),
                          static_cast<rlim_t>(c.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  for (int fd : c.closed) close(fd);
  for (const std::string& e : c.environment) putenv(const_cast<char*>(e.c_str()));
  std::vector<std::string> words = {Lm75Path()};
  words.insert(words.end(), c.args.begin(), c.args.end());
  if (c.on_terminal) {
    std::string line;
    for (const std::string& w : words) line += "'" + w + "' ";
    words = {"/usr/bin/script", "-qec", line, "/dev/null"};
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Whether the process has a handler for the signal, or ignores it: from then on the signal
// tests what the program does with it, not how soon a loaded machine lets it start.
bool Handles(pid_t pid, int signal) {
  FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return true;  // gone: nothing to wait for
  unsigned long long caught = 0, ignored = 0;
  char line[256];
  while (fgets(line, sizeof line, status)) {
    sscanf(line, "SigCgt: %llx", &caught);
    sscanf(line, "SigIgn: %llx", &ignored);
  }
  fclose(status);
  return ((caught | ignored) >> (signal - 1) & 1) != 0;
}

// Reads both pipes until the child closes them, sending the signals on time. A signal that
// the program can catch waits (5 s at most) until it does, and the later ones move with it.
void Collect(const Command& c, pid_t pid, int out, int err, CommandResult* r, int start) {
  size_t next_signal = 0;
  int delay = 0;        // of the signals still to come, ms
  int held_since = -1;  // the next signal's wait for its handler
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    const int now = NowMs() - start;
    int wait = c.timeout_ms - now;
    if (next_signal < c.signals.size())
      wait = std::min(wait, c.signals[next_signal].first + delay - now);
    if (wait <= 0) {
      if (next_signal < c.signals.size() && c.signals[next_signal].first + delay <= now) {
        const int signal = c.signals[next_signal].second;
        const bool catchable = signal != SIGKILL && signal != SIGSTOP && !c.on_terminal;
        if (held_since < 0) held_since = now;
        if (catchable && !Handles(pid, signal) && now - held_since < 5000) {
          delay = now + 5 - c.signals[next_signal].first;
          poll(nullptr, 0, 5);
          continue;
        }
        held_since = -1;
        kill(pid, signal);
        ++next_signal;
        continue;
      }
      r->killed_by_timeout = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    if (poll(fds, 2, wait) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        open[i] = false;
        fds[i].fd = -1;
      } else {
        (i == 0 ? r->out : r->err).append(buffer, static_cast<size_t>(n));
      }
    }
    if (!open[0]) out = -1;
    if (!open[1]) err = -1;
  }
}

}  // namespace

std::string Lm75Path() {
  return LM75_BINARY_DIR "/lm75";
}

CommandResult RunLm75(std::vector<std::string> args, std::vector<std::pair<int, int>> signals,
                      int timeout_ms) {
  Command c;
  c.args = std::move(args);
  c.signals = std::move(signals);
  c.timeout_ms = timeout_ms;
  return RunCommand(c);
}

CommandResult RunCommand(const Command& c) {
  int out[2], err[2];
  CommandResult r;
  if (pipe(out) != 0 || pipe(err) != 0) return r;
  const int start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) Exec(c, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  Collect(c, pid, out[0], err[0], &r, start);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.elapsed_ms = NowMs() - start;
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return r;
}

}  // namespace test
