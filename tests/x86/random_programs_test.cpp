// `lm75 --dos` on random .COM programs: every run must end by itself, neither dying by a
// signal nor having to be killed. A program may loop forever; at the time limit it gets SIGINT,
// after which lm75 must end it within its grace time and as long again (set to 300 ms here,
// LM75_STOP_GRACE_MS), with a second of margin.
//
// LM75_FUZZ_RUNS and LM75_FUZZ_SEED set the number of runs and the seed (24 and 1);
// LM75_FUZZ_SECONDS sets the time limit of a run (1: a program that ends by itself in virtual
// time does so in milliseconds). The first runs are fixed programs: empty,
// a single NOP, "jmp $", a LOCK on CMP. Programs of the runs that failed are kept, and their
// paths named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/command_fixture.h"

namespace {

constexpr int kGraceMs = 300;

unsigned long EnvOr(const char* name, unsigned long fallback) {
  const char* value = getenv(name);
  return value && *value ? strtoul(value, nullptr, 0) : fallback;
}

std::vector<uint8_t> Program(unsigned long run, unsigned long seed) {
  static const std::vector<std::vector<uint8_t>> kFixed = {{}, {0x90}, {0xEB, 0xFE}, {0xF0, 0x39}};
  if (run < kFixed.size()) return kFixed[run];
  std::mt19937 random(static_cast<uint32_t>(seed * 1000003u + run));
  // Mostly short programs, some of a few pages, a few that fill the segment.
  const unsigned kind = random() % 20;
  const size_t limit = kind < 10 ? 64 : kind < 17 ? 4096 : 0xFF00;
  std::vector<uint8_t> bytes(1 + random() % limit);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

struct Outcome {
  bool ended_by_itself = true;
  std::string what;  // "exit N", or how it failed
};

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Waits for `pid` until `deadline`; true with *status when it ended.
bool WaitUntil(pid_t pid, double deadline, int* status) {
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (Now() >= deadline) return false;
    usleep(2000);
  }
}

pid_t Start(const char* lm75, const std::string& program, const std::string& log) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(out, 1);
  dup2(out, 2);
  setenv("LM75_STOP_GRACE_MS", std::to_string(kGraceMs).c_str(), 1);
  execl(lm75, lm75, "--dos", program.c_str(), "--virtual-time", "--headless",
        static_cast<char*>(nullptr));
  _exit(127);
}

Outcome RunOnce(const char* lm75, const std::string& program, const std::string& log,
                double limit) {
  const pid_t pid = Start(lm75, program, log);
  int status = 0;
  Outcome outcome;
  if (!WaitUntil(pid, Now() + limit, &status)) {
    kill(pid, SIGINT);
    // The grace time for the program to end its own way, as long again for the runner's stop.
    if (!WaitUntil(pid, Now() + 2 * kGraceMs / 1000.0 + 1.0, &status)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {false, "still running after SIGINT and twice the grace time: killed"};
    }
  }
  if (WIFSIGNALED(status)) return {false, "died by signal " + std::to_string(WTERMSIG(status))};
  outcome.what = "exit " + std::to_string(WEXITSTATUS(status));
  return outcome;
}

std::string Save(const std::string& dir, unsigned long run, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/P" + std::to_string(run) + ".COM";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(X86Runner, RandomProgramsEndByThemselves) {
  const std::string lm75 = test::Lm75Path();
  const unsigned long runs = EnvOr("LM75_FUZZ_RUNS", 24);
  const unsigned long seed = EnvOr("LM75_FUZZ_SEED", 1);
  const double limit = static_cast<double>(EnvOr("LM75_FUZZ_SECONDS", 1));
  const char* tmpdir = getenv("TMPDIR");
  std::string dir = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/lm75_com_fuzz.XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);

  std::map<std::string, int> tally;
  int failures = 0;
  for (unsigned long run = 0; run < runs; ++run) {
    const std::string program = Save(dir, run, Program(run, seed));
    const std::string log = program + ".log";
    const Outcome outcome = RunOnce(lm75.c_str(), program, log, limit);
    ++tally[outcome.what.empty() ? "failed" : outcome.what];
    if (outcome.ended_by_itself) {
      unlink(program.c_str());
      unlink(log.c_str());
      continue;
    }
    ++failures;
    ADD_FAILURE() << "run " << run << " (seed " << seed << "): " << outcome.what << "; program "
                  << program << ", output " << log;
  }
  std::string ends;
  for (const auto& [what, count] : tally) ends += what + ": " + std::to_string(count) + "; ";
  RecordProperty("ends", ends);
  if (failures == 0) rmdir(dir.c_str());
}

}  // namespace
