// The lm75 command as a user meets it: exit statuses, messages, output files and signals.
#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/cli/command_fixture.h"
#include "tests/x86_runner.h"

namespace {

using test::CommandResult;

// A directory of this test process's own, so that test processes running at once (of this
// build tree or another) never share a file; removed when the process ends.
class TempDirectory {
 public:
  TempDirectory()
      : path_(std::filesystem::temp_directory_path() /
              ("lm75_command_test-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string TempPath(const std::string& name) {
  static const TempDirectory dir;
  return (dir.path() / name).string();
}

// A .COM program from its bytes.
std::string Program(const std::string& name, const std::string& bytes) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A FIFO, and a symbolic link to `target` (which need not be there).
std::string Fifo(const std::string& name) {
  const std::string path = TempPath(name);
  std::filesystem::remove(path);
  mkfifo(path.c_str(), 0600);
  return path;
}
std::string Link(const std::string& name, const std::string& target) {
  const std::string path = TempPath(name);
  std::filesystem::remove(path);
  std::filesystem::create_symlink(target, path);
  return path;
}

// A stop from outside given 300 ms where lm75 gives a program 2 s: for the cases that would
// wait that out and prove nothing more by it.
const std::string kShortGrace = "LM75_STOP_GRACE_MS=300";

struct EndCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;  // on standard error
  std::vector<std::string> environment = {};
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(CommandEnds, WithItsStatusAndMessage) {
  const EndCase& c = GetParam();
  LM75_SKIP_WITHOUT_X86_RUNNER(c.args);
  test::Command command;
  command.args = c.args;
  command.environment = c.environment;
  const CommandResult r = test::RunCommand(command);
  ASSERT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

// LM75.COM needs no coprocessor: on a 386 without one it measures.
TEST(CommandDos, WithoutACoprocessorMeasures) {
  test::Command command;
  command.args = {"--virtual-time", "--no-coprocessor",         "--once", "--temperature", "-12.5",
                  "--dos",          LM75_BINARY_DIR "/LM75.COM"};
  LM75_SKIP_WITHOUT_X86_RUNNER(command.args);
  const CommandResult r = test::RunCommand(command);
  ASSERT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-12.5\n");
  EXPECT_EQ(r.err, "");
}

// LM75 /? prints its usage and ends before it measures: the text stays for the user to read, as
// it would on the DOS console, and not the screen of a run that measured.
TEST(CommandDos, TheUsageTextOfTheCommandTailIsShown) {
  struct Case {
    std::vector<std::string> tail;
    const char* out;
  };
  const Case cases[] = {
      {{"--dos-args", "/?"},
       " LM75: Temperatur von LM75-Sensoren\n\n LM75 [/S:liste | /S:ALL] [/L:...] [/?]\n\n"
       " /S:48,49:11,4C:12\n"},
      {{"--quit-after", "3"}, ""},
  };
  for (const Case& c : cases) {
    test::Command command;
    command.args = {"--virtual-time", "--dos", LM75_BINARY_DIR "/LM75.COM"};
    command.args.insert(command.args.end(), c.tail.begin(), c.tail.end());
    LM75_SKIP_WITHOUT_X86_RUNNER(command.args);
    SCOPED_TRACE(c.tail.front());
    const CommandResult r = test::RunCommand(command);
    ASSERT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    if (*c.out == 0) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.out.substr(0, strlen(c.out)), c.out);
      EXPECT_TRUE(r.out.ends_with("\n /?   dieser Text\n")) << r.out;
    }
    EXPECT_EQ(r.err, "");
  }
}

// A reader that went away before the reading came (lm75 --once | true) wants nothing more: the
// run ends as it would have, quietly, as for the log's reader; a full disk is still lost output.
TEST(CommandOnce, AReaderThatWentAwayEndsItQuietly) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  test::Command command;
  command.args = {"--virtual-time", "--once"};
  command.standard_output = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(ends[1]);
  const test::CommandResult gone = test::RunCommand(command);
  close(ends[1]);
  ASSERT_TRUE(gone.exited);
  EXPECT_EQ(gone.status, 0) << gone.err;
  EXPECT_EQ(gone.err, "");
  command.standard_output = "/dev/full";
  const test::CommandResult full = test::RunCommand(command);
  EXPECT_EQ(full.status, 5);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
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
        // CSV and JSON mixed on one stream are as useless as in one file.
        EndCase{
            "LogAndScreenDumpOnOnePipe",
            {"--virtual-time", "--quit-after", "3", "--log", "-", "--screen-dump", "/dev/stdout"},
            2,
            "lm75: '/dev/stdout' and standard output are the same file\n"},
        // What --once prints is the reading alone: no other output may share its stream.
        EndCase{"OnceWithAScreenDumpOnStandardOutput",
                {"--virtual-time", "--once", "--screen-dump", "/dev/stdout"},
                2,
                "'/dev/stdout' is standard output, where --once writes its reading"},
        EndCase{"CheckWithAnIoLogOnStandardOutput",
                {"--virtual-time", "--check", "--io-log", "/dev/stdout"},
                2,
                "'/dev/stdout' is standard output, where --check writes its report"},
        EndCase{"OutputInAMissingFolder",
                {"--virtual-time", "--io-log", "/nonexistent/x.log"},
                2,
                "cannot write '/nonexistent/x.log': No such file or directory"},
        // Opening never waits, and never writes through a link at the path's end.
        EndCase{"LogIsAFifoThatNobodyReads",
                {"--virtual-time", "--log", Fifo("unread.fifo")},
                2,
                "unread.fifo': it is a FIFO that no process reads (start its reader first)"},
        EndCase{"TraceIsAFifoThatNobodyReads",
                {"--virtual-time", "--trace", Fifo("unread-trace.fifo")},
                2,
                "unread-trace.fifo': it is a FIFO that no process reads"},
        EndCase{"LogIsALink",
                {"--virtual-time", "--log", Link("log-link.csv", "/etc/passwd")},
                2,
                "log-link.csv': it is a symbolic link: name the file itself"},
        EndCase{"LogIsALinkToNothing",
                {"--virtual-time", "--log", Link("dangling.csv", TempPath("made-through-link"))},
                2,
                "dangling.csv': it is a symbolic link: name the file itself"},
        EndCase{"IoLogIsALink",
                {"--virtual-time", "--io-log", Link("io-link.log", TempPath("io-target"))},
                2,
                "io-link.log': it is a symbolic link"},
        EndCase{"ScreenLogIsALink",
                {"--virtual-time", "--screen-log", Link("screen-link.log", TempPath("s-target"))},
                2,
                "screen-link.log': it is a symbolic link"},
        EndCase{"ScreenDumpIsALink",
                {"--virtual-time", "--screen-dump", Link("dump-link.json", TempPath("d-target"))},
                2,
                "dump-link.json': it is a symbolic link"},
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
                "outside the program's 64 KiB segment"},
        // It asks the BIOS for a key forever and never takes one: --once gives up on it.
        EndCase{
            "OnceWithAProgramThatNeverEnds",
            {"--virtual-time", "--once", "--dos", Program("polls.com", "\xb4\x01\xcd\x16\xeb\xfa")},
            1,
            "no reading: the program read no sensor at the adapter's port within 3 seconds "
            "of its start, and did not end its own way; stopped from outside",
            {kShortGrace}}),
    [](const auto& info) { return info.param.name; });

