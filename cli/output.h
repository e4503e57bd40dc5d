// The outputs that go on beside the measurement and serve or publish its readings (the HTTP
// server, the MQTT publisher), all plugged into the run one way: a row in OutputPlugs() says
// which option asks for the output and makes it from the options. The run makes every asked-for
// output before the sensor is powered (a port in use, a bad password file end the run first),
// starts it once the port is held, hands it the stream of readings, and lets it announce itself
// when the run is ready.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "readings/sink.h"

namespace cli {

struct Options;

class Output {
 public:
  virtual ~Output() = default;
  // Once the port is held and the files have started. False with *error: the run ends (1).
  virtual bool start(std::string*) { return true; }
  // Once the run is ready: what a script or a person learns of it (the served address).
  virtual void announce() const {}
  // The live page it serves, for the outputs that point to one (Home Assistant's device page);
  // empty: none.
  virtual std::string page_url() const { return ""; }
  // Before start(): the page another output of the run serves (empty: none).
  virtual void page_served(const std::string& /*url*/) {}
  virtual readings::Sink& sink() = 0;
  // The readings log's count of the rows it dropped, for an output that reports it.
  virtual void count_log_drops(std::shared_ptr<const std::atomic<uint64_t>>) {}
};

struct OutputPlug {
  const char* option;  // --serve
  const char* verb;    // what it does with the readings: "serves"
  bool (*given)(const Options&);
  // Null and *error on failure, with the exit status in *status (2 for a usage error).
  std::unique_ptr<Output> (*make)(const Options&, int* status, std::string* error);
};

// The run's outputs that go on, one row each.
const std::vector<OutputPlug>& OutputPlugs();

// An output that goes on does not fit a run that ends after one reading or a report: the
// reason, or empty.
std::string OutputRefusedBy(const Options& options);

}  // namespace cli
