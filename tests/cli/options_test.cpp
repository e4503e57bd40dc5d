#include "cli/options.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

TEST(Options, DefaultsAreARealTimeRunOnLpt1) {
  cli::Options o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({}, &o, &error));
  EXPECT_EQ(o.machine.clock_mode, sim::Clock::Mode::kReal);
  EXPECT_EQ(o.machine.lpt1, 0x378);
  EXPECT_EQ(o.machine.lpt2, 0);
  EXPECT_FALSE(o.machine.adapter_port);
  EXPECT_EQ(o.machine.video_mode, 3);
  EXPECT_EQ(o.machine.temperature.kind, sim::TemperatureSource::Kind::kDrift);
  EXPECT_FALSE(o.headless);
}

TEST(Options, ValuesReachTheMachine) {
  cli::Options o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({"--lpt1",
                                 "0",
                                 "--lpt2",
                                 "0x278",
                                 "--adapter-port",
                                 "632",
                                 "--video-mode",
                                 "7",
                                 "--time",
                                 "23:59:59.50",
                                 "--keys",
                                 "2{f1}\\x03",
                                 "--quit-after",
                                 "5",
                                 "--virtual-time",
                                 "--temperature",
                                 "-10.5",
                                 "--fault",
                                 "wrong-address",
                                 "--break",
                                 "on",
                                 "--headless"},
                                &o, &error))
      << error;
  EXPECT_EQ(o.machine.lpt1, 0);
  EXPECT_EQ(o.machine.lpt2, 0x278);
  EXPECT_EQ(*o.machine.adapter_port, 632);
  EXPECT_EQ(o.machine.video_mode, 7);
  EXPECT_EQ(o.machine.start_time->hours, 23);
  EXPECT_EQ(o.machine.start_time->hundredths, 50);
  EXPECT_EQ(o.machine.keys, (std::vector<uint16_t>{0x0332, 0x3B00, 0x2E03}));
  EXPECT_EQ(*o.machine.quit_after, 5u);
  EXPECT_EQ(o.machine.clock_mode, sim::Clock::Mode::kVirtual);
  EXPECT_EQ(o.machine.temperature.kind, sim::TemperatureSource::Kind::kConstant);
  EXPECT_EQ(o.machine.temperature.from, -10.5);
  EXPECT_EQ(o.machine.fault, sim::Fault::kWrongAddress);
  EXPECT_TRUE(o.machine.dos_break);
  EXPECT_TRUE(o.headless);
}

TEST(Options, NumbersAreDecimalOrHexAndValuesMayFollowAnEqualsSign) {
  struct Case {
    std::vector<std::string> args;
    unsigned long quit_after;
    uint16_t lpt1;
  };
  const Case cases[] = {
      {.args = {"--quit-after", "010"}, .quit_after = 10, .lpt1 = 0x378},
      {.args = {"--quit-after=0x10"}, .quit_after = 16, .lpt1 = 0x378},
      {.args = {"--quit-after=7", "--lpt1=0xFFFD"}, .quit_after = 7, .lpt1 = 0xFFFD},
      {.args = {"--lpt1", "888", "--quit-after", "1"}, .quit_after = 1, .lpt1 = 0x378},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    cli::Options o;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions(c.args, &o, &error)) << error;
    EXPECT_EQ(*o.machine.quit_after, c.quit_after);
    EXPECT_EQ(o.machine.lpt1, c.lpt1);
  }
}

TEST(Options, TheRestOfTheCommandLineIsTakenAsTheTableSays) {
  cli::Options o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({"--dos=X.COM", "--log", "-", "--once", "--json", "--no-chart",
                                 "--screen-dump=d.json", "--parport", "/dev/parport0"},
                                &o, &error))
      << error;
  EXPECT_EQ(o.dos_program, "X.COM");
  EXPECT_EQ(o.log, "-");
  EXPECT_TRUE(o.once);
  EXPECT_TRUE(o.json);
  EXPECT_FALSE(o.chart);
  EXPECT_EQ(o.screen_dump, "d.json");
  EXPECT_EQ(o.parport, "/dev/parport0");
  EXPECT_NE(cli::Usage().find("--parport DEVICE"), std::string::npos);
}

TEST(Options, CombinationsThatCannotWorkAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--register", "0x8000", "--temperature", "20"}, "give one"},
      {{"--parport", "/dev/parport0", "--virtual-time"}, "--virtual-time"},
      {{"--parport", "/dev/parport0", "--fault", "no-sensor"}, "--fault"},
      {{"--temperature", "20", "--parport", "/dev/parport0"}, "--temperature"},
      {{"--json"}, "--once"},
      {{"--check", "--dos", "X.COM"}, "--dos"},
      {{"--io-log", "a", "--trace", "a"}, "same file 'a'"},
      {{"--log", "f.csv", "--screen-dump=f.csv"}, "same file"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--headless=yes"}, "takes no value"},
      {{"--log-interval", "10"}, "goes with --log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(c.args, &o, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(Options, BadValuesAreRefusedWithTheOptionNamed) {
  const std::vector<std::vector<std::string>> cases = {
      {"--lpt1", "0x10000"},
      {"--lpt1", "-1"},
      {"--lpt1"},
      {"--adapter-port", "0"},
      {"--video-mode", "4"},
      {"--time", "24:00:00.00"},
      {"--time", "12:00"},
      {"--quit-after", "0"},
      {"--quit-after", "x"},
      {"--keys", "{nope}"},
      {"--keys", "\\xZZ"},
      {"--temperature", "warm"},
      {"--register", "0x1FFFF"},
      {"--fault", "fire"},
      {"--break", "maybe"},
      {"--frobnicate"},
      {"--quit-after", "08x"},
      {"--quit-after", "+5"},
      {"--quit-after", " 5"},
      {"--quit-after", "-1"},
      {"--time", " 1:00:00.00"},
      {"--time", "+1:00:00.00"},
      {"--lpt1", "0xFFFE"},
      {"--lpt2", "65535"},
      {"--temperature", "999"},
      {"--temperature", "-56"},
      {"--temperature", "0:126:10"},
      {"--video-mode", "0x"},
      {"--dos"},
      {"--log", "l.csv", "--log-interval", "0"},
      {"--log", "l.csv", "--log-interval", "0.0"},
      {"--log", "l.csv", "--log-interval", "-1"},
      {"--log", "l.csv", "--log-interval", "0x10"},
      {"--log", "l.csv", "--log-interval", "1.2345"},
      {"--log", "l.csv", "--log-interval", "1."},
      {"--log", "l.csv", "--log-interval", "86400.001"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, &o, &error));
    EXPECT_NE(error.find(args[args.size() > 2 ? 2 : 0]), std::string::npos) << error;
  }
}

TEST(Options, LogIntervalIsSecondsWithUpToThreeDecimals) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"10", 10'000'000'000},  {"0.5", 500'000'000},          {"0.001", 1'000'000},
      {"2.25", 2'250'000'000}, {"86400", 86'400'000'000'000},
  };
  for (const auto& [text, ns] : cases) {
    SCOPED_TRACE(text);
    cli::Options o;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions({"--log", "l.csv", "--log-interval", text}, &o, &error)) << error;
    EXPECT_EQ(o.log_interval_ns, ns);
  }
}

TEST(Options, MessagesSayWhatIsValid) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--temperature", "999"}, "-55 to +125"},
      {{"--keys", "{foo}"}, "ctrl-break, ctrl-c, enter"},
      {{"--lpt1", "0xFFFF"}, "1 to 0xFFFD"},
  };
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(args[0]);
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, &o, &error));
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
}

// --- The virtual sensors ----------------------------------------------------------------------

