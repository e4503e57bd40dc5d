#include "sim/x86/runner.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "sim/x86/cpu.h"
#include "sim/x86/direct_stores.h"
#include "sim/x86/hex.h"
#include "sim/x86/instruction.h"
#include "sim/x86/program_image.h"
#include "sim/x86/services.h"

namespace sim::x86 {

namespace {

// unicorn's page: the unit of its code cache and of memory protection.
constexpr uint32_t kPageSize = 0x1000;
constexpr uint32_t kPages = Memory::kSize / kPageSize;
// Stores to a data page through on_protected before it becomes a store page (see
// DirectStores): a page the program writes now and then stays a data page.
constexpr uint32_t kStoresToAStorePage = 64;
// Port accesses and interrupts between two clearings of the store pages' check.
constexpr uint32_t kEventsBetweenClearings = 64;

Stop emulator_failure(const char* what, uc_err error) {
  std::string message = "x86 runner: ";
  message += what;
  message += ": ";
  message += uc_strerror(error);
  return Stop{kStopProgramFailed, message};
}

// Code runs from the program's segment and from the BIOS code the runner lays out.
bool may_hold_code(uint32_t page) {
  const auto overlaps = [page](uint32_t begin, uint32_t end) {
    return page < end && page + kPageSize > begin;
  };
  return overlaps(kPsp, kPsp + kSegmentSize) || overlaps(kBiosCodeStart, kBiosCodeEnd);
}

const char* exception_name(uint32_t n) {
  switch (n) {
    case 0x00:
      return "division error";
    case 0x01:
      return "debug exception";
    case 0x04:
      return "overflow (INTO)";
    case 0x05:
      return "BOUND range exceeded";
    case 0x06:
      return "invalid opcode";
    case 0x07:
      return "no coprocessor";
    case 0x08:
      return "double fault";
    case 0x0C:
      return "stack fault";
    case 0x0D:
      return "general protection fault";
    case 0x10:
      return "coprocessor error";
    default:
      return "CPU exception";
  }
}

class Runner {
 public:
  Runner(Machine& machine, const CpuConfig& config, uc_engine* uc)
      : machine_(machine),
        memory_(machine.memory()),
        config_(config),
        uc_(uc),
        cpu_(uc, memory_),
        services_(machine, cpu_) {}
  ~Runner() { uc_close(uc_); }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  Stop run(const std::vector<uint8_t>& image);

 private:
  std::optional<Stop> prepare();
  uc_err add_hooks();
  uc_err protect();
  uc_err emulate();
  void halt_cpu();
  std::optional<Stop> admit_code_page(uint32_t address);
  std::optional<Stop> take_over();
  uc_err update_exits(uint32_t begin, uint32_t end);
  // An IN, OUT or int: now and then, the store pages' TLB entries lose the check again.
  void event() {
    if (++events_ % kEventsBetweenClearings == 0 && direct_stores_)
      for (uint32_t address : store_page_addresses_) direct_stores_->clear_check(address);
  }

  Stop fault(uc_err error);
  Stop fetch_outside(uint32_t address);
  Stop invalid_opcode(const char* why);

  void end(Stop stop) {
    if (!stop_) stop_ = std::move(stop);
    uc_emu_stop(uc_);
  }
  // Nothing may unwind through the emulator's C code: inside a hook, a Stop or an error ends the
  // run instead.
  template <typename Body>
  void guarded(Body body) {
    try {
      body();
    } catch (const Stop& stop) {
      end(stop);
    } catch (const std::exception& e) {
      end(Stop{kStopProgramFailed, std::string("x86 runner: ") + e.what()});
    }
  }

  void interrupt(uint32_t n);

