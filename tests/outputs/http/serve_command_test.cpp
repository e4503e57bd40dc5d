// lm75 --serve as a user meets it: where it says it serves, how a port that cannot be had ends
// the run before anything is touched, and that every way out ends the server with the run.
#ifdef LM75_HAVE_HTTP_SERVER

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/cli/command_fixture.h"

namespace {

class TempFiles {
 public:
  TempFiles()
      : dir_(std::filesystem::temp_directory_path() /
             ("lm75_serve_command_test-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~TempFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback port that a listening socket of this process holds.
class HeldPort {
 public:
  HeldPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t length = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~HeldPort() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port in use ends the run with one line naming it, before a file is emptied or appended to
// and before the sensor's supply comes on (the port log stays as it was: no access at all).
TEST(ServeCommand, APortInUseEndsTheRunBeforeAnythingIsTouched) {
  const TempFiles files;
  const HeldPort held;
  const std::string io_log = files.path("io.log"), log = files.path("readings.csv");
  std::ofstream(io_log) << "an earlier run's port log\n";
  std::ofstream(log) << "time,celsius,byte1,byte2,acknowledged\n";
  const std::string where = "127.0.0.1:" + std::to_string(held.port());
  const test::CommandResult r =
      test::RunLm75({"--serve", where, "--headless", "--virtual-time", "--quit-after", "5",
                     "--io-log", io_log, "--log", log});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lm75: cannot serve on " + where + ": Address already in use\n");
  EXPECT_EQ(Contents(io_log), "an earlier run's port log\n");
  EXPECT_EQ(Contents(log), "time,celsius,byte1,byte2,acknowledged\n");
}

TEST(ServeCommand, MalformedValuesAreUsageErrors) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--serve", "70000"}, "lm75: invalid value for --serve: '70000'"},
      {{"--serve", "host:"}, "lm75: invalid value for --serve: 'host:'"},
      {{"--serve", "::1:80"},
       "lm75: invalid value for --serve: '::1:80' (an IPv6 address goes in brackets"},
      {{"--serve", "9475", "--once"},
       "lm75: --serve serves the readings of a run that goes on; --once"},
      {{"--serve", "9475", "--check"},
       "lm75: --serve serves the readings of a run that goes on; --check"},
  };
  for (const auto& [args, says] : cases) {
    const test::CommandResult r = test::RunLm75(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.err.rfind(says, 0), 0u) << r.err;
  }
}

struct WayOut {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<int, int>> signals;
  int status;
};

void PrintTo(const WayOut& c, std::ostream* os) {
  *os << c.name;
}

class ServeCommandEnds : public ::testing::TestWithParam<WayOut> {};

// Whichever way the run ends, it says first where it serves and then ends as it would without
// the server: the server holds no part of the ending up.
TEST_P(ServeCommandEnds, AsWithoutTheServer) {
  const WayOut& c = GetParam();
  std::vector<std::string> args = {"--serve", "127.0.0.1:0", "--headless"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const test::CommandResult r = test::RunLm75(args, c.signals, 15000);
  EXPECT_FALSE(r.killed_by_timeout);
  ASSERT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(
      std::regex_search(r.err, std::regex("^lm75: serving http://127\\.0\\.0\\.1:[1-9][0-9]*/\n")))
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ServeCommandEnds,
    ::testing::Values(WayOut{"TheKey", {"--virtual-time", "--quit-after", "30"}, {}, 0},
                      WayOut{"Sigterm", {"--temperature", "23.5"}, {{800, SIGTERM}}, 0},
                      WayOut{"Sigint", {"--fault", "no-sensor"}, {{800, SIGINT}}, 0},
                      WayOut{"LostOutput", {"--virtual-time", "--io-log", "/dev/full"}, {}, 5},
                      WayOut{"NoKeyWillCome", {"--virtual-time", "--lpt2", "0x278"}, {}, 3}),
    [](const auto& info) { return info.param.name; });

}  // namespace

#endif  // LM75_HAVE_HTTP_SERVER