// What the command prints on standard output for a person (the check's report, the reading,
// the help) is checked like any output file: a report that went nowhere is no passed check.
class StandardOutputLost : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(StandardOutputLost, EndsAsLostOutput) {
  test::Command c;
  c.args = GetParam();
  c.standard_output = "/dev/full";
  const CommandResult r = test::RunCommand(c);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("cannot write standard output: No space left on device"), std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOutputLost,
    ::testing::Values(std::vector<std::string>{"--check", "--virtual-time"},
                      std::vector<std::string>{"--check", "--virtual-time", "--fault", "no-sensor"},
                      std::vector<std::string>{"--once", "--virtual-time"},
                      std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}),
    // "--check --fault no-sensor" is named CheckFaultNoSensor.
    [](const auto& info) {
      std::string name;
      bool word_starts = true;
      for (const std::string& arg : info.param)
        for (char c : arg + "-") {
          if (!isalnum(static_cast<unsigned char>(c))) {
            word_starts = true;
          } else {
            name += word_starts ? static_cast<char>(toupper(c)) : c;
            word_starts = false;
          }
        }
      return name;
    });

// Started with standard output or error closed, lm75 must not give that number to a file it
// opens: what it says there (a message, the reading of --once) would land in the log.
TEST(Command, AClosedStandardDescriptorIsNoFilesNumber) {
  const struct {
    const char* name;
    int closed;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"ErrorClosed", 2, {"--virtual-time", "--lpt1", "0"}, 1},
      {"OutputClosed", 1, {"--virtual-time", "--once"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = TempPath(std::string(c.name) + ".csv");
    std::remove(log.c_str());
    test::Command command;
    command.args = c.args;
    command.args.insert(command.args.end(), {"--log", log});
    command.closed = {c.closed};
    const CommandResult r = test::RunCommand(command);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("lm75"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("\n22.0\n"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().rfind("time,celsius,byte1,byte2,acknowledged\n", 0), 0u) << text.str();
  }
}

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

// An output that names the DOS program, by any name, would overwrite it: refused, the program
// kept.
TEST(Command, NoOutputOverwritesTheDosProgram) {
  LM75_SKIP_WITHOUT_X86_RUNNER(std::vector<std::string>{"--dos"});
  const std::string bytes = "\xb4\x4c\xcd\x21";  // mov ah,4Ch; int 21h
  for (const char* output : {"--screen-dump", "--screen-log", "--trace", "--io-log", "--log"}) {
    SCOPED_TRACE(output);
    const std::string program = Program("kept.com", bytes);
    const std::string other_name =
        (std::filesystem::path(program).parent_path() / "." / "kept.com").string();
    const CommandResult r = test::RunLm75({"--virtual-time", "--dos", program, output, other_name});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is the DOS program"), std::string::npos) << r.err;
    std::ifstream in(program, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), bytes);
  }
}

// A PC whose printer-port table is empty has the adapter at no address: the check fails at its
// first step and does not blame the wiring for what it reads from the open bus.
TEST(Command, CheckWithoutAPrinterPortFailsAtTheClaim) {
  const CommandResult r = test::RunLm75({"--check", "--virtual-time", "--lpt1", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "1. port claimed: the virtual PC's port at 0x000: FAIL - no printer port for the "
            "adapter, LPT1's and LPT2's entries are 0 (give --lpt1 or --adapter-port)\n"
            "check failed at step 1\n");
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
  const char* says = "";  // all of standard error
  std::vector<std::string> environment = {};
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandStops : public ::testing::TestWithParam<SignalCase> {};

// The first signal types a key; a program that does not end its own way within 2 seconds is
// stopped from outside, at once on a second signal. Signals within 100 ms of the first are
// the same request (coreutils' timeout, a kill of the process group).
TEST_P(CommandStops, OnSignals) {
  const SignalCase& c = GetParam();
  LM75_SKIP_WITHOUT_X86_RUNNER(c.args);
  test::Command command;
  command.args = c.args;
  command.signals = c.signals;
  command.timeout_ms = 10000;
  command.environment = c.environment;
  const CommandResult r = test::RunCommand(command);
  EXPECT_FALSE(r.killed_by_timeout);
  ASSERT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, c.says);
}

// Outside the emulator a crash signal sent from outside, and the other signals that end a
// process, end it by the signal, the terminal and any port made safe first.
TEST(Command, SignalsThatEndAProcessEndItOutsideTheEmulator) {
  const std::pair<int, const char*> cases[] = {
      {SIGSEGV, "lm75: ended by SIGSEGV"},
      {SIGUSR1, "lm75: ended by SIGUSR1"},
      {SIGALRM, "lm75: ended by SIGALRM"},
      {SIGRTMIN + 3, "lm75: ended by SIGRTMIN+3"},
  };
  for (const auto& [signal, says] : cases) {
    const CommandResult r = test::RunLm75({"--headless"}, {{300, signal}}, 10000);
    EXPECT_FALSE(r.exited) << says;
    EXPECT_EQ(r.status, signal) << says;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  }
}

// A file that grows past the size limit is lost output like a full disk, not the end of the
// run by SIGXFSZ in the middle of a write.
TEST(Command, AFileOverTheSizeLimitIsLostOutput) {
  test::Command c;
  c.args = {"--virtual-time", "--headless", "--quit-after",
            "1000",           "--io-log",   TempPath("limited.log")};
  c.file_size_limit = 8192;
  const CommandResult r = test::RunCommand(c);
  ASSERT_TRUE(r.exited) << "signal " << r.status;
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("limited.log': File too large"), std::string::npos) << r.err;
}

const std::string kLoop = "\xeb\xfe";  // jmp $

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandStops,
    ::testing::Values(
        // Held in an open that does not come back (a password FIFO that no one writes, as a
        // hung file system would hold it): the stop still ends the run, from outside.
        SignalCase{"TermWhileAnOpenHangs",
                   {"--headless", "--mqtt", "mqtt://127.0.0.1:1", "--mqtt-password-file",
                    Fifo("password.fifo")},
                   {{300, SIGTERM}},
                   128 + SIGTERM,
                   "lm75: stopped by SIGTERM: the run did not end its own way in time; ending "
                   "the process\n",
                   {kShortGrace}},
        SignalCase{"IntEndsAMeasurement", {"--headless"}, {{300, SIGINT}}, 0},
        SignalCase{"TermEndsAMeasurement", {"--headless"}, {{300, SIGTERM}}, 0},
        SignalCase{"HupEndsAMeasurement", {"--headless"}, {{300, SIGHUP}}, 0},
        SignalCase{"QuitEndsAMeasurement", {"--headless"}, {{300, SIGQUIT}}, 0},
        // Before the sensor's first conversion.
        SignalCase{"TermDuringPowerOn", {"--headless"}, {{50, SIGTERM}}, 0},
        SignalCase{
            "TwoTermsTogetherAreOneRequest", {"--headless"}, {{300, SIGTERM}, {305, SIGTERM}}, 0},
        SignalCase{"AnIntAndATermTogetherAreOneRequest",
                   {"--headless"},
                   {{300, SIGINT}, {360, SIGTERM}},
                   0},
        SignalCase{
            "TwoTermsTogetherDuringTheCheck", {"--check"}, {{100, SIGTERM}, {105, SIGTERM}}, 0},
        SignalCase{"IntStopsALoop",
                   {"--headless", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGINT}},
                   130,
                   "lm75: stopped by SIGINT: the program did not end its own way within 2 "
                   "seconds\n"},
        SignalCase{"TermStopsALoopInVirtualTime",
                   {"--headless", "--virtual-time", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGTERM}},
                   143,
                   "lm75: stopped by SIGTERM: the program did not end its own way within 300 "
                   "ms\n",
                   {kShortGrace}},
        SignalCase{"TwoTermsTogetherStopALoopAsOne",
                   {"--headless", "--virtual-time", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGTERM}, {305, SIGTERM}},
                   143,
                   "lm75: stopped by SIGTERM: the program did not end its own way within 300 "
                   "ms\n",
                   {kShortGrace}},
        // Sent by kill(), SIGSEGV is no crash of the emulator but a stop signal.
        SignalCase{"SegvSentToTheEmulatorIsAStop",
                   {"--headless", "--virtual-time", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGSEGV}},
                   139,
                   "lm75: stopped by SIGSEGV: the program did not end its own way within 300 "
                   "ms\n",
                   {kShortGrace}},
        SignalCase{"SecondSignalStopsALoopAtOnce",
                   {"--headless", "--virtual-time", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGQUIT}, {700, SIGQUIT}},
                   131,
                   "lm75: stopped by a second SIGQUIT, before the program had ended its own way\n"},
        SignalCase{"ASecondSignalOfAnotherKind",
                   {"--headless", "--virtual-time", "--dos", Program("loop.com", kLoop)},
                   {{300, SIGINT}, {700, SIGTERM}},
                   143,
                   "lm75: stopped by SIGTERM after SIGINT, before the program had ended its own "
                   "way\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

struct OnceCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* prints;  // standard output; or, for a failure, part of standard error
};