  static void on_interrupt(uc_engine*, uint32_t n, void* self) {
    Runner& r = *static_cast<Runner*>(self);
    r.event();
    r.guarded([&] { r.interrupt(n); });
    // A page became a store page: the run stops here, where unicorn resumes exactly (it does
    // not after a stop from inside a store or a port access).
    if (r.protection_stale_) uc_emu_stop(r.uc_);
  }
  static uint32_t on_in(uc_engine*, uint32_t port, int size, void* self) {
    Runner& r = *static_cast<Runner*>(self);
    r.event();
    uint32_t value = 0;
    // A 16- or 32-bit access to 8-bit devices: the bus splits it into byte accesses to the
    // following ports, lowest first.
    r.guarded([&] {
      for (int i = 0; i < size; ++i)
        value |= uint32_t{r.machine_.in(static_cast<uint16_t>(port + i))} << (8 * i);
    });
    return value;
  }
  static void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
    Runner& r = *static_cast<Runner*>(self);
    r.event();
    r.guarded([&] {
      for (int i = 0; i < size; ++i)
        r.machine_.out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    });
  }
  static bool on_protected(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value,
                           void* self);
  static bool on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self);

  Machine& machine_;
  Memory& memory_;
  const CpuConfig config_;
  uc_engine* const uc_;
  Cpu cpu_;
  Services services_;
  std::optional<Stop> stop_;
  std::string unmapped_;
  // The address of a code fetch refused from a page that is not a code page yet.
  std::optional<uint32_t> refused_fetch_;
  std::bitset<kPages> code_pages_;
  // Writable data pages whose stores go straight to memory (DirectStores), and their addresses.
  std::bitset<kPages> store_pages_;
  std::vector<uint32_t> store_page_addresses_;
  // Stores that reached on_protected, per page.
  std::vector<uint32_t> protected_stores_ = std::vector<uint32_t>(kPages);
  // A page became a store page since the last protect(): the next int stops the run for it.
  bool protection_stale_ = false;
  std::optional<DirectStores> direct_stores_;
  uint32_t events_ = 0;
  // Where an instruction would start that the runner takes over from the emulator: a LOCK the
  // CPU refuses, a coprocessor instruction when there is none. unicorn ends its translation
  // before such an address and returns there.
  std::set<uint64_t> exits_;

  // Machine::halt stops the emulator from another thread (halt_cpu).
  std::mutex mutex_;
  std::condition_variable emulation_ended_;
  bool emulating_ = false;
  bool halted_ = false;
  std::thread::id runner_thread_;
};

// unicorn 2.0 sends every store to writable RAM through its check for self-modifying code,
// which allocates and frees a set of pages each time (about 100 ns a store, most of a run's
// time), whether or not the page holds translated code. A store to a page that is not writable
// comes here instead: the bytes go into the machine's memory, and unicorn drops its own copy.
// A page that is not executable sends its first code fetch here too: the run stops before the
// block that needed it executes, and the page becomes a code page if it may hold code (see run).
bool Runner::on_protected(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value,
                          void* self) {
  Runner& r = *static_cast<Runner*>(self);
  if (type == UC_MEM_FETCH_PROT) {
    if (!r.refused_fetch_) r.refused_fetch_ = static_cast<uint32_t>(address);
    return false;
  }
  // unicorn repeats a store that is not aligned to its size byte by byte, each byte going to
  // its own page: the bytes past this page are left to those.
  const uint64_t n =
      std::min<uint64_t>(static_cast<unsigned>(size), kPageSize - address % kPageSize);
  uint8_t* const to = r.memory_.data() + address;
  for (uint64_t i = 0; i < n; ++i)
    to[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  // A page the program keeps writing becomes a store page at the next int (on_interrupt).
  const uint32_t page = static_cast<uint32_t>(address / kPageSize);
  if (r.direct_stores_ && ++r.protected_stores_[page] >= kStoresToAStorePage &&
      !r.store_pages_[page]) {
    r.store_pages_.set(page);
    r.protection_stale_ = true;
  }
  return true;
}

bool Runner::on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self) {
  Runner& r = *static_cast<Runner*>(self);
  r.unmapped_ = type == UC_MEM_FETCH_UNMAPPED   ? "code fetch"
                : type == UC_MEM_WRITE_UNMAPPED ? "write"
                                                : "read";
  r.unmapped_ += " at ";
  r.unmapped_ += hex(static_cast<unsigned>(address), 5);
  r.unmapped_ += "h, past the first megabyte";
  return false;
}

