#include "cli/options.h"

#include <stdio.h>

#include <algorithm>
#include <string_view>

#include "app/command_tail.h"
#include "cli/error.h"
#include "cli/output.h"
#include "cli/signals.h"
#include "i2c/lm75_register.h"
#include "outputs/mqtt/topics.h"
#include "readings/quantity_text.h"
#include "sim/bios/keys.h"
#include "sim/sensor/lm75.h"

namespace cli {

std::string AdapterPortName(const Options& options) {
  if (!options.parport.empty()) return options.parport;
  char text[16];
  snprintf(text, sizeof text, "0x%03X", options.machine.adapter_base());
  return text;
}

std::vector<sim::FittedSensor> SensorsWithGaps(const Options& options) {
  std::vector<sim::FittedSensor> sensors = options.machine.sensors;
  for (const Options::SensorGap& gap : options.sensor_gaps) {
    auto at = std::find_if(sensors.begin(), sensors.end(),
                           [&](const sim::FittedSensor& s) { return s.address == gap.address; });
    if (at == sensors.end()) {
      // The adapter's own LM75, named by its address.
      sim::FittedSensor own;
      own.address = gap.address;
      own.temperature = options.machine.temperature;
      sensors.push_back(own);
      at = sensors.end() - 1;
    }
    at->cut.push_back({sim::ns_to_ticks(gap.from_ns), sim::ns_to_ticks(gap.to_ns)});
  }
  return sensors;
}

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = std::string_view(text).substr(hex ? 2 : 0);
  if (digits.empty() || digits.size() > 10) return false;
  unsigned long v = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0' : -1;
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
  }
  if (v > max) return false;
  *value = v;
  return true;
}

