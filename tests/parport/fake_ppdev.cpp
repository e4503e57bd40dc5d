// A stand-in for Linux's ppdev driver with a parallel port and the sensor adapter behind it,
// for tests without hardware. Preloaded into a program (LD_PRELOAD), it answers open, ioctl
// and close for one path with the virtual adapter and LM75 of sim/, and hands every other file
// to the C library. It behaves as drivers/char/ppdev.c and parport_pc do where a program can
// tell:
//   - PPEXCL only before the first PPCLAIM (which registers the device), EINVAL after it;
//     a second PPCLAIM is EINVAL; every register ioctl before PPCLAIM is EINVAL;
//   - the first claim sets the control register to 0x0C (the port has no interrupt line);
//   - PPWCONTROL writes bits 0-3 only, a set bit 5 reverses the data lines, a clear one does
//     nothing; PPRCONTROL returns the driver's copy of bits 0-3; PPDATADIR sets bit 5;
//   - close releases a claimed port; a descriptor moved with fcntl F_DUPFD or F_DUPFD_CLOEXEC
//     takes the device along (the one it was moved from is then an ordinary one).
//
// Set up through the environment:
//   FAKE_PPDEV_PATH         the device path to answer for
//   FAKE_PPDEV_LOG          a file that gets one line per call as it happens (each line one
//                           write(2), so a crash loses nothing): "NS CALL ... = RESULT",
//                           NS from CLOCK_MONOTONIC, and "NS lines scl=S sda=D vcc=V" when a
//                           write moves a line, before the line of that write; a ppdev
//                           ioctl on any other descriptor (one closed already, a plain
//                           file) is "NS stray NAME on fd N = RESULT"
//   FAKE_PPDEV_FAIL         CALL[#N]=ERRNO,...: the N-th (default first) CALL fails with
//                           ERRNO; CALL is open, close or an ioctl name (PPWCONTROL, ...)
//   FAKE_PPDEV_STALL        CALL[#N]=MICROSECONDS,...: the N-th CALL takes that long (a host
//                           that falls behind: a slow port, a preempted process)
//   FAKE_PPDEV_CRASH        CALL[#N]=SIGNAL: the N-th CALL raises SIGNAL in the calling thread,
//                           as a fault in the process would (a crash inside the emulator)
//   FAKE_PPDEV_FAULT        no-sensor, wrong-address, sda-stuck-low, scl-stuck-low, or
//                           pins-apart (pins 10 and 14 not joined: nAck floats high)
//   FAKE_PPDEV_TEMPERATURE  what the sensor measures, as --temperature takes it
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/sensor/sensor_board.h"

namespace {

// One call into the device at a time, as the kernel's own locking has it: a stop from outside
// makes the port safe from the watchdog's thread while the program's thread may be inside an
// ioctl that stalls (the stall itself runs unlocked, as a slow port holds only its caller).
// Recursive: a crash raised inside a call runs the crash handler's release on the same thread.
std::recursive_mutex g_calls;

// The N-th call of a kind fails with an errno, or takes a number of microseconds.
struct Failure {
  std::string call;
  int nth;
  int error;
};

std::vector<Failure> ParseList(const char* text, bool errnos);

struct Request {
  unsigned long code;
  const char* name;
};

constexpr Request kRequests[] = {
    {PPEXCL, "PPEXCL"},         {PPCLAIM, "PPCLAIM"},       {PPRELEASE, "PPRELEASE"},
    {PPSETMODE, "PPSETMODE"},   {PPGETMODES, "PPGETMODES"}, {PPDATADIR, "PPDATADIR"},
    {PPWDATA, "PPWDATA"},       {PPRDATA, "PPRDATA"},       {PPWCONTROL, "PPWCONTROL"},
    {PPRCONTROL, "PPRCONTROL"}, {PPRSTATUS, "PPRSTATUS"},
};

const char* RequestName(unsigned long code) {
  for (const Request& r : kRequests)
    if (r.code == code) return r.name;
  return "?";
}

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnos[] = {
    {"EACCES", EACCES}, {"ENOENT", ENOENT}, {"ENXIO", ENXIO},   {"ENODEV", ENODEV},
    {"EBUSY", EBUSY},   {"EIO", EIO},       {"EINVAL", EINVAL}, {"ENOTTY", ENOTTY},
    {"EPERM", EPERM},   {"EINTR", EINTR},   {"EBADF", EBADF},
};

int ErrnoOf(const std::string& name) {
  for (const ErrnoName& e : kErrnos)
    if (name == e.name) return e.value;
  return EIO;
}

const char* NameOfErrno(int value) {
  for (const ErrnoName& e : kErrnos)
    if (value == e.value) return e.name;
  return "E?";
}

bool ReadsRegister(unsigned long request) {
  return request == PPRDATA || request == PPRSTATUS || request == PPRCONTROL;
}

bool WritesRegister(unsigned long request) {
  return request == PPWDATA || request == PPWCONTROL;
}

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);
using FcntlFn = int (*)(int, int, ...);

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::vector<Failure> ParseList(const char* text, bool errnos) {
  std::vector<Failure> list;
  const std::string all = text ? text : "";
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    const size_t eq = item.find('='), hash = item.find('#');
    const std::string call = item.substr(0, hash < eq ? hash : eq);
    const int nth = hash < eq ? atoi(item.c_str() + hash + 1) : 1;
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    list.push_back({call, nth, errnos ? ErrnoOf(value) : atoi(value.c_str())});
    at = end + 1;
  }
  return list;
}