Stop Runner::run(const std::vector<uint8_t>& image) {
  if (const std::optional<Stop> failed = prepare()) return *failed;
  load_program(memory_, image);
  for (uc_x86_reg r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
    cpu_.set_reg(r, kPspSegment);
  cpu_.set_reg(UC_X86_REG_SP, 0xFFFE);
  cpu_.set_reg(UC_X86_REG_IP, 0x100);
  cpu_.set_flags(0x0002 | kInterruptFlag);

  runner_thread_ = std::this_thread::get_id();
  machine_.set_halt_hook([this] { halt_cpu(); });
  std::optional<Stop> stop;
  while (!stop) {
    const uc_err err = emulate();
    if (stop_) {
      stop = stop_;
    } else if (const int code = machine_.halt_requested()) {
      stop = Stop{code, "stopped from outside"};
    } else if (refused_fetch_) {
      stop = admit_code_page(*std::exchange(refused_fetch_, std::nullopt));
    } else if (protection_stale_) {
      if (const uc_err e = protect(); e != UC_ERR_OK)
        stop = emulator_failure("cannot protect the memory", e);
    } else if (err == UC_ERR_OK && exits_.count(cpu_.linear_ip())) {
      stop = take_over();
    } else {
      stop = fault(err);
    }
  }
  machine_.set_halt_hook(nullptr);
  return *stop;
}

std::optional<Stop> Runner::prepare() {
  uc_err err = uc_mem_map_ptr(uc_, 0, Memory::kSize, UC_PROT_READ, memory_.data());
  if (err != UC_ERR_OK) return emulator_failure("cannot map the memory", err);
  // Every page starts as a data page: readable, its stores taken by on_protected. A page code runs
  // from becomes a code page, with unicorn's own stores and their check for changed code.
  err = protect();
  if (err != UC_ERR_OK) return emulator_failure("cannot protect the memory", err);
  err = add_hooks();
  if (err != UC_ERR_OK) return emulator_failure("cannot hook the CPU", err);
  err = uc_ctl_exits_enable(uc_);
  if (err != UC_ERR_OK) return emulator_failure("cannot set exits", err);
  if (config_.direct_stores) {
    direct_stores_.emplace(uc_);
    if (!direct_stores_->available()) direct_stores_.reset();
  }
  return std::nullopt;
}

uc_err Runner::add_hooks() {
  uc_hook hook;
  uc_err err = uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE_PROT | UC_HOOK_MEM_FETCH_PROT,
                           reinterpret_cast<void*>(&on_protected), this, 1, 0);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&on_interrupt), this, 1, 0);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&on_in), this, 1, 0,
                      UC_X86_INS_IN);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&on_out), this, 1, 0,
                      UC_X86_INS_OUT);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(&on_unmapped), this,
                      1, 0);
  return err;
}

uc_err Runner::protect() {
  protection_stale_ = false;
  store_pages_ &= ~code_pages_;
  store_page_addresses_.clear();
  const auto protection = [this](uint32_t page) {
    return code_pages_[page]    ? UC_PROT_ALL
           : store_pages_[page] ? UC_PROT_READ | UC_PROT_WRITE
                                : UC_PROT_READ;
  };
  // unicorn 2.0 maps the pieces of a region it splits to change a page's permissions without the
  // write protection that makes it drop the stores: every run of data pages gets it again.
  for (uint32_t first = 0; first < kPages;) {
    uint32_t end = first + 1;
    while (end < kPages && protection(end) == protection(first)) ++end;
    const uc_err err = uc_mem_protect(uc_, uint64_t{first} * kPageSize, (end - first) * kPageSize,
                                      protection(first));
    if (err != UC_ERR_OK) return err;
    first = end;
  }
  for (uint32_t page = 0; page < kPages; ++page)
    if (store_pages_[page]) store_page_addresses_.push_back(page * kPageSize);
  return UC_ERR_OK;
}

