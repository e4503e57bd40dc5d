// The lm75 command with the adapter on the fake ppdev device: every way a run ends leaves the
// sensor unpowered and the port as claimed, released and closed; a port that cannot be had is
// a clear message and nothing claimed; and the fake stands in for every call lm75 makes to
// reach the device.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <fstream>
#include <set>

#include "tests/parport/fake_port_fixture.h"
#include "tests/x86_runner.h"

namespace {

using test::BuildFile;
using test::DeviceCall;
using test::FakePort;
using test::FakeRun;

// The sensor's supply on (data 0x80 at the adapter's port), as the small programs below start.
const std::string kPowerOn = "\xba\x78\x03\xb0\x80\xee";  // mov dx,0x378; mov al,0x80; out

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // after --parport FAKE --headless; PROGRAM is `program`
  std::string program;            // a .COM's bytes
  const char* fail;               // the fake's FAIL setting, or CRASH:its CRASH setting
  std::vector<std::pair<int, int>> signals;
  int exit_code;  // -1: the process ends by `signal`
  int signal;
  const char* says;  // all of standard error; PATH is the device's
  bool powered;      // the sensor is on when the end comes
  // LM75_STOP_GRACE_MS for a case that would otherwise wait out the 2 s a program gets.
  std::vector<std::string> environment = {};
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class ParportRunEnds : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ParportRunEnds, WithThePortSafe) {
  const ExitCase& c = GetParam();
  LM75_SKIP_WITHOUT_X86_RUNNER(c.args);
  FakePort fake;
  const std::string fail = c.fail;
  fake.settings[fail.rfind("CRASH:", 0) == 0 ? "CRASH" : "FAIL"] =
      fail.substr(fail.rfind("CRASH:", 0) == 0 ? 6 : 0);
  std::vector<std::string> args = {"--parport", fake.path(), "--headless"};
  for (const std::string& a : c.args) {
    args.push_back(a == "PROGRAM"    ? fake.File("program.com")
                   : a == "LM75.COM" ? BuildFile("LM75.COM")
                                     : a);
  }
  std::ofstream(fake.File("program.com"), std::ios::binary) << c.program;
  const FakeRun run = fake.Run(BuildFile("lm75"), args, c.environment, c.signals);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_EQ(run.signal, c.signal) << run.err;
  EXPECT_EQ(run.err, Replaced(c.says, "PATH", fake.path()));
  EXPECT_EQ(run.SensorWasPowered(), c.powered) << run.Sequence();
  EXPECT_FALSE(run.SensorPowered());
  // Nothing reaches the device after it, not even through a descriptor it no longer has. (A
  // hand-back that failed was still tried.)
  EXPECT_EQ(
      Replaced(Replaced(run.Ending(), "PPRELEASE failed", "PPRELEASE"), "close failed", "close"),
      run.SafeEnding());
}

const std::string kHalt = kPowerOn + "\xf4";
const std::string kInvalidOpcode = kPowerOn + "\x0f\x0b";
const std::string kLoop = kPowerOn + "\xeb\xfe";  // jmp $: the key is never read

