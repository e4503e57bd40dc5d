// --once as a script runs it: what standard output carries and the exit status, with one
// sensor and with several. The virtual PC's sensor answers at 0x48; nothing answers elsewhere.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "tests/cli/command_fixture.h"

namespace {

using nlohmann::json;

TEST(CommandOnce, AJsonRunWithoutItsReadingStillPrintsAnObjectThatSaysWhy) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"NoSensor", {"--fault", "no-sensor"}},
      {"SdaStuckLow", {"--fault", "sda-stuck-low"}},
      {"EndedBeforeTheFirstConversion", {"--quit-after", "1"}},
      // The program itself refuses to run: its message is the reason.
      {"NoPrinterPort", {"--lpt1", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--virtual-time", "--once", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CommandResult r = test::RunLm75(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(json::accept(r.out)) << r.out;
    const json out = json::parse(r.out);
    ASSERT_TRUE(out.is_object());
    ASSERT_TRUE(out.contains("error"));
    EXPECT_EQ("lm75: " + out["error"].get<std::string>() + "\n", r.err);
  }
}

TEST(CommandOnce, SeveralSensorsALineOrAnObjectEach) {
  const test::CommandResult text =
      test::RunLm75({"--virtual-time", "--once", "--sensors", "0x48,0x4c:12"});
  ASSERT_TRUE(text.exited);
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(std::regex_match(text.out, std::regex(R"(0x48 -?\d+\.\d+\n)"))) << text.out;
  EXPECT_EQ(text.err,
            "lm75: no reading: the sensor did not answer at 0x4c, or the bus is stuck (try "
            "--check)\n");

  const test::CommandResult listed =
      test::RunLm75({"--virtual-time", "--once", "--json", "--sensors", "0x4c:12,0x48"});
  ASSERT_TRUE(listed.exited);
  EXPECT_EQ(listed.status, 1);
  const json list = json::parse(listed.out);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["address"], "0x48");
  EXPECT_TRUE(list[0]["acknowledged"].get<bool>());
  EXPECT_FALSE(list[0].contains("error"));
  EXPECT_EQ(list[1]["address"], "0x4c");
  EXPECT_TRUE(list[1]["celsius"].is_null());
  EXPECT_TRUE(list[1].contains("error"));

  const test::CommandResult scan =
      test::RunLm75({"--virtual-time", "--once", "--json", "--sensors", "scan"});
  ASSERT_TRUE(scan.exited);
  EXPECT_EQ(scan.status, 0) << scan.err;
  const json found = json::parse(scan.out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["address"], "0x48");
}

// Three relatives on the virtual PC's bus, each read at its own resolution: the 12-bit part
// only once the program has set its configuration.
TEST(CommandOnce, ThreeSensorsEachAtItsResolution) {
  const test::CommandResult r = test::RunLm75(
      {"--virtual-time", "--once", "--json", "--sensors", "0x48,0x49:11,0x4c:12", "--sensor",
       "0x49:11=23.125", "--sensor", "0x4c:12=-10.0625", "--temperature", "23.5"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  const json list = json::parse(r.out);
  ASSERT_EQ(list.size(), 3u);
  const struct {
    const char* address;
    double celsius;
  } expected[] = {{"0x48", 23.5}, {"0x49", 23.125}, {"0x4c", -10.0625}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]["address"], expected[i].address);
    EXPECT_EQ(list[i]["celsius"], expected[i].celsius);
  }
  const test::CommandResult lines =
      test::RunLm75({"--virtual-time", "--once", "--sensors", "0x48,0x49:11,0x4c:12", "--sensor",
                     "0x49:11=23.125", "--sensor", "0x4c:12=-10.0625", "--temperature", "23.5"});
  EXPECT_EQ(lines.out, "0x48 23.5\n0x49 23.125\n0x4c -10.0625\n");
}

}  // namespace
