// Real-time pacing figures of the built-in program on the virtual PC, headless: at every
// keyboard poll (one per measurement cycle) the host's monotonic clock, the virtual clock and
// the rate the screen shows are taken; at the end the cycle lengths in both clocks, the
// displayed rates and the host CPU used are printed. The rates are counted from the third
// second on: the first second the program shows is a part of one, and it stays on the screen
// until the next closes.
//
//   lm75_pacing_bench [SECONDS]      (default 60)
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "sim/bios/screen.h"
#include "sim/machine.h"

namespace {

constexpr const char* kRateLabel = "Messungen/Sek";

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

rusage Usage() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u;
}

double CpuSeconds() {
  const rusage u = Usage();
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int DisplayedRate(const sim::ScreenSnapshot& screen) {
  for (int r = 0; r < sim::ScreenSnapshot::kRows; ++r) {
    const std::string row = sim::screen_row_utf8(screen, r);
    if (row.find(kRateLabel) == std::string::npos) continue;
    const size_t eq = row.find('=');
    if (eq != std::string::npos) return atoi(row.c_str() + eq + 1);
  }
  return -1;
}

struct Poll {
  uint64_t host_ns, virtual_ns;
  int rate;
};

struct Spread {
  double min, mean, max;
};

Spread SpreadOf(const std::vector<Poll>& polls, uint64_t Poll::*clock) {
  Spread s{1e18, 0, 0};
  for (size_t i = 1; i < polls.size(); ++i) {
    const double ms = static_cast<double>(polls[i].*clock - polls[i - 1].*clock) / 1e6;
    s.min = std::min(s.min, ms);
    s.max = std::max(s.max, ms);
    s.mean += ms / static_cast<double>(polls.size() - 1);
  }
  return s;
}

void Report(const std::vector<Poll>& polls, double seconds, double cpu, long sleeps) {
  if (polls.size() < 3) {
    printf("too few cycles\n");
    return;
  }
  const Spread wall = SpreadOf(polls, &Poll::host_ns);
  const Spread virt = SpreadOf(polls, &Poll::virtual_ns);
  std::map<int, int> rates;
  for (const Poll& p : polls)
    if (p.host_ns - polls.front().host_ns > 2000000000u) ++rates[p.rate];
  const double per_second = static_cast<double>(polls.size() - 1) * 1e9 /
                            static_cast<double>(polls.back().host_ns - polls.front().host_ns);
  printf("%zu cycles in %.0f s: %.2f cycles/s of wall time\n", polls.size(), seconds, per_second);
  printf("cycle length, wall clock: %.2f ms mean, %.2f to %.2f ms\n", wall.mean, wall.min,
         wall.max);
  printf("cycle length, virtual clock: %.2f ms mean, %.2f to %.2f ms\n", virt.mean, virt.min,
         virt.max);
  printf("displayed rate from the third second on (value: polls):");
  for (const auto& [rate, count] : rates) printf(" %d: %d", rate, count);
  printf("\nhost CPU: %.2f %% of one core, %.0f sleeps/s\n", 100.0 * cpu / seconds,
         static_cast<double>(sleeps) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 60.0;
  sim::MachineConfig config;
  config.clock_mode = sim::Clock::Mode::kReal;
  sim::Machine machine(config);
  std::vector<Poll> polls;
  polls.reserve(static_cast<size_t>(seconds * 20) + 16);
  const uint64_t start = MonotonicNs();
  const double cpu_start = CpuSeconds();
  const long sleeps_start = Usage().ru_nvcsw;
  machine.set_poll_hook([&] {
    const uint64_t now = MonotonicNs();
    polls.push_back({now, machine.virtual_time_ns(), DisplayedRate(machine.video().snapshot())});
    if (static_cast<double>(now - start) / 1e9 >= seconds) machine.request_key();
  });
  const sim::Stop stop = host::RunBuiltInProgram(machine);
  const double cpu = CpuSeconds() - cpu_start;
  machine.set_poll_hook(nullptr);
  Report(polls, static_cast<double>(MonotonicNs() - start) / 1e9, cpu,
         Usage().ru_nvcsw - sleeps_start);
  return stop.exit_code;
}