namespace {

using Apply = bool (*)(Options&, const std::string& value, std::string* why);

struct OptionEntry {
  const char* name;      // --name
  const char* argument;  // the value's name in the help; null for a switch
  std::string help;      // may hold several lines
  Apply apply;
};

struct OptionGroup {
  const char* title;
  std::vector<OptionEntry> options;
};

// HH:MM:SS.hh, two digits each.
bool ParseTime(const std::string& text, sim::StartTime* t) {
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
  unsigned field[4];
  for (int i = 0; i < 4; ++i) {
    const char high = text[3 * i], low = text[3 * i + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return false;
    field[i] = static_cast<unsigned>((high - '0') * 10 + (low - '0'));
  }
  if (field[0] > 23 || field[1] > 59 || field[2] > 59) return false;
  *t = sim::StartTime{static_cast<uint8_t>(field[0]), static_cast<uint8_t>(field[1]),
                      static_cast<uint8_t>(field[2]), static_cast<uint8_t>(field[3])};
  return true;
}

bool Fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// A printer-port table entry: 0 for none, else the base of three ports.
bool ParsePort(const std::string& v, bool zero_allowed, uint16_t* port, std::string* why) {
  unsigned long n = 0;
  if (!ParseNumber(v, 0xFFFD, &n) || (n == 0 && !zero_allowed))
    return Fail(why, zero_allowed ? "0 for no port, or the base of three ports, 1 to 0xFFFD"
                                  : "the base of three ports, 1 to 0xFFFD");
  *port = static_cast<uint16_t>(n);
  return true;
}

// A moment or a length of time in seconds: whole, or with up to three decimals; at most a day.
bool ParseSecondsOrZero(const std::string& text, uint64_t* ns) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  unsigned long s = 0, ms = 0;
  if (whole.find_first_not_of("0123456789") != std::string::npos || !ParseNumber(whole, 86400, &s))
    return false;
  if (point != std::string::npos) {
    if (fraction.empty() || fraction.size() > 3 ||
        fraction.find_first_not_of("0123456789") != std::string::npos)
      return false;
    ms = std::stoul(fraction + std::string(3 - fraction.size(), '0'));
  }
  const uint64_t total = (s * 1000ull + ms) * 1'000'000ull;
  if (total > 86400ull * 1'000'000'000ull) return false;
  *ns = total;
  return true;
}

// As above, and above 0.
bool ParseSeconds(const std::string& text, uint64_t* ns) {
  uint64_t total = 0;
  if (!ParseSecondsOrZero(text, &total) || total == 0) return false;
  *ns = total;
  return true;
}

bool ParseTemperature(const std::string& v, sim::TemperatureSource* source, std::string* why) {
  sim::TemperatureSource parsed;
  if (!sim::parse_temperature(v, &parsed, why)) return false;
  if (!sim::within_sensor_range(parsed))
    return Fail(why, "outside what the LM75 measures, -55 to +125 degrees Celsius");
  *source = parsed;
  return true;
}

bool SetTemperature(Options& o, const std::string& v, std::string* why) {
  return ParseTemperature(v, &o.machine.temperature, why);
}

std::string AddressText(uint8_t address) {
  char text[8];
  snprintf(text, sizeof text, "0x%02x", address);
  return text;
}

bool ParseSensorAddress(const std::string& text, uint8_t* address, std::string* why) {
  unsigned long n = 0;
  if (!ParseNumber(text, 0xFF, &n) || !lm75::IsSensorAddress(static_cast<int>(n)))
    return Fail(why, "an address from 0x48 to 0x4f, as the address pins A2..A0 select it");
  *address = static_cast<uint8_t>(n);
  return true;
}

// The part a sensor of that resolution is: the LM75's relatives differ in more than that.
struct SensorKind {
  const char* bits;
  const sim::Lm75Model* model;
};
constexpr SensorKind kSensorKinds[] = {
    {"9", &sim::kLm75},
    {"10", &sim::kTmp75},
    {"11", &sim::kLm75b},
    {"12", &sim::kTmp75},
};

// ADDR[:BITS]=T
bool AddSensor(Options& o, const std::string& v, std::string* why) {
  const size_t equals = v.find('=');
  if (equals == std::string::npos)
    return Fail(why, "ADDR[:BITS]=TEMPERATURE, e.g. 0x49:11=23.5 or 0x4c:12=20:30:60");
  const std::string part = v.substr(0, equals);
  const size_t colon = part.find(':');
  sim::FittedSensor sensor;
  if (!ParseSensorAddress(part.substr(0, colon), &sensor.address, why)) return false;
  if (colon != std::string::npos) {
    const std::string bits = part.substr(colon + 1);
    const auto kind = std::find_if(std::begin(kSensorKinds), std::end(kSensorKinds),
                                   [&](const SensorKind& k) { return bits == k.bits; });
    if (kind == std::end(kSensorKinds))
      return Fail(why, "BITS is 9 (an LM75), 11 (an LM75B) or 10 or 12 (a TMP75)");
    sensor.model = kind->model;
  }
  if (!ParseTemperature(v.substr(equals + 1), &sensor.temperature, why)) return false;
  for (const sim::FittedSensor& other : o.machine.sensors)
    if (other.address == sensor.address)
      return Fail(why, "a sensor at " + AddressText(sensor.address) + " is given already");
  o.machine.sensors.push_back(sensor);
  return true;
}

// ADDR:FROM:TO
bool AddSensorGap(Options& o, const std::string& v, std::string* why) {
  const size_t first = v.find(':');
  const size_t second = first == std::string::npos ? first : v.find(':', first + 1);
  if (second == std::string::npos)
    return Fail(why, "ADDR:FROM:TO, seconds of virtual time from the start, e.g. 0x49:2:4.5");
  Options::SensorGap gap{};
  if (!ParseSensorAddress(v.substr(0, first), &gap.address, why)) return false;
  if (!ParseSecondsOrZero(v.substr(first + 1, second - first - 1), &gap.from_ns) ||
      !ParseSecondsOrZero(v.substr(second + 1), &gap.to_ns) || gap.to_ns <= gap.from_ns)
    return Fail(why,
                "FROM and TO are seconds from 0 to 86400 with up to three decimals, FROM "
                "before TO");
  o.sensor_gaps.push_back(gap);
  return true;
}

bool SetPath(std::string* path, const std::string& v, std::string* why) {
  if (v.empty()) return Fail(why, "a file name");
  *path = v;
  return true;
}

// --- The program's sensors and limits ------------------------------------------------------

// What a command-tail error means, said for the lm75 command's options.
std::string TailErrorText(TailError error) {
  switch (error) {
    case TailError::kBadAddress:
      return "an address from 0x48 to 0x4f, by the address pins A2 A1 A0";
    case TailError::kBadBits:
      return "a resolution of 9, 10, 11 or 12 bits";
    case TailError::kAddressTwice:
      return "an address listed twice";
    case TailError::kBadTemperature:
      return "degrees Celsius in steps of 0.5 from -128 to 127.5, as TOS and THYST hold them";
    case TailError::kHysteresisBelow:
      return "HIGH - 5, the HYST without one, is below -128: give HYST";
    case TailError::kHysteresisAbove:
      return "HYST above HIGH";
    case TailError::kLimitNotListed:
      return "a sensor that --sensors does not list";
    case TailError::kLimitTwice:
      return "a second limit for the same sensors";
    case TailError::kUnknownItem:
    case TailError::kSensorsTwice:
    case TailError::kNone:
      break;
  }
  return "not understood";
}

bool CheckTailItem(const std::string& item, std::string* why) {
  CommandTail tail;
  const TailResult result = ParseCommandTail(item.data(), static_cast<int16_t>(item.size()), &tail);
  if (result.error == TailError::kNone || result.error == TailError::kLimitNotListed) return true;
  return Fail(why, TailErrorText(result.error));
}

// 0x48 to 0x4f as the command tail writes it: "49".
bool TailAddress(const std::string& text, std::string* out, std::string* why) {
  unsigned long address = 0;
  if (!ParseNumber(text, 0xFF, &address) || address < kFirstSensorAddress ||
      address >= kFirstSensorAddress + kSensorAddresses)
    return Fail(why, TailErrorText(TailError::kBadAddress));
  char hex[3];
  snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(address));
  *out = hex;
  return true;
}

// ADDR[:BITS],... or scan.
bool SetSensors(Options& o, const std::string& v, std::string* why) {
  if (v == "scan") {
    o.sensors_item = "/S:ALL";
    return true;
  }
  std::string item = "/S:";
  size_t start = 0;
  for (;;) {
    const size_t comma = v.find(',', start);
    const std::string sensor = v.substr(start, comma - start);
    const size_t colon = sensor.find(':');
    std::string address;
    if (!TailAddress(sensor.substr(0, colon), &address, why)) return false;
    if (start != 0) item += ",";
    item += address;
    if (colon != std::string::npos) {
      const std::string bits = sensor.substr(colon + 1);
      if (bits.empty() || bits.find_first_not_of("0123456789") != std::string::npos)
        return Fail(why, TailErrorText(TailError::kBadBits));
      item += ":" + bits;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (!CheckTailItem(item, why)) return false;
  o.sensors_item = item;
  return true;
}

// [ADDR=]HIGH[:HYST]
bool AddLimit(Options& o, const std::string& v, std::string* why) {
  const size_t equals = v.find('=');
  std::string item = "/L:";
  if (equals != std::string::npos) {
    std::string address;
    if (!TailAddress(v.substr(0, equals), &address, why)) return false;
    item += address + "=";
  }
  const std::string pair = equals == std::string::npos ? v : v.substr(equals + 1);
  // Nothing but what a temperature is written with reaches the tail.
  if (pair.empty() || pair.find_first_not_of("0123456789+-.:") != std::string::npos)
    return Fail(why, TailErrorText(TailError::kBadTemperature));
  item += pair;
  if (!CheckTailItem(item, why)) return false;
  o.limit_items.push_back(item);
  o.limit_values.push_back(v);
  return true;
}

// Text as DOS hands it to a program: at most 126 bytes, no control characters (a CR would end
// it early).
bool SetDosArgs(Options& o, const std::string& v, std::string* why) {
  if (v.size() > sim::Machine::kLongestCommandTail)
    return Fail(why, "at most " + std::to_string(sim::Machine::kLongestCommandTail) +
                         " bytes, as DOS keeps a command tail");
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7F) return Fail(why, "printable text without control characters");
  o.dos_args = v;
  return true;
}

// The built-in program's command tail from --sensors and --limit; false with a message when
// the two do not go together.
bool SetCommandTail(Options& o, std::string* error) {
  std::string tail = o.sensors_item;
  std::vector<size_t> limit_starts;
  for (const std::string& limit : o.limit_items) {
    if (!tail.empty()) tail += " ";
    limit_starts.push_back(tail.size());
    tail += limit;
  }
  // The program finds its tail in the PSP, which holds no more than DOS gives any program: a
  // longer one would lose its end there, and with it a limit or part of one.
  if (tail.size() > sim::Machine::kLongestCommandTail) {
    *error = "--sensors and --limit make a command tail of " + std::to_string(tail.size()) +
             " bytes, more than the " + std::to_string(sim::Machine::kLongestCommandTail) +
             " that the program's PSP holds: write the limits shorter (60 for +60.0) or once "
             "for every sensor";
    return false;
  }
  CommandTail parsed;
  const TailResult result =
      ParseCommandTail(tail.data(), static_cast<int16_t>(tail.size()), &parsed);
  if (result.error != TailError::kNone) {
    // Only the limits' items fail here: each alone passed, and so did the list.
    size_t i = 0;
    while (i + 1 < limit_starts.size() && limit_starts[i] != static_cast<size_t>(result.item_start))
      ++i;
    *error = "--limit " + Shown(o.limit_values[i]) + ": " + TailErrorText(result.error);
    return false;
  }
  o.machine.command_tail = tail;
  return true;
}

// --- MQTT -----------------------------------------------------------------------------------

bool Given(const std::vector<std::string>& given, const char* name);

// A topic prefix, or Home Assistant's discovery prefix: UTF-8 text that MQTT takes, in levels
// without MQTT's wildcards, none of them empty (a leading or trailing '/' or a '//' makes a
// topic nobody subscribes to by accident).
bool SetTopicPrefix(std::string* prefix, const std::string& v, std::string* why) {
  const std::string fault = readings::MqttTextFault(v);
  if (!fault.empty())
    return Fail(why, fault + ": a topic is UTF-8 text without control characters");
  if (v.size() > readings::kLongestTopicPrefix)
    return Fail(why, "longer than " + std::to_string(readings::kLongestTopicPrefix) + " bytes");
  if (v.empty() || v.front() == '/' || v.back() == '/' || v.find("//") != std::string::npos ||
      v.find_first_of("+#") != std::string::npos)
    return Fail(why, "topic levels separated by '/', without '+', '#' or an empty level");
  *prefix = v;
  return true;
}

const OptionGroup& MqttOptions() {
  static const OptionGroup group = {
      "Home automation (MQTT):",
      {
          {"--mqtt", "URL",
           "publish to an MQTT broker: mqtt://[USER@]HOST[:PORT] (1883), or\n"
           "mqtts://... for TLS (8883); state, availability with a last\n"
           "will, Home Assistant discovery; an absent broker is retried",
           [](Options& o, const std::string& v, std::string* why) {
             if (!readings::ParseMqttUrl(v, &o.mqtt.broker, why)) return false;
             o.mqtt.url = v;
             return true;
           }},
          {"--mqtt-topic", "PREFIX", "PREFIX/state, PREFIX/availability (lm75/<host name>)",
           [](Options& o, const std::string& v, std::string* why) {
             return SetTopicPrefix(&o.mqtt.topic, v, why);
           }},
          {"--publish-interval", "S", "publish the latest reading at most every S seconds (5)",
           [](Options& o, const std::string& v, std::string* why) {
             unsigned long n = 0;
             if (!ParseNumber(v, 86400, &n) || n == 0)
               return Fail(why, "whole seconds from 1 to 86400");
             o.mqtt.publish_interval_s = static_cast<unsigned>(n);
             return true;
           }},
          {"--mqtt-user", "NAME", "the user name to log in with (or USER@ in the URL)",
           [](Options& o, const std::string& v, std::string* why) {
             if (v.empty()) return Fail(why, "a user name");
             if (!readings::CheckMqttUser(v, why)) return false;
             o.mqtt.user = v;
             return true;
           }},
          {"--mqtt-password-file", "FILE",
           "the password: the file's first line (else LM75_MQTT_PASSWORD;\n"
           "never on the command line)",
           [](Options& o, const std::string& v, std::string* why) {
             return SetPath(&o.mqtt.password_file, v, why);
           }},
          {"--mqtt-cafile", "FILE", "with mqtts://: the CA certificates (the system's store)",
           [](Options& o, const std::string& v, std::string* why) {
             return SetPath(&o.mqtt.cafile, v, why);
           }},
          {"--mqtt-discovery-prefix", "P", "Home Assistant's discovery prefix (homeassistant)",
           [](Options& o, const std::string& v, std::string* why) {
             return SetTopicPrefix(&o.mqtt.discovery_prefix, v, why);
           }},
      }};
  return group;
}

bool CheckMqttCombinations(const Options& o, const std::vector<std::string>& given,
                           std::string* error) {
  auto refuse = [&](const std::string& text) {
    *error = text;
    return false;
  };
  if (o.mqtt.url.empty()) {
    for (const OptionEntry& option : MqttOptions().options)
      if (Given(given, option.name))
        return refuse(std::string(option.name) + " is a setting of --mqtt, which is not given");
    return true;
  }
#ifndef LM75_HAVE_MQTT
  return refuse("--mqtt: this lm75 was built without MQTT (libmosquitto-dev was missing)");
#endif
  if (!o.mqtt.cafile.empty() && !o.mqtt.broker.tls)
    return refuse("--mqtt-cafile is for TLS: the URL begins with mqtts://");
  if (!o.mqtt.user.empty() && !o.mqtt.broker.user.empty() && o.mqtt.user != o.mqtt.broker.user)
    return refuse("--mqtt-user and the URL name different users; give one");
  return true;
}

// --- end of MQTT ----------------------------------------------------------------------------

#define SWITCH(field) [](Options& o, const std::string&, std::string*) { return o.field = true; }
#define SWITCH_OFF(field)                            \
  [](Options& o, const std::string&, std::string*) { \
    o.field = false;                                 \
    return true;                                     \
  }
#define PATH(field) \
  [](Options& o, const std::string& v, std::string* why) { return SetPath(&o.field, v, why); }

const std::vector<OptionGroup>& Table() {
  static const std::vector<OptionGroup> table = {
      {"The virtual PC:",
       {
           {"--lpt1", "ADDR", "LPT1's printer-port table entry, 0 = no port (0x378)",
            [](Options& o, const std::string& v, std::string* why) {
              return ParsePort(v, true, &o.machine.lpt1, why);
            }},
           {"--lpt2", "ADDR", "LPT2's entry; with one the program asks for the port (0)",
            [](Options& o, const std::string& v, std::string* why) {
              return ParsePort(v, true, &o.machine.lpt2, why);
            }},
           {"--adapter-port", "ADDR", "port the adapter is plugged into (LPT1's entry)",
            [](Options& o, const std::string& v, std::string* why) {
              uint16_t port = 0;
              if (!ParsePort(v, false, &port, why)) return false;
              o.machine.adapter_port = port;
              return true;
            }},
           {"--video-mode", "N", "display mode at start: 3, 2, 1, 0 or 7 (monochrome) (3)",
            [](Options& o, const std::string& v, std::string* why) {
              unsigned long n = 0;
              if (!ParseNumber(v, 7, &n) || (n > 3 && n != 7)) return Fail(why, "0, 1, 2, 3 or 7");
              o.machine.video_mode = static_cast<uint8_t>(n);
              return true;
            }},
           {"--time", "HH:MM:SS.hh",
            "time of day at start (host clock; 12:00:00.00 in virtual time)",
            [](Options& o, const std::string& v, std::string* why) {
              sim::StartTime t;
              if (!ParseTime(v, &t)) return Fail(why, "HH:MM:SS.hh, e.g. 23:59:59.00");
              o.machine.start_time = t;
              return true;
            }},
           {"--keys", "TEXT",
            "keys waiting at start: characters, \\xNN, {ctrl-break}, {f1},\n"
            "{up}, {enter}, {esc}, ...",
            [](Options& o, const std::string& v, std::string* why) {
              return sim::keys::parse(v, &o.machine.keys, why);
            }},
           {"--quit-after", "N", "type a key just before the N-th keyboard poll (N cycles)",
            [](Options& o, const std::string& v, std::string* why) {
              unsigned long n = 0;
              if (!ParseNumber(v, 1000000000UL, &n) || n == 0)
                return Fail(why, "a count from 1 to 1000000000");
              o.machine.quit_after = n;
              return true;
            }},
           {"--virtual-time", nullptr, "run as fast as the host allows, deterministic",
            [](Options& o, const std::string&, std::string*) {
              o.machine.clock_mode = sim::Clock::Mode::kVirtual;
              return true;
            }},
           {"--temperature", "T",
            "what the sensor at 0x48 measures: 23.5, or a ramp\n"
            "FROM:TO:SECONDS, -55 to +125 (slow drift around 22 C)",
            SetTemperature},
           {"--register", "HEX", "raw temperature register the sensor returns, e.g. 0x8000",
            [](Options& o, const std::string& v, std::string* why) {
              return sim::parse_register(v, &o.machine.temperature, why);
            }},
           {"--fault", "NAME",
            "no-sensor, wrong-address (of the sensor at 0x48),\n"
            "sda-stuck-low, scl-stuck-low",
            [](Options& o, const std::string& v, std::string* why) {
              return sim::parse_fault(v, &o.machine.fault, why);
            }},
           {"--sensor", "ADDR[:BITS]=T",
            "one more sensor on the bus at ADDR, 0x48 to 0x4f by its\n"
            "address pins, measuring T as --temperature takes it; BITS\n"
            "9: an LM75 (the default), 11: an LM75B (0.125 C), 10 or 12:\n"
            "a TMP75 (9 bits until its configuration asks for 10 to 12);\n"
            "at 0x48 in place of the adapter's LM75; repeatable",
            AddSensor},
           {"--sensor-gap", "ADDR:FROM:TO",
            "the sensor at ADDR stops answering from FROM to TO seconds\n"
            "of virtual time, as if its SCL and SDA came loose; repeatable",
            AddSensorGap},
           {"--break", "on|off", "DOS BREAK setting (off)",
            [](Options& o, const std::string& v, std::string* why) {
              if (v != "on" && v != "off") return Fail(why, "on or off");
              o.machine.dos_break = v == "on";
              return true;
            }},
           {"--no-coprocessor", nullptr,
            "with --dos: the CPU has no maths coprocessor (a 386SX or\n486SX on its own; LM75.COM "
            "runs as with one)",
            SWITCH_OFF(coprocessor)},
           {"--dos", "FILE.COM", "run this DOS program instead of the built-in one",
            PATH(dos_program)},
           {"--dos-args", "TEXT",
            "with --dos: the DOS program's command tail, e.g. '/S:ALL'\n"
            "(in its PSP, as DOS hands it; at most 126 bytes)",
            SetDosArgs},
       }},
      {"The sensors:",
       {
           {"--sensors", "LIST",
            "the sensors read each cycle: ADDR[:BITS],... with ADDR 0x48 to\n"
            "0x4f and BITS 9 (LM75, the default), 10, 11 or 12; or scan:\n"
            "every address that answers after power-on (0x48)",
            SetSensors},
           {"--limit", "[ADDR=]HIGH[:HYST]",
            "write TOS and THYST (degrees C, steps of 0.5; HYST HIGH - 5)\n"
            "after power-on and read them back, for the sensor at ADDR or\n"
            "every one; repeatable (limits are read, not written)",
            AddLimit},
       }},
      {"The real adapter:",
       {
           {"--parport", "DEVICE",
            "the adapter's registers on a real parallel port through ppdev,\n"
            "e.g. /dev/parport0 (real time only)",
            PATH(parport)},
           {"--check", nullptr,
            "test the adapter step by step (lines, loop-back, address scan,\n"
            "registers) instead of measuring",
            SWITCH(check)},
       }},
      {"Readings:",
       {
           {"--log", "FILE",
            "append one CSV line per measurement: time,celsius,byte1,byte2,\n"
            "acknowledged (- = standard output); a restart continues the file",
            PATH(log)},
           {"--log-interval", "SECONDS",
            "with --log: one line per interval, the newest acknowledged\n"
            "reading at its end (e.g. 10 or 0.5), in place of one per measurement",
            [](Options& o, const std::string& v, std::string* why) {
              return ParseSeconds(v, &o.log_interval_ns) ||
                     Fail(why, "seconds above 0, at most 86400, up to three decimals");
            }},
           {"--once", nullptr,
            "print one reading (23.5) and exit; it is the first reading taken\n"
            "at least " +
                readings::Duration(sim::Lm75::kLongestConversionNs) +
                " after power-on (an LM75 reads 0.0 until its first\n"
                "conversion); exit 1 when the sensor does not answer",
            SWITCH(once)},
           {"--json", nullptr, "with --once: the reading as JSON", SWITCH(json)},
           {"--no-chart", nullptr, "no temperature chart beside the screen in a wide terminal",
            SWITCH_OFF(chart)},
       }},
      {"Serving:",
       {
           {"--serve", "[ADDR:]PORT",
            "HTTP server: /metrics (Prometheus), /api/reading,\n"
            "/api/readings?seconds=N, a live page at /; PORT alone listens\n"
            "on 127.0.0.1 only, 0.0.0.0:PORT or [::]:PORT on every address;\n"
            "port 0 takes any free port (the line lm75: serving URL says it)",
            [](Options& o, const std::string& v, std::string* why) {
              ServeAddress address;
              if (!ParseServeAddress(v, &address, why)) return false;
              o.serve = address;
              return true;
            }},
       }},
      {"Recording:",
       {
           {"--screen-dump", "FILE", "the screen right before the program ended, as JSON",
            PATH(screen_dump)},
           {"--screen-log", "FILE", "one JSON line with the screen per keyboard poll",
            PATH(screen_log)},
           {"--trace", "FILE", "VCD of scl, sda and vcc, time in ns", PATH(trace)},
           {"--io-log", "FILE", "one line per port access: ns, in/out, port, value", PATH(io_log)},
           {"--headless", nullptr, "no terminal drawing (also when stdout is no terminal)",
            SWITCH(headless)},
           {"--version", nullptr, "the version of lm75", SWITCH(version)},
           {"--help", nullptr, "this text", SWITCH(help)},
       }},
  };
  return table;
}

#undef SWITCH
#undef SWITCH_OFF
#undef PATH

// Every group of the help, the ones of the readings' network outputs after the table's.
std::vector<const OptionGroup*> Groups() {
  std::vector<const OptionGroup*> groups;
  for (const OptionGroup& group : Table()) groups.push_back(&group);
  groups.push_back(&MqttOptions());
  return groups;
}

const OptionEntry* Find(std::string_view name) {
  if (name == "-h") name = "--help";
  for (const OptionGroup* group : Groups())
    for (const OptionEntry& option : group->options)
      if (name == option.name) return &option;
  return nullptr;
}

bool Given(const std::vector<std::string>& given, const char* name) {
  return std::find(given.begin(), given.end(), name) != given.end();
}

// The virtual sensors: one part per address, every gap in a sensor that is there.
bool CheckSensors(const Options& o, const std::vector<std::string>& given, std::string* error) {
  auto refuse = [&](const std::string& text) {
    *error = text;
    return false;
  };
  const uint8_t own = sim::Adapter::kSensorAddressPinsLow;
  auto given_at = [&](uint8_t address) {
    return std::any_of(o.machine.sensors.begin(), o.machine.sensors.end(),
                       [&](const sim::FittedSensor& s) { return s.address == address; });
  };
  if (given_at(own)) {
    for (const char* source : {"--temperature", "--register"})
      if (Given(given, source))
        return refuse(std::string("--sensor 0x48 and ") + source +
                      " both say what the sensor at 0x48 reads; give one");
    if (o.machine.fault == sim::Fault::kNoSensor)
      return refuse("--sensor 0x48 puts a sensor where --fault no-sensor says there is none");
  }
  if (o.machine.fault == sim::Fault::kWrongAddress &&
      given_at(sim::Adapter::kSensorAddressPinsFloating))
    return refuse(
        "--fault wrong-address moves the sensor at 0x48 to 0x4f, where --sensor has one "
        "already");
  for (const Options::SensorGap& gap : o.sensor_gaps) {
    const bool there =
        given_at(gap.address) || (gap.address == own && o.machine.fault != sim::Fault::kNoSensor);
    if (!there)
      return refuse("--sensor-gap names " + AddressText(gap.address) +
                    ", where there is no sensor (give it with --sensor)");
  }
  return true;
}

// Options that cannot go together, and outputs that would overwrite each other.
bool CheckCombinations(const Options& o, const std::vector<std::string>& given,
                       std::string* error) {
  auto refuse = [&](const std::string& text) {
    *error = text;
    return false;
  };
  if (Given(given, "--register") && Given(given, "--temperature"))
    return refuse("--register and --temperature both say what the sensor reads; give one");
  if (!CheckSensors(o, given, error)) return false;
  if (!o.parport.empty()) {
    for (const char* virtual_only : {"--virtual-time", "--temperature", "--register", "--fault",
                                     "--trace", "--sensor", "--sensor-gap"})
      if (Given(given, virtual_only))
        return refuse(std::string("--parport measures the real sensor in real time; ") +
                      virtual_only + " is for the virtual PC");
  }
  if (o.json && !o.once) return refuse("--json goes with --once");
  if (Given(given, "--log-interval") && o.log.empty())
    return refuse("--log-interval goes with --log");
  if (!o.coprocessor && o.dos_program.empty())
    return refuse("--no-coprocessor is for a DOS program run with --dos");
  if (o.serve && !HttpServerBuiltIn())
    return refuse(
        "this build of lm75 has no HTTP server (libmicrohttpd was not found when it "
        "was built); --serve is not available");
  if (o.dos_args && o.dos_program.empty()) return refuse("--dos-args goes with --dos");
  if (!o.dos_program.empty()) {
    for (const char* built_in_only : {"--sensors", "--limit"})
      if (Given(given, built_in_only))
        return refuse(std::string(built_in_only) +
                      " is for the built-in program; a DOS program takes its command tail "
                      "from --dos-args (LM75.COM: /S:48,49:11 /L:60:55)");
  }
  if (o.check) {
    for (const char* program_only :
         {"--dos", "--once", "--log", "--quit-after", "--keys", "--sensors", "--limit"})
      if (Given(given, program_only))
        return refuse(std::string("--check tests the adapter and runs no program; ") +
                      program_only + " does not apply");
  }
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--screen-dump", &o.screen_dump},
      {"--screen-log", &o.screen_log},
      {"--trace", &o.trace},
      {"--io-log", &o.io_log},
      {"--log", &o.log},
  };
  if (!CheckMqttCombinations(o, given, error)) return false;
  if (const std::string refused = OutputRefusedBy(o); !refused.empty()) return refuse(refused);
  for (size_t i = 0; i < std::size(outputs); ++i)
    for (size_t j = i + 1; j < std::size(outputs); ++j)
      if (!outputs[i].second->empty() && *outputs[i].second == *outputs[j].second)
        return refuse(std::string(outputs[i].first) + " and " + outputs[j].first +
                      " name the same file '" + Shown(*outputs[i].second) + "'");
  return true;
}

}  // namespace

