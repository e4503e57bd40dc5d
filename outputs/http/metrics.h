// The readings as a Prometheus exporter shows them: built at each scrape from the state of the
// hand-off, with no timestamps, in the Prometheus text format 0.0.4 or in OpenMetrics 1.0.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i2c/lm75_register.h"
#include "readings/handoff.h"

namespace readings {

enum class ExpositionFormat { kPrometheusText, kOpenMetrics };

// What a scrape shows, taken from the hand-off at the moment of the scrape.
struct ScrapeState {
  std::optional<Handoff::Entry> latest_acknowledged;
  Handoff::Counts counts;
  int64_t now_ns = 0;  // the hand-off's clock at the scrape
  // Rows the readings log dropped; none without a log.
  std::optional<uint64_t> log_rows_dropped = std::nullopt;
};

// Where the sensor sits, as the label values of every sensor metric.
struct SensorLabels {
  std::string port;     // 0x378, or the ppdev device of a real port
  std::string address;  // 0x48
};

// One sensor of a run with several, as a scrape finds it.
struct SensorScrape {
  SensorLabels labels;
  uint8_t resolution_bits = lm75::kLeastBits;
  std::optional<Handoff::Entry> latest_acknowledged;  // its limits and alarm come with it
  Handoff::Counts counts;
};

// Every sensor of the run, in the run's order: each family holds a sample per sensor.
struct RunScrape {
  std::vector<SensorScrape> sensors;
  int64_t now_ns = 0;
  // Rows the readings log dropped (one log for the run's sensors); none without a log.
  std::optional<uint64_t> log_rows_dropped = std::nullopt;
};

std::string Exposition(const RunScrape& scrape, const std::string& version,
                       ExpositionFormat format);
// A run with its one sensor.
std::string Exposition(const ScrapeState& state, const SensorLabels& labels,
                       const std::string& version, ExpositionFormat format);

// The format an HTTP Accept header asks for: OpenMetrics when it names
// application/openmetrics-text (version 1.0.0 or 0.0.1) at least as high as text/plain.
ExpositionFormat NegotiateExposition(std::string_view accept);
const char* ExpositionContentType(ExpositionFormat format);

}  // namespace readings