INSTANTIATE_TEST_SUITE_P(
    Cases, ParportRunEnds,
    ::testing::Values(
        ExitCase{"AKey", {"--quit-after", "4"}, "", "", {}, 0, 0, "", true},
        ExitCase{"Sigint", {}, "", "", {{300, SIGINT}}, 0, 0, "", true},
        ExitCase{"Sigterm", {}, "", "", {{300, SIGTERM}}, 0, 0, "", true},
        ExitCase{"Sighup", {}, "", "", {{300, SIGHUP}}, 0, 0, "", true},
        ExitCase{"Sigquit", {}, "", "", {{300, SIGQUIT}}, 0, 0, "", true},
        ExitCase{"MonochromeDisplay",
                 {"--video-mode", "7"},
                 "",
                 "",
                 {},
                 1,
                 0,
                 "lm75: Fehler: Monochrom-Bildschirm.\n",
                 false},
        ExitCase{"NoPrinterPortInTheTable",
                 {"--lpt1", "0", "--adapter-port", "0x378"},
                 "",
                 "",
                 {},
                 1,
                 0,
                 "lm75: Fehler: kein Parallelport vorhanden.\n",
                 false},
        ExitCase{"PromptWithNoKeyToCome",
                 {"--lpt2", "0x278"},
                 "",
                 "",
                 {},
                 3,
                 0,
                 "lm75: the program waits for a key, and no option will type one (see --keys)\n",
                 false},
        ExitCase{"OnceWithAProgramThatNeverEnds",
                 {"--once", "--dos", "PROGRAM"},
                 kLoop,
                 "",
                 {},
                 1,
                 0,
                 "lm75: no reading: the program read no sensor at the adapter's port within 3 "
                 "seconds of its start, and did not end its own way; stopped from outside\n",
                 true,
                 {"LM75_STOP_GRACE_MS=300"}},
        ExitCase{"DosProgramHalts",
                 {"--dos", "PROGRAM"},
                 kHalt,
                 "",
                 {},
                 4,
                 0,
                 "lm75: HLT at 1000:0106: the CPU waits for an interrupt, and no device of this "
                 "PC raises one\n",
                 true},
        ExitCase{"DosProgramInvalidOpcode",
                 {"--dos", "PROGRAM"},
                 kInvalidOpcode,
                 "",
                 {},
                 4,
                 0,
                 "lm75: invalid opcode at 1000:0106 (bytes 0F 0B 00 00)\n",
                 true},
        ExitCase{"WriteFailsMidway",
                 {"--quit-after", "20"},
                 "",
                 "PPWCONTROL#200=EIO",
                 {},
                 1,
                 0,
                 "lm75: ioctl PPWCONTROL on PATH failed: Input/output error; the sensor supply "
                 "is off and the port released\n",
                 true},
        // The port made safe, its hand-back to the kernel failed: said as a warning.
        ExitCase{"ReleaseFails",
                 {"--quit-after", "4"},
                 "",
                 "PPRELEASE=EIO",
                 {},
                 0,
                 0,
                 "lm75: warning: ioctl PPRELEASE on PATH failed: Input/output error (the sensor "
                 "supply was off before it)\n",
                 true},
        ExitCase{"CloseFails",
                 {"--quit-after", "4"},
                 "",
                 "close=EIO",
                 {},
                 0,
                 0,
                 "lm75: warning: close on PATH failed: Input/output error (the sensor supply "
                 "was off before it)\n",
                 true},
        ExitCase{"ReadFailsMidwayInTheEmulator",
                 {"--dos", "LM75.COM", "--quit-after", "20"},
                 "",
                 "PPRSTATUS#30=EIO",
                 {},
                 1,
                 0,
                 "lm75: ioctl PPRSTATUS on PATH failed: Input/output error; the sensor supply is "
                 "off and the port released\n",
                 true},
        ExitCase{"SecondSignalStopsAStuckProgram",
                 {"--dos", "PROGRAM"},
                 kLoop,
                 "",
                 {{300, SIGINT}, {700, SIGINT}},
                 130,
                 0,
                 "lm75: stopped by a second SIGINT, before the program had ended its own way\n",
                 true},
        ExitCase{
            "Sigsegv", {}, "", "", {{300, SIGSEGV}}, -1, SIGSEGV, "lm75: ended by SIGSEGV\n", true},
        ExitCase{
            "Sigbus", {}, "", "", {{300, SIGBUS}}, -1, SIGBUS, "lm75: ended by SIGBUS\n", true},
        ExitCase{
            "Sigabrt", {}, "", "", {{300, SIGABRT}}, -1, SIGABRT, "lm75: ended by SIGABRT\n", true},
        // Sent from outside, a crash signal is no crash: in the emulator a stop like SIGTERM.
        ExitCase{"SigsegvSentInTheEmulatorIsAStop",
                 {"--dos", "LM75.COM"},
                 "",
                 "",
                 {{300, SIGSEGV}},
                 0,
                 0,
                 "",
                 true},
        ExitCase{"CrashInTheEmulator",
                 {"--dos", "LM75.COM"},
                 "",
                 "CRASH:PPRSTATUS#30=11",
                 {},
                 4,
                 0,
                 "lm75: the x86 emulator failed (SIGSEGV); the DOS program's run ends\n",
                 true}),
    [](const auto& info) { return info.param.name; });