readings::SensorList SensorListFor(const Options& o) {
  const std::string& text = o.machine.command_tail;
  CommandTail tail;
  readings::SensorList sensors;
  if (ParseCommandTail(text.data(), static_cast<int16_t>(text.size()), &tail).error !=
          TailError::kNone ||
      tail.usage || (!tail.scan && tail.count == 0))
    return sensors;
  sensors = readings::SensorList::Empty();
  sensors.scan = tail.scan;
  for (uint8_t i = 0; i < tail.count; ++i)
    sensors.add(tail.sensors[i].address, tail.sensors[i].bits);
  return sensors;
}

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  std::vector<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const OptionEntry* option = Find(name);
    if (option == nullptr) {
      *error = arg.empty() || arg[0] != '-' ? "unexpected argument '" + Shown(arg) +
                                                  "': lm75 takes options only (see --help)"
               : name == "--mqtt-password"
                   ? "unknown option '" + Shown(name) +
                         "': the password is read from --mqtt-password-file FILE or from "
                         "LM75_MQTT_PASSWORD, never from the command line"
                   : "unknown option '" + Shown(name) + "' (see --help)";
      return false;
    }
    std::string value;
    if (option->argument == nullptr) {
      if (equals != std::string::npos) {
        *error = Shown(name) + " takes no value";
        return false;
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      *error = name + " needs a value (" + option->argument + ")";
      return false;
    }
    std::string why;
    if (!option->apply(*o, value, &why)) {
      // A password typed into the URL in spite of the rule is not echoed.
      const std::string shown = name == "--mqtt" ? readings::MqttUrlForDisplay(value) : value;
      *error = "invalid value for " + name + ": '" + Shown(shown) + "' (" + why + ")";
      return false;
    }
    given.push_back(option->name);
  }
  if (!CheckCombinations(*o, given, error)) return false;
  if (o->dos_args) o->machine.command_tail = *o->dos_args;
  if (o->dos_program.empty()) return SetCommandTail(*o, error);
  return true;
}

