// The whole program on the virtual PC in virtual time: what the screen shows, how the run ends,
// which ports it touches and what goes over the bus.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim/bios/keys.h"
#include "tests/program/run_fixture.h"

namespace {

using test::Outcome;
using test::RunProgramOn;
using test::RunSetup;
using test::VirtualPc;

const std::string kTitle = " Temperaturmessung          >>qel'02<<";
const std::string kSubtitle = " LM75  <->  i2c-BUS  <->  Parallelport";

std::string Padded(const std::string& s, size_t columns = 40) {
  return s + std::string(columns - s.size(), ' ');
}

std::vector<uint16_t> Keys(const char* text) {
  std::vector<uint16_t> words;
  std::string error;
  EXPECT_TRUE(sim::keys::parse(text, &words, &error)) << error;
  return words;
}

// Every scenario runs on both builds: the program built into lm75, and LM75.COM on the x86
// runner.
class Program : public ::testing::TestWithParam<test::Build> {};
class PrinterPortPrompt : public ::testing::TestWithParam<test::Build> {};

std::string BuildName(const ::testing::TestParamInfo<test::Build>& info) {
  return info.param == test::Build::kBuiltIn ? "BuiltIn" : "Dos";
}

RunSetup Cycles(uint64_t n, sim::MachineConfig c = VirtualPc()) {
  c.quit_after = n;
  RunSetup s;
  s.config = c;
  return s;
}

TEST_P(Program, DefaultStartShowsHeaderAndBlockAndEndsOnAKey) {
  RunSetup setup = Cycles(3);
  setup.log_io = true;
  Outcome run = RunProgramOn(setup, GetParam());

  EXPECT_EQ(run.stop.exit_code, 0);
  EXPECT_EQ(run.stop.message, "");
  EXPECT_EQ(run.polls, 3u);
  EXPECT_EQ(run.screen.mode, 1);
  EXPECT_EQ(run.screen.columns, 40);
  const std::string expected[25] = {
      "",
      kTitle,
      "",
      kSubtitle,
      "",
      "",
      "",
      "",
      " Temperatur           =  23.5\xF8"
      "C ",
      "",
      "",
      " Daten-Byte 1         =  23",
      "",
      " Daten-Byte 2         = 128",
      "",
      " Acknowledge vom LM75 =   0 Fehler",
      "",
      " Messungen/Sek        =   1",
  };
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(run.Text(row), Padded(expected[row - 1]));
    // The temperature line is 32 characters long and bright white; all else is light grey.
    EXPECT_EQ(run.Attributes(row), row == 9 ? std::string(32, '\x0F') + std::string(8, '\x07')
                                            : std::string(40, '\x07'));
  }
  EXPECT_EQ(run.screen.cursor_row, 18);  // row 19 counted from 1
  EXPECT_EQ(run.screen.cursor_column, 0);
  EXPECT_FALSE(run.screen.cursor_visible);

  // Started in mode 3, the program gives the mode back: the status block is gone.
  EXPECT_EQ(run.after.mode, 3);
  EXPECT_EQ(run.Text(9).substr(0, 11), " Temperatur");
  EXPECT_EQ(Outcome::TextOf(run.after, 9), std::string(80, ' '));
  EXPECT_TRUE(run.after.cursor_visible);

  // The sensor supply goes off before the program ends: the last port write is D7 low.
  const std::vector<test::PortAccess> accesses = run.Accesses();
  test::PortAccess last_out{};
  for (const test::PortAccess& a : accesses)
    if (a.out()) last_out = a;
  EXPECT_EQ(last_out.port, 0x378);
  EXPECT_EQ(last_out.value, 0x00);
}

// The port accesses from the program's first to the first cycle's read of the idle bus, one
// line each; the samples of the timer's count are one line per wait, and port B's bit 4, the
// refresh toggle that flips every 15 us, is left out.
std::vector<std::string> StartUpAccesses(const Outcome& run) {
  std::vector<std::string> lines;
  bool started = false;
  for (const test::PortAccess& a : run.Accesses()) {
    started = started || a.port == 0x37A;
    if (!started) continue;
    char line[32];
    if (!a.out() && a.port == 0x42) {
      if (lines.back() == "in 0x0042 ..") continue;
      snprintf(line, sizeof line, "in 0x0042 ..");
    } else {
      const uint8_t value = a.port == 0x61 ? a.value & ~0x10 : a.value;
      snprintf(line, sizeof line, "%s 0x%04x 0x%02x", a.out() ? "out" : "in", a.port, value);
    }
    lines.push_back(line);
    if (a.port == 0x379) break;
  }
  return lines;
}

