// The readings log of a run with several sensors, as a user gets it from the lm75 command: a
// row per sensor per measurement, each naming its sensor, and a log continued only in its own
// shape. The virtual PC's sensor answers at 0x48; nothing answers at 0x49.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/cli/command_fixture.h"
#include "tests/temp_directory.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CommandLogOfSensors, ARowPerSensorPerMeasurementNamingItsSensor) {
  test::TempDirectory dir("lm75-sensors-log");
  const std::string log = dir.path() + "/log.csv";
  for (const char* interval : {"", "0.3"}) {
    SCOPED_TRACE(interval);
    std::vector<std::string> args = {"--virtual-time", "--quit-after", "12", "--sensors",
                                     "0x48,0x49:11",   "--log",        log};
    if (*interval) args.insert(args.end(), {"--log-interval", interval});
    std::remove(log.c_str());
    const test::CommandResult r = test::RunLm75(args);
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream rows(Contents(log));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "time,address,celsius,byte1,byte2,acknowledged");
    const std::regex answered(
        R"(\d{4}-\d\d-\d\dT12:00:\d\d\.\d{3}[+-]\d\d:\d\d,0x48,\d+\.\d,\d+,\d+,1)");
    const std::regex unanswered(
        R"(\d{4}-\d\d-\d\dT12:00:\d\d\.\d{3}[+-]\d\d:\d\d,0x49,,255,255,0)");
    int pairs = 0;
    while (std::getline(rows, line)) {
      EXPECT_TRUE(std::regex_match(line, answered)) << line;
      ASSERT_TRUE(std::getline(rows, line));
      EXPECT_TRUE(std::regex_match(line, unanswered)) << line;
      ++pairs;
    }
    EXPECT_GE(pairs, *interval ? 2 : 8);
  }
}

// A log's rows all have one shape: a run of the other shape is a usage error, before the log
// or any other file is touched.
TEST(CommandLogOfSensors, ContinuesOnlyALogOfItsOwnShape) {
  const char* kOne =
      "time,celsius,byte1,byte2,acknowledged\n"
      "2026-12-22T12:00:00.000+01:00,22.5,22,128,1\n";
  const char* kSeveral =
      "time,address,celsius,byte1,byte2,acknowledged\n"
      "2026-12-22T12:00:00.000+01:00,0x49,22.125,22,32,1\n";
  const struct {
    const char* name;
    const char* existing;
    std::vector<std::string> sensors;
    int status;
    const char* says;
  } cases[] = {
      {"OneSensorsLogBySeveral",
       kOne,
       {"--sensors", "0x48,0x49:11"},
       2,
       "is a readings log of one sensor (time,celsius,byte1,byte2,acknowledged), and this run "
       "reads several: its rows would not fit (name a new file)"},
      {"SeveralSensorsLogByOne",
       kSeveral,
       {},
       2,
       "is a readings log of several sensors (time,address,celsius,byte1,byte2,acknowledged), "
       "and this run reads one: its rows would not fit (name a new file)"},
      {"OneListedIsOne", kOne, {"--sensors", "0x48"}, 0, ""},
      {"ScanIsSeveral", kSeveral, {"--sensors", "scan"}, 0, ""},
  };
  test::TempDirectory dir("lm75-sensors-log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = dir.path() + "/" + c.name + ".csv";
    const std::string dump = dir.path() + "/" + c.name + ".json";
    std::ofstream(log, std::ios::binary) << c.existing;
    std::ofstream(dump) << "earlier run\n";
    std::vector<std::string> args = {
        "--virtual-time", "--quit-after", "6", "--log", log, "--screen-dump", dump};
    args.insert(args.end(), c.sensors.begin(), c.sensors.end());
    const test::CommandResult r = test::RunLm75(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string text = Contents(log);
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(text.rfind(c.existing, 0), 0u);
      EXPECT_GT(text.size(), std::string(c.existing).size());
      continue;
    }
    EXPECT_EQ(r.err, "lm75: '" + log + "' " + c.says + "\n");
    EXPECT_EQ(text, c.existing);
    EXPECT_EQ(Contents(dump), "earlier run\n");
  }
}

// Three relatives at 9, 11 and 12 bits, each row with its full value; the one at 0x49 comes
// loose from 0.5 s to 0.7 s and its rows then say so.
TEST(CommandLogOfSensors, ThreeSensorsOneComingLoose) {
  test::TempDirectory dir("lm75-sensors-log");
  const std::string log = dir.path() + "/log.csv";
  const test::CommandResult r =
      test::RunLm75({"--virtual-time", "--quit-after", "10", "--sensors", "0x48,0x49:11,0x4c:12",
                     "--sensor", "0x49:11=23.125", "--sensor", "0x4c:12=-10.0625", "--temperature",
                     "23.5", "--sensor-gap", "0x49:0.5:0.7", "--log", log});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream rows(Contents(log));
  std::string line;
  std::getline(rows, line);
  std::vector<std::string> fields;
  while (std::getline(rows, line)) fields.push_back(line.substr(line.find(',') + 1));
  const std::string answered_49 = "0x49,23.125,23,32,1", loose_49 = "0x49,,255,255,0";
  std::vector<std::string> expected;
  for (int cycle = 0; cycle < 7; ++cycle) {
    expected.push_back("0x48,23.5,23,128,1");
    expected.push_back(cycle == 2 || cycle == 3 ? loose_49 : answered_49);
    expected.push_back("0x4c,-10.0625,245,240,1");
  }
  EXPECT_EQ(fields, expected);
}

}  // namespace
