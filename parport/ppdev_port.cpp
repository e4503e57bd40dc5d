#include "parport/ppdev_port.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <pwd.h>
#include <stdio.h>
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

// The step of the hand-back that failed after the port was made safe, and its errno.
struct HandBack {
  const char* failed = nullptr;
  int error = 0;
};

// Sensor supply off, data lines driven (so that D7 really is low), the control lines as they
// were at claim; then the port goes back to the kernel. Only ioctl and close, which are plain
// system calls: fit for a signal handler.
bool MakeSafeAndRelease(int fd, uint8_t control, bool data_reversed, HandBack* hand_back) {
  bool safe = true;
  unsigned char off = 0;
  safe &= ioctl(fd, PPWDATA, &off) == 0;
  if (data_reversed) {
    int forward = 0;
    safe &= ioctl(fd, PPDATADIR, &forward) == 0;
  }
  unsigned char lines = control;
  safe &= ioctl(fd, PPWCONTROL, &lines) == 0;
  HandBack failure;
  if (ioctl(fd, PPRELEASE) != 0) failure = {"ioctl PPRELEASE", errno};
  // Linux closes the descriptor even when close fails (an error of the driver's release).
  if (close(fd) != 0 && !failure.failed) failure = {"close", errno};
  if (hand_back) *hand_back = failure;
  return safe;
}

std::string NameOfGroup(gid_t gid) {
  group g, *found = nullptr;
  char buffer[1024];
  if (getgrgid_r(gid, &g, buffer, sizeof buffer, &found) != 0 || !found) return std::to_string(gid);
  return found->gr_name;
}

std::string NameOfUser(uid_t uid) {
  passwd p, *found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &p, buffer, sizeof buffer, &found) != 0 || !found) return std::to_string(uid);
  return found->pw_name;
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
      struct stat st;
      if (stat(path.c_str(), &st) != 0) return head + "permission denied";
      return head + "permission denied; " +
             PermissionAdvice(st, NameOfUser(st.st_uid), NameOfGroup(st.st_gid));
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

std::string PermissionAdvice(const struct stat& st, const std::string& owner,
                             const std::string& group) {
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const std::string who = "owner " + owner + ", group " + group + ", mode " + mode;
  if (!S_ISCHR(st.st_mode))
    return std::string("it is no parallel-port device but ") +
           (S_ISREG(st.st_mode) ? "a plain file" : "no device file") + " (" + who +
           "): name the port's device, such as /dev/parport0";
  // Joining a group is advice only where the group may read and write the port, and never
  // for root's group, whose members may do much else.
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && st.st_gid != 0)
    return "it is for the members of group '" + group + "': sudo usermod -aG " + group +
           " $USER, then log in again";
  return "only its owner may open it (" + who +
         "); a udev rule gives it to group lp, as Debian does: KERNEL==\"parport[0-9]*\", "
         "GROUP=\"lp\", MODE=\"0660\" in /etc/udev/rules.d/, then sudo usermod -aG lp $USER";
}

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
  HandBack hand_back;
  released_safe_ = MakeSafeAndRelease(fd, control_at_claim_, data_reversed_, &hand_back);
  if (hand_back.failed)
    release_warning_ = std::string(hand_back.failed) + " on " + path_ +
                       " failed: " + strerror(hand_back.error) +
                       (released_safe_ ? " (the sensor supply was off before it)" : "");
  return released_safe_;
}

void PpdevPort::release_all_from_signal() {
  const int saved_errno = errno;
  for (Slot& s : slots) {
    const int fd = s.fd.exchange(-1);
    if (fd >= 0) MakeSafeAndRelease(fd, s.control.load(), s.data_reversed.load(), nullptr);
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
  // The access completed within the host's tick in progress; the next is spaced from that
  // tick's end, so that rounding to ticks cannot bring it closer.
  last_host_ = clock_->host_now() + 1;
}

bool PpdevPort::call(unsigned long request, void* arg, const char* name) {
  const int fd = slots[slot_].fd.load();
  if (fd < 0) return false;
  if (ioctl(fd, request, arg) == 0) return true;
  const std::string why = strerror(errno);
  const bool safe = release();
  released_on_failure_ = true;
  throw Stop{kStopPortFailed, "ioctl " + std::string(name) + " on " + path_ + " failed: " + why +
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