TEST(Options, SensorsNameTheirAddressPartAndTemperature) {
  struct Case {
    const char* value;
    uint8_t address;
    const sim::Lm75Model* model;
    sim::TemperatureSource::Kind kind;
    double to;
  };
  const Case cases[] = {
      {"0x49=23.5", 0x49, &sim::kLm75, sim::TemperatureSource::Kind::kConstant, 23.5},
      {"0x49:9=-55", 0x49, &sim::kLm75, sim::TemperatureSource::Kind::kConstant, -55},
      {"0x4f:11=20:30:60", 0x4F, &sim::kLm75b, sim::TemperatureSource::Kind::kRamp, 30},
      {"0x4C:12=-10.0625", 0x4C, &sim::kTmp75, sim::TemperatureSource::Kind::kConstant, -10.0625},
      {"76:10=125", 0x4C, &sim::kTmp75, sim::TemperatureSource::Kind::kConstant, 125},
      {"0x48:11=21", 0x48, &sim::kLm75b, sim::TemperatureSource::Kind::kConstant, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    cli::Options o;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions({"--sensor", c.value}, &o, &error)) << error;
    ASSERT_EQ(o.machine.sensors.size(), 1u);
    const sim::FittedSensor& s = o.machine.sensors[0];
    EXPECT_EQ(s.address, c.address);
    EXPECT_EQ(s.model, c.model);
    EXPECT_EQ(s.temperature.kind, c.kind);
    EXPECT_EQ(s.temperature.to, c.to);
  }
}

TEST(Options, BadSensorsAreRefusedWithTheValueAndWhatIsValid) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--sensor", "0x49"}, "ADDR[:BITS]=TEMPERATURE"},
      {{"--sensor", "0x47=20"}, "0x48 to 0x4f"},
      {{"--sensor", "0x50=20"}, "0x48 to 0x4f"},
      {{"--sensor", "=20"}, "0x48 to 0x4f"},
      {{"--sensor", "0x49:8=20"}, "BITS is 9"},
      {{"--sensor", "0x49:=20"}, "BITS is 9"},
      {{"--sensor", "0x49:12:1=20"}, "BITS is 9"},
      {{"--sensor", "0x49=hot"}, "degrees Celsius"},
      {{"--sensor", "0x49=130"}, "-55 to +125"},
      {{"--sensor", "0x49=20:30"}, "FROM:TO:SECONDS"},
      {{"--sensor", "0x49=20", "--sensor", "73:11=21"}, "a sensor at 0x49 is given already"},
      {{"--sensor-gap", "0x49:2"}, "ADDR:FROM:TO"},
      {{"--sensor-gap", "0x51:2:4"}, "0x48 to 0x4f"},
      {{"--sensor-gap", "0x48:4:2"}, "FROM before TO"},
      {{"--sensor-gap", "0x48:2:2"}, "FROM before TO"},
      {{"--sensor-gap", "0x48:-1:2"}, "FROM before TO"},
      {{"--sensor-gap", "0x48:1:86401"}, "FROM before TO"},
  };
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(args.back());
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, &o, &error));
    EXPECT_NE(error.find(says), std::string::npos) << error;
    EXPECT_NE(error.find(args.back()), std::string::npos) << error;
    EXPECT_NE(error.find(args[args.size() - 2]), std::string::npos) << error;
  }
}

TEST(Options, SensorsThatContradictTheOtherOptionsAreRefused) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--sensor", "0x48=20", "--temperature", "21"}, "give one"},
      {{"--register", "0x8000", "--sensor", "0x48:11=20"}, "give one"},
      {{"--sensor", "0x48=20", "--fault", "no-sensor"}, "no-sensor"},
      {{"--fault", "wrong-address", "--sensor", "0x4f=20"}, "0x4f"},
      {{"--sensor-gap", "0x49:1:2"}, "no sensor (give it with --sensor)"},
      {{"--fault", "no-sensor", "--sensor-gap", "0x48:1:2"}, "no sensor"},
      {{"--parport", "/dev/parport0", "--sensor", "0x49=20"}, "--sensor is for the virtual PC"},
      {{"--parport", "/dev/parport0", "--sensor-gap", "0x48:1:2"}, "--sensor-gap"},
  };
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, &o, &error));
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
}

