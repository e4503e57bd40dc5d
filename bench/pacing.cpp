// Real-time pacing figures of a headless run on the virtual PC: the built-in program, or a DOS
// program on the x86 runner (--dos), with the adapter on the virtual board or on a ppdev port
// (--parport; scripts/bench preloads the tests' fake device for it). At every keyboard poll (one
// per measurement cycle) the host's monotonic clock, the virtual clock, how late the poll came
// after its virtual time and the rate the screen shows are taken; at the end the cycle lengths
// in both clocks, the lateness, the displayed rates, the host CPU used and how often the run
// woke up (its voluntary context switches: each sleep is one) are printed. The rates are
// counted from the third second on: the first second the program shows is a part of one, and
// it stays on the screen until the next closes.
//
//   lm75_pacing_bench [--dos FILE.COM] [--parport DEVICE] [SECONDS]      (default 60)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parport/ppdev_port.h"
#include "platform/host/host.h"
#include "readings/bus_readings.h"
#include "sim/bios/screen.h"
#include "sim/machine.h"
#ifdef LM75_HAVE_X86_RUNNER
#include "sim/x86/runner.h"
#endif

namespace {

constexpr const char* kRateLabel = "Messungen/Sek";

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct Usage {
  double cpu_seconds;
  long wakeups;
};

Usage UsageNow() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_nvcsw};
}

// The number after '=' on the row that carries the rate's label; -1 when there is none. The
// row found is kept for the next poll, which so reads one row only.
int DisplayedRate(const sim::ScreenSnapshot& screen, int* row) {
  const size_t columns = screen.columns;
  const size_t label = strlen(kRateLabel);
  auto row_text = [&](int r) {
    return std::string(screen.characters.begin() + static_cast<long>(r * columns),
                       screen.characters.begin() + static_cast<long>((r + 1) * columns));
  };
  if (*row < 0 || row_text(*row).find(kRateLabel) == std::string::npos) {
    *row = -1;
    for (int r = 0; r < sim::ScreenSnapshot::kRows && *row < 0; ++r)
      if (screen.characters.size() >= (r + 1) * columns &&
          row_text(r).find(kRateLabel) != std::string::npos)
        *row = r;
    if (*row < 0) return -1;
  }
  const std::string text = row_text(*row);
  const size_t eq = text.find('=', text.find(kRateLabel) + label);
  return eq == std::string::npos ? -1 : atoi(text.c_str() + eq + 1);
}

struct Poll {
  uint64_t host_ns, virtual_ns, late_ns;
  int rate;
};

struct Spread {
  double min, mean, max;
};

Spread SpreadOf(const std::vector<Poll>& polls, uint64_t Poll::*clock, bool differences) {
  Spread s{1e18, 0, 0};
  const size_t first = differences ? 1 : 0;
  for (size_t i = first; i < polls.size(); ++i) {
    const double ms =
        static_cast<double>(polls[i].*clock - (differences ? polls[i - 1].*clock : 0)) / 1e6;
    s.min = std::min(s.min, ms);
    s.max = std::max(s.max, ms);
    s.mean += ms / static_cast<double>(polls.size() - first);
  }
  return s;
}

void Report(const std::vector<Poll>& polls, double seconds, const Usage& used) {
  if (polls.size() < 3) {
    printf("too few cycles\n");
    return;
  }
  const Spread wall = SpreadOf(polls, &Poll::host_ns, true);
  const Spread virt = SpreadOf(polls, &Poll::virtual_ns, true);
  const Spread late = SpreadOf(polls, &Poll::late_ns, false);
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
  printf("keyboard poll after its virtual time: %.0f us mean, %.0f to %.0f us\n", late.mean * 1e3,
         late.min * 1e3, late.max * 1e3);
  printf("displayed rate from the third second on (value: polls):");
  for (const auto& [rate, count] : rates) printf(" %d: %d", rate, count);
  printf("\nhost CPU: %.3f %% of one core, %.1f wakeups/s\n", 100.0 * used.cpu_seconds / seconds,
         static_cast<double>(used.wakeups) / seconds);
}

int PrintUsage(const char* name) {
  fprintf(stderr, "usage: %s [--dos FILE.COM] [--parport DEVICE] [SECONDS]\n", name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60.0;
  std::string dos, parport;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--dos") == 0 && i + 1 < argc)
      dos = argv[++i];
    else if (strcmp(argv[i], "--parport") == 0 && i + 1 < argc)
      parport = argv[++i];
    else if (argv[i][0] != '-')
      seconds = atof(argv[i]);
    else
      return PrintUsage(argv[0]);
  }

  sim::MachineConfig config;
  config.clock_mode = sim::Clock::Mode::kReal;
  std::unique_ptr<sim::PpdevPort> port;
  if (!parport.empty()) {
    std::string error;
    port = sim::PpdevPort::open(parport, config.adapter_base(), &error);
    if (!port) {
      fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    config.adapter_device = port.get();
  }
  std::vector<uint8_t> image;
  if (!dos.empty()) {
#ifdef LM75_HAVE_X86_RUNNER
    std::string error;
    if (!sim::x86::load_com(dos, &image, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
#else
    fprintf(stderr, "this build has no x86 runner for --dos\n");
    return 1;
#endif
  }

  sim::Machine machine(config);
  std::vector<Poll> polls;
  polls.reserve(static_cast<size_t>(seconds * 20) + 16);
  int rate_row = -1;
  const uint64_t start = MonotonicNs();
  const Usage at_start = UsageNow();
  // As lm75 has one: the run then pays the cycle's lead back before each reading goes out.
  uint64_t readings = 0;
  readings::BusReadings decoder(config.adapter_base());
  machine.add_io_observer(&decoder);
  decoder.hand_on_in_time(machine.clock());
  decoder.set_listener([&readings](const readings::Reading&) { ++readings; });
  machine.set_poll_hook([&] {
    const uint64_t now = MonotonicNs();
    sim::Clock& clock = machine.clock();
    const sim::Ticks host = clock.host_now();
    const uint64_t late = host > clock.now() ? sim::ticks_to_ns(host - clock.now()) : 0;
    polls.push_back({now, machine.virtual_time_ns(), late,
                     DisplayedRate(machine.video().snapshot(), &rate_row)});
    if (static_cast<double>(now - start) / 1e9 >= seconds) machine.request_key();
  });
#ifdef LM75_HAVE_X86_RUNNER
  const sim::Stop stop =
      dos.empty() ? host::RunBuiltInProgram(machine) : sim::x86::run_com(machine, image);
#else
  const sim::Stop stop = host::RunBuiltInProgram(machine);
#endif
  const Usage at_end = UsageNow();
  const double elapsed = static_cast<double>(MonotonicNs() - start) / 1e9;
  machine.set_poll_hook(nullptr);
  machine.remove_io_observer(&decoder);
  if (port) port->release();
  Report(polls, elapsed,
         {at_end.cpu_seconds - at_start.cpu_seconds, at_end.wakeups - at_start.wakeups});
  printf("%llu readings decoded\n", static_cast<unsigned long long>(readings));
  if (!stop.message.empty()) fprintf(stderr, "%s\n", stop.message.c_str());
  return stop.exit_code;
}
