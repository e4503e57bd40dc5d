// Several sensors, their resolution and the thermostat limits: the command tail's parser, the
// conversion at 9 to 12 bits, and the program on the virtual PC with a command tail, on both
// builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_tail.h"
#include "cli/options.h"
#include "i2c/lm75.h"
#include "tests/program/run_fixture.h"

namespace {

// --- The command tail ------------------------------------------------------------------------

// What a parsed tail chose, in a line: "scan" or the sensors as address:bits, then the limits
// by address in half degrees.
std::string Summary(const CommandTail& t) {
  std::string s = t.usage ? "usage " : "";
  if (t.scan) s += "scan";
  for (uint8_t i = 0; i < t.count; ++i) {
    char item[16];
    snprintf(item, sizeof item, "%s%02X:%d", i ? "," : "", t.sensors[i].address, t.sensors[i].bits);
    s += item;
  }
  for (uint8_t a = 0; a < kSensorAddresses; ++a) {
    bool listed = t.scan;
    for (uint8_t i = 0; i < t.count; ++i) listed |= t.sensors[i].address == kFirstSensorAddress + a;
    if (!t.limits[a].given || !listed) continue;
    char item[32];
    snprintf(item, sizeof item, " %02X=%d/%d", kFirstSensorAddress + a, t.limits[a].high,
             t.limits[a].hysteresis);
    s += item;
  }
  return s;
}

TEST(CommandTail, ChoosesTheSensorsAndLimits) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "48:9"},
      {"   ", "48:9"},
      {"/S:48,49:11,4C:12", "48:9,49:11,4C:12"},
      {" /s:4f:10,4a", "4F:10,4A:9"},
      {"/S:ALL", "scan"},
      {"/s:all /l:60",
       "scan 48=120/110 49=120/110 4A=120/110 4B=120/110 4C=120/110 "
       "4D=120/110 4E=120/110 4F=120/110"},
      // A limit for one address wins over the one for every sensor, in whichever order.
      {"/L:49=-10.5:-12 /S:48,49 /L:60.0:55.5", "48:9,49:9 48=120/111 49=-21/-24"},
      {"/S:48,49/L:49=30", "48:9,49:9 49=60/50"},
      {"/L:127.5:-128", "48:9 48=255/-256"},
      {"/?", "usage 48:9"},
      {"/S:49 /?", "usage 49:9"},
  };
  for (const auto& [text, summary] : cases) {
    SCOPED_TRACE(text);
    CommandTail tail;
    const TailResult r = ParseCommandTail(text, static_cast<int16_t>(strlen(text)), &tail);
    EXPECT_EQ(r.error, TailError::kNone);
    EXPECT_EQ(tail.empty, text[strspn(text, " ")] == 0);
    EXPECT_EQ(Summary(tail), summary);
  }
}