std::vector<std::string> Delay(const char* port_b_read, const char* port_b_write) {
  return {std::string("in 0x0061 ") + port_b_read,
          std::string("out 0x0061 ") + port_b_write,
          "out 0x0043 0xa4",
          "out 0x0042 0xff",
          "out 0x0042 0xff",
          "in 0x0042 .."};
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_P(Program, StartsUpWithExactlyThesePortAccesses) {
  const struct {
    const char* name;
    uint8_t port_b;  // as the program finds it
    std::vector<std::string> accesses;
  } cases[] = {
      {"speaker off", 0x00,
       Joined({{"out 0x037a 0x0b", "out 0x0378 0x80", "in 0x037a 0xcb", "out 0x037a 0xca"},
               Delay("0x00", "0x01"),
               {"in 0x037a 0xca", "out 0x037a 0xca", "in 0x037a 0xca", "out 0x037a 0xc8"},
               Delay("0x21", "0x21"),
               {"in 0x037a 0xc8", "out 0x037a 0xc8"},
               Delay("0x21", "0x21"),
               {"in 0x0379 0x7f"}})},
      // The gate is set by a read-modify-write: the speaker's enable (bit 1) stays as it was.
      {"speaker enabled", 0x02,
       Joined({{"out 0x037a 0x0b", "out 0x0378 0x80", "in 0x037a 0xcb", "out 0x037a 0xca"},
               Delay("0x02", "0x03"),
               {"in 0x037a 0xca", "out 0x037a 0xca", "in 0x037a 0xca", "out 0x037a 0xc8"},
               Delay("0x23", "0x23"),
               {"in 0x037a 0xc8", "out 0x037a 0xc8"},
               Delay("0x23", "0x23"),
               {"in 0x0379 0x7f"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = Cycles(1);
    setup.log_io = true;
    setup.prepare = [&c](sim::Machine& m) { m.out(0x61, c.port_b); };
    EXPECT_EQ(StartUpAccesses(RunProgramOn(setup, GetParam())), c.accesses);
  }
}

TEST_P(Program, TouchesOnlyTheChosenPortTheTimerAndPortB) {
  struct Case {
    const char* name;
    uint16_t lpt1, lpt2;
    const char* keys;
    uint16_t chosen;
  };
  const Case cases[] = {
      {"LPT1 only", 0x378, 0, "", 0x378},
      {"LPT2 chosen", 0x378, 0x278, "2", 0x278},
      {"LPT1 chosen", 0x3BC, 0x278, "x", 0x3BC},
      {"empty LPT1 falls back", 0, 0x278, "x", 0x278},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::MachineConfig config = VirtualPc();
    config.lpt1 = c.lpt1;
    config.lpt2 = c.lpt2;
    config.adapter_port = c.chosen;
    config.keys = Keys(c.keys);
    RunSetup setup = Cycles(4, config);
    setup.log_io = true;
    Outcome run = RunProgramOn(setup, GetParam());
    EXPECT_EQ(run.stop.exit_code, 0);
    const uint16_t b = c.chosen;
    EXPECT_EQ(run.Ports(),
              (std::vector<uint16_t>{0x42, 0x43, 0x61, b, uint16_t(b + 1), uint16_t(b + 2)}));
    EXPECT_EQ(run.Text(16), Padded(" Acknowledge vom LM75 =   0 Fehler"));
  }
}

TEST_P(Program, ConsecutivePollsLieOnePauseAndTheCycleWorkApart) {
  RunSetup setup = Cycles(40);
  setup.log_screen = true;
  Outcome run = RunProgramOn(setup, GetParam());
  std::istringstream log(run.screen_log);
  std::string line;
  std::vector<uint64_t> times;
  while (std::getline(log, line)) {
    size_t at = line.find("\"virtual_time_ns\":");
    ASSERT_NE(at, std::string::npos);
    times.push_back(std::stoull(line.substr(at + 18)));
  }
  ASSERT_EQ(times.size(), 40u);
  const uint64_t pause_ns = sim::ticks_to_ns(106753 * sim::kTicksPerTimerClock);  // 89.47 ms
  for (size_t i = 1; i < times.size(); ++i) {
    const uint64_t gap = times[i] - times[i - 1];
    EXPECT_GT(gap, pause_ns);
    EXPECT_LT(gap, pause_ns + 3'000'000) << "the cycle's own work should take about 1.5 ms";
  }
  // After two seconds the rate counts whole seconds: about 11 measurements each.
  size_t last = run.screen_log.rfind("Messungen/Sek        = ");
  ASSERT_NE(last, std::string::npos);
  int rate = std::stoi(run.screen_log.substr(last + 23, 3));
  EXPECT_GE(rate, 10);
  EXPECT_LE(rate, 12);
}

struct TemperatureCase {
  double celsius;
  const char* field;  // the temperature as the block shows it
  int byte1, byte2;
};

TEST_P(Program, TemperaturesThroughTheWholeStack) {
  const TemperatureCase cases[] = {
      {125, "125.0", 125, 0},    {25.5, " 25.5", 25, 128},   {0, "  0.0", 0, 0},
      {-0.5, " -0.5", 255, 128}, {-10.5, "-10.5", 245, 128}, {-25, "-25.0", 231, 0},
      {-55, "-55.0", 201, 0},
  };
  for (const TemperatureCase& c : cases) {
    SCOPED_TRACE(c.celsius);
    sim::MachineConfig config = VirtualPc();
    config.temperature.from = config.temperature.to = c.celsius;
    Outcome run = RunProgramOn(Cycles(4, config), GetParam());
    EXPECT_EQ(run.Text(9), Padded(std::string(" Temperatur           = ") + c.field +
                                  "\xF8"
                                  "C "));
    char bytes[64];
    snprintf(bytes, sizeof bytes, " Daten-Byte 1         = %3d", c.byte1);
    EXPECT_EQ(run.Text(12), Padded(bytes));
    snprintf(bytes, sizeof bytes, " Daten-Byte 2         = %3d", c.byte2);
    EXPECT_EQ(run.Text(14), Padded(bytes));
    EXPECT_EQ(run.Text(16), Padded(" Acknowledge vom LM75 =   0 Fehler"));
  }
}

TEST_P(Program, RawRegisterExtremesFollowTheTemplateRules) {
  const struct {
    uint16_t raw;
    const char* line;
  } cases[] = {
      {0x8000,
       " Temperatur           = %-128.0\xF8"
       "C "},
      {0x7F80,
       " Temperatur           = 127.5\xF8"
       "C "},
      {0xFFFF,
       " Temperatur           =  -0.5\xF8"
       "C "},
      {0x007F,
       " Temperatur           =   0.0\xF8"
       "C "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    sim::MachineConfig config = VirtualPc();
    config.temperature.kind = sim::TemperatureSource::Kind::kRaw;
    config.temperature.raw = c.raw;
    Outcome run = RunProgramOn(Cycles(3, config), GetParam());
    EXPECT_EQ(run.Text(9), Padded(c.line));
  }
}

TEST_P(Program, FirstReadingComesBeforeTheSensorsFirstConversion) {
  // The first read follows the power-on by one pause (89.5 ms), before the LM75 has finished
  // its first conversion (100 ms): it reads 0 degrees.
  Outcome run = RunProgramOn(Cycles(1), GetParam());
  EXPECT_EQ(run.Text(9), Padded(" Temperatur           =   0.0\xF8"
                                "C "));
  EXPECT_EQ(run.Text(16), Padded(" Acknowledge vom LM75 =   0 Fehler"));
}

TEST_P(Program, WithoutASensorEveryCycleCountsAnAcknowledgeError) {
  sim::MachineConfig config = VirtualPc();
  config.fault = sim::Fault::kNoSensor;
  Outcome run = RunProgramOn(Cycles(7, config), GetParam());
  EXPECT_EQ(run.stop.exit_code, 0);
  EXPECT_EQ(run.Text(9), Padded(" Temperatur           =  -0.5\xF8"
                                "C "));
  EXPECT_EQ(run.Text(12), Padded(" Daten-Byte 1         = 255"));
  EXPECT_EQ(run.Text(14), Padded(" Daten-Byte 2         = 255"));
  EXPECT_EQ(run.Text(16), Padded(" Acknowledge vom LM75 =   7 Fehler"));
}

// SDA held low reads as zeros and an acknowledge, but the bus was not free before the START.
TEST_P(Program, BusFaultsShowAsAcknowledgeErrors) {
  const struct {
    sim::Fault fault;
    const char* byte1;
  } cases[] = {
      {sim::Fault::kWrongAddress, " Daten-Byte 1         = 255"},
      {sim::Fault::kSdaStuckLow, " Daten-Byte 1         =   0"},
      {sim::Fault::kSclStuckLow, " Daten-Byte 1         = 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    sim::MachineConfig config = VirtualPc();
    config.fault = c.fault;
    Outcome run = RunProgramOn(Cycles(5, config), GetParam());
    EXPECT_EQ(run.stop.exit_code, 0);
    EXPECT_EQ(run.Text(12), Padded(c.byte1));
    EXPECT_EQ(run.Text(16), Padded(" Acknowledge vom LM75 =   5 Fehler"));
  }
}

TEST_P(Program, ReadsTheSensorInOneTransactionPerCycle) {
  Outcome run = RunProgramOn(Cycles(3), GetParam());
  using K = sim::I2cEvent::Kind;
  // The start-up idle releases SDA after SCL: a STOP. Then per cycle a START, address 0x91
  // acknowledged, the first byte acknowledged by the master, the second not; no STOP, since SDA
  // is already high when the closing idle raises SCL, so every later START is a repeated one.
  // The first cycle reads 0 degrees, before the sensor's first conversion.
  std::vector<std::string> seen;
  for (const sim::I2cEvent& e : run.events) {
    char s[32];
    if (e.kind == K::kByte)
      snprintf(s, sizeof s, "%02X%s", e.value, e.acknowledged ? "+" : "-");
    else
      snprintf(s, sizeof s, "%s", e.kind == K::kStart ? "S" : e.kind == K::kStop ? "P" : "Sr");
    seen.push_back(s);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"P", "S", "91+", "00+", "00-", "Sr", "91+", "17+",
                                            "80-", "Sr", "91+", "17+", "80-"}));
}

TEST_P(Program, AKeyWaitingBeforeTheLoopStillRunsOneCycle) {
  RunSetup setup;
  setup.config = VirtualPc();
  setup.config.keys = Keys("q");
  Outcome run = RunProgramOn(setup, GetParam());
  EXPECT_EQ(run.stop.exit_code, 0);
  EXPECT_EQ(run.polls, 1u);
  EXPECT_EQ(run.Text(18), Padded(" Messungen/Sek        =   1"));
}

TEST_P(Program, CtrlBreakDoesNotEndTheMeasurementButCtrlCDoes) {
  RunSetup setup = Cycles(6);
  setup.config.keys = Keys("{ctrl-break}");
  EXPECT_EQ(RunProgramOn(setup, GetParam()).polls, 6u);
  // Ctrl+Break empties the type-ahead buffer before it leaves its zero word, as the BIOS does.
  setup.config.keys = Keys("{ctrl-break}{ctrl-break}\\x03");
  EXPECT_EQ(RunProgramOn(setup, GetParam()).polls, 2u);
  setup.config.keys = Keys("{f1}");
  EXPECT_EQ(RunProgramOn(setup, GetParam()).polls, 1u);
}

TEST_P(Program, RateCountsCyclesPerClockSecondAcrossMidnight) {
  RunSetup setup = Cycles(60);
  setup.config.start_time = sim::StartTime{23, 59, 58, 0};
  setup.log_screen = true;
  Outcome run = RunProgramOn(setup, GetParam());
  EXPECT_EQ(run.stop.exit_code, 0);
  // The rate shows 1 after the first cycle, part of a second at the first change, then whole
  // seconds of about 11 cycles, midnight included.
  std::istringstream log(run.screen_log);
  std::string line;
  std::vector<int> rates;
  while (std::getline(log, line)) {
    size_t at = line.find("Messungen/Sek        = ");
    ASSERT_NE(at, std::string::npos);
    int rate = std::stoi(line.substr(at + 23, 3));
    if (rates.empty() || rates.back() != rate) rates.push_back(rate);
  }
  ASSERT_GE(rates.size(), 3u);
  EXPECT_EQ(rates[0], 1);
  EXPECT_LT(rates[1], 11);
  for (size_t i = 2; i < rates.size(); ++i) {
    EXPECT_GE(rates[i], 10);
    EXPECT_LE(rates[i], 12);
  }
}

TEST(ProgramBuiltIn, AcknowledgeCountStopsAt32767) {
  sim::MachineConfig config = VirtualPc();
  config.fault = sim::Fault::kNoSensor;
  Outcome run = RunProgramOn(Cycles(33000, config));
  EXPECT_EQ(run.stop.exit_code, 0);
  EXPECT_EQ(run.Text(16), Padded(" Acknowledge vom LM75 =%32767 Fehler"));
}

TEST_P(Program, StartInFortyColumnsClearsNothingAndKeepsTheScreen) {
  RunSetup setup = Cycles(2);
  setup.config.video_mode = 1;
  setup.prepare = [](sim::Machine& m) {
    // DOS left text on rows 1 and 6 and the cursor in row 7.
    m.video().set_cursor_position(0, 0);
    for (char c : std::string("C:\\>LM75")) {
      m.video().write_char_attr(static_cast<uint8_t>(c), 0x07, 1);
      m.video().set_cursor_position(0, static_cast<uint8_t>(m.video().cursor_column() + 1));
    }
    m.video().set_cursor_position(5, 0);
    m.video().write_char_attr('#', 0x07, 40);
    m.video().set_cursor_position(6, 0);
  };
  Outcome run = RunProgramOn(setup, GetParam());
  EXPECT_EQ(run.stop.exit_code, 0);
  EXPECT_EQ(run.Text(1), Padded("C:\\>LM75"));
  EXPECT_EQ(run.Text(6), std::string(40, '#'));
  EXPECT_EQ(run.Text(8), Padded(kTitle));
  EXPECT_EQ(run.Text(10), Padded(kSubtitle));  // row 10 is only passed by the block
  EXPECT_EQ(run.Text(9), Padded(" Temperatur           =  23.5\xF8"
                                "C "));
  // The screen stays after the end, with the cursor given back its shape.
  EXPECT_EQ(run.after.mode, 1);
  EXPECT_EQ(Outcome::TextOf(run.after, 9), run.Text(9));
  EXPECT_TRUE(run.after.cursor_visible);
}

TEST_P(Program, StartInFortyColumnsOnTheLastRowScrolls) {
  RunSetup setup = Cycles(1);
  setup.config.video_mode = 1;
  setup.prepare = [](sim::Machine& m) {
    m.video().set_cursor_position(0, 0);
    m.video().write_char_attr('A', 0x07, 1);
    m.video().set_cursor_position(1, 0);
    m.video().write_char_attr('B', 0x07, 1);
    m.video().set_cursor_position(24, 0);
  };
  Outcome run = RunProgramOn(setup, GetParam());
  // From row 25 the first line end scrolls rows 1 to 24 up; then every line end in row 24
  // scrolls again: four in all.
  EXPECT_EQ(run.Text(23), Padded(kSubtitle));
  EXPECT_EQ(run.Text(21), Padded(kTitle));
  EXPECT_EQ(run.Text(24), Padded(""));
  EXPECT_EQ(run.Text(1), Padded(""));  // 'A' and 'B' scrolled off the top
  EXPECT_EQ(run.Text(9), Padded(" Temperatur           =   0.0\xF8"
                                "C "));
}

TEST_P(Program, RefusesToStartWithoutTouchingAPort) {
  const struct {
    const char* name;
    uint8_t video_mode;
    uint16_t lpt1;
    const char* message;  // on the screen as the program leaves it, in the mode it found
  } cases[] = {
      {"monochrome display", 7, 0x378, " Fehler: Monochrom-Bildschirm."},
      {"no printer port", 3, 0, " Fehler: kein Parallelport vorhanden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup;
    setup.config = VirtualPc();
    setup.config.video_mode = c.video_mode;
    setup.config.lpt1 = c.lpt1;
    setup.log_io = true;
    Outcome run = RunProgramOn(setup, GetParam());
    EXPECT_EQ(run.stop.exit_code, 1);
    EXPECT_EQ(run.io_log, "");
    EXPECT_EQ(run.after.mode, c.video_mode);
    EXPECT_EQ(Outcome::TextOf(run.after, 1), Padded(c.message, 80));
  }
}

TEST_P(PrinterPortPrompt, ShownWhenTheBiosKnowsASecondPort) {
  RunSetup setup;
  setup.config = VirtualPc();
  setup.config.lpt2 = 0x278;
  Outcome run = RunProgramOn(setup, GetParam());
  // Nobody answers: the run ends instead of waiting for ever, with the prompt on the screen.
  EXPECT_EQ(run.stop.exit_code, 3);
  EXPECT_NE(run.stop.message, "");
  EXPECT_EQ(run.Text(10), Padded(" Parallelport waehlen:"));
  EXPECT_EQ(run.Text(11), Padded(""));
  EXPECT_EQ(run.Text(12), Padded(" - Taste [2]     fuer  LPT 2,"));
  EXPECT_EQ(run.Text(13), Padded(" - andere Taste  fuer  LPT 1."));
  EXPECT_EQ(run.Text(2), Padded(""));
}

TEST_P(PrinterPortPrompt, OnlyTheDigitTwoChoosesLpt2) {
  const struct {
    const char* keys;
    bool lpt2;
  } cases[] = {
      {"2", true},        {"{keypad-2}", true},    {"x", false},
      {"{enter}", false}, {"{esc}", false},        {"{f2}", false},
      {"{down}", false},  {"{ctrl-break}", false}, {"22", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    sim::MachineConfig config = VirtualPc();
    config.lpt2 = 0x278;
    config.adapter_port = 0x278;  // only a choice of LPT2 finds the sensor
    config.keys = Keys(c.keys);
    Outcome run = RunProgramOn(Cycles(3, config), GetParam());
    EXPECT_EQ(run.stop.exit_code, 0);
    // The answer clears the screen, so the header starts at the top.
    EXPECT_EQ(run.Text(2), Padded(kTitle));
    EXPECT_EQ(run.Text(10), Padded(""));
    EXPECT_EQ(run.Text(16), Padded(c.lpt2 ? " Acknowledge vom LM75 =   0 Fehler"
                                          : " Acknowledge vom LM75 =   3 Fehler"));
  }
}

}  // namespace

namespace {

TEST_P(Program, TheFirstStartFollowsTheSupplyByOnePause) {
  RunSetup setup = Cycles(2);
  setup.trace_lines = true;
  // Walk the trace: the supply's rise, then the first fall of SDA while SCL is high.
  std::istringstream in(RunProgramOn(setup, GetParam()).trace);
  std::string token;
  uint64_t now = 0, vcc_rise = 0, first_start = 0;
  bool scl = false, sda = false, body = false;
  while (in >> token && first_start == 0) {
    if (token == "$enddefinitions") body = true;
    if (!body) continue;
    if (token[0] == '#') {
      now = std::stoull(token.substr(1));
    } else if (token.size() == 2 && (token[0] == '0' || token[0] == '1')) {
      const bool level = token[0] == '1';
      if (token[1] == '!') scl = level;
      if (token[1] == '#' && level && vcc_rise == 0 && now > 0) vcc_rise = now;
      if (token[1] == '"') {
        if (sda && !level && scl && vcc_rise != 0) first_start = now;
        sda = level;
      }
    }
  }
  ASSERT_NE(vcc_rise, 0u);
  ASSERT_NE(first_start, 0u);
  const uint64_t pause_ns = sim::ticks_to_ns(106753 * sim::kTicksPerTimerClock);
  EXPECT_GT(first_start - vcc_rise, pause_ns);
  EXPECT_LT(first_start - vcc_rise, pause_ns + 100'000) << "only the idle and set-up lie between";
}

}  // namespace

namespace {

#ifdef LM75_HAVE_X86_RUNNER
INSTANTIATE_TEST_SUITE_P(Builds, Program,
                         ::testing::Values(test::Build::kBuiltIn, test::Build::kDos), BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, PrinterPortPrompt,
                         ::testing::Values(test::Build::kBuiltIn, test::Build::kDos), BuildName);
#else
INSTANTIATE_TEST_SUITE_P(Builds, Program, ::testing::Values(test::Build::kBuiltIn), BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, PrinterPortPrompt, ::testing::Values(test::Build::kBuiltIn),
                         BuildName);
#endif

}  // namespace
