// Stores that unicorn 2.0 makes straight into memory, without its slow path.
//
// unicorn 2.0 keeps no record of which RAM pages hold translated code: it takes every page for
// one that does, so every store to writable RAM leaves the translated code and goes through its
// check for changed code (about 100 ns a store), and a store to a page that is not writable goes
// through the write-protection hook (about 30 ns). A program's stack and variables take most of
// a run's time that way.
//
// Its TLB has the flag that sends a page's stores that way, and the emulator's own call that
// clears it for a page once the page is known to hold no code (QEMU's tlb_set_dirty). The
// runner clears it for writable pages that cannot hold code (they are not executable: a code
// fetch from one stops the run before its first block executes, and the page becomes a code
// page with the check again). A page's TLB entry gets the flag back whenever the entry is
// filled anew, so the runner clears it again from time to time.
//
// The calls are unicorn's own exported functions outside its public API, looked up at run
// time for the unicorn 2.0 they were written against; with another unicorn, or when they are
// missing, DirectStores is unavailable and every store stays on the emulator's path.
#pragma once

#include <stdint.h>
#include <unicorn/unicorn.h>

namespace sim::x86 {

class DirectStores {
 public:
  // For an engine whose memory is mapped (unicorn creates its CPU with the first mapping).
  explicit DirectStores(uc_engine* uc);

  bool available() const { return cpu_ != nullptr; }
  // Sends the stores to the page at `address` (page-aligned, linear; real mode has no paging)
  // straight into memory while its TLB entry stays as it is. Only for a writable page that is
  // not executable.
  void clear_check(uint32_t address) const { set_dirty_(cpu_, address); }
  // Drops the page's TLB entry, whose next filling sends its stores through the check again.
  void restore_check(uint32_t address) const { flush_page_(cpu_, address); }

 private:
  using PageCall = void (*)(void* cpu, uint64_t address);
  void* cpu_ = nullptr;
  PageCall set_dirty_ = nullptr;
  PageCall flush_page_ = nullptr;
};

}  // namespace sim::x86