// The kernel's side of one device node: ppdev's state for the open file, parport_pc's copy of
// the control register, and the port with the adapter on its connector.
class FakeDevice {
 public:
  FakeDevice();
  bool answers(const char* path) const { return path && !path_.empty() && path_ == path; }
  bool owns(int fd) const { return fd >= 0 && fd == fd_; }

  int open(int fd);
  int ioctl(unsigned long request, void* arg);
  int close(int (*real_close)(int));
  // fcntl F_DUPFD(_CLOEXEC) of the device's descriptor gave `moved`.
  void move(int moved, int cmd);
  // A ppdev request that went to another descriptor, answered by the C library.
  void stray(int fd, unsigned long request, int result);

 private:
  bool fails(const std::string& call);
  int dispatch(unsigned long request, void* arg);
  int claim();
  int registers(unsigned long request, unsigned char* reg);
  void write_control();
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  sim::Ticks now() const { return sim::ns_to_ticks(MonotonicNs() - start_ns_); }

  std::string path_;
  int log_fd_ = -1;
  std::vector<Failure> failures_, stalls_, crashes_;
  std::vector<std::pair<std::string, int>> counts_;
  bool pins_apart_ = false;
  uint64_t start_ns_ = MonotonicNs();
  std::optional<sim::SensorBoard> board_;
  sim::LineLevels levels_{};

  int fd_ = -1;
  bool exclusive_ = false, registered_ = false, claimed_ = false;
  uint8_t ctr_ = 0x0C;
};

FakeDevice::FakeDevice() {
  if (const char* p = getenv("FAKE_PPDEV_PATH")) path_ = p;
  if (const char* l = getenv("FAKE_PPDEV_LOG")) {
    // Far above the program's own descriptors, so that it gets the numbers it would get
    // without the fake (the lowest free one for the device).
    const int fd = Next<OpenFn>("open")(l, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    log_fd_ = fd < 0 ? fd : Next<FcntlFn>("fcntl")(fd, F_DUPFD_CLOEXEC, 200);
    if (fd >= 0) Next<CloseFn>("close")(fd);
  }
  failures_ = ParseList(getenv("FAKE_PPDEV_FAIL"), true);
  stalls_ = ParseList(getenv("FAKE_PPDEV_STALL"), false);
  crashes_ = ParseList(getenv("FAKE_PPDEV_CRASH"), false);
  sim::TemperatureSource temperature;
  if (const char* t = getenv("FAKE_PPDEV_TEMPERATURE"))
    sim::parse_temperature(t, &temperature, nullptr);
  sim::Fault fault = sim::Fault::kNone;
  if (const char* name = getenv("FAKE_PPDEV_FAULT")) {
    pins_apart_ = strcmp(name, "pins-apart") == 0;
    if (!pins_apart_) sim::parse_fault(name, &fault, nullptr);
  }
  board_.emplace(0, temperature, fault);
  board_->set_event_recording(false);
  levels_ = board_->levels();
}

void FakeDevice::log(const char* format, ...) {
  if (log_fd_ < 0) return;
  char line[256];
  int n = snprintf(line, sizeof line, "%llu ", static_cast<unsigned long long>(MonotonicNs()));
  va_list args;
  va_start(args, format);
  n += vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, format, args);
  va_end(args);
  line[n++] = '\n';
  if (write(log_fd_, line, static_cast<size_t>(n)) < 0) return;
}