// A reader of the log that goes away (`lm75 --log - | head`) ends the run quietly and normally,
// as command-line tools end: the program ends its own way, the sensor off and the port safe,
// not by SIGPIPE with the sensor powered.
TEST(ParportRunEnds, WhenTheLogsReaderGoesAway) {
  FakePort fake;
  const FakeRun run = fake.Run(
      "/bin/bash", {"-c", BuildFile("lm75") + " --parport " + fake.path() +
                              " --headless --log - | head -n 2 >/dev/null; exit ${PIPESTATUS[0]}"});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.SensorWasPowered());
  EXPECT_FALSE(run.SensorPowered());
  EXPECT_EQ(run.Ending(), run.SafeEnding());
}

// A port access that hangs (a stalled bus, a port that does not answer) holds the run inside
// an ioctl, where no stop reaches it: after the grace time and as long again, the hardware is
// made safe from outside and the process ends.
TEST(ParportRunEnds, WhenAPortAccessHangsAStopSignalStillEndsItSafely) {
  FakePort fake;
  fake.settings["STALL"] = "PPRSTATUS=10000000";
  // The 2 s a program gets, and as long again after the halt, shortened to 300 ms each.
  const FakeRun run = fake.Run(BuildFile("lm75"), {"--parport", fake.path(), "--headless"},
                               {"LM75_STOP_GRACE_MS=300"}, {{300, SIGINT}});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 130) << run.err;
  EXPECT_EQ(run.err, "lm75: the program could not be stopped; ending the process\n");
  EXPECT_TRUE(run.SensorWasPowered());
  EXPECT_FALSE(run.SensorPowered());
  EXPECT_EQ(run.Ending(), run.SafeEnding());
  EXPECT_EQ(run.ClaimsLeft(), 0);
  EXPECT_EQ(run.OpensLeft(), 0);
}

// Started with standard output closed (and standard input), lm75 would get the device under a
// standard descriptor, and the log meant for standard output would go to the port as printer
// data. It is lost output instead, and the port ends safe.
TEST(ParportRunEnds, WithStandardDescriptorsClosedTheLogDoesNotReachThePort) {
  for (const char* closed : {">&-", "<&- >&-"}) {
    SCOPED_TRACE(closed);
    FakePort fake;
    const FakeRun run =
        fake.Run("/bin/bash",
                 {"-c", std::string("exec ") + closed + "; exec " + BuildFile("lm75") +
                            " --parport " + fake.path() + " --headless --quit-after 20 --log -"});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_EQ(run.err, "lm75: cannot write standard output: Bad file descriptor\n");
    EXPECT_EQ(run.Ending(), run.SafeEnding());
    ASSERT_FALSE(run.calls.empty());
    const DeviceCall& close = run.calls.back();
    EXPECT_EQ(close.call, "close");
    EXPECT_GT(atoi(close.text.c_str() + close.text.find(' ')), 2) << close.text;
  }
}

