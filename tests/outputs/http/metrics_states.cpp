// Writes the metrics text of each state a scrape can find the sensor in (no reading yet, a
// current reading, a stale one) and of three sensors at once (one answering at 11 bits in
// alarm, one answering with its limits unknown, one stale), in both formats, for promtool to
// check:
//   lm75_metrics_states DIR   ->  DIR/{none,current,stale,several}.{prom,om}
#include <stdio.h>

#include <fstream>
#include <string>

#include "outputs/http/metrics.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: lm75_metrics_states DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  constexpr int64_t kNow = 100000000000;
  readings::Reading r{};
  r.byte1 = 23;
  r.byte2 = 0x80;
  r.acknowledged = true;
  r.wall = readings::WallTime{1798136208123, 3600};
  const struct {
    const char* name;
    readings::ScrapeState state;
  } states[] = {
      {"none", {std::nullopt, {}, kNow}},
      {"current", {readings::Handoff::Entry{r, kNow - 100000000}, {120, 3, 0}, kNow}},
      {"stale",
       {readings::Handoff::Entry{r, kNow - 5000000000}, {5000000000ULL, 4000000000ULL, 2}, kNow}},
  };
  readings::Reading hot = r;
  hot.address = 0x49;
  hot.resolution_bits = 11;
  hot.byte2 = 0x20;
  hot.thermostat = {true, 20, 0, 18, 0x80};
  hot.alarm = true;
  readings::Reading cold = r;
  cold.address = 0x4c;
  cold.resolution_bits = 12;
  cold.byte1 = 0xF5;
  cold.byte2 = 0xF0;
  const readings::RunScrape several{
      {{{"0x378", "0x48"}, 9, readings::Handoff::Entry{r, kNow - 100000000}, {120, 3, 0}},
       {{"0x378", "0x49"}, 11, readings::Handoff::Entry{hot, kNow - 50000000}, {120, 0, 0}},
       {{"0x378", "0x4c"}, 12, readings::Handoff::Entry{cold, kNow - 9000000000}, {120, 90, 0}}},
      kNow,
      uint64_t{2}};  // with a log that has dropped rows
  for (const auto& [suffix, format] :
       {std::pair{".prom", readings::ExpositionFormat::kPrometheusText},
        std::pair{".om", readings::ExpositionFormat::kOpenMetrics}}) {
    std::ofstream out(dir + "/several" + suffix);
    out << readings::Exposition(several, "0.9.0", format);
    if (!out) return 1;
  }
  for (const auto& s : states) {
    for (const auto& [suffix, format] :
         {std::pair{".prom", readings::ExpositionFormat::kPrometheusText},
          std::pair{".om", readings::ExpositionFormat::kOpenMetrics}}) {
      std::ofstream out(dir + "/" + s.name + suffix);
      out << readings::Exposition(s.state, {"0x378", "0x48"}, "0.9.0", format);
      if (!out) return 1;
    }
  }
  return 0;
}