void PrintTo(const OnceCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandOnce : public ::testing::TestWithParam<OnceCase> {};

// The reading is the first taken 300 ms after power-on: by then the sensor has converted, so a
// part at room temperature never shows the 0.0 of its first 100 ms.
TEST_P(CommandOnce, PrintsOneReadingOrSaysWhyNot) {
  const OnceCase& c = GetParam();
  std::vector<std::string> args = {"--once"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  LM75_SKIP_WITHOUT_X86_RUNNER(args);
  const CommandResult r = test::RunLm75(args);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.status == 0) {
    // JSON ends with the time of day of the reading, on the date of the run.
    const bool json = std::string(c.prints).back() == '"';
    EXPECT_EQ(json ? r.out.substr(0, strlen(c.prints)) : r.out, c.prints);
    if (json) {
      EXPECT_TRUE(
          std::regex_match(r.out.substr(strlen(c.prints)),
                           std::regex(R"(\d{4}-\d\d-\d\dT12:00:00\.361[+-]\d\d:\d\d"\}\n)")))
          << r.out;
    }
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.prints), std::string::npos) << r.err;
  }
}

const std::string kCom = LM75_BINARY_DIR "/LM75.COM";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandOnce,
    ::testing::Values(
        OnceCase{"DefaultStartInRealTime", {}, 0, "22.0\n"},
        OnceCase{"Plus25Point5", {"--virtual-time", "--temperature", "25.5"}, 0, "25.5\n"},
        OnceCase{"Minus10Point5", {"--virtual-time", "--temperature", "-10.5"}, 0, "-10.5\n"},
        OnceCase{"Minus55", {"--virtual-time", "--temperature", "-55"}, 0, "-55.0\n"},
        OnceCase{"Minus10Point5FromLm75Com",
                 {"--virtual-time", "--temperature", "-10.5", "--dos", kCom},
                 0,
                 "-10.5\n"},
        OnceCase{"AsJson",
                 {"--virtual-time", "--temperature", "23.5", "--json"},
                 0,
                 "{\"celsius\":23.5,\"byte1\":23,\"byte2\":128,\"acknowledged\":true,"
                 "\"time\":\"" /* date checked below */},
        OnceCase{"NoSensor", {"--virtual-time", "--fault", "no-sensor"}, 1, "did not answer"},
        OnceCase{"ASensorGivenFor0x48", {"--virtual-time", "--sensor", "0x48=-10.5"}, 0, "-10.5\n"},
        OnceCase{"ASensorWithItsLinesCut",
                 {"--virtual-time", "--sensor", "0x49=20", "--sensor-gap", "0x48:0:10"},
                 1,
                 "did not answer"},
        OnceCase{"ASensorAtNoSensorAddress", {"--sensor", "0x50=20"}, 2, "'0x50=20'"},
        OnceCase{"StuckBus", {"--virtual-time", "--fault", "sda-stuck-low"}, 1, "stuck"},
        OnceCase{"SensorOnAnotherPort",
                 {"--virtual-time", "--lpt2", "0x278", "--keys", "2"},
                 1,
                 "within 3 seconds"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

struct CsvLine {
  std::string time;
  double celsius;
  int byte1, byte2, acknowledged;
};

std::vector<CsvLine> ReadCsv(std::istream& in, std::string* header) {
  std::getline(in, *header);
  std::vector<CsvLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    CsvLine l;
    char time[40];
    // A measurement the sensor did not answer has no temperature: an empty field, NaN here.
    l.celsius = std::nan("");
    if (sscanf(line.c_str(), "%39[^,],%lf,%d,%d,%d", time, &l.celsius, &l.byte1, &l.byte2,
               &l.acknowledged) == 5 ||
        sscanf(line.c_str(), "%39[^,],,%d,%d,%d", time, &l.byte1, &l.byte2, &l.acknowledged) == 4) {
      l.time = time;
      lines.push_back(l);
    }
  }
  return lines;
}

// Seconds since 12:00:00.000 of an ISO time on the run's day.
double SecondsAfterNoon(const std::string& iso) {
  int h = 0, m = 0, s = 0, ms = 0;
  sscanf(iso.c_str() + 11, "%d:%d:%d.%d", &h, &m, &s, &ms);
  return (h - 12) * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

// An hour's ramp in virtual time: one line per measurement, following the ramp to the sensor's
// half degree from the first line on, the last one as the screen shows it. The measurements of
// the first 300 ms after power-on (three cycles), before the sensor's first conversion, read
// 0 °C and are no readings: a log that began with them would show a false 0 °C at every start.
TEST(CommandLog, FollowsARampAndEndsAsTheScreenDoes) {
  const std::string log = TempPath("ramp.csv"), dump = TempPath("ramp.json");
  std::filesystem::remove(log);
  constexpr int kCycles = 40000;  // just over an hour
  const CommandResult r =
      test::RunLm75({"--virtual-time", "--temperature", "-55:125:3600", "--quit-after",
                     std::to_string(kCycles), "--log", log, "--screen-dump", dump});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(log);
  std::string header;
  const std::vector<CsvLine> lines = ReadCsv(in, &header);
  EXPECT_EQ(header, "time,celsius,byte1,byte2,acknowledged");
  ASSERT_EQ(lines.size(), static_cast<size_t>(kCycles - 3));
  EXPECT_EQ(lines[0].celsius, -55.0);
  for (size_t i = 0; i < lines.size(); ++i) {
    const double t = SecondsAfterNoon(lines[i].time);
    const double ramp = std::min(125.0, -55.0 + 180.0 * t / 3600.0);
    ASSERT_NEAR(lines[i].celsius, ramp, 0.26) << lines[i].time;
    ASSERT_EQ(lines[i].acknowledged, 1);
  }
  std::ifstream screen(dump);
  std::stringstream json;
  json << screen.rdbuf();
  char byte1[40], byte2[40];
  snprintf(byte1, sizeof byte1, " Daten-Byte 1         = %3d", lines.back().byte1);
  snprintf(byte2, sizeof byte2, " Daten-Byte 2         = %3d", lines.back().byte2);
  EXPECT_NE(json.str().find(byte1), std::string::npos) << json.str();
  EXPECT_NE(json.str().find(byte2), std::string::npos) << json.str();
}

// A restart goes on with the same file; standard output takes the log too.
TEST(CommandLog, ARestartContinuesTheLog) {
  const std::string log = TempPath("continued.csv");
  std::filesystem::remove(log);
  // Three cycles of each run fall in the sensor's first 300 ms.
  EXPECT_EQ(test::RunLm75({"--virtual-time", "--quit-after", "6", "--log", log}).status, 0);
  EXPECT_EQ(
      test::RunLm75({"--virtual-time", "--quit-after", "5", "--log", log, "--fault", "no-sensor"})
          .status,
      0);
  std::ifstream in(log);
  std::string header;
  const std::vector<CsvLine> lines = ReadCsv(in, &header);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2].acknowledged, 1);
  EXPECT_EQ(lines[3].acknowledged, 0);
  EXPECT_TRUE(std::isnan(lines[3].celsius));
  EXPECT_EQ(lines[3].byte1, 255);

  const CommandResult out =
      test::RunLm75({"--virtual-time", "--quit-after", "5", "--log", "-", "--temperature", "21"});
  EXPECT_EQ(out.status, 0);
  std::istringstream stdout_lines(out.out);
  EXPECT_EQ(ReadCsv(stdout_lines, &header).size(), 2u);
  EXPECT_EQ(header, "time,celsius,byte1,byte2,acknowledged");
}

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file that is there already: a log goes on after its last whole line (the incomplete line
// that a killed run or a full disk left is removed, and that is said), and a file of another
// kind is refused before any output is emptied.
struct ContinuedCase {
  const char* name;
  const char* existing;
  int status;
  const char* says;  // on standard error
  const char* kept;  // of the existing text; null: all of it
};

void PrintTo(const ContinuedCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLogContinued : public ::testing::TestWithParam<ContinuedCase> {};

TEST_P(CommandLogContinued, KeepsEveryLineWhole) {
  const ContinuedCase& c = GetParam();
  const std::string log = TempPath(std::string(c.name) + ".csv");
  const std::string trace = TempPath(std::string(c.name) + ".vcd");
  std::ofstream(log, std::ios::binary) << c.existing;
  std::ofstream(trace) << "earlier run\n";
  const CommandResult r =
      test::RunLm75({"--virtual-time", "--quit-after", "6", "--log", log, "--trace", trace});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, c.status) << r.err;
  std::string says = c.says;
  if (const size_t at = says.find("{log}"); at != std::string::npos) says.replace(at, 5, log);
  EXPECT_EQ(r.err, says.empty() ? "" : "lm75: " + says + "\n");
  const std::string text = Contents(log);
  if (c.status != 0) {
    EXPECT_EQ(text, c.existing);
    EXPECT_EQ(Contents(trace), "earlier run\n");
    return;
  }
  const std::string kept = c.kept ? c.kept : c.existing;
  ASSERT_EQ(text.substr(0, kept.size()), kept);
  std::istringstream added(text.substr(kept.size()));
  const std::regex reading(
      R"(\d{4}-\d\d-\d\dT12:00:00\.\d{3}[+-]\d\d:\d\d,-?\d+\.\d,\d+,\d+,[01])");
  int count = 0;
  for (std::string line; std::getline(added, line); ++count)
    EXPECT_TRUE(std::regex_match(line, reading)) << line;
  EXPECT_EQ(count, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLogContinued,
    ::testing::Values(ContinuedCase{"Whole",
                                    "time,celsius,byte1,byte2,acknowledged\n"
                                    "2026-12-22T12:00:00.000+01:00,22.5,22,128,1\n",
                                    0, "", nullptr},
                      ContinuedCase{
                          "LastLineCut",
                          "time,celsius,byte1,byte2,acknowledged\n"
                          "2026-12-22T12:00:00.000+01:00,22.5,22,128,1\n2026-12-22T12:00:0",
                          0,
                          "'{log}' ended in an incomplete line (18 bytes) that an earlier run "
                          "left; it is removed",
                          "time,celsius,byte1,byte2,acknowledged\n"
                          "2026-12-22T12:00:00.000+01:00,22.5,22,128,1\n"},
                      ContinuedCase{"HeaderCut", "time,celsius,byte1,byte2,acknowledged", 0,
                                    "'{log}' ended in an incomplete line (37 bytes) that an "
                                    "earlier run left; it is removed",
                                    "time,celsius,byte1,byte2,acknowledged\n"},
                      ContinuedCase{"AnotherKindOfFile", "name,amount\nrent,700\n", 2,
                                    "'{log}' is not a readings log: its first line is not "
                                    "time,celsius,byte1,byte2,acknowledged (name a new file)",
                                    nullptr},
                      ContinuedCase{"AnotherHeader", "time,celsius\n12:00,22.5\n", 2,
                                    "'{log}' is not a readings log: its first line is not "
                                    "time,celsius,byte1,byte2,acknowledged (name a new file)",
                                    nullptr}),
    [](const auto& info) { return info.param.name; });

// The trace of a whole run: what the lines did up to the program's end, the sensor's supply
// switched off last, and a time stamp for the end of the run, so that a viewer shows how long
// the last levels lasted. Also when the program never touches the adapter's port.
struct TraceEnd {
  uint64_t last_stamp_ns = 0;
  uint64_t vcc_last_change_ns = 0;
  std::string levels;  // scl, sda, vcc as they stand at the end: "110"
};

TraceEnd ReadTrace(const std::string& vcd) {
  TraceEnd end;
  end.levels = "???";
  std::istringstream in(vcd.substr(vcd.find("$enddefinitions")));
  std::string token;
  while (in >> token) {
    if (token[0] == '#') end.last_stamp_ns = std::stoull(token.substr(1));
    if (token.size() != 2 || (token[0] != '0' && token[0] != '1')) continue;
    const size_t line = std::string("!\"#").find(token[1]);
    if (line == std::string::npos) continue;
    end.levels[line] = token[0];
    if (line == 2) end.vcc_last_change_ns = end.last_stamp_ns;
  }
  return end;
}

// The virtual time of the last write of `value` to `port` in an io-log, or 0.
uint64_t LastWrite(const std::string& io_log, const std::string& port, const std::string& value) {
  std::istringstream in(io_log);
  std::string line;
  uint64_t last = 0;
  const std::string tail = " out " + port + " " + value;
  while (std::getline(in, line))
    if (line.size() > tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      last = std::stoull(line);
  return last;
}

TEST(Command, TheTraceEndsWhereTheRunEnds) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool measured;  // the program used the adapter on LPT1
  } cases[] = {
      {"measuring", {"--quit-after", "3"}, true},
      {"on LPT2, away from the adapter",
       {"--lpt2", "0x278", "--keys", "2", "--quit-after", "2"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trace = TempPath("end.vcd"), io = TempPath("end.io"),
                      dump = TempPath("end.json");
    std::vector<std::string> args = {"--virtual-time", "--headless", "--trace",       trace,
                                     "--io-log",       io,           "--screen-dump", dump};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult r = test::RunLm75(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = Contents(dump);
    const size_t at = json.find("\"virtual_time_ns\":");
    ASSERT_NE(at, std::string::npos) << json;
    const uint64_t run_ends_ns = std::stoull(json.substr(at + 18));

    const TraceEnd end = ReadTrace(Contents(trace));
    EXPECT_EQ(end.last_stamp_ns, run_ends_ns);
    EXPECT_EQ(end.levels, "110") << "both lines released, the sensor unpowered";
    const uint64_t supply_off_ns = LastWrite(Contents(io), "0x0378", "0x00");
    if (c.measured) {
      ASSERT_NE(supply_off_ns, 0u);
      EXPECT_EQ(end.vcc_last_change_ns, supply_off_ns);
    } else {
      EXPECT_EQ(supply_off_ns, 0u);
      EXPECT_EQ(end.vcc_last_change_ns, 0u) << "the levels at start, and nothing since";
    }
  }
}

}  // namespace

namespace {

// Every line after the header of a log is one whole reading.
void ExpectWholeRows(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "time,celsius,byte1,byte2,acknowledged");
  const std::regex row(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,-?\d+\.\d,\d+,\d+,[01])");
  while (std::getline(in, line)) ASSERT_TRUE(std::regex_match(line, row)) << line;
}

// The io-log's last write to the adapter's data register: 00 when the program ended its own
// way and switched the sensor's supply off.
std::string LastDataWrite(const std::string& io_log) {
  const size_t at = io_log.rfind(" out 0x0378 ");
  return at == std::string::npos ? "" : io_log.substr(at + 12, 4);
}

// A write of the log that fails part way (the file reaches the size limit) leaves the file
// ending on a whole row, and the run ends the program's own way, the sensor switched off,
// as lost output.
TEST(CommandLog, AFailedWriteLeavesWholeRowsAndTheProgramEndsItsOwnWay) {
  const std::string log = TempPath("size-limit.csv");
  std::filesystem::remove(log);
  test::Command c;
  c.args = {"--virtual-time", "--headless", "--quit-after", "400",
            "--log",          log,          "--io-log",     "/dev/stdout"};
  c.file_size_limit = 2000;  // the 44th row or so crosses it
  const CommandResult r = test::RunCommand(c);
  ASSERT_TRUE(r.exited) << "signal " << r.status;
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "lm75: cannot write '" + log + "': File too large\n");
  const std::string text = Contents(log);
  EXPECT_LE(text.size(), 2000u);
  EXPECT_GT(text.size(), 1900u);
  ExpectWholeRows(text);
  EXPECT_EQ(LastDataWrite(r.out), "0x00");
}

// The same on a disk that fills up: a small tmpfs of its own (when this process may mount),
// in a mount namespace of this test process's own, so that no mount outlives it. A run on the
// full disk adds nothing and leaves the log whole.
TEST(CommandLog, AFullDiskLeavesWholeRows) {
  const std::filesystem::path disk = TempPath("small-disk");
  std::filesystem::create_directories(disk);
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") != 0) {
    const int error = errno;
    std::filesystem::remove(disk);
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(error);
  }
  struct Unmount {
    const std::filesystem::path& at;
    ~Unmount() {
      umount2(at.c_str(), MNT_DETACH);
      std::filesystem::remove(at);
    }
  } unmount{disk};
  const std::string log = (disk / "readings.csv").string();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::string before = Contents(log);
    const CommandResult r =
        test::RunLm75({"--virtual-time", "--headless", "--quit-after", "400", "--log", log});
    ASSERT_TRUE(r.exited) << "signal " << r.status;
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "lm75: cannot write '" + log + "': No space left on device\n");
    const std::string text = Contents(log);
    ExpectWholeRows(text);
    EXPECT_GT(text.size(), 4000u);
    if (run == 1) {
      EXPECT_EQ(text, before);
    }
  }
}