// A supply-off write that fails at the end leaves the sensor powered: that is said, however
// the run ended, next to what ended it, and the port is still released and closed.
TEST(ParportRunEnds, AFailedSupplyOffIsToldHoweverTheRunEnded) {
  const std::string kWaitsForAKey = kPowerOn + "\x31\xc0\xcd\x16";  // xor ax,ax; int 16h
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string program;
    const char* fail;  // the release's own PPWDATA 0x00, or an access before it too
    int exit_code;
    const char* says;  // PATH is the device's
    bool powered;      // the program's own supply-off came first in the normal end
  } cases[] = {
      {"normal end",
       {"--quit-after", "4"},
       "",
       "PPWDATA#3=EIO",
       1,
       "lm75: could not leave PATH as it was\n",
       false},
      {"DOS program halts",
       {"--dos", "PROGRAM"},
       kHalt,
       "PPWDATA#2=EIO",
       4,
       "lm75: HLT at 1000:0106: the CPU waits for an interrupt, and no device of this PC raises "
       "one\nlm75: could not leave PATH as it was\n",
       true},
      {"a key that never comes",
       {"--dos", "PROGRAM"},
       kWaitsForAKey,
       "PPWDATA#2=EIO",
       3,
       "lm75: the program waits for a key, and no option will type one (see --keys)\nlm75: "
       "could not leave PATH as it was\n",
       true},
      {"an access fails first",
       {"--quit-after", "20"},
       "",
       "PPWCONTROL#200=EIO,PPWDATA#2=EIO",
       1,
       "lm75: ioctl PPWCONTROL on PATH failed: Input/output error; the port could not be made "
       "safe, the sensor may still be powered\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!test::kHaveX86Runner && test::RunsDosProgram(c.args)) continue;
    FakePort fake;
    fake.settings["FAIL"] = c.fail;
    std::ofstream(fake.File("program.com"), std::ios::binary) << c.program;
    std::vector<std::string> args = {"--parport", fake.path(), "--headless"};
    for (const std::string& a : c.args)
      args.push_back(a == "PROGRAM" ? fake.File("program.com") : a);
    const FakeRun run = fake.Run(BuildFile("lm75"), args);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, Replaced(c.says, "PATH", fake.path()));
    EXPECT_EQ(run.SensorPowered(), c.powered) << run.Ending();
    EXPECT_EQ(run.ClaimsLeft(), 0);
    EXPECT_EQ(run.OpensLeft(), 0);
  }
}

