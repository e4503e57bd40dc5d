#include "parport/ppdev_port.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "sim/chips/parallel_port.h"
#include "sim/stop.h"

namespace sim {

namespace {

constexpr uint16_t kData = ParallelPort::kDataRegister;
constexpr uint16_t kStatus = ParallelPort::kStatusRegister;
constexpr uint16_t kControl = ParallelPort::kControlRegister;
constexpr uint8_t kControlLines = ParallelPort::kControlLines;
constexpr uint8_t kControlDataInput = ParallelPort::kControlDataInput;
constexpr uint8_t kControlUnusedBits = ParallelPort::kControlUnusedBits;
// Gaps between accesses shorter than this keep their virtual length on the wire.
constexpr Ticks kKeptSpacing = ns_to_ticks(1'000'000);

// What a signal handler needs of every claimed port. Lock-free atomics only.
struct Slot {
  std::atomic<int> fd{-1};
  std::atomic<uint8_t> control{0};
  std::atomic<bool> data_reversed{false};
};
constexpr int kSlots = 8;
Slot slots[kSlots];
std::atomic<bool> slot_taken[kSlots];

// Sensor supply off, data lines driven (so that D7 really is low), the control lines as they
// were at claim; then the port goes back to the kernel. Only ioctl and close, which are plain
// system calls: fit for a signal handler.
bool MakeSafeAndRelease(int fd, uint8_t control, bool data_reversed) {
  bool safe = true;
  unsigned char off = 0;
  safe &= ioctl(fd, PPWDATA, &off) == 0;
  if (data_reversed) {
    int forward = 0;
    safe &= ioctl(fd, PPDATADIR, &forward) == 0;
  }
  unsigned char lines = control;
  safe &= ioctl(fd, PPWCONTROL, &lines) == 0;
  ioctl(fd, PPRELEASE);
  close(fd);
  return safe;
}

std::string GroupOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  group g, *found = nullptr;
  char buffer[1024];
  if (getgrgid_r(st.st_gid, &g, buffer, sizeof buffer, &found) != 0 || !found) return "";
  return found->gr_name;
}

std::string OpenError(const std::string& path, int error) {
  const std::string head = "cannot open " + path + ": ";
  switch (error) {
    case ENOENT:
      return head + "no such device; load the parallel-port drivers: sudo modprobe -a " +
             "parport_pc ppdev";
    case ENXIO:
    case ENODEV:
      return head + "no parallel port behind it; load the parallel-port drivers: sudo " +
             "modprobe -a parport_pc ppdev";
    case EACCES:
    case EPERM: {
      const std::string group = GroupOf(path);
      return head + "permission denied; it is for the members of group '" +
             (group.empty() ? std::string("lp") : group) + "': sudo usermod -aG " +
             (group.empty() ? std::string("lp") : group) + " $USER, then log in again";
    }
    case EBUSY:
      return head + "busy; another driver or program holds the port (the printer " +
             "driver: sudo rmmod lp)";
    default:
      return head + strerror(error);
  }
}

std::string ClaimError(int fd, const std::string& path, int error) {
  if (error == ENXIO) {
    // ppdev answers ENXIO both when no port has this number and when it cannot have the
    // port to itself; only the first makes PPGETMODES fail.
    unsigned int modes = 0;
    if (ioctl(fd, PPGETMODES, &modes) != 0 && errno == ENODEV)
      return "cannot claim " + path +
             ": no parallel port behind it; load the port driver: " + "sudo modprobe parport_pc";
    return "cannot claim " + path + ": busy; another driver or program holds the port (the " +
           "printer driver: sudo rmmod lp)";
  }
  return "cannot claim " + path + ": " + strerror(error);
}

// Compatibility mode, data lines driven; the control lines as the driver has them.
bool SetUp(int fd, uint8_t* control, std::string* failed) {
  int mode = IEEE1284_MODE_COMPAT;
  int forward = 0;
  unsigned char lines = 0;
  const char* step = nullptr;
  if (ioctl(fd, PPSETMODE, &mode) != 0)
    step = "PPSETMODE";
  else if (ioctl(fd, PPDATADIR, &forward) != 0)
    step = "PPDATADIR";
  else if (ioctl(fd, PPRCONTROL, &lines) != 0)
    step = "PPRCONTROL";
  if (step) {
    *failed = step;
    return false;
  }
  *control = lines;
  return true;
}

// The device's descriptor above the standard ones. Started with one of those closed, the
// process would get the device under that number, and what it writes to standard output or
// error would reach the port as printer data (ppdev's write strobes it out on the data lines,
// and the strobe line is the adapter's SCL). Such output then fails as lost output instead.
int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int e = errno;
  close(fd);
  errno = e;
  return moved;
}

