#include "tests/parport/fake_port_fixture.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern char** environ;

namespace test {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "123 ioctl PPWCONTROL 0x0b = 0", "123 open /x = 4", "123 lines scl=1 sda=0 vcc=1".
DeviceCall Parse(const std::string& line) {
  DeviceCall c;
  std::istringstream in(line);
  std::string kind;
  in >> c.ns >> kind;
  c.text = line.substr(line.find(' ') + 1);
  if (kind == "ioctl") {
    in >> c.call;
    std::string word;
    in >> word;
    if (word != "=") {
      c.value = word;
      in >> word;
    }
  } else {
    c.call = kind;
    if (kind == "lines" || kind == "stray")
      c.value = line.substr(line.find(kind) + kind.size() + 1);
  }
  const size_t equals = line.find(" = ");
  c.failed = equals != std::string::npos && line.compare(equals + 3, 2, "-1") == 0;
  return c;
}

std::string Canonical(const DeviceCall& c) {
  return c.call + (c.value.empty() || c.call == "open" ? "" : " " + c.value) +
         (c.failed ? " failed" : "");
}

// In the child: only calls that are safe after fork.
[[noreturn]] void Exec(char** argv, char** envp, const char* out, const char* err) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const int files[3] = {open("/dev/null", O_RDONLY), open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644)};
  for (int fd = 0; fd < 3; ++fd) dup2(files[fd], fd);
  execve(argv[0], argv, envp);
  _exit(127);
}

int NowMs(const timespec& since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - since.tv_sec) * 1000 +
                          (now.tv_nsec - since.tv_nsec) / 1000000);
}

// The program's wait status (-1 when it cannot be had), with the signals sent on time on the
// way.
int Wait(pid_t pid, const std::vector<std::pair<int, int>>& signals, bool* timed_out) {
  constexpr int kTimeoutMs = 20000;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  size_t next = 0;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return -1;
    const int now = NowMs(start);
    if (next < signals.size() && signals[next].first <= now) {
      kill(pid, signals[next++].second);
      continue;
    }
    if (now > kTimeoutMs && !*timed_out) {
      *timed_out = true;
      kill(pid, SIGKILL);
    }
    const timespec tick{0, 1000000};
    nanosleep(&tick, nullptr);
  }
}

}  // namespace

std::vector<DeviceCall> FakeRun::Ioctls() const {
  std::vector<DeviceCall> out;
  for (const DeviceCall& c : calls)
    if (c.call != "lines" && c.call != "open" && c.call != "close") out.push_back(c);
  return out;
}

std::string FakeRun::Sequence() const {
  std::string text;
  for (const DeviceCall& c : calls)
    if (c.call != "lines") text += (text.empty() ? "" : ", ") + Canonical(c);
  return text;
}

std::string FakeRun::Ending() const {
  std::vector<std::string> last;
  for (const DeviceCall& c : calls)
    if (c.call != "lines") last.push_back(Canonical(c));
  std::string text;
  for (size_t i = last.size() < 4 ? 0 : last.size() - 4; i < last.size(); ++i)
    text += (text.empty() ? "" : ", ") + last[i];
  return text;
}

std::string FakeRun::SafeEnding() const {
  std::string claimed = "?";
  for (const DeviceCall& c : calls)
    if (c.call == "PPRCONTROL" && !c.failed) {
      claimed = c.value;
      break;
    }
  return "PPWDATA 0x00, PPWCONTROL " + claimed + ", PPRELEASE, close";
}

uint64_t FakeRun::ClosestBusLineChanges() const {
  uint64_t closest = ~uint64_t{0}, last = 0;
  std::string last_levels;
  for (const DeviceCall& c : calls) {
    if (c.call != "lines") continue;
    const bool powered = c.value.find("vcc=1") != std::string::npos;
    const std::string levels = c.value.substr(0, c.value.find(" vcc="));
    if (!last) {
      if (powered && levels == "scl=1 sda=1") last = c.ns, last_levels = levels;
      continue;
    }
    if (!powered) break;
    if (levels == last_levels) continue;
    closest = std::min(closest, c.ns - last);
    last = c.ns;
    last_levels = levels;
  }
  return closest;
}

bool FakeRun::SensorWasPowered() const {
  for (const DeviceCall& c : calls)
    if (c.call == "lines" && c.value.find("vcc=1") != std::string::npos) return true;
  return false;
}

bool FakeRun::SensorPowered() const {
  bool powered = false;
  for (const DeviceCall& c : calls)
    if (c.call == "lines") powered = c.value.find("vcc=1") != std::string::npos;
  return powered;
}

std::string BuildFile(const std::string& name) {
  return std::string(LM75_BINARY_DIR) + "/" + name;
}

FakePort::FakePort() : path_(File("parport0")) {
  std::ofstream(path_).put('\n');
  chmod(path_.c_str(), 0644);
}

FakePort::~FakePort() = default;

FakeRun FakePort::Run(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env,
                      const std::vector<std::pair<int, int>>& signals) {
  const std::string tag = std::to_string(++runs_);
  const std::string log = File("device" + tag + ".log"), out = File("out" + tag),
                    err = File("err" + tag);
  std::vector<std::string> env = {"LD_PRELOAD=" + BuildFile("libfake_ppdev.so"),
                                  "FAKE_PPDEV_PATH=" + path_, "FAKE_PPDEV_LOG=" + log};
  for (const auto& [name, value] : settings) env.push_back("FAKE_PPDEV_" + name + "=" + value);
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("FAKE_PPDEV_", 0) != 0 && std::string(*e).rfind("LD_PRELOAD=", 0))
      env.push_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());

  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  FakeRun run;
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) Exec(argv.data(), envp.data(), out.c_str(), err.c_str());
  const int status = Wait(pid, signals, &run.timed_out);
  if (status != -1 && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (status != -1 && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = Slurp(out);
  run.err = Slurp(err);
  std::istringstream lines(Slurp(log));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) run.calls.push_back(Parse(line));
  return run;
}

int FakeRun::ClaimsLeft() const {
  int left = 0;
  for (const DeviceCall& c : calls)
    left += (c.call == "PPCLAIM" && !c.failed) - (c.call == "PPRELEASE");
  return left;
}

int FakeRun::OpensLeft() const {
  int left = 0;
  for (const DeviceCall& c : calls) left += (c.call == "open" && !c.failed) - (c.call == "close");
  return left;
}

std::string DeviceOwner(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "root";
  const passwd* p = getpwuid(st.st_uid);
  return p ? p->pw_name : std::to_string(st.st_uid);
}

std::string DeviceGroup(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "lp";
  const group* g = getgrgid(st.st_gid);
  return g ? g->gr_name : "lp";
}

std::string CheckStep(const std::string& report, int n) {
  std::istringstream in(report);
  const std::string prefix = std::to_string(n) + ". ";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "";
}

uint64_t FirstMeasurementEndAfterPowerOn(const FakeRun& run) {
  uint64_t powered = 0, last = 0;
  bool measuring = false;
  for (const DeviceCall& c : run.calls) {
    if (c.call == "lines") {
      if (!powered && c.value.find("vcc=1") != std::string::npos) powered = c.ns;
      continue;
    }
    if (!powered || c.call.rfind("PP", 0) != 0) continue;
    if (measuring && c.ns - last > 1'000'000) break;
    if (!measuring && c.ns - powered > 50'000'000) measuring = true;
    last = c.ns;
  }
  return measuring ? last - powered : 0;
}

}  // namespace test
