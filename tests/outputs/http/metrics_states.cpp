// Writes the metrics text of each state a scrape can find the sensor in (no reading yet, a
// current reading, a stale one), in both formats, for promtool to check:
//   lm75_metrics_states DIR   ->  DIR/{none,current,stale}.{prom,om}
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
