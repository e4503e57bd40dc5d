#include "cli/options.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(o.machine.temperature.kind, sim::TemperatureSpec::Kind::kDrift);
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
  EXPECT_EQ(o.machine.temperature.kind, sim::TemperatureSpec::Kind::kConstant);
  EXPECT_EQ(o.machine.temperature.from, -10.5);
  EXPECT_EQ(o.machine.fault, sim::Fault::kWrongAddress);
  EXPECT_TRUE(o.machine.dos_break);
  EXPECT_TRUE(o.headless);
}

TEST(Options, BadValuesAreRefusedWithTheOptionNamed) {
  const std::vector<std::vector<std::string>> cases = {
      {"--lpt1", "0x10000"},     {"--lpt1", "-1"},      {"--lpt1"},
      {"--adapter-port", "0"},   {"--video-mode", "4"}, {"--time", "24:00:00.00"},
      {"--time", "12:00"},       {"--quit-after", "0"}, {"--quit-after", "x"},
      {"--keys", "{nope}"},      {"--keys", "\\xZZ"},   {"--temperature", "warm"},
      {"--register", "0x1FFFF"}, {"--fault", "fire"},   {"--break", "maybe"},
      {"--frobnicate"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, &o, &error));
    EXPECT_NE(error.find(args[0]), std::string::npos) << error;
  }
}

}  // namespace