// Times carry the offset from UTC in force, in the log and in --once --json.
TEST(CommandLog, TimesCarryTheUtcOffset) {
  for (const auto& args : {std::vector<std::string>{"--quit-after", "4", "--log", "-"},
                           std::vector<std::string>{"--once", "--json"}}) {
    test::Command c;
    c.args = {"--virtual-time", "--headless"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.environment = {"TZ=XST-5:30"};  // POSIX: 5 h 30 min east of Greenwich
    const CommandResult r = test::RunCommand(c);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\d{4}-\d\d-\d\dT12:00:00\.361\+05:30)")))
        << r.out;
  }
}

// A real-time run that starts a moment before midnight stamps its reading with the new day's
// date, not the date of the next day: the start's date and time of day come from one reading of
// the host clock, and a reading's moment is the host clock's as its transfer ends. The host
// clock is libfaketime's, moved to just before midnight (its steady clock left as it is, so
// that the run's pacing and its limits in time are the host's).
TEST(CommandOnce, AtMidnightTheReadingKeepsItsDate) {
  const char* preload = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (access(preload, R_OK) != 0) GTEST_SKIP() << "no libfaketime (Debian's faketime) here";
  test::Command c;
  c.args = {"--headless", "--once", "--json"};
  c.environment = {std::string("LD_PRELOAD=") + preload, "FAKETIME=@2026-12-31 23:59:59.9",
                   "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=UTC"};
  const CommandResult r = test::RunCommand(c);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex(R"("time":"2027-01-01T00:00:0\d\.\d{3}\+00:00")")))
      << r.out;
}