uc_err Runner::emulate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (halted_ || machine_.halt_requested()) return UC_ERR_OK;
    emulating_ = true;
  }
  // With exits enabled, unicorn ignores the end address: the run goes on until a hook ends it,
  // a fault, or an exit.
  const uc_err err = uc_emu_start(uc_, cpu_.linear_ip(), 0, 0, 0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    emulating_ = false;
  }
  emulation_ended_.notify_all();
  return err;
}

void Runner::halt_cpu() {
  std::unique_lock<std::mutex> lock(mutex_);
  halted_ = true;
  if (std::this_thread::get_id() == runner_thread_) {
    if (emulating_) uc_emu_stop(uc_);
    return;
  }
  // A stop that arrives while uc_emu_start is still setting out is lost: it is repeated until
  // the emulation has ended.
  for (int i = 0; i < 200 && emulating_; ++i) {
    uc_emu_stop(uc_);
    emulation_ended_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

std::optional<Stop> Runner::admit_code_page(uint32_t address) {
  const uint32_t page = address & ~(kPageSize - 1);
  if (!may_hold_code(page)) return fetch_outside(address);
  if (code_pages_[page / kPageSize]) return fault(UC_ERR_FETCH_PROT);
  // The refused fetch left CS:IP at the start of the block, none of which has run. The block
  // may have been translated from what the fetch returned: that translation goes too.
  code_pages_.set(page / kPageSize);
  const bool was_store_page = store_pages_[page / kPageSize];
  uc_err err = protect();
  if (err != UC_ERR_OK) return emulator_failure("cannot protect the memory", err);
  // Its stores must be checked against its code again from the next one on.
  if (was_store_page) direct_stores_->restore_check(page);
  // An instruction from the end of the page before may reach into this one.
  const uint32_t begin = page >= kMaxInstructionLength ? page - kMaxInstructionLength : 0;
  err = update_exits(begin, page + kPageSize);
  if (err != UC_ERR_OK) return emulator_failure("cannot set exits", err);
  err = uc_ctl_remove_cache(uc_, uint64_t{begin}, uint64_t{page} + kPageSize);
  if (err != UC_ERR_OK) return emulator_failure("cannot drop translated code", err);
  return std::nullopt;
}

uc_err Runner::update_exits(uint32_t begin, uint32_t end) {
  for (uint32_t a = begin; a < end; ++a) {
    uint8_t code[kMaxInstructionLength + 1];
    for (uint32_t i = 0; i < sizeof code; ++i) code[i] = memory_.read8(a + i);
    const bool take_over =
        has_refused_lock(code, sizeof code) ||
        (!config_.coprocessor && coprocessor_instruction_length(code, sizeof code));
    if (take_over)
      exits_.insert(a);
    else
      exits_.erase(a);
  }
  const std::vector<uint64_t> exits(exits_.begin(), exits_.end());
  return uc_ctl_set_exits(uc_, const_cast<uint64_t*>(exits.data()), exits.size());
}

std::optional<Stop> Runner::take_over() {
  const uint32_t at = cpu_.linear_ip();
  uint8_t code[kMaxInstructionLength + 1];
  for (uint32_t i = 0; i < sizeof code; ++i) code[i] = memory_.read8(at + i);
  if (has_refused_lock(code, sizeof code))
    return invalid_opcode("a LOCK prefix on an instruction that cannot take it");
  if (const size_t length = coprocessor_instruction_length(code, sizeof code);
      length != 0 && !config_.coprocessor) {
    cpu_.set_reg(UC_X86_REG_IP, static_cast<uint16_t>(cpu_.ip() + length));
    return std::nullopt;
  }
  // The code changed since the page was scanned: the instruction is the emulator's again.
  const uc_err err = update_exits(at, at + 1);
  if (err != UC_ERR_OK) return emulator_failure("cannot set exits", err);
  const uc_err dropped = uc_ctl_remove_cache(uc_, uint64_t{at}, uint64_t{at} + 1);
  if (dropped != UC_ERR_OK) return emulator_failure("cannot drop translated code", dropped);
  return std::nullopt;
}

Stop Runner::invalid_opcode(const char* why) {
  const uint16_t cs = cpu_.cs(), ip = cpu_.ip();
  std::string message = "invalid opcode at ";
  message += far_address(cs, ip);
  message += " (bytes";
  for (uint16_t i = 0; i < 4; ++i) {
    message += " ";
    message += hex(memory_.read8(linear_address(cs, static_cast<uint16_t>(ip + i))), 2);
  }
  message += ")";
  if (*why) {
    message += ": ";
    message += why;
  }
  return Stop{kStopProgramFailed, message};
}

Stop Runner::fetch_outside(uint32_t address) {
  std::string message = "code fetch at ";
  message += hex(address, 5);
  message += "h, outside the program's 64 KiB segment at ";
  message += far_address(kPspSegment, 0);
  message += " (running from ";
  message += far_address(cpu_.cs(), cpu_.ip());
  message += ")";
  return Stop{kStopProgramFailed, message};
}

Stop Runner::fault(uc_err error) {
  const uint16_t cs = cpu_.cs(), ip = cpu_.ip();
  std::string message;
  switch (error) {
    case UC_ERR_OK:
      if (memory_.read8(linear_address(cs, static_cast<uint16_t>(ip - 1))) == 0xF4) {
        message = "HLT at ";
        message += far_address(cs, static_cast<uint16_t>(ip - 1));
        message += ": the CPU waits for an interrupt, and no device of this PC raises one";
        return Stop{kStopProgramFailed, message};
      }
      message = "the CPU stopped at ";
      message += far_address(cs, ip);
      return Stop{kStopProgramFailed, message};
    case UC_ERR_INSN_INVALID:
      return invalid_opcode("");
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED:
      message = "memory access fault: ";
      message += unmapped_;
      message += " (in the code near ";
      message += far_address(cs, ip);
      message += ")";
      return Stop{kStopProgramFailed, message};
    default:
      message = "CPU fault at ";
      message += far_address(cs, ip);
      message += ": ";
      message += uc_strerror(error);
      return Stop{kStopProgramFailed, message};
  }
}

void Runner::interrupt(uint32_t n) {
  const uint16_t cs = cpu_.cs(), ip = cpu_.ip();
  const uint32_t here = linear_address(cs, ip);
  // A software interrupt leaves IP after its instruction, an exception at the instruction that
  // raised it.
  uint16_t length = 0;
  if (memory_.read8(here - 2) == 0xCD && memory_.read8(here - 1) == n)
    length = 2;
  else if ((n == 3 && memory_.read8(here - 1) == 0xCC) ||
           (n == 4 && memory_.read8(here - 1) == 0xCE))
    length = 1;
  if (length == 0) {
    std::string message = exception_name(n);
    message += " (int ";
    message += hex(n, 2);
    message += "h) at ";
    message += far_address(cs, ip);
    throw Stop{kStopProgramFailed, message};
  }
  const uint16_t int_ip = static_cast<uint16_t>(ip - length);
  const uint32_t at = linear_address(cs, int_ip);
  if (at == linear_address(kBiosSegment, kBreakReturn)) return services_.break_handler_returned();
  const uint8_t vector = static_cast<uint8_t>(n);
  if (!in_stubs(at) && read_vector(memory_, vector) != default_vector(vector))
    return cpu_.enter_interrupt(vector, cs, ip);
  services_.call(vector, cs, int_ip);
}

}  // namespace

Stop run_com(Machine& machine, const std::vector<uint8_t>& image, const CpuConfig& cpu) {
  if (image.size() > kMaxComSize) {
    std::string message = "the program is ";
    message += std::to_string(image.size());
    message += " bytes, more than DOS loads as a .COM (";
    message += std::to_string(kMaxComSize);
    message += ")";
    return Stop{kStopProgramFailed, message};
  }
  uc_engine* uc = nullptr;
  const uc_err err = uc_open(UC_ARCH_X86, UC_MODE_16, &uc);
  if (err != UC_ERR_OK) return emulator_failure("cannot start the CPU emulator", err);
  Runner runner(machine, cpu, uc);
  return runner.run(image);
}

}  // namespace sim::x86