// A gap goes to the sensor at its address; one at 0x48 brings the adapter's own LM75 into the
// list as --temperature describes it, wherever that option stands.
TEST(Options, GapsReachTheSensorsAtTheirAddresses) {
  cli::Options o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions(
      {"--sensor-gap", "0x48:1.5:2", "--sensor", "0x4c:12=20", "--sensor-gap=0x4c:0:0.25",
       "--sensor-gap", "0x4c:3:4", "--temperature", "-10.5", "--sensor", "0x49:11=21"},
      &o, &error))
      << error;
  const std::vector<sim::FittedSensor> sensors = cli::SensorsWithGaps(o);
  ASSERT_EQ(sensors.size(), 3u);
  EXPECT_EQ(sensors[0].address, 0x4C);
  EXPECT_EQ(sensors[1].address, 0x49);
  EXPECT_TRUE(sensors[1].cut.empty());
  ASSERT_EQ(sensors[0].cut.size(), 2u);
  EXPECT_EQ(sensors[0].cut[0].from, 0u);
  EXPECT_EQ(sensors[0].cut[0].to, sim::ns_to_ticks(250'000'000));
  EXPECT_EQ(sensors[0].cut[1].from, sim::ns_to_ticks(3'000'000'000));
  EXPECT_EQ(sensors[2].address, 0x48);
  EXPECT_EQ(sensors[2].model, &sim::kLm75);
  EXPECT_EQ(sensors[2].temperature.to, -10.5);
  ASSERT_EQ(sensors[2].cut.size(), 1u);
  EXPECT_EQ(sensors[2].cut[0].from, sim::ns_to_ticks(1'500'000'000));
  EXPECT_EQ(sensors[2].cut[0].to, sim::ns_to_ticks(2'000'000'000));
}

}  // namespace

namespace {

TEST(Options, SensorsAndLimitsBecomeTheBuiltInProgramsCommandTail) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, ""},
      {{"--sensors", "0x48,0x49:11,0x4c:12"}, "/S:48,49:11,4C:12"},
      {{"--sensors", "73,0x4F"}, "/S:49,4F"},
      {{"--sensors=scan", "--limit", "60"}, "/S:ALL /L:60"},
      {{"--sensors", "0x48,0x49", "--limit", "0x49=60.5:55", "--limit", "-10"},
       "/S:48,49 /L:49=60.5:55 /L:-10"},
      {{"--limit", "0x48=30"}, "/L:48=30"},
      {{"--dos", "LM75.COM", "--dos-args", "/S:ALL"}, "/S:ALL"},
      {{"--dos", "X.COM", "--dos-args", ""}, ""},
  };
  for (const auto& [args, tail] : cases) {
    SCOPED_TRACE(args.empty() ? "" : args[0]);
    cli::Options o;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions(args, &o, &error)) << error;
    EXPECT_EQ(o.machine.command_tail, tail);
  }
}

// The list the outputs take: each sensor with its bits, in the order the tail names them (the
// first is the one an output gives unasked); a scan, or a tail the program refuses, as it reads.
TEST(Options, TheRunsSensorsInTheOrderListed) {
  const struct {
    std::vector<std::string> args;
    std::vector<uint8_t> order;
    std::vector<uint8_t> bits;
    bool scan;
  } cases[] = {
      {{}, {0x48}, {9}, false},
      {{"--sensors", "0x4c:12,0x48,0x49:11"}, {0x4c, 0x48, 0x49}, {12, 9, 11}, false},
      {{"--sensors", "0x4f"}, {0x4f}, {9}, false},
      {{"--sensors", "scan"}, {}, {}, true},
      {{"--dos", "LM75.COM", "--dos-args", "/S:4B:10,49"}, {0x4b, 0x49}, {10, 9}, false},
      {{"--dos", "X.COM", "--dos-args", "/Q"}, {0x48}, {9}, false},  // refused by the program
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    cli::Options o;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions(c.args, &o, &error)) << error;
    const readings::SensorList list = cli::SensorListFor(o);
    EXPECT_EQ(std::vector<uint8_t>(list.order().begin(), list.order().end()), c.order);
    EXPECT_EQ(list.scan, c.scan);
    std::vector<uint8_t> bits;
    for (uint8_t address : list.order()) bits.push_back(list.resolution(address));
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(list.count(), static_cast<int>(c.order.size()));
  }
}

