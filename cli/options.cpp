#include "cli/options.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "sim/keys.h"

namespace cli {

const char kUsage[] =
    "Usage: lm75 [OPTION]...\n"
    "Temperature monitor for an LM75 sensor on the PC's parallel port, run on a virtual PC:\n"
    "the sensor is powered from D7, read over I2C on the control and status lines about 11\n"
    "times a second, and shown on a 40-column screen. Any key ends the measurement.\n"
    "\n"
    "The virtual PC:\n"
    "  --lpt1 ADDR, --lpt2 ADDR  printer-port table entries, 0 = no port (0x378, 0)\n"
    "  --adapter-port ADDR       port the adapter is plugged into (LPT1's entry)\n"
    "  --video-mode N            display mode at start: 3, 2, 1, 0 or 7 (monochrome) (3)\n"
    "  --time HH:MM:SS.hh        time of day at start (host clock; 12:00:00.00 in virtual time)\n"
    "  --keys TEXT               keys waiting at start: characters, \\xNN, {ctrl-break}, {f1},\n"
    "                            {up}, {enter}, {esc}, ...\n"
    "  --quit-after N            type a key just before the N-th keyboard poll (N cycles)\n"
    "  --virtual-time            run as fast as the host allows, deterministic\n"
    "  --temperature T           23.5, or a ramp FROM:TO:SECONDS (slow drift around 22 C)\n"
    "  --register HEX            raw temperature register the sensor returns, e.g. 0x8000\n"
    "  --fault NAME              no-sensor, wrong-address, sda-stuck-low, scl-stuck-low\n"
    "  --break on|off            DOS BREAK setting (off)\n"
    "  --dos FILE.COM            run this DOS program instead of the built-in one\n"
    "\n"
    "Recording:\n"
    "  --screen-dump FILE        the screen right before the program ended, as JSON\n"
    "  --screen-log FILE         one JSON line with the screen per keyboard poll\n"
    "  --trace FILE              VCD of scl, sda and vcc, time in ns\n"
    "  --io-log FILE             one line per port access: ns, in/out, port, value\n"
    "  --headless                no terminal drawing (also when stdout is no terminal)\n"
    "  --help                    this text\n"
    "\n"
    "Exit status: the program's own (0, or 1 when it cannot run); 2 for a usage error; 3 when\n"
    "the program waits for a key that nothing will type; 4 when a DOS program fails.\n";

namespace {

bool ParseUnsigned(const std::string& text, unsigned long max, unsigned long* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || v > max) return false;
  *value = v;
  return true;
}

bool ParseTime(const std::string& text, sim::StartTime* t) {
  unsigned h, m, s, hh;
  char tail;
  if (sscanf(text.c_str(), "%2u:%2u:%2u.%2u%c", &h, &m, &s, &hh, &tail) != 4) return false;
  if (text.size() != 11 || h > 23 || m > 59 || s > 59 || hh > 99) return false;
  *t = sim::StartTime{static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s),
                      static_cast<uint8_t>(hh)};
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    auto bad = [&](const std::string& v, const char* what) {
      *error = "invalid value for " + name + ": '" + v + "' (" + what + ")";
      return false;
    };
    std::string v;
    unsigned long n = 0;
    if (name == "--help" || name == "-h") {
      o->help = true;
    } else if (name == "--virtual-time") {
      o->machine.clock_mode = sim::Clock::Mode::kVirtual;
    } else if (name == "--headless") {
      o->headless = true;
    } else if (name == "--lpt1" || name == "--lpt2" || name == "--adapter-port") {
      if (!value(&v)) return false;
      if (!ParseUnsigned(v, 0xFFFF, &n)) return bad(v, "a port address, 0 to 0xFFFF");
      if (name == "--lpt1") o->machine.lpt1 = static_cast<uint16_t>(n);
      if (name == "--lpt2") o->machine.lpt2 = static_cast<uint16_t>(n);
      if (name == "--adapter-port") {
        if (n == 0 || n > 0xFFFD) return bad(v, "the base of three ports, 1 to 0xFFFD");
        o->machine.adapter_port = static_cast<uint16_t>(n);
      }
    } else if (name == "--video-mode") {
      if (!value(&v)) return false;
      if (!ParseUnsigned(v, 7, &n) || (n > 3 && n != 7)) return bad(v, "0, 1, 2, 3 or 7");
      o->machine.video_mode = static_cast<uint8_t>(n);
    } else if (name == "--time") {
      if (!value(&v)) return false;
      sim::StartTime t;
      if (!ParseTime(v, &t)) return bad(v, "HH:MM:SS.hh, e.g. 23:59:59.00");
      o->machine.start_time = t;
    } else if (name == "--keys") {
      if (!value(&v)) return false;
      std::string why;
      if (!sim::keys::parse(v, &o->machine.keys, &why)) return bad(v, why.c_str());
    } else if (name == "--quit-after") {
      if (!value(&v)) return false;
      if (!ParseUnsigned(v, 1000000000UL, &n) || n == 0) return bad(v, "a count from 1");
      o->machine.quit_after = n;
    } else if (name == "--temperature") {
      if (!value(&v)) return false;
      std::string why;
      if (!sim::parse_temperature(v, &o->machine.temperature, &why)) return bad(v, why.c_str());
    } else if (name == "--register") {
      if (!value(&v)) return false;
      std::string why;
      if (!sim::parse_register(v, &o->machine.temperature, &why)) return bad(v, why.c_str());
    } else if (name == "--fault") {
      if (!value(&v)) return false;
      std::string why;
      if (!sim::parse_fault(v, &o->machine.fault, &why)) return bad(v, why.c_str());
    } else if (name == "--break") {
      if (!value(&v)) return false;
      if (v != "on" && v != "off") return bad(v, "on or off");
      o->machine.dos_break = v == "on";
    } else if (name == "--dos") {
      if (!value(&o->dos_program)) return false;
    } else if (name == "--screen-dump") {
      if (!value(&o->screen_dump)) return false;
    } else if (name == "--screen-log") {
      if (!value(&o->screen_log)) return false;
    } else if (name == "--trace") {
      if (!value(&o->trace)) return false;
    } else if (name == "--io-log") {
      if (!value(&o->io_log)) return false;
    } else {
      *error = "unknown option '" + name + "' (see --help)";
      return false;
    }
  }
  return true;
}

}  // namespace cli
