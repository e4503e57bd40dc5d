// The lm75 command as a user meets it: exit statuses, messages, output files and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/cli/command_fixture.h"

namespace {

using test::CommandResult;

std::string TempPath(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / "lm75_command_test";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// A .COM program from its bytes.
std::string Program(const std::string& name, const std::string& bytes) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

struct EndCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;  // on standard error
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(CommandEnds, WithItsStatusAndMessage) {
  const EndCase& c = GetParam();
  const CommandResult r = test::RunLm75(c.args);
  ASSERT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandEnds,
    ::testing::Values(
        EndCase{"NoPrinterPort",
                {"--virtual-time", "--lpt1", "0"},
                1,
                "lm75: Fehler: kein Parallelport vorhanden.\n"},
        EndCase{"MonochromeDisplay",
                {"--virtual-time", "--video-mode", "7"},
                1,
                "lm75: Fehler: Monochrom-Bildschirm.\n"},
        EndCase{"PromptWithNoKeyToCome", {"--virtual-time", "--lpt2", "0x278"}, 3, "see --keys"},
        EndCase{"IoLogLost",
                {"--virtual-time", "--quit-after", "3", "--io-log", "/dev/full"},
                5,
                "cannot write '/dev/full': No space left on device"},
        EndCase{"TraceLost",
                {"--virtual-time", "--quit-after", "3", "--trace", "/dev/full"},
                5,
                "cannot write '/dev/full': No space left on device"},
        EndCase{"ScreenLogLost",
                {"--virtual-time", "--quit-after", "3", "--screen-log", "/dev/full"},
                5,
                "cannot write '/dev/full': No space left on device"},
        EndCase{"ScreenDumpLost",
                {"--virtual-time", "--quit-after", "3", "--screen-dump", "/dev/full"},
                5,
                "cannot write '/dev/full': No space left on device"},
        EndCase{"LogLost",
                {"--virtual-time", "--quit-after", "3", "--log", "/dev/full"},
                5,
                "cannot write '/dev/full': No space left on device"},
        EndCase{"OutputInAMissingFolder",
                {"--virtual-time", "--io-log", "/nonexistent/x.log"},
                2,
                "cannot write '/nonexistent/x.log': No such file or directory"},
        EndCase{"StrayArgument", {"now"}, 2, "unexpected argument 'now'"},
        EndCase{"LockThatUnicornCannotTake",
                {"--virtual-time", "--dos", Program("lock.com", "\xf0\x39")},
                4,
                "LOCK prefix"},
        EndCase{"EmptyProgram", {"--virtual-time", "--dos", Program("empty.com", "")}, 2, "empty"},
        EndCase{"DirectoryAsProgram", {"--virtual-time", "--dos", "/"}, 2, "is a directory"},
        EndCase{"EndlessStreamAsProgram", {"--virtual-time", "--dos", "/dev/zero"}, 2, "/dev/zero"},
        EndCase{"RunsOffItsSegment",
                {"--virtual-time", "--dos", Program("nop.com", "\x90")},
                4,
                "outside the program's 64 KiB segment"}),
    [](const auto& info) { return info.param.name; });

TEST(Command, AFileThatCannotBeOpenedCostsNoOtherFileItsContents) {
  const std::string trace = TempPath("kept.vcd");
  std::ofstream(trace) << "earlier run\n";
  const CommandResult r =
      test::RunLm75({"--virtual-time", "--trace", trace, "--io-log", "/nonexistent/x"});
  EXPECT_EQ(r.status, 2);
  std::ifstream in(trace);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "earlier run\n");
}

TEST(Command, VersionAndHelp) {
  const CommandResult version = test::RunLm75({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("lm75 ", 0), 0u) << version.out;
  const CommandResult help = test::RunLm75({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--parport DEVICE"), std::string::npos);
}

// The terminal is given back before a message is printed, so that the message stays on it, and
// a terminal that cannot show the screen leaves the run headless with a word of warning.
TEST(Command, OnATerminal) {
  struct Case {
    const char* term;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"xterm",
       {"--virtual-time", "--video-mode", "7"},
       1,
       "lm75: Fehler: Monochrom-Bildschirm.\r\n"},
      {"xterm",
       {"--virtual-time", "--lpt1", "0"},
       1,
       "lm75: Fehler: kein Parallelport vorhanden.\r\n"},
      {"nonexistent",
       {"--virtual-time", "--quit-after", "3"},
       0,
       "no usable entry for terminal type 'nonexistent'; running without drawing the screen\r\n"},
      {"dumb",
       {"--virtual-time", "--quit-after", "3"},
       0,
       "running without drawing the screen\r\n"},
  };
  // xterm's exit from the alternate screen, where the program's screen stood.
  const std::string kMainScreen = "\x1b[?1049l";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.args[1]);
    test::Command command;
    command.args = c.args;
    command.environment = {std::string("TERM=") + c.term};
    command.on_terminal = true;
    const CommandResult r = test::RunCommand(command);
    EXPECT_EQ(r.status, c.status);
    const size_t message = r.out.rfind(c.says);
    ASSERT_NE(message, std::string::npos) << r.out;
    EXPECT_EQ(message + strlen(c.says), r.out.size()) << "not at the end:\n" << r.out;
    const size_t restored = r.out.rfind(kMainScreen);
    if (restored != std::string::npos) {
      EXPECT_LT(restored, message) << r.out;
    }
  }
}

struct SignalCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<int, int>> signals;
  int status;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandStops : public ::testing::TestWithParam<SignalCase> {};

// The first signal types a key; a program that does not end its own way within 2 seconds is
// stopped from outside, at once on a second signal.
TEST_P(CommandStops, OnSignals) {
  const SignalCase& c = GetParam();
  const CommandResult r = test::RunLm75(c.args, c.signals, 10000);
  EXPECT_FALSE(r.killed_by_timeout);
  ASSERT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
}

// Outside the emulator a crash is lm75's own: the terminal and any port are made safe, and the
// signal ends the process as it would have.
TEST(Command, ACrashOutsideTheEmulatorEndsByItsSignal) {
  const CommandResult r = test::RunLm75({"--headless"}, {{300, SIGSEGV}}, 10000);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, SIGSEGV);
  EXPECT_NE(r.err.find("lm75: crashed (SIGSEGV)"), std::string::npos) << r.err;
}

const std::string kLoop = "\xeb\xfe";  // jmp $

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandStops,
    ::testing::Values(
        SignalCase{"IntEndsAMeasurement", {"--headless"}, {{300, SIGINT}}, 0},
        SignalCase{"TermEndsAMeasurement", {"--headless"}, {{300, SIGTERM}}, 0},
        SignalCase{"HupEndsAMeasurement", {"--headless"}, {{300, SIGHUP}}, 0},
        SignalCase{"QuitEndsAMeasurement", {"--headless"}, {{300, SIGQUIT}}, 0},
        SignalCase{"IntStopsALoop",
                   {"--headless", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGINT}},
                   130},
        SignalCase{"TermStopsALoopInVirtualTime",
                   {"--headless", "--virtual-time", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGTERM}},
                   143},
        SignalCase{"CrashInTheEmulatorIsItsFailure",
                   {"--headless", "--virtual-time", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGSEGV}},
                   4},
        SignalCase{"SecondSignalStopsALoopAtOnce",
                   {"--headless", "--virtual-time", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGQUIT}, {400, SIGQUIT}},
                   131}),
    [](const auto& info) { return info.param.name; });

}  // namespace
