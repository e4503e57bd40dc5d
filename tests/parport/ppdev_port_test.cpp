// sim::PpdevPort on the fake ppdev device, through the port client: the claim, the register
// mapping, the readings against a virtual run, the pacing on the wire, the safe state on
// every way out, and each error's message.
#include "parport/ppdev_port.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/parport/fake_port_fixture.h"
#include "tests/program/run_fixture.h"

namespace {

using test::BuildFile;
using test::DeviceCall;
using test::FakePort;
using test::FakeRun;

const std::string kSafeEnding = "PPWDATA 0x00, PPWCONTROL 0x0c, PPRELEASE, close";
constexpr uint64_t kAccessNs = 977;  // the virtual cost of a port access, 14 ticks

void CheckWireSpacing(const char* stall);

std::string Client() {
  return BuildFile("port_client");
}

// The direction, port and value of each access to the adapter's registers in an --io-log,
// without the times. The timer polls are left out: when a loaded host falls behind the paced
// clock by more than its lag limit, the clock leaps, and a delay loop sees fewer counts.
std::vector<test::PortAccess> AdapterAccesses(const std::string& io_log_file) {
  std::ifstream in(io_log_file);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<test::PortAccess> accesses;
  for (test::PortAccess a : test::ParseIoLog(text.str()))
    if (a.port >= 0x378 && a.port <= 0x37A) {
      a.ns = 0;
      accesses.push_back(a);
    }
  return accesses;
}

TEST(PpdevPort, ClaimsExclusivelyInCompatibilityModeWithTheDataLinesDriven) {
  FakePort fake;
  FakeRun run = fake.Run(Client(), {"open", fake.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "control at claim 0x0c\n");
  // PPEXCL must come before the PPCLAIM that registers the device; 256 is
  // IEEE1284_MODE_COMPAT; 0 is forward.
  EXPECT_EQ(run.Sequence(),
            "open, PPEXCL, PPCLAIM, PPSETMODE 256, PPDATADIR 0, PPRCONTROL 0x0c, "
            "PPWDATA 0x00, PPWCONTROL 0x0c, PPRELEASE, close");
}

TEST(PpdevPort, ReadingsEqualThoseOfTheVirtualAdapter) {
  const struct {
    const char* celsius;
    const char* shown;
  } cases[] = {{"25.5", "=  25.5°C"}, {"-10.5", "= -10.5°C"}, {"-55", "= -55.0°C"}};
  for (const auto& [celsius, shown] : cases) {
    SCOPED_TRACE(celsius);
    FakePort fake;
    fake.settings["TEMPERATURE"] = celsius;
    FakeRun real = fake.Run(Client(), {"run", fake.path(), "6", fake.File("real.io")});
    FakeRun virt = fake.Run(Client(), {"virtual", celsius, "6", fake.File("virtual.io")});
    ASSERT_EQ(real.exit_code, 0) << real.err;
    ASSERT_EQ(virt.exit_code, 0) << virt.err;
    EXPECT_NE(real.out.find(shown), std::string::npos) << real.out;
    EXPECT_EQ(real.out, virt.out);
    std::vector<test::PortAccess> on_port = AdapterAccesses(fake.File("real.io"));
    std::vector<test::PortAccess> on_virtual_pc = AdapterAccesses(fake.File("virtual.io"));
    if (on_port != on_virtual_pc && test::FirstMeasurementEndAfterPowerOn(real) >= 99'500'000) {
      // A host that fell behind read the converted temperature where the virtual PC read the
      // power-on value: the same accesses, some bits read differ.
      for (auto* accesses : {&on_port, &on_virtual_pc})
        for (test::PortAccess& a : *accesses)
          if (!a.out()) a.value = 0;
    }
    EXPECT_EQ(on_port, on_virtual_pc);
    EXPECT_EQ(real.Ending(), kSafeEnding);
    EXPECT_FALSE(real.SensorPowered());
  }
}

// Register ioctls of the run in order, and the accesses of the io-log at the adapter's ports,
// are the same accesses: the wire's times against the virtual ones. Also when the host falls
// behind in the middle of a transaction (a call that takes 5 ms, or 80 ms): the accesses after
// it keep their spacing instead of racing to catch up.
TEST(PpdevPort, TheWireRunsNoFasterThanThePcBus) {
  for (const char* stall : {"", "PPWCONTROL#150=5000", "PPWCONTROL#150=80000"}) {
    SCOPED_TRACE(stall);
    CheckWireSpacing(stall);
  }
}

void CheckWireSpacing(const char* stall) {
  FakePort fake;
  fake.settings["TEMPERATURE"] = "25.5";
  fake.settings["STALL"] = stall;
  FakeRun run = fake.Run(Client(), {"run", fake.path(), "4", fake.File("run.io")});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::vector<uint64_t> wire;
  const std::vector<DeviceCall> ioctls = run.Ioctls();
  // Claim (PPEXCL, PPCLAIM, PPSETMODE, PPDATADIR, PPRCONTROL) before; safe state after.
  ASSERT_GT(ioctls.size(), 8u);
  for (size_t i = 5; i + 3 < ioctls.size(); ++i) wire.push_back(ioctls[i].ns);
  std::vector<uint64_t> virt;
  std::ifstream in(fake.File("run.io"));
  std::stringstream text;
  text << in.rdbuf();
  for (const test::PortAccess& a : test::ParseIoLog(text.str()))
    if (a.port >= 0x378 && a.port <= 0x37A) virt.push_back(a.ns);
  ASSERT_EQ(wire.size(), virt.size());

  for (size_t i = 1; i < wire.size(); ++i) {
    const uint64_t gap = virt[i] - virt[i - 1];
    if (gap < 1000000) {
      ASSERT_GE(wire[i] - wire[i - 1], gap) << "access " << i;
      ASSERT_GE(gap, kAccessNs - 1);
    }
  }
  // I2C standard mode: 4.7 us of SCL low, 4.0 us high, 4.7 us bus free.
  EXPECT_GE(run.ClosestBusLineChanges(), 4700u);
}

TEST(PpdevPort, AnIoctlFailingMidwayTurnsTheSensorOffAndReleasesThePort) {
  FakePort fake;
  fake.settings["FAIL"] = "PPWCONTROL#200=EIO";
  FakeRun run = fake.Run(Client(), {"run", fake.path(), "10", fake.File("run.io")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "ioctl PPWCONTROL on " + fake.path() +
                         " failed: Input/output error; the sensor supply is off and the port "
                         "released\n");
  EXPECT_EQ(run.Ending(), kSafeEnding);
  EXPECT_FALSE(run.SensorPowered());
}

TEST(PpdevPort, ACrashSignalLeavesThePortSafe) {
  for (int signal_number : {SIGSEGV, SIGBUS, SIGABRT}) {
    SCOPED_TRACE(signal_number);
    FakePort fake;
    FakeRun run = fake.Run(Client(), {"crash", fake.path(), std::to_string(signal_number)});
    EXPECT_EQ(run.signal, signal_number) << run.err;
    EXPECT_EQ(run.Ending(), kSafeEnding);
    EXPECT_FALSE(run.SensorPowered());
  }
}

TEST(PpdevPort, EachWayTheClaimFailsHasItsMessageAndLeavesNothingClaimed) {
  const struct {
    const char* fail;
    const char* message;  // after the path's mention
  } cases[] = {
      {"open=ENOENT",
       "cannot open PATH: no such device; load the parallel-port drivers: sudo modprobe -a "
       "parport_pc ppdev"},
      {"open=ENXIO",
       "cannot open PATH: no parallel port behind it; load the parallel-port drivers: sudo "
       "modprobe -a parport_pc ppdev"},
      {"open=EACCES",
       "cannot open PATH: permission denied; it is no parallel-port device but a plain file "
       "(owner OWNER, group GROUP, mode 0644): name the port's device, such as /dev/parport0"},
      {"PPCLAIM=ENXIO",
       "cannot claim PATH: busy; another driver or program holds the port (the printer "
       "driver: sudo rmmod lp)"},
      {"PPCLAIM=ENXIO,PPGETMODES=ENODEV",
       "cannot claim PATH: no parallel port behind it; load the port driver: sudo modprobe "
       "parport_pc"},
      {"PPEXCL=ENOTTY",
       "PATH is not a parallel-port device (ioctl PPEXCL: Inappropriate "
       "ioctl for device)"},
      {"PPSETMODE=EIO", "ioctl PPSETMODE on PATH failed: Input/output error"},
      {"PPRCONTROL=EIO", "ioctl PPRCONTROL on PATH failed: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    FakePort fake;
    fake.settings["FAIL"] = c.fail;
    FakeRun run = fake.Run(Client(), {"open", fake.path()});
    std::string expected = c.message;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"PATH", fake.path()},
                                   {"GROUP", test::DeviceGroup(fake.path())},
                                   {"OWNER", test::DeviceOwner(fake.path())}})
      for (size_t at; (at = expected.find(from)) != std::string::npos;)
        expected.replace(at, from.size(), to);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, expected + "\n");
    // Whatever was claimed is released, whatever was opened is closed.
    EXPECT_EQ(run.ClaimsLeft(), 0);
    EXPECT_EQ(run.OpensLeft(), 0);
  }
}