bool FakeDevice::fails(const std::string& call) {
  int seen = 0;
  for (auto& [name, count] : counts_)
    if (name == call) seen = ++count;
  if (seen == 0) counts_.push_back({call, seen = 1});
  for (const Failure& f : crashes_)
    if (f.call == call && f.nth == seen) raise(f.error);
  for (const Failure& f : stalls_) {
    if (f.call != call || f.nth != seen) continue;
    // A slow port is not hurried by a signal: the stall goes on to its end.
    const uint64_t end = MonotonicNs() + static_cast<uint64_t>(f.error) * 1000u;
    const timespec until{static_cast<time_t>(end / 1000000000u),
                         static_cast<long>(end % 1000000000u)};
    g_calls.unlock();
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    g_calls.lock();
  }
  for (const Failure& f : failures_)
    if (f.call == call && f.nth == seen) return errno = f.error, true;
  return false;
}

int FakeDevice::open(int fd) {
  if (fails("open")) {
    log("open %s = -1 %s", path_.c_str(), NameOfErrno(errno));
    return -1;
  }
  if (fd_ >= 0) return errno = EBUSY, -1;  // one open file is all these tests need
  fd_ = fd;
  exclusive_ = registered_ = claimed_ = false;
  log("open %s = %d", path_.c_str(), fd);
  return fd;
}

int FakeDevice::claim() {
  if (claimed_) return errno = EINVAL, -1;
  if (!registered_) registered_ = true;
  claimed_ = true;
  // parport_pc's state for a device that has never had the port.
  ctr_ = 0x0C;
  write_control();
  return 0;
}

void FakeDevice::write_control() {
  board_->out(2, ctr_, now());
  const sim::LineLevels l = board_->levels();
  if (!(l == levels_)) log("lines scl=%d sda=%d vcc=%d", l.scl, l.sda, l.vcc);
  levels_ = l;
}

int FakeDevice::registers(unsigned long request, unsigned char* reg) {
  switch (request) {
    case PPWDATA: {
      board_->out(0, *reg, now());
      const sim::LineLevels l = board_->levels();
      if (!(l == levels_)) log("lines scl=%d sda=%d vcc=%d", l.scl, l.sda, l.vcc);
      levels_ = l;
      return 0;
    }
    case PPRDATA:
      *reg = board_->in(0, now());
      return 0;
    case PPRSTATUS:
      *reg = board_->in(1, now());
      if (pins_apart_) *reg |= 0x40;  // nAck on nothing: the input floats high
      return 0;
    case PPRCONTROL:
      *reg = ctr_ & 0x0F;
      return 0;
    case PPWCONTROL:
      if (*reg & 0x20) ctr_ |= 0x20;
      ctr_ = static_cast<uint8_t>((ctr_ & ~0x0F) | (*reg & 0x0F));
      write_control();
      return 0;
  }
  return errno = EINVAL, -1;
}

int FakeDevice::ioctl(unsigned long request, void* arg) {
  const char* name = RequestName(request);
  char value[16] = "";
  if (WritesRegister(request))
    snprintf(value, sizeof value, " 0x%02x", *static_cast<unsigned char*>(arg));
  else if (request == PPDATADIR || request == PPSETMODE)
    snprintf(value, sizeof value, " %d", *static_cast<int*>(arg));
  const int result = fails(name) ? -1 : dispatch(request, arg);
  const int error = errno;
  if (result == 0 && ReadsRegister(request))
    snprintf(value, sizeof value, " 0x%02x", *static_cast<unsigned char*>(arg));
  if (result == 0)
    log("ioctl %s%s = 0", name, value);
  else
    log("ioctl %s%s = -1 %s", name, value, NameOfErrno(error));
  errno = error;
  return result;
}

int FakeDevice::dispatch(unsigned long request, void* arg) {
  switch (request) {
    case PPEXCL:
      if (registered_ && !exclusive_) return errno = EINVAL, -1;
      exclusive_ = true;
      return 0;
    case PPCLAIM:
      return claim();
    case PPSETMODE:
      return 0;
    case PPGETMODES:
      *static_cast<unsigned int*>(arg) = 1u << 1;  // PARPORT_MODE_PCSPP
      return 0;
  }
  if (!claimed_) return errno = EINVAL, -1;
  switch (request) {
    case PPRELEASE:
      claimed_ = false;
      return 0;
    case PPDATADIR:
      ctr_ = static_cast<uint8_t>(*static_cast<int*>(arg) ? ctr_ | 0x20 : ctr_ & ~0x20);
      write_control();
      return 0;
  }
  return registers(request, static_cast<unsigned char*>(arg));
}

void FakeDevice::stray(int fd, unsigned long request, int result) {
  const char* name = RequestName(request);
  if (strcmp(name, "?") == 0) return;
  if (result == 0)
    log("stray %s on fd %d = 0", name, fd);
  else
    log("stray %s on fd %d = -1 %s", name, fd, NameOfErrno(errno));
}

