// The lm75 command's options: the virtual PC to build, the port the adapter is on, what to
// record of the run and how to report it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/serve.h"
#include "outputs/mqtt/url.h"
#include "readings/sensor_list.h"
#include "sim/machine.h"

namespace cli {

struct Options {
  Options() { machine.clock_mode = sim::Clock::Mode::kReal; }
  sim::MachineConfig machine;
  bool headless = false;
  bool help = false;
  bool version = false;
  bool check = false;       // test the adapter instead of running the program
  bool once = false;        // one reading on standard output, then the end
  bool json = false;        // that reading as JSON
  bool chart = true;        // the temperature chart beside the screen in a wide terminal
  bool coprocessor = true;  // the virtual PC's CPU has an x87 beside it (for --dos)
  std::string dos_program;  // --dos FILE.COM; empty: the built-in program
  // --sensors and --limit as the program's command tail ("/S:48,49:11", "/L:49=60:55"); empty
  // when not given. The built-in program finds them in its PSP as LM75.COM would.
  std::string sensors_item;
  std::vector<std::string> limit_items;
  std::vector<std::string> limit_values;  // each --limit as given, for the messages
  std::optional<std::string> dos_args;    // --dos-args TEXT, the DOS program's command tail
  std::string parport;                    // --parport DEVICE; empty: the virtual sensor
  // Output files; empty when not asked for. `log` may be "-", standard output.
  std::string screen_dump, screen_log, trace, io_log, log;
  uint64_t log_interval_ns = 0;  // --log-interval; 0: a line per measurement
  // --sensor-gap: when a virtual sensor's lines are cut, in ns of virtual time from the start.
  // The machine's set-up hands each to the sensor at its address (MachineFor in cli/run.cpp).
  struct SensorGap {
    uint8_t address;
    uint64_t from_ns, to_ns;
  };
  std::vector<SensorGap> sensor_gaps;

  // --mqtt and its settings. The password is never an option: it is read from its file, or
  // from LM75_MQTT_PASSWORD, when the run starts.
  struct Mqtt {
    std::string url;  // as given; empty: no MQTT
    readings::MqttUrl broker;
    std::string topic;  // empty: lm75/<host>
    std::string user, password_file, cafile;
    std::string discovery_prefix = "homeassistant";
    unsigned publish_interval_s = 5;
  } mqtt;
  // --serve [ADDR:]PORT: the HTTP server's address; none: no server.
  std::optional<ServeAddress> serve;
};

// Where the sensor is, as the readings' outputs name it (metrics labels, MQTT state and ids):
// the --parport device, or the adapter's base address on the virtual PC (0x378).
std::string AdapterPortName(const Options& options);

// The sensors the run's program reads, from the command tail it is given (--sensors, or a DOS
// program's --dos-args): the one at 0x48 without a list, or with a tail the program refuses.
readings::SensorList SensorListFor(const Options& options);

// The machine's sensors with the --sensor-gap spans attached to the sensor at each one's
// address (adding the adapter's LM75 at 0x48 to the list when a gap names it).
std::vector<sim::FittedSensor> SensorsWithGaps(const Options& options);

// A number as a person writes one on a command line: decimal digits, or 0x and hex digits.
// No sign, no blanks, no octal. False when it is none, or above `max`.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value);

// Parses argv[1..]; on error returns false with a message for the user. `--opt value` and
// `--opt=value` are the same; numbers are decimal or 0x hex.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

// The --help text, made from the same table the parser reads.
std::string Usage();

}  // namespace cli