// The port is claimed before the PC is built: a port that cannot be had costs no run.
TEST(ParportClaim, EachFailureIsOneMessageAndLeavesNothingClaimed) {
  const struct {
    const char* name;
    const char* device;  // FAKE: the fake's path; else a file in its folder
    const char* fail;
    const char* message;  // PATH is the device, GROUP its group
  } cases[] = {
      {"no such device", "parport9", "",
       "cannot open PATH: no such device; load the parallel-port drivers: sudo modprobe -a "
       "parport_pc ppdev"},
      {"permission denied", "FAKE", "open=EACCES",
       "cannot open PATH: permission denied; it is no parallel-port device but a plain file "
       "(owner OWNER, group GROUP, mode 0644): name the port's device, such as /dev/parport0"},
      {"busy", "FAKE", "PPCLAIM=ENXIO",
       "cannot claim PATH: busy; another driver or program holds the port (the printer "
       "driver: sudo rmmod lp)"},
      {"not a parallel port", "FAKE", "PPEXCL=ENOTTY",
       "PATH is not a parallel-port device (ioctl PPEXCL: Inappropriate ioctl for device)"},
      {"a plain file", "plain", "",
       "PATH is not a parallel-port device (ioctl PPEXCL: Inappropriate ioctl for device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort fake;
    fake.settings["FAIL"] = c.fail;
    const std::string device = std::string(c.device) == "FAKE" ? fake.path() : fake.File(c.device);
    if (std::string(c.device) == "plain") std::ofstream(device).put('\n');
    const FakeRun run = fake.Run(BuildFile("lm75"), {"--parport", device, "--headless"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "lm75: " +
                           Replaced(Replaced(Replaced(c.message, "PATH", device), "GROUP",
                                             test::DeviceGroup(device)),
                                    "OWNER", test::DeviceOwner(device)) +
                           "\n");
    EXPECT_EQ(run.out, "");
    for (const DeviceCall& call : run.calls)
      for (const char* access : {"PPWDATA", "PPRDATA", "PPWCONTROL", "PPRCONTROL", "PPRSTATUS"})
        EXPECT_NE(call.call, access) << "a register touched";
    EXPECT_EQ(run.ClaimsLeft(), 0);
    EXPECT_EQ(run.OpensLeft(), 0);
  }
}

// No output file is created or emptied before the port is held: a port that cannot be had
// leaves every file as it was, for a measurement and for the check. A file that cannot be
// written is a usage error before the port is even opened, and creates no other file.
TEST(ParportClaim, NoFileIsCreatedOrEmptiedUntilThePortIsHeld) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    bool opened;  // the device was opened at all
  } cases[] = {
      {"measuring", {"--log", "NEW/log.csv", "--screen-log", "NEW/screen.log"}, 1, true},
      {"checking", {"--check", "--screen-log", "NEW/screen.log"}, 1, true},
      {"an output that cannot be",
       {"--log", "NEW/log.csv", "--screen-log", "/nonexistent/screen.log"},
       2,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort fake;
    fake.settings["FAIL"] = "PPCLAIM=ENXIO";
    std::ofstream(fake.File("dump.json")) << "earlier run\n";
    std::vector<std::string> args = {
        "--parport", fake.path(),        "--headless", "--screen-dump", fake.File("dump.json"),
        "--io-log",  fake.File("io.log")};
    for (const std::string& a : c.args)
      args.push_back(a.rfind("NEW/", 0) == 0 ? fake.File(a.substr(4)) : a);
    const FakeRun run = fake.Run(BuildFile("lm75"), args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    std::ifstream dump(fake.File("dump.json"));
    std::string text;
    std::getline(dump, text);
    EXPECT_EQ(text, "earlier run");
    for (const char* created : {"io.log", "screen.log", "log.csv"})
      EXPECT_FALSE(std::ifstream(fake.File(created)).good()) << created;
    bool opened = false;
    for (const DeviceCall& call : run.calls) opened = opened || call.call == "open";
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(run.ClaimsLeft(), 0);
    EXPECT_EQ(run.OpensLeft(), 0);
  }
}

// Every C library entry through which lm75 opens, drives or closes the device is one the fake
// answers: a call it missed would go to the real kernel with the fake's path.
TEST(ParportFake, AnswersEveryDeviceCallOfLm75) {
  const auto symbols = [](const std::string& options, const std::string& file) {
    std::set<std::string> names;
    FILE* nm = popen(("nm -D " + options + " '" + file + "'").c_str(), "r");
    if (!nm) return names;
    char line[512];
    while (fgets(line, sizeof line, nm)) {
      std::string word = line;
      word = word.substr(word.find_last_of(' ') + 1);
      word = word.substr(0, word.find_first_of("@\n"));
      names.insert(word);
    }
    pclose(nm);
    return names;
  };
  const std::set<std::string> used = symbols("--undefined-only", BuildFile("lm75"));
  const std::set<std::string> answered = symbols("--defined-only", BuildFile("libfake_ppdev.so"));
  for (const char* needed : {"open", "ioctl", "close"})
    EXPECT_TRUE(used.count(needed)) << needed << " not among lm75's imports: nm changed?";
  for (const char* entry : {"open", "open64", "openat", "openat64", "__open_2", "__open64_2",
                            "__openat_2", "__openat64_2", "creat", "creat64", "ioctl", "fcntl",
                            "fcntl64", "close", "__close", "close_range", "closefrom"}) {
    if (used.count(entry)) {
      EXPECT_TRUE(answered.count(entry)) << "lm75 calls " << entry << ", which the fake misses";
    }
  }
}

}  // namespace