TEST(CommandTail, RefusesNamingTheItem) {
  struct Case {
    const char* text;
    TailError error;
    const char* item;
  };
  const Case cases[] = {
      {"/X", TailError::kUnknownItem, "/X"},
      {"S:48", TailError::kUnknownItem, "S:48"},
      {"/S:48 /S:49", TailError::kSensorsTwice, "/S:49"},
      {"/S:47", TailError::kBadAddress, "/S:47"},
      {"/S:50", TailError::kBadAddress, "/S:50"},
      {"/S:", TailError::kBadAddress, "/S:"},
      {"/S:48,", TailError::kBadAddress, "/S:48,"},
      {"/S:048", TailError::kBadAddress, "/S:048"},
      {"/S:48:8", TailError::kBadBits, "/S:48:8"},
      {"/S:48:13", TailError::kBadBits, "/S:48:13"},
      {"/S:48:", TailError::kBadBits, "/S:48:"},
      {"/S:48,49,48", TailError::kAddressTwice, "/S:48,49,48"},
      {"/L:60.25", TailError::kBadTemperature, "/L:60.25"},
      {"/L:128", TailError::kBadTemperature, "/L:128"},
      {"/L:-128.5", TailError::kBadTemperature, "/L:-128.5"},
      {"/L:-125", TailError::kHysteresisBelow, "/L:-125"},  // HYST -130 by default
      {"/L:-123.5", TailError::kHysteresisBelow, "/L:-123.5"},
      {"/L:-123", TailError::kNone, ""},
      {"/L:60,5", TailError::kBadTemperature, "/L:60,5"},
      {"/L:", TailError::kBadTemperature, "/L:"},
      {"/L:60:", TailError::kBadTemperature, "/L:60:"},
      {"/L:50=60", TailError::kBadAddress, "/L:50=60"},
      {"/L:60:61", TailError::kHysteresisAbove, "/L:60:61"},
      {"/S:48 /L:49=60", TailError::kLimitNotListed, "/L:49=60"},
      {"/L:49=60", TailError::kLimitNotListed, "/L:49=60"},
      {"/L:60 /L:70", TailError::kLimitTwice, "/L:70"},
      {"/S:ALL /L:4C=60 /L:4c=70", TailError::kLimitTwice, "/L:4c=70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandTail tail;
    const TailResult r = ParseCommandTail(c.text, static_cast<int16_t>(strlen(c.text)), &tail);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(std::string(c.text + r.item_start, static_cast<size_t>(r.item_length)), c.item);
  }
}

TEST(Lm75ToCelsius, MasksTheBitsBeyondTheResolution) {
  struct Case {
    int16_t byte1, byte2, bits;
    float celsius;
  };
  const Case cases[] = {
      // An LM75 leaves bits 6 to 0 undefined: they never count at 9 bits.
      {0x17, 0x7F, 9, 23.0f},     {0x17, 0xFF, 9, 23.5f},      {0x17, 0x20, 10, 23.0f},
      {0x17, 0x40, 10, 23.25f},   {0x17, 0x3F, 10, 23.0f},     {0x17, 0x20, 11, 23.125f},
      {0x17, 0x3F, 11, 23.125f},  {0x17, 0x10, 11, 23.0f},     {0x17, 0x10, 12, 23.0625f},
      {0x17, 0x1F, 12, 23.0625f}, {0xF5, 0xF0, 12, -10.0625f}, {0xFF, 0xF0, 12, -0.0625f},
      {0xFF, 0xFF, 11, -0.125f},  {0x7F, 0xF0, 12, 127.9375f}, {0x80, 0x00, 12, -128.0f},
      {0xC9, 0x00, 11, -55.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.byte1 << " " << c.byte2 << " at " << c.bits);
    EXPECT_EQ(Lm75ToCelsius(c.byte1, c.byte2, c.bits), c.celsius);
  }
  // The configuration register's R1:R0, bits 6 and 5.
  EXPECT_EQ(Lm75ResolutionBits(9), 0x00);
  EXPECT_EQ(Lm75ResolutionBits(10), 0x20);
  EXPECT_EQ(Lm75ResolutionBits(11), 0x40);
  EXPECT_EQ(Lm75ResolutionBits(12), 0x60);
}

// --- The program with a command tail ---------------------------------------------------------

using test::Outcome;
using test::RunSetup;

std::string Padded(const std::string& s) {
  return s + std::string(40 - s.size(), ' ');
}

// The bus events as "S", "Sr", "P" and bytes with their acknowledge ("91+", "FF-").
std::vector<std::string> Events(const Outcome& run) {
  using K = sim::I2cEvent::Kind;
  std::vector<std::string> seen;
  for (const sim::I2cEvent& e : run.events) {
    char s[32];
    if (e.kind == K::kByte)
      snprintf(s, sizeof s, "%02X%s", e.value, e.acknowledged ? "+" : "-");
    else
      snprintf(s, sizeof s, "%s", e.kind == K::kStart ? "S" : e.kind == K::kStop ? "P" : "Sr");
    seen.push_back(s);
  }
  return seen;
}

std::string Joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && i < parts.size(); ++i) s += (s.empty() ? "" : " ") + parts[i];
  return s;
}

RunSetup Tail(const char* tail, uint64_t cycles = 5, sim::MachineConfig c = test::VirtualPc()) {
  c.command_tail = tail;
  c.quit_after = cycles;
  RunSetup s;
  s.config = c;
  s.log_io = true;
  return s;
}

class Sensors : public ::testing::TestWithParam<test::Build> {};