int FakeDevice::close(int (*real_close)(int)) {
  const int fd = fd_;
  fd_ = -1;
  claimed_ = registered_ = false;
  if (fails("close")) {
    const int error = errno;
    log("close %d = -1 %s", fd, NameOfErrno(error));
    real_close(fd);
    errno = error;
    return -1;
  }
  log("close %d = 0", fd);
  return real_close(fd);
}

void FakeDevice::move(int moved, int cmd) {
  log("fcntl %s %d = %d", cmd == F_DUPFD ? "F_DUPFD" : "F_DUPFD_CLOEXEC", fd_, moved);
  if (moved >= 0) fd_ = moved;
}

FakeDevice& Device() {
  static FakeDevice device;
  return device;
}

// The device's file is /dev/null underneath, so that its descriptor is a real one.
int OpenDevice(int real_fd) {
  if (real_fd < 0) return real_fd;
  std::lock_guard<std::recursive_mutex> hold(g_calls);
  const int fd = Device().open(real_fd);
  if (fd < 0) {
    const int e = errno;
    Next<CloseFn>("close")(real_fd);
    errno = e;
  }
  return fd;
}

int OpenStandIn() {
  return Next<OpenFn>("open")("/dev/null", O_RDWR | O_CLOEXEC);
}

}  // namespace

#define INTERPOSED extern "C" __attribute__((visibility("default")))

INTERPOSED int open(const char* path, int flags, ...) {
  if (Device().answers(path)) return OpenDevice(OpenStandIn());
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  static const OpenFn real = Next<OpenFn>("open");
  return real(path, flags, mode);
}

INTERPOSED int open64(const char* path, int flags, ...) {
  if (Device().answers(path)) return OpenDevice(OpenStandIn());
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  static const OpenFn real = Next<OpenFn>("open64");
  return real(path, flags, mode);
}

INTERPOSED int __open_2(const char* path, int flags) {
  return open(path, flags, 0);
}

INTERPOSED int __open64_2(const char* path, int flags) {
  return open64(path, flags, 0);
}

INTERPOSED int openat(int dir, const char* path, int flags, ...) {
  if (Device().answers(path)) return OpenDevice(OpenStandIn());
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  static const OpenAtFn real = Next<OpenAtFn>("openat");
  return real(dir, path, flags, mode);
}

INTERPOSED int openat64(int dir, const char* path, int flags, ...) {
  if (Device().answers(path)) return OpenDevice(OpenStandIn());
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  static const OpenAtFn real = Next<OpenAtFn>("openat64");
  return real(dir, path, flags, mode);
}

INTERPOSED int __openat_2(int dir, const char* path, int flags) {
  return openat(dir, path, flags, 0);
}

INTERPOSED int __openat64_2(int dir, const char* path, int flags) {
  return openat64(dir, path, flags, 0);
}

INTERPOSED int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  FakeDevice& d = Device();
  std::lock_guard<std::recursive_mutex> hold(g_calls);
  if (!d.owns(fd)) {
    static const IoctlFn real = Next<IoctlFn>("ioctl");
    const int result = real(fd, request, arg);
    const int error = errno;
    d.stray(fd, request, result);
    errno = error;
    return result;
  }
  return d.ioctl(request, arg);
}

INTERPOSED int close(int fd) {
  static const CloseFn real = Next<CloseFn>("close");
  FakeDevice& d = Device();
  std::lock_guard<std::recursive_mutex> hold(g_calls);
  if (d.owns(fd)) return d.close(real);
  return real(fd);
}

namespace {

int Fcntl(FcntlFn real, int fd, int cmd, va_list args) {
  void* arg = va_arg(args, void*);
  FakeDevice& d = Device();
  std::lock_guard<std::recursive_mutex> hold(g_calls);
  const int result = real(fd, cmd, arg);
  if (d.owns(fd) && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)) {
    const int error = errno;
    d.move(result, cmd);
    errno = error;
  }
  return result;
}

}  // namespace

INTERPOSED int fcntl(int fd, int cmd, ...) {
  static const FcntlFn real = Next<FcntlFn>("fcntl");
  va_list args;
  va_start(args, cmd);
  const int result = Fcntl(real, fd, cmd, args);
  va_end(args);
  return result;
}

INTERPOSED int fcntl64(int fd, int cmd, ...) {
  static const FcntlFn real = Next<FcntlFn>("fcntl64");
  va_list args;
  va_start(args, cmd);
  const int result = Fcntl(real, fd, cmd, args);
  va_end(args);
  return result;
}