// The PSP holds 126 bytes of tail: one byte more would cut the last limit short, and the
// program would write what is left of it (+10 of +100.50, say).
TEST(Options, ATailThePspCannotHoldIsRefused) {
  for (const char* last : {"-10.00", "-10.000"}) {
    SCOPED_TRACE(last);
    std::vector<std::string> args = {"--sensors",
                                     "0x48:12,0x49:12,0x4a:12,0x4b:12,0x4c:12,0x4d:12,0x4e:12,"
                                     "0x4f:12"};
    for (const char* address : {"0x48", "0x49", "0x4a"})
      args.insert(args.end(), {"--limit", std::string(address) + "=+100.50:+090.00"});
    args.insert(args.end(), {"--limit", last});
    cli::Options o;
    std::string error;
    const bool taken = cli::ParseOptions(args, &o, &error);
    if (strlen(last) == 6) {
      EXPECT_TRUE(taken) << error;
      EXPECT_EQ(o.machine.command_tail.size(), 126u);
    } else {
      EXPECT_FALSE(taken);
      EXPECT_NE(error.find("a command tail of 127 bytes, more than the 126"), std::string::npos)
          << error;
    }
  }
}

TEST(Options, SensorsAndLimitsThatCannotBeAreRefusedWithTheValue) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--sensors", "0x47"}, "invalid value for --sensors: '0x47' (an address from 0x48"},
      {{"--sensors", "0x48,"}, "'0x48,'"},
      {{"--sensors", "0x48:13"}, "9, 10, 11 or 12 bits"},
      {{"--sensors", "0x48:x"}, "9, 10, 11 or 12 bits"},
      {{"--sensors", "0x48,0x48"}, "listed twice"},
      {{"--sensors", "SCAN"}, "'SCAN'"},
      {{"--limit", "60.25"}, "invalid value for --limit: '60.25' (degrees Celsius in steps of 0.5"},
      {{"--limit", "200"},
       "'200' (degrees Celsius in steps of 0.5 from -128 to 127.5, as TOS "
       "and THYST hold them)"},
      {{"--limit", "-128"}, "'-128' (HIGH - 5, the HYST without one, is below -128: give HYST)"},
      {{"--limit", "60 /S:ALL"}, "'60 /S:ALL'"},
      {{"--limit", "0x50=60"}, "an address from 0x48"},
      {{"--limit", "60:70"}, "HYST above HIGH"},
      {{"--limit", "0x49=60"}, "--limit 0x49=60: a sensor that --sensors does not list"},
      {{"--limit", "60", "--limit", "61"}, "--limit 61: a second limit"},
      {{"--sensors", "0x48,0x4c", "--limit", "76=60", "--limit", "0x4C=61:55"},
       "--limit 0x4C=61:55: a second limit"},
      {{"--dos", "X.COM", "--sensors", "scan"}, "--sensors is for the built-in program"},
      {{"--dos", "X.COM", "--limit", "60"}, "--limit is for the built-in program"},
      {{"--dos-args", "/S:ALL"}, "--dos-args goes with --dos"},
      {{"--dos", "X.COM", "--dos-args", std::string(127, 'x')}, "at most 126 bytes"},
      {{"--dos", "X.COM", "--dos-args", "/S:48\r/X"}, "without control characters"},
      {{"--check", "--sensors", "scan"}, "--check tests the adapter"},
  };
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(args[1]);
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, &o, &error));
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
}

}  // namespace