std::string BuildName(const ::testing::TestParamInfo<test::Build>& info) {
  return info.param == test::Build::kBuiltIn ? "BuiltIn" : "Dos";
}

TEST_P(Sensors, AFurtherSensorThatDoesNotAnswerCountsItsOwnErrors) {
  const Outcome run = test::RunProgramOn(Tail("/S:48,49"), GetParam());
  EXPECT_EQ(run.stop.exit_code, 0);
  EXPECT_EQ(run.Text(8), Padded(" Sensor 48"));
  EXPECT_EQ(run.Text(9), Padded(" Temperatur           =  23.5\xF8"
                                "C "));
  EXPECT_EQ(run.Text(16), Padded(" Acknowledge vom LM75 =   0 Fehler"));
  // Nothing answers at 0x49: the idle bus reads as -0.5 at 9 bits.
  EXPECT_EQ(run.Text(19), Padded(" 49    -0.5\xF8"
                                 "C     5 Fehler"));
  EXPECT_EQ(run.Attributes(19), std::string(40, '\x07'));
  for (int row = 20; row <= 25; ++row) EXPECT_EQ(run.Text(row), Padded("")) << row;
  for (int row : {5, 6, 7}) EXPECT_EQ(run.Text(row), Padded("")) << row;
}

TEST_P(Sensors, EightSensorsFillTheLastRowsWithoutScrolling) {
  const Outcome run = test::RunProgramOn(Tail("/S:48,49,4A,4B,4C,4D,4E,4F:12"), GetParam());
  EXPECT_EQ(run.Text(2), Padded(" Temperaturmessung          >>qel'02<<"));
  const char* addresses[] = {"49", "4A", "4B", "4C", "4D", "4E"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(run.Text(19 + i), Padded(std::string(" ") + addresses[i] +
                                       "    -0.5\xF8"
                                       "C     5 Fehler"));
  // 12 bits: the idle bus is -1/16 degree, shown at one decimal.
  EXPECT_EQ(run.Text(25), Padded(" 4F    -0.1\xF8"
                                 "C     5 Fehler"));
}

TEST_P(Sensors, ASearchFindsTheOneSensorOnTheBus) {
  const Outcome run = test::RunProgramOn(Tail("/S:ALL", 3), GetParam());
  const std::vector<std::string> events = Events(run);
  // After the start-up STOP: every address read once, 0x48 answering; its limits read (not
  // written) and the pointer back on the temperature; then the cycle's read of 0x48 alone.
  // The port holds SDA low into every acknowledge slot, so the wire shows no missing one.
  std::vector<std::string> reads;
  for (const std::string& e : events)
    if (e.size() == 3 && e[0] == '9' && strchr("13579BDF", e[1]) != nullptr)
      reads.push_back(e.substr(0, 2));
  EXPECT_EQ(Joined(reads, 0, 8), "91 93 95 97 99 9B 9D 9F");
  EXPECT_EQ(Joined(events, 0, 6), "P S 91+ 00+ 00- Sr");
  // Each cycle then reads 0x48 alone.
  EXPECT_EQ(Joined(events, events.size() - 8, events.size()), "Sr 91+ 17+ 80- Sr 91+ 17+ 80-");
  EXPECT_EQ(run.Text(8), Padded(" Sensor 48"));
  EXPECT_EQ(run.Text(6), Padded(""));
  EXPECT_EQ(run.Text(19), Padded(""));
}

TEST_P(Sensors, ASearchThatFindsNoneSaysSoAndGoesOnAt48) {
  sim::MachineConfig c = test::VirtualPc();
  c.fault = sim::Fault::kNoSensor;
  const Outcome run = test::RunProgramOn(Tail("/S:ALL", 4, c), GetParam());
  EXPECT_EQ(run.stop.exit_code, 0);
  EXPECT_EQ(run.Text(6), Padded(" Kein Sensor an 48 bis 4F gefunden."));
  EXPECT_EQ(run.Text(8), Padded(" Sensor 48"));
  EXPECT_EQ(run.Text(16), Padded(" Acknowledge vom LM75 =   4 Fehler"));
  EXPECT_EQ(run.Text(19), Padded(""));
}

TEST_P(Sensors, LimitsAreWrittenReadBackAndThePointerSetBack) {
  const Outcome run = test::RunProgramOn(Tail("/L:60:55.5", 2), GetParam());
  const std::vector<std::string> events = Events(run);
  // TOS 60 = 0x3C00, THYST 55.5 = 0x3780, each a write closed by a STOP; each read back with
  // the pointer set first; the pointer back on 0; then the cycle's reads, the first before the
  // sensor's first conversion.
  EXPECT_EQ(Joined(events, 0, 100),
            "P S 90+ 03+ 3C+ 00+ P S 90+ 02+ 37+ 80+ P "
            "S 90+ 03+ P S 91+ 3C+ 00- Sr 90+ 02+ P S 91+ 37+ 80- "
            "Sr 90+ 00+ P S 91+ 00+ 00- Sr 91+ 17+ 80-");
  EXPECT_EQ(run.Text(7), Padded(""));
}

TEST_P(Sensors, ALimitTheSensorDoesNotHoldIsSaid) {
  const Outcome run = test::RunProgramOn(Tail("/S:48,49 /L:60"), GetParam());
  EXPECT_EQ(run.Text(7), Padded(" Grenze falsch: 49"));
}

TEST_P(Sensors, WithoutALimitTheLimitsAreReadNotWritten) {
  const Outcome run = test::RunProgramOn(Tail("/S:48:12", 1), GetParam());
  // The resolution first (configuration 0x60: R1:R0 = 11), then TOS and THYST at their power-on
  // 80 and 75 degrees.
  EXPECT_EQ(Joined(Events(run), 0, 100),
            "P S 90+ 01+ 60+ P S 90+ 03+ P S 91+ 50+ 00- Sr 90+ 02+ P S 91+ 4B+ 00- "
            "Sr 90+ 00+ P S 91+ 00+ 00-");
}

TEST_P(Sensors, UsageAndRefusalsTouchNoPort) {
  struct Case {
    const char* tail;
    int exit_code;
    int row;
    const char* text;
  };
  const Case cases[] = {
      {"/?", 0, 1, " LM75: Temperatur von LM75-Sensoren"},
      {"/S:48 /X", 1, 2, " /X: Unbekannte Angabe."},
      {"/S:48:13", 1, 2, " /S:48:13: Aufloesung 9, 10, 11 oder 12 Bit."},
      {"/L:200", 1, 2, " /L:200: -128 bis 127,5 Grad C, Schritte 0,5."},
      {"/L:-128", 1, 2, " /L:-128: TOS - 5 unter -128: THYST angeben."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const Outcome run = test::RunProgramOn(Tail(c.tail), GetParam());
    EXPECT_EQ(run.stop.exit_code, c.exit_code);
    EXPECT_EQ(run.io_log, "");
    // The display mode is the one found: 80 columns.
    EXPECT_EQ(run.screen.columns, 80);
    EXPECT_EQ(run.Text(c.row), c.text + std::string(80 - strlen(c.text), ' '));
  }
}

TEST_P(Sensors, EachFurtherSensorAddsTheSameTimeToTheCycle) {
  // A read that nobody answers makes the same line changes as one that is answered, so the
  // absent sensors of the list cost what present ones would.
  auto cycle_ns = [&](const char* list) {
    RunSetup ten = Tail(list, 10), thirty = Tail(list, 30);
    ten.log_io = thirty.log_io = false;
    return (test::RunProgramOn(thirty, GetParam()).virtual_time_ns -
            test::RunProgramOn(ten, GetParam()).virtual_time_ns) /
           20;
  };
  const uint64_t one = cycle_ns("/S:48"), two = cycle_ns("/S:48,49"),
                 eight = cycle_ns("/S:48,49,4A,4B,4C,4D,4E,4F");
  RunSetup plain = Tail("", 10), plain_thirty = Tail("", 30);
  EXPECT_EQ(one, (test::RunProgramOn(plain_thirty, GetParam()).virtual_time_ns -
                  test::RunProgramOn(plain, GetParam()).virtual_time_ns) /
                     20);
  EXPECT_GT(two, one);
  EXPECT_EQ(eight - one, 7 * (two - one));
  printf("cycle: 1 sensor %llu ns, each further sensor %llu ns\n",
         static_cast<unsigned long long>(one), static_cast<unsigned long long>(two - one));
}

#ifdef LM75_HAVE_X86_RUNNER
INSTANTIATE_TEST_SUITE_P(Builds, Sensors,
                         ::testing::Values(test::Build::kBuiltIn, test::Build::kDos), BuildName);
#else
INSTANTIATE_TEST_SUITE_P(Builds, Sensors, ::testing::Values(test::Build::kBuiltIn), BuildName);
#endif

// --- Several sensors that answer ---------------------------------------------------------------
// LM75s at more addresses than 0x48 on the virtual PC, as the lm75 command's --sensor
// ADDR[:BITS]=T puts them there.

bool AddSensor(sim::MachineConfig& config, const char* option) {
  cli::Options options;
  std::string error;
  if (!cli::ParseOptions({"--sensor", option}, &options, &error)) {
    ADD_FAILURE() << option << ": " << error;
    return false;
  }
  config.sensors.insert(config.sensors.end(), options.machine.sensors.begin(),
                        options.machine.sensors.end());
  return true;
}

class SeveralSensors : public ::testing::TestWithParam<test::Build> {
 protected:
  // 0x48 (9 bits) at 22.5, 0x49 (11 bits) at 23.125, 0x4C (12 bits) at -10.0625.
  RunSetup ThreeSensors(const char* tail, uint64_t cycles = 5) {
    RunSetup s = Tail(tail, cycles);
    for (const char* option : {"0x48=22.5", "0x49:11=23.125", "0x4c:12=-10.0625"})
      if (!AddSensor(s.config, option)) skip_ = true;
    return s;
  }
  bool skip_ = false;
};

TEST_P(SeveralSensors, EachShowsOnItsOwnLineAtOneDecimal) {
  const RunSetup setup = ThreeSensors("/S:48,49:11,4C:12");
  if (skip_) GTEST_SKIP() << "the virtual PC has no sensor but the one at 0x48";
  const Outcome run = test::RunProgramOn(setup, GetParam());
  EXPECT_EQ(run.Text(9), Padded(" Temperatur           =  22.5\xF8"
                                "C "));
  EXPECT_EQ(run.Text(19), Padded(" 49   +23.1\xF8"
                                 "C     0 Fehler"));
  EXPECT_EQ(run.Text(20), Padded(" 4C   -10.1\xF8"
                                 "C     0 Fehler"));
  EXPECT_EQ(run.Text(21), Padded(""));
}

TEST_P(SeveralSensors, ASearchFindsEveryOne) {
  const RunSetup setup = ThreeSensors("/S:ALL");
  if (skip_) GTEST_SKIP() << "the virtual PC has no sensor but the one at 0x48";
  const Outcome run = test::RunProgramOn(setup, GetParam());
  EXPECT_EQ(run.Text(8), Padded(" Sensor 48"));
  // Found at 9 bits, as the search cannot tell a relative from an LM75: the 11-bit part's
  // 23.125 is read as 23.0, and the 12-bit part, left at its power-on 9 bits, converts -10.0625
  // to its nearest half degree, -10.0.
  EXPECT_EQ(run.Text(19), Padded(" 49   +23.0\xF8"
                                 "C     0 Fehler"));
  EXPECT_EQ(run.Text(20), Padded(" 4C   -10.0\xF8"
                                 "C     0 Fehler"));
}

TEST_P(SeveralSensors, LimitsHeldByEveryOneAreNotMentioned) {
  const RunSetup setup = ThreeSensors("/S:48,49:11,4C:12 /L:60 /L:4C=-5:-8.5");
  if (skip_) GTEST_SKIP() << "the virtual PC has no sensor but the one at 0x48";
  const Outcome run = test::RunProgramOn(setup, GetParam());
  EXPECT_EQ(run.Text(7), Padded(""));
}

#ifdef LM75_HAVE_X86_RUNNER
INSTANTIATE_TEST_SUITE_P(Builds, SeveralSensors,
                         ::testing::Values(test::Build::kBuiltIn, test::Build::kDos), BuildName);
#else
INSTANTIATE_TEST_SUITE_P(Builds, SeveralSensors, ::testing::Values(test::Build::kBuiltIn),
                         BuildName);
#endif

}  // namespace