// One line per interval: the newest acknowledged reading at its end, or, while the sensor
// does not answer, the newest reading, which says so.
TEST(CommandLog, OneLinePerInterval) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int acknowledged;
  } cases[] = {
      {"Ramp", {"--temperature", "20:30:10"}, 1},
      {"NoSensor", {"--fault", "no-sensor"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 100 cycles: 9.04 s, the first reading at 0.36 s.
    std::vector<std::string> args = {
        "--virtual-time", "--quit-after", "100", "--log", "-", "--log-interval", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult r = test::RunLm75(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string header;
    const std::vector<CsvLine> lines = ReadCsv(in, &header);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(SecondsAfterNoon(lines[0].time), 0.361);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].acknowledged, c.acknowledged);
      if (c.acknowledged) {
        EXPECT_NEAR(lines[i].celsius, 20 + SecondsAfterNoon(lines[i].time), 0.6) << i;
      }
      // The first reading at or after the interval's end: within one cycle after it.
      const double late = SecondsAfterNoon(lines[i].time) - 0.361 - static_cast<double>(i);
      EXPECT_GE(late, -0.001) << i;
      EXPECT_LT(late, 0.0904 + 0.001) << i;
    }
  }
}

// The log's path renamed (as logrotate does) or removed while the run goes on: the run
// reopens the path, the new file starts with the header, the old one ends on a whole row,
// and the rows of both together are every reading once.
TEST(CommandLog, FollowsItsPathWhenTheFileIsRenamedOrRemoved) {
  for (const bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "renamed" : "removed");
    const std::string log = TempPath(rename ? "rotated.csv" : "removed.csv");
    const std::string old = log + ".1";
    std::filesystem::remove(log);
    std::filesystem::remove(old);
    constexpr int kCycles = 40000;
    test::Command c;
    c.args = {"--virtual-time",        "--headless", "--quit-after",
              std::to_string(kCycles), "--log",      log};
    std::ifstream held;  // the removed file, read after the run
    std::thread rotate([&] {
      // Once the run is well under way.
      for (int i = 0;
           i < 5000 && (!std::filesystem::exists(log) || std::filesystem::file_size(log) < 20000);
           ++i)
        usleep(1000);
      if (rename) {
        std::filesystem::rename(log, old);
      } else {
        held.open(log);
        std::filesystem::remove(log);
      }
    });
    const CommandResult r = test::RunCommand(c);
    rotate.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (!rename) {
      std::stringstream removed;
      removed << held.rdbuf();
      std::ofstream(old) << removed.str();
    }
    const std::string before = Contents(old), after = Contents(log);
    ExpectWholeRows(before);
    ExpectWholeRows(after);
    std::istringstream in(before + after.substr(after.find('\n') + 1));
    std::string header;
    const std::vector<CsvLine> lines = ReadCsv(in, &header);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kCycles - 3));
    EXPECT_GT(std::count(after.begin(), after.end(), '\n'), 100);
    for (size_t i = 1; i < lines.size(); ++i) {
      const double step = SecondsAfterNoon(lines[i].time) - SecondsAfterNoon(lines[i - 1].time);
      ASSERT_NEAR(step, 0.09037, 0.0011) << lines[i].time;
    }
  }
}

