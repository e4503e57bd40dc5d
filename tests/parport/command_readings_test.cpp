// Readings through lm75 with the adapter on the fake ppdev device, against the same run on
// the virtual PC: the screen's reading rows, --once's value and the --log lines agree, for the
// built-in program and for LM75.COM; and the lines on the wire change no faster than I2C's
// standard mode allows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/parport/fake_port_fixture.h"
#include "tests/x86_runner.h"

namespace {

using test::BuildFile;
using test::DeviceCall;
using test::FakePort;
using test::FakeRun;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The string literals of the array `key` in a screen dump, escapes kept as written.
std::vector<std::string> JsonStrings(const std::string& json, const std::string& key) {
  std::vector<std::string> strings;
  size_t at = json.find("\"" + key + "\":[");
  if (at == std::string::npos) return strings;
  for (at += key.size() + 4; at < json.size() && json[at] != ']'; ++at) {
    if (json[at] != '"') continue;
    std::string text;
    for (++at; at < json.size() && json[at] != '"'; ++at) {
      if (json[at] == '\\') text += json[at++];
      text += json[at];
    }
    strings.push_back(text);
  }
  return strings;
}

// Rows 9 to 18 (temperature, data bytes, acknowledge, measurements a second): text, then
// attributes.
std::vector<std::string> ReadingRows(const std::string& dump_file) {
  const std::string json = Slurp(dump_file);
  std::vector<std::string> rows;
  for (const char* key : {"text", "attributes"}) {
    const std::vector<std::string> all = JsonStrings(json, key);
    if (all.size() >= 18) rows.insert(rows.end(), all.begin() + 8, all.begin() + 18);
  }
  return rows;
}

// Standard output with the dates of the log lines cut: both runs take the host's date.
std::string WithoutDates(const std::string& out) {
  std::istringstream in(out);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 11 && line[10] == 'T' && isdigit(static_cast<unsigned char>(line[0])))
      line = line.substr(11);
    kept += line + "\n";
  }
  return kept;
}

// The log's first measurement comes 89.5 ms after power-on, 10.5 ms before the LM75's first
// conversion ends. On a port, a host that falls that far behind (a loaded machine) may read
// the converted temperature there, where the virtual PC, always on time, reads the power-on
// 0 °C: that line then carries the values of the virtual run's next one. The port's output as
// it must be, given how late the first measurement ended on the wire.
std::string ExpectedOnThePort(const std::string& port_out, const std::string& virtual_out,
                              const FakeRun& on_port) {
  if (port_out == virtual_out || test::FirstMeasurementEndAfterPowerOn(on_port) < 99'500'000)
    return virtual_out;
  std::istringstream in(virtual_out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() < 3 || lines[1].size() < 13) return virtual_out;
  if (lines[2].find(',') == std::string::npos) {
    // With --once the virtual run logs no 0 °C line: its one line is the converted reading a
    // cycle later, which the port's run took at its first measurement's time.
    const size_t first = port_out.find('\n') + 1;
    if (port_out.size() < first + 13) return virtual_out;
    lines[1] = port_out.substr(first, 13) + lines[1].substr(13);
  } else {
    if (lines[2].size() < 13) return virtual_out;
    lines[1] = lines[1].substr(0, 13) + lines[2].substr(13);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

struct ReadingCase {
  const char* name;
  const char* celsius;
  bool dos;           // LM75.COM in the emulator on the fake, against the built-in program
  const char* shown;  // on the screen's temperature row
  const char* once;   // what --once prints
};

void PrintTo(const ReadingCase& c, std::ostream* os) {
  *os << c.name;
}

class ParportReadings : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ParportReadings, EqualThoseOfTheVirtualPc) {
  const ReadingCase& c = GetParam();
  if (c.dos) LM75_SKIP_WITHOUT_X86_RUNNER(std::vector<std::string>{"--dos"});
  FakePort fake;
  fake.settings["TEMPERATURE"] = c.celsius;
  // --once ends the run after its reading; the log's lines and the value share stdout.
  const std::vector<std::string> common = {"--headless", "--time", "12:00:00.00",
                                           "--once",     "--log",  "-"};
  std::vector<std::string> real = {"--parport", fake.path(), "--screen-dump",
                                   fake.File("real.json")};
  if (c.dos) real.insert(real.end(), {"--dos", BuildFile("LM75.COM")});
  std::vector<std::string> virt = {"--virtual-time", std::string("--temperature=") + c.celsius,
                                   "--screen-dump", fake.File("virtual.json")};
  real.insert(real.end(), common.begin(), common.end());
  virt.insert(virt.end(), common.begin(), common.end());
  const FakeRun on_port = fake.Run(BuildFile("lm75"), real);
  const FakeRun on_virtual_pc = fake.Run(BuildFile("lm75"), virt);
  ASSERT_EQ(on_port.exit_code, 0) << on_port.err;
  ASSERT_EQ(on_virtual_pc.exit_code, 0) << on_virtual_pc.err;

  RecordProperty("first_measurement_end_ns",
                 std::to_string(test::FirstMeasurementEndAfterPowerOn(on_port)));
  const std::string port_out = WithoutDates(on_port.out);
  EXPECT_EQ(port_out, ExpectedOnThePort(port_out, WithoutDates(on_virtual_pc.out), on_port));
  EXPECT_EQ(on_port.out.substr(on_port.out.rfind('\n', on_port.out.size() - 2) + 1),
            std::string(c.once) + "\n");
  // The header, the first reading (its three cycles before came before the sensor's first
  // conversion and are none), and --once's value.
  EXPECT_EQ(std::count(on_port.out.begin(), on_port.out.end(), '\n'), 3) << on_port.out;
  const std::vector<std::string> rows = ReadingRows(fake.File("real.json"));
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_NE(rows[0].find(c.shown), std::string::npos) << rows[0];
  EXPECT_EQ(rows, ReadingRows(fake.File("virtual.json")));

  EXPECT_EQ(on_port.Ending(), on_port.SafeEnding());
  // I2C standard mode: 4.7 us of SCL low, 4.0 us high, 4.7 us bus free.
  const uint64_t closest = on_port.ClosestBusLineChanges();
  RecordProperty("closest_line_changes_ns", std::to_string(closest));
  EXPECT_GE(closest, 4700u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParportReadings,
    ::testing::Values(ReadingCase{"Plus25_5", "25.5", false, "=  25.5°C", "25.5"},
                      ReadingCase{"Minus10_5", "-10.5", false, "= -10.5°C", "-10.5"},
                      ReadingCase{"Minus55", "-55", false, "= -55.0°C", "-55.0"},
                      ReadingCase{"Plus25_5Dos", "25.5", true, "=  25.5°C", "25.5"},
                      ReadingCase{"Minus10_5Dos", "-10.5", true, "= -10.5°C", "-10.5"},
                      ReadingCase{"Minus55Dos", "-55", true, "= -55.0°C", "-55.0"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