int TakeSlot() {
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (slot_taken[i].compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

}  // namespace

std::unique_ptr<PpdevPort> PpdevPort::open(const std::string& path, uint16_t base,
                                           std::string* error) {
  const int fd = AboveStandardDescriptors(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd < 0) {
    *error = OpenError(path, errno);
    return nullptr;
  }
  // PPEXCL only counts before the first PPCLAIM, which registers the device with parport.
  if (ioctl(fd, PPEXCL) != 0) {
    const int e = errno;
    close(fd);
    *error = e == ENOTTY || e == EINVAL
                 ? path + " is not a parallel-port device (ioctl PPEXCL: " + strerror(e) + ")"
                 : "ioctl PPEXCL on " + path + " failed: " + strerror(e);
    return nullptr;
  }
  if (ioctl(fd, PPCLAIM) != 0) {
    *error = ClaimError(fd, path, errno);
    close(fd);
    return nullptr;
  }
  uint8_t control = 0;
  std::string failed;
  const int slot = SetUp(fd, &control, &failed) ? TakeSlot() : -1;
  if (slot < 0) {
    const int e = errno;
    ioctl(fd, PPRELEASE);
    close(fd);
    *error = failed.empty() ? "too many parallel ports open"
                            : "ioctl " + failed + " on " + path + " failed: " + strerror(e);
    return nullptr;
  }
  slots[slot].control = control;
  slots[slot].data_reversed = false;
  slots[slot].fd = fd;
  return std::unique_ptr<PpdevPort>(new PpdevPort(slot, path, base, control));
}

PpdevPort::PpdevPort(int slot, const std::string& path, uint16_t base, uint8_t control)
    : slot_(slot), path_(path), base_(base), control_at_claim_(control) {}

PpdevPort::~PpdevPort() {
  release();
  slot_taken[slot_] = false;
}

bool PpdevPort::release() {
  const int fd = slots[slot_].fd.exchange(-1);
  if (fd < 0) return released_safe_;
  released_safe_ = MakeSafeAndRelease(fd, control_at_claim_, data_reversed_);
  return released_safe_;
}

void PpdevPort::release_all_from_signal() {
  const int saved_errno = errno;
  for (Slot& s : slots) {
    const int fd = s.fd.exchange(-1);
    if (fd >= 0) MakeSafeAndRelease(fd, s.control.load(), s.data_reversed.load());
  }
  errno = saved_errno;
}

void PpdevPort::pace(Ticks now) {
  if (!clock_) return;
  Ticks at = now;
  if (accessed_ && now - last_virtual_ < kKeptSpacing) {
    const Ticks spaced = last_host_ + (now - last_virtual_);
    if (spaced > at) at = spaced;
  }
  clock_->hold_until(at);
  last_virtual_ = now;
}

void PpdevPort::done_access() {
  if (!clock_) return;
  accessed_ = true;
  last_host_ = clock_->host_now();
}

bool PpdevPort::call(unsigned long request, void* arg, const char* name) {
  const int fd = slots[slot_].fd.load();
  if (fd < 0) return false;
  if (ioctl(fd, request, arg) == 0) return true;
  const std::string why = strerror(errno);
  const bool safe = release();
  released_on_failure_ = true;
  throw Stop{kExitCannotRun, "ioctl " + std::string(name) + " on " + path_ + " failed: " + why +
                                 (safe ? "; the sensor supply is off and the port released"
                                       : "; the port could not be made safe, the sensor may "
                                         "still be powered")};
}

uint8_t PpdevPort::in(uint16_t port, Ticks now) {
  pace(now);
  unsigned char value = 0xFF;
  switch (port - base_) {
    case kData:
      call(PPRDATA, &value, "PPRDATA");
      break;
    case kStatus:
      call(PPRSTATUS, &value, "PPRSTATUS");
      break;
    case kControl:
      if (call(PPRCONTROL, &value, "PPRCONTROL"))
        value = static_cast<unsigned char>(kControlUnusedBits |
                                           (data_reversed_ ? kControlDataInput : 0) |
                                           (value & kControlLines));
      break;
  }
  done_access();
  return value;
}

void PpdevPort::out(uint16_t port, uint8_t value, Ticks now) {
  pace(now);
  if (port - base_ == kData) {
    unsigned char data = value;
    call(PPWDATA, &data, "PPWDATA");
  } else if (port - base_ == kControl) {
    unsigned char lines = value & kControlLines;
    call(PPWCONTROL, &lines, "PPWCONTROL");
    const bool reversed = (value & kControlDataInput) != 0;
    if (reversed != data_reversed_) {
      int direction = reversed ? 1 : 0;
      if (call(PPDATADIR, &direction, "PPDATADIR")) {
        data_reversed_ = reversed;
        slots[slot_].data_reversed = reversed;
      }
    }
  }
  done_access();
}

}  // namespace sim