// A group is named to join only where it may read and write the port, and never root's (the
// hint for /etc/passwd was once to join group root); else who may open it, and how the port
// is given to the lp group.
TEST(PpdevPort, PermissionAdviceNamesAGroupOnlyWhereItMayOpenThePort) {
  const std::string kUdev =
      "a udev rule gives it to group lp, as Debian does: KERNEL==\"parport[0-9]*\", "
      "GROUP=\"lp\", MODE=\"0660\" in /etc/udev/rules.d/, then sudo usermod -aG lp $USER";
  const struct {
    mode_t mode;
    gid_t gid;
    const char* group;
    std::string advice;
  } cases[] = {
      {S_IFCHR | 0660, 7, "lp",
       "it is for the members of group 'lp': sudo usermod -aG lp $USER, then log in again"},
      {S_IFCHR | 0600, 7, "lp",
       "only its owner may open it (owner root, group lp, mode 0600); " + kUdev},
      {S_IFCHR | 0640, 7, "lp",
       "only its owner may open it (owner root, group lp, mode 0640); " + kUdev},
      {S_IFCHR | 0660, 0, "root",
       "only its owner may open it (owner root, group root, mode 0660); " + kUdev},
      {S_IFREG | 0644, 0, "root",
       "it is no parallel-port device but a plain file (owner root, group root, mode 0644): "
       "name the port's device, such as /dev/parport0"},
      {S_IFREG | 0660, 7, "lp",
       "it is no parallel-port device but a plain file (owner root, group lp, mode 0660): "
       "name the port's device, such as /dev/parport0"},
      {S_IFDIR | 0755, 0, "root",
       "it is no parallel-port device but no device file (owner root, group root, mode 0755): "
       "name the port's device, such as /dev/parport0"},
  };
  for (const auto& c : cases) {
    struct stat st {};
    st.st_mode = c.mode;
    st.st_gid = c.gid;
    EXPECT_EQ(sim::PermissionAdvice(st, "root", c.group), c.advice);
  }
}

TEST(PpdevPort, AFileThatIsNoParallelPortIsRefused) {
  FakePort fake;
  // The fake answers for another path: this one is a plain file, whose ioctls fail as the
  // kernel's do.
  const std::string plain = fake.File("plain");
  std::ofstream(plain).put('\n');
  FakeRun run = fake.Run(Client(), {"open", plain});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, plain +
                         " is not a parallel-port device (ioctl PPEXCL: Inappropriate ioctl "
                         "for device)\n");
}

}  // namespace