// A dangling link at start is refused, not followed: its target is never made.
TEST(Command, ALinkToNothingMakesNoFile) {
  const std::string target = TempPath("made-through-link");
  std::filesystem::remove(target);
  const CommandResult r = test::RunLm75(
      {"--virtual-time", "--quit-after", "3", "--log", Link("dangling2.csv", target)});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(std::filesystem::exists(target));
}

// The last level of a VCD trace's vcc (the sensor's supply): '0' or '1'.
char LastSupplyLevel(const std::string& vcd) {
  const size_t on = vcd.rfind("\n1#"), off = vcd.rfind("\n0#");
  if (on == std::string::npos && off == std::string::npos) return '?';
  return on == std::string::npos || (off != std::string::npos && off > on) ? '0' : '1';
}

// A record that cannot be written ends the run as a failed log does: the program ends its own
// way (the sensor switched off, as the other record shows), and the run as lost output, said
// once.
TEST(Command, ARecordThatCannotBeWrittenEndsTheRunItsOwnWay) {
  const std::string io_log = TempPath("witness-io.log"), vcd = TempPath("witness.vcd");
  const struct {
    const char* failing;
    std::string witness_option, witness;
  } cases[] = {
      {"--trace", "--io-log", io_log},
      {"--screen-log", "--io-log", io_log},
      {"--io-log", "--trace", vcd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    const CommandResult r = test::RunLm75({"--virtual-time", "--quit-after", "400", c.failing,
                                           "/dev/full", c.witness_option, c.witness});
    ASSERT_TRUE(r.exited) << "signal " << r.status;
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "lm75: cannot write '/dev/full': No space left on device\n");
    if (c.witness == io_log) {
      EXPECT_EQ(LastDataWrite(Contents(io_log)), "0x00");
    } else {
      EXPECT_EQ(LastSupplyLevel(Contents(vcd)), '0');
    }
  }
}

