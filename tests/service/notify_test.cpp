// What a service manager hears from lm75 over $NOTIFY_SOCKET: READY=1 only once the port is
// claimed, STOPPING=1 once it is released, and nothing from a run that never got its port.
// Started as systemd starts a service (standard input /dev/null, output to a pipe, no
// --headless), the run draws no screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/command_fixture.h"
#include "tests/parport/fake_port_fixture.h"

namespace {

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The service manager's end of the notification socket: an abstract datagram socket (so no
// file is left behind), read on a thread of its own, each message stamped as it arrives on the
// clock the fake port's log uses.
class NotifySocket {
 public:
  struct Message {
    int64_t ns;
    std::string text;
  };

  NotifySocket() {
    static int count = 0;
    name_ = "lm75-notify-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path + 1, name_.data(), name_.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
    const timeval wait = {0, 50000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    reader_ = std::thread([this] {
      while (!stop_.load()) {
        char buffer[512];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({MonotonicNs(), std::string(buffer, static_cast<size_t>(n))});
      }
    });
  }
  ~NotifySocket() {
    stop_.store(true);
    reader_.join();
    close(fd_);
  }

  bool bound() const { return bound_; }
  std::string Environment() const { return "NOTIFY_SOCKET=@" + name_; }
  // What has arrived; a datagram sent before the sender ended is in the queue by then, so one
  // more read round after the run has ended collects it.
  std::vector<Message> Messages() {
    usleep(120000);
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Message> messages_;
  std::thread reader_;
};

std::string Texts(const std::vector<NotifySocket::Message>& messages) {
  std::string all;
  for (const auto& m : messages) all += (all.empty() ? "" : " | ") + m.text;
  return all;
}

int64_t CallNs(const test::FakeRun& run, const std::string& call) {
  for (const test::DeviceCall& c : run.calls)
    if (c.call == call && !c.failed) return static_cast<int64_t>(c.ns);
  return -1;
}

#ifdef LM75_HAVE_LIBSYSTEMD
constexpr bool kNotifies = true;
#else
constexpr bool kNotifies = false;
#endif

// The virtual PC, started as a service: no terminal anywhere, and no --headless.
TEST(ServiceNotify, AServiceRunIsReadyDrawsNothingAndSaysWhenItStops) {
  if (!kNotifies) GTEST_SKIP() << "built without libsystemd";
  NotifySocket manager;
  ASSERT_TRUE(manager.bound());
  const std::string log = ::testing::TempDir() + "notify-" + std::to_string(getpid()) + ".csv";
  unlink(log.c_str());
  test::Command command;
  command.args = {"--log", log};
  command.environment = {manager.Environment(), "TERM=xterm"};
  command.signals = {{1000, SIGTERM}};
  const test::CommandResult r = test::RunCommand(command);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "a run without a terminal draws nothing";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Texts(manager.Messages()), "READY=1 | STOPPING=1");
  FILE* f = fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int lines = 0;
  for (int c; (c = fgetc(f)) != EOF;) lines += c == '\n';
  fclose(f);
  EXPECT_GE(lines, 5) << "the header and the readings of about a second";
  unlink(log.c_str());
}

// On a real port: ready no sooner than the claim, and a port that cannot be had is never reported
// ready (systemd then sees the start fail).
TEST(ServiceNotify, ReadyOnlyOnceThePortIsClaimed) {
  if (!kNotifies) GTEST_SKIP() << "built without libsystemd";
  struct Case {
    const char* name;
    const char* device;  // FAKE: the fake port's path
    const char* fail;    // the fake's FAIL setting
    int exit_code;
    const char* messages;
  };
  const Case cases[] = {
      {"claimed", "FAKE", "", 0, "READY=1 | STOPPING=1"},
      {"claim refused", "FAKE", "PPCLAIM=ENXIO", 1, ""},
      {"busy", "FAKE", "open=EBUSY", 1, ""},
      {"no such device", "/nonexistent/parport9", "", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    test::FakePort fake;
    fake.settings["FAIL"] = c.fail;
    const std::string device = std::string(c.device) == "FAKE" ? fake.path() : c.device;
    const test::FakeRun run = fake.Run(test::BuildFile("lm75"), {"--parport", device, "--headless"},
                                       {manager.Environment()}, {{700, SIGTERM}});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    const std::vector<NotifySocket::Message> messages = manager.Messages();
    EXPECT_EQ(Texts(messages), c.messages);
    if (messages.empty()) continue;
    const int64_t claimed = CallNs(run, "PPCLAIM");
    ASSERT_GT(claimed, 0);
    EXPECT_GT(messages[0].ns, claimed) << "ready before the port was claimed";
  }
}

}  // namespace
