// A real parallel port in place of the virtual adapter: the three registers at the adapter's
// base address, each access turned into one ioctl of Linux's ppdev driver (/dev/parportN),
// which needs no root, only membership of the group that owns the device (usually lp).
//
//   base+0 data     write PPWDATA, read PPRDATA
//   base+1 status   read PPRSTATUS (writes go nowhere, as on the port)
//   base+2 control  write PPWCONTROL with bits 0-3 (the four lines), and PPDATADIR when bit 5
//                   (data lines as inputs) changes; read PPRCONTROL
//
// PPWCONTROL itself takes only bits 0-3 (parport_pc turns a set bit 5 into a reverse but a
// clear one into nothing), hence PPDATADIR for bit 5. Bit 4 (interrupt on nAck) is not the
// program's: the driver sets it at claim when the port has an interrupt, and ppdev just counts
// the interrupts. PPRCONTROL returns the driver's copy of bits 0-3, as last written, not the
// pin levels: what the program's read-modify-write of one line needs, since it keeps the line
// levels in that register (an open-collector pin that the sensor pulls low would otherwise be
// written back low). Bit 5 reads as last set and bits 6 and 7 read 1, as on an ISA port.
//
// Pacing: no access reaches the port before its virtual time, nor sooner after the access
// before it than the virtual time between them (when that is under a millisecond), so the bus
// on the wire runs no faster than on the PC the program was written for, even after the host
// was late. A longer gap (the wait between two measurements) lets a late host catch up.
//
// The port is claimed exclusively (PPEXCL before PPCLAIM), in compatibility mode, data lines
// driven. Every way out leaves it safe: data 0x00 (sensor supply off), data lines driven,
// control back to its value at claim, PPRELEASE, close.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "sim/clock.h"
#include "sim/io_bus.h"

struct stat;

namespace sim {

// What to do about a device file this user may not open, from its stat and the names of its
// owner and group: join the group only where that group may read and write it and is not
// root's; else who may open it, and how to give it to the lp group (a udev rule).
std::string PermissionAdvice(const struct stat& st, const std::string& owner,
                             const std::string& group);

class PpdevPort : public IoDevice {
 public:
  // Opens and claims `path` for the registers at `base`; null with a message (and what to
  // do) when that fails, and then nothing is left claimed or open. Accesses are paced from
  // the moment a machine attaches its clock.
  static std::unique_ptr<PpdevPort> open(const std::string& path, uint16_t base,
                                         std::string* error);
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // One ioctl each, paced. A failing ioctl makes the port safe and releases it, then throws
  // Stop{kStopPortFailed, "ioctl NAME on PATH failed: ..."}.
  uint8_t in(uint16_t port, Ticks now) override;
  void out(uint16_t port, uint8_t value, Ticks now) override;
  void attach(Clock& clock) override { clock_ = &clock; }

  // Safe state, PPRELEASE, close; idempotent. False when a step of the safe state failed.
  bool release();
  // What went wrong in handing the port back after it was made safe (PPRELEASE or close
  // failed), for a warning; empty when nothing did.
  const std::string& release_warning() const { return release_warning_; }
  // Whether a failing ioctl released the port, its Stop saying how safe that left it.
  bool released_on_failure() const { return released_on_failure_; }
  // The same for every port still claimed, from a signal handler: only ioctl and close.
  static void release_all_from_signal();

  const std::string& path() const { return path_; }
  uint16_t base() const { return base_; }
  uint8_t control_at_claim() const { return control_at_claim_; }

 private:
  PpdevPort(int slot, const std::string& path, uint16_t base, uint8_t control);
  void pace(Ticks now);
  void done_access();
  // False when the port was released already (the access then does nothing).
  bool call(unsigned long request, void* arg, const char* name);

  int slot_;
  std::string path_;
  uint16_t base_;
  Clock* clock_ = nullptr;
  uint8_t control_at_claim_;
  bool data_reversed_ = false;
  bool released_safe_ = true;
  bool released_on_failure_ = false;
  std::string release_warning_;
  bool accessed_ = false;
  Ticks last_virtual_ = 0, last_host_ = 0;
};

}  // namespace sim
