// Runs a program with the fake ppdev device preloaded, and reads back what the device saw.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tests/temp_directory.h"

namespace test {

// One line of the fake device's log.
struct DeviceCall {
  uint64_t ns;
  std::string call;   // "open", "close", "lines", "stray" or the ioctl's name
  std::string value;  // the register value or argument, if any ("0x0c", "256")
  bool failed = false;
  std::string text;  // the whole line without its time
};

struct FakeRun {
  int exit_code = -1;  // -1 when a signal ended the program
  int signal = 0;
  bool timed_out = false;  // still running after 20 s, so killed
  std::string out, err;
  std::vector<DeviceCall> calls;

  // The calls that touched a register or the claim (no "lines").
  std::vector<DeviceCall> Ioctls() const;
  // Every call but "lines", as "PPWCONTROL 0x0b" ("failed" added to a failed one), joined
  // by ", ".
  std::string Sequence() const;
  // The last four calls of Sequence(): after a safe end "PPWDATA 0x00, PPWCONTROL 0x0c,
  // PPRELEASE, close".
  std::string Ending() const;
  // What Ending() is after a safe end of this run: data 0x00, the control register as the
  // claim read it, PPRELEASE, close.
  std::string SafeEnding() const;
  // The supply line's last level (false when it was never powered).
  bool SensorPowered() const;
  // Successful claims not released, successful opens not closed, by the end of the run.
  int ClaimsLeft() const;
  int OpensLeft() const;
  // Whether the supply line was ever up.
  bool SensorWasPowered() const;
  // The closest two changes of SCL or SDA, in ns, while the bus is in use: from the first
  // moment both lines are high with the sensor powered until its supply goes off. Before
  // that the program sets the lines up around switching the sensor on, a bus cycle or two
  // apart as on the PC; the supply itself is no bus line.
  uint64_t ClosestBusLineChanges() const;
};

class FakePort {
 public:
  FakePort();
  ~FakePort();

  // The device's path, a file that exists (so that its group can be looked up).
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return dir_.path() + "/" + name; }
  // FAKE_PPDEV_* settings for the next runs ("FAIL", "FAULT", "TEMPERATURE").
  std::map<std::string, std::string> settings;

  // Runs `program` with `args`, the fake preloaded; `extra_env` as NAME=VALUE; `signals` as
  // {milliseconds after the start, signal number}, each sent if the program still runs. The
  // program dumps no core.
  FakeRun Run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extra_env = {},
              const std::vector<std::pair<int, int>>& signals = {});

 private:
  TempDirectory dir_{"lm75-fake-ppdev"};
  std::string path_;
  int runs_ = 0;
};

// The name of the group that owns `path` ("lp" when it has none).
std::string DeviceGroup(const std::string& path);
std::string DeviceOwner(const std::string& path);
// The line of step `n` in the adapter check's report, without its number.
std::string CheckStep(const std::string& report, int n);

// The build's programs.
std::string BuildFile(const std::string& name);

// From the sensor's supply coming on to the end of the first measurement on the wire (its
// last access before the next pause), in ns; 0 when there is none. The LM75's first
// conversion ends 100 ms after power-on: a host that falls behind so far (a loaded machine)
// reads the converted temperature in the first measurement, where the virtual PC reads the
// power-on 0 °C.
uint64_t FirstMeasurementEndAfterPowerOn(const FakeRun& run);

}  // namespace test