std::string Usage() {
  std::string text =
      "Usage: lm75 [OPTION]...\n"
      "Temperature monitor for an LM75 sensor on the PC's parallel port: the sensor is powered\n"
      "from D7 and read over I2C on the control and status lines about 11 times a second, and\n"
      "the program shows it on a 40-column screen. It runs on a virtual PC, with a virtual\n"
      "sensor or with the adapter on a real port (--parport). Any key ends the measurement.\n";
  constexpr size_t kHelpColumn = 28;
  for (const OptionGroup* group : Groups()) {
    text += std::string("\n") + group->title + "\n";
    for (const OptionEntry& option : group->options) {
      std::string left = std::string("  ") + option.name;
      if (option.argument) left += std::string(" ") + option.argument;
      left += left.size() + 1 < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : " ";
      std::string_view help = option.help;
      for (size_t line = 0; !help.empty(); ++line) {
        const size_t end = std::min(help.find('\n'), help.size());
        text += (line == 0 ? left : std::string(kHelpColumn, ' '));
        text.append(help.substr(0, end));
        text += "\n";
        help.remove_prefix(std::min(end + 1, help.size()));
      }
    }
  }
  text +=
      "\n"
      "Options take --opt value or --opt=value; numbers are decimal or 0x hex.\n"
      "\n"
      "Environment: LM75_MQTT_PASSWORD, the MQTT password when no --mqtt-password-file is\n"
      "given (lm75 wipes it from its environment as it starts).\n"
      "\n"
      "Exit status: the program's own (0; 1 when it cannot run, as for --check, --once and\n"
      "--parport when they cannot do their job); 2 for a usage error or a file that cannot be\n"
      "a .COM program; 3 when the program waits for a key that nothing will type; 4 when a\n"
      "DOS program fails while running; 5 when an output file cannot be written; 128+N when\n"
      "signal N stopped a program that did not end its own way within " +
      readings::Duration(uint64_t{SignalGuard::kGraceMs} * 1'000'000) + ".\n";
  return text;
}

}  // namespace cli