// The log's path turned, mid-run, into a link (to a file of someone else's), a FIFO or a file
// that is no readings log: nothing is written there, the run says so and ends the program's
// own way, as lost output.
TEST(CommandLog, APathThatTurnsIntoSomethingElseIsRefused) {
  const std::string victim = TempPath("victim.txt");
  const struct {
    const char* name;
    std::function<void(const std::string&)> swap;
    const char* says;
  } cases[] = {
      {"Link", [&](const std::string& log) { std::filesystem::create_symlink(victim, log); },
       "it has become a symbolic link"},
      {"Fifo", [](const std::string& log) { mkfifo(log.c_str(), 0600); },
       "it has become something other than a regular file"},
      {"OtherFile", [](const std::string& log) { std::ofstream(log) << "name,password\n"; },
       "it has been replaced by a file that is not a readings log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(victim) << "root:x:0:0\n";
    const std::string log = TempPath(std::string("swapped-") + c.name + ".csv");
    const std::string io_log = TempPath(std::string("swapped-") + c.name + ".io");
    std::filesystem::remove(log);
    std::filesystem::remove(log + ".old");
    std::thread swap([&] {
      // Once a few rows are in (real time: 11 a second).
      for (int i = 0;
           i < 10000 && (!std::filesystem::exists(log) || std::filesystem::file_size(log) < 200);
           ++i)
        usleep(1000);
      std::filesystem::rename(log, log + ".old");
      c.swap(log);
    });
    const CommandResult r =
        test::RunLm75({"--headless", "--quit-after", "200", "--log", log, "--io-log", io_log});
    swap.join();
    ASSERT_TRUE(r.exited) << "signal " << r.status;
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err,
              "lm75: cannot write '" + log + "': " + c.says +
                  (c.name == std::string("Link") ? ", which the log does not write through" : "") +
                  "\n");
    EXPECT_EQ(Contents(victim), "root:x:0:0\n");
    EXPECT_EQ(LastDataWrite(Contents(io_log)), "0x00");
    ExpectWholeRows(Contents(log + ".old"));
    std::filesystem::remove(log);
  }
}

}  // namespace
