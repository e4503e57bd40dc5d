/*
 * Tests how the --serve option is read, from its address text up to the whole command line,
 * without opening a socket. ParseServeAddress() is tried alone on many spellings, then
 * ParseOptions() on complete argument lists. Whether --serve is accepted depends on the build, so
 * two tests ask HttpServerBuiltIn() and skip themselves in opposite cases; the others hold for
 * both builds.
 */
#include <gtest/gtest.h>

#include "cli/options.h"
#include "cli/serve.h"

namespace {

// One spelling of the option's value with either the address and port it gives or a piece of the
// reason for refusing it.
struct AddressCase {
  const char* text;
  bool ok;
  const char* address;  // when ok
  uint16_t port;
  const char* why;  // part of the reason, when not
};

class ServeAddressText : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServeAddressText, ParsesOrSaysWhy) {
  const AddressCase& c = GetParam();
  cli::ServeAddress got;
  std::string why;
  EXPECT_EQ(cli::ParseServeAddress(c.text, &got, &why), c.ok) << c.text;
  if (c.ok) {
    EXPECT_EQ(got, (cli::ServeAddress{c.address, c.port})) << c.text;
  } else {
    // Only a part of the reason is compared, so the wording around it may change.
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServeAddressText,
    ::testing::Values(AddressCase{"9475", true, "127.0.0.1", 9475, ""},
                      AddressCase{"0", true, "127.0.0.1", 0, ""},
                      AddressCase{"65535", true, "127.0.0.1", 65535, ""},
                      AddressCase{"0x2503", true, "127.0.0.1", 0x2503, ""},
                      AddressCase{"0.0.0.0:9475", true, "0.0.0.0", 9475, ""},
                      AddressCase{"localhost:80", true, "127.0.0.1", 80, ""},
                      AddressCase{"[::1]:9475", true, "::1", 9475, ""},
                      AddressCase{"[::]:0", true, "::", 0, ""},
                      AddressCase{"70000", false, "", 0, "0 (any free port) to 65535"},
                      AddressCase{"99999999999", false, "", 0, "to 65535"},
                      AddressCase{"-1", false, "", 0, "to 65535"},
                      AddressCase{"", false, "", 0, "a port"},
                      AddressCase{"host:", false, "", 0, "'host' is not an IPv4 address"},
                      AddressCase{"127.0.0.1:", false, "", 0, "a port after the address"},
                      AddressCase{":9475", false, "", 0, "'' is not an IPv4 address"},
                      AddressCase{"::1:80", false, "", 0, "in brackets: [::1]:9475"},
                      AddressCase{"[::1]", false, "", 0, "in brackets and a port"},
                      AddressCase{"[::1]80", false, "", 0, "in brackets and a port"},
                      AddressCase{"[127.0.0.1]:80", false, "", 0, "not an IPv6 address"},
                      AddressCase{"256.0.0.1:80", false, "", 0, "not an IPv4 address"},
                      AddressCase{"example.org:80", false, "", 0, "not an IPv4 address"},
                      AddressCase{"9475x", false, "", 0, "to 65535"}));

// Skipped without the server, because ParseOptions() then refuses --serve whatever its value. The
// refusals hold in either order of the options: --once comes after --serve here and --check before
// it.
TEST(ServeOptions, GoesWithRunsThatMeasure) {
  if (!cli::HttpServerBuiltIn()) GTEST_SKIP() << "built without the HTTP server";
  struct {
    std::vector<std::string> args;
    const char* error;  // empty: accepted
  } cases[] = {
      {{"--serve", "9475"}, ""},
      {{"--serve=[::1]:0", "--virtual-time", "--log", "x.csv"}, ""},
      {{"--serve", "0", "--parport", "/dev/parport0"}, ""},
      {{"--serve", "0", "--once"}, "--serve serves the readings of a run that goes on; --once"},
      {{"--check", "--serve", "0"}, "--serve serves the readings of a run that goes on; --check"},
      {{"--serve", "70000"}, "invalid value for --serve: '70000'"},
      {{"--serve"}, "--serve needs a value ([ADDR:]PORT)"},
  };
  for (const auto& c : cases) {
    cli::Options o;
    std::string error;
    const bool ok = cli::ParseOptions(c.args, &o, &error);
    EXPECT_EQ(ok, *c.error == '\0') << c.args[0] << " " << error;
    if (ok) {
      EXPECT_TRUE(o.serve);
    } else {
      // rfind from position 0 matches only at the start, so the message must begin with this text
      // and may go on.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
  cli::Options o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({}, &o, &error));
  EXPECT_FALSE(o.serve);
}

// A build without libmicrohttpd knows the option, and says why it cannot have it.
TEST(ServeOptions, ABuildWithoutTheServerSaysSo) {
  if (cli::HttpServerBuiltIn()) GTEST_SKIP() << "built with the HTTP server";
  cli::Options o;
  std::string error;
  EXPECT_FALSE(cli::ParseOptions({"--serve", "9475"}, &o, &error));
  EXPECT_EQ(error.rfind("this build of lm75 has no HTTP server", 0), 0u) << error;
}

// The port label is the adapter's address or device as typed (0x3BC keeps its capitals), with
// 0x378 when none is given. None of these lists uses --serve, so the test runs in either build.
TEST(ServeOptions, TheSensorsLabelsSayWhichAdapter) {
  const std::pair<std::vector<std::string>, cli::SensorLabelValues> cases[] = {
      {{}, {"0x378", "0x48"}},
      {{"--lpt1", "0x3BC"}, {"0x3BC", "0x48"}},
      {{"--lpt2", "0x278", "--adapter-port", "0x278"}, {"0x278", "0x48"}},
      {{"--parport", "/dev/parport1"}, {"/dev/parport1", "0x48"}},
  };
  for (const auto& [args, labels] : cases) {
    cli::Options o;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions(args, &o, &error)) << error;
    // The first list is empty, so args[0] may be read only after this check.
    EXPECT_EQ(cli::SensorLabelsFor(o), labels) << (args.empty() ? "" : args[0]);
  }
}

// There is no skip here: the help lists the option even in a build that cannot serve.
TEST(ServeOptions, TheHelpNamesIt) {
  EXPECT_NE(cli::Usage().find("--serve [ADDR:]PORT"), std::string::npos);
}

}  // namespace
