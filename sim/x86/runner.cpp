#include "sim/x86/runner.h"

#include <stdio.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <bitset>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

namespace sim::x86 {

namespace {

constexpr uint32_t kPsp = kPspSegment * 16u;
// unicorn's page: the unit of its code cache and of memory protection.
constexpr uint32_t kPageSize = 0x1000;
// In the BIOS segment: one stub per vector, "int n; retf 2", 8 bytes apart. The stubs are where
// the vectors point, and where a program's handler that passes a call on ends up.
constexpr uint16_t kStubs = 0x1000;
constexpr uint16_t kStubSize = 8;
// Where the program's int 23h handler returns to DOS.
constexpr uint16_t kBreakReturn = 0x0F00;

constexpr uint32_t kCarry = 0x0001;
constexpr uint32_t kZero = 0x0040;
constexpr uint32_t kTrap = 0x0100;
constexpr uint32_t kInterrupt = 0x0200;

uint32_t Linear(uint16_t segment, uint16_t offset) {
  return segment * 16u + offset;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string Address(uint16_t segment, uint16_t offset) {
  return Hex(segment, 4) + ":" + Hex(offset, 4);
}

const char* ExceptionName(uint32_t n) {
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
  explicit Runner(Machine& machine) : machine_(machine), memory_(machine.memory()) {}
  ~Runner() {
    if (uc_) uc_close(uc_);
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  Stop run(const std::vector<uint8_t>& image);

 private:
  uint16_t reg(uc_x86_reg r) {
    uint64_t v = 0;
    uc_reg_read(uc_, r, &v);
    return static_cast<uint16_t>(v);
  }
  void set_reg(uc_x86_reg r, uint16_t value) {
    uint64_t v = value;
    uc_reg_write(uc_, r, &v);
  }
  uint8_t high(uc_x86_reg r) { return static_cast<uint8_t>(reg(r) >> 8); }
  uint8_t low(uc_x86_reg r) { return static_cast<uint8_t>(reg(r)); }
  void set_halves(uc_x86_reg r, uint8_t high, uint8_t low) {
    set_reg(r, static_cast<uint16_t>(high << 8 | low));
  }
  uint32_t flags() {
    uint64_t v = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &v);
    return static_cast<uint32_t>(v);
  }
  void set_flags(uint32_t value) {
    uint64_t v = value;
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &v);
  }
  void set_flag(uint32_t mask, bool on) { set_flags(on ? flags() | mask : flags() & ~mask); }
  void push(uint16_t value) {
    const uint16_t sp = static_cast<uint16_t>(reg(UC_X86_REG_SP) - 2);
    memory_.write16(Linear(reg(UC_X86_REG_SS), sp), value);
    set_reg(UC_X86_REG_SP, sp);
  }
  void jump(uint16_t segment, uint16_t offset) {
    set_reg(UC_X86_REG_CS, segment);
    set_reg(UC_X86_REG_IP, offset);
  }

  uint32_t vector(uint8_t n) const {
    return memory_.read16(4u * n + 2) << 16 | memory_.read16(4u * n);
  }
  void set_vector(uint8_t n, uint16_t segment, uint16_t offset) {
    memory_.write16(4u * n, offset);
    memory_.write16(4u * n + 2, segment);
  }
  static uint16_t stub(uint8_t n) { return static_cast<uint16_t>(kStubs + kStubSize * n); }
  static uint32_t default_vector(uint8_t n) { return uint32_t{kBiosSegment} << 16 | stub(n); }

  void load(const std::vector<uint8_t>& image);
  uc_err protect();
  void end(Stop stop) {
    if (!stop_) stop_ = std::move(stop);
    uc_emu_stop(uc_);
  }
  [[noreturn]] void unsupported(const std::string& call, uint16_t cs, uint16_t ip) {
    throw Stop{4, call + " not supported (at " + Address(cs, ip) + ")"};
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
      end(Stop{4, std::string("x86 runner: ") + e.what()});
    }
  }

  void interrupt(uint32_t n);
  void deliver(uint8_t n, uint16_t return_cs, uint16_t return_ip);
  void service(uint8_t n, uint16_t cs, uint16_t ip);
  void video(uint16_t cs, uint16_t ip);
  void keyboard(uint16_t cs, uint16_t ip);
  void dos(uint16_t cs, uint16_t ip);
  void break_handler_returned();
  Stop fault(uc_err error);

  static void OnInterrupt(uc_engine*, uint32_t n, void* self) {
    Runner& r = *static_cast<Runner*>(self);
    r.guarded([&] { r.interrupt(n); });
  }
  static uint32_t OnIn(uc_engine*, uint32_t port, int size, void* self) {
    Runner& r = *static_cast<Runner*>(self);
    uint32_t value = 0;
    // A 16- or 32-bit access to 8-bit devices: the bus splits it into byte accesses to the
    // following ports, lowest first.
    r.guarded([&] {
      for (int i = 0; i < size; ++i)
        value |= uint32_t{r.machine_.in(static_cast<uint16_t>(port + i))} << (8 * i);
    });
    return value;
  }
  static void OnOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
    Runner& r = *static_cast<Runner*>(self);
    r.guarded([&] {
      for (int i = 0; i < size; ++i)
        r.machine_.out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    });
  }
  // unicorn 2.0 sends every store to writable RAM through its check for self-modifying code,
  // which allocates and frees a set of pages each time (about 100 ns a store, most of a run's
  // time), whether or not the page holds translated code. A store to a page that is not writable
  // comes here instead: the bytes go into the machine's memory, and unicorn drops its own copy.
  // A page that is not executable sends its first code fetch here too: the run stops before the
  // block that needed it executes, and the page becomes a code page (see run).
  static bool OnProtected(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value,
                          void* self) {
    Runner& r = *static_cast<Runner*>(self);
    if (type == UC_MEM_FETCH_PROT) {
      if (!r.new_code_page_) r.new_code_page_ = static_cast<uint32_t>(address & ~(kPageSize - 1));
      return false;
    }
    // unicorn repeats a store that is not aligned to its size byte by byte, each byte going to
    // its own page: the bytes past this page are left to those.
    const uint64_t n =
        std::min<uint64_t>(static_cast<unsigned>(size), kPageSize - address % kPageSize);
    uint8_t* const to = r.memory_.data() + address;
    for (uint64_t i = 0; i < n; ++i)
      to[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return true;
  }
  static bool OnUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self) {
    Runner& r = *static_cast<Runner*>(self);
    const char* what = type == UC_MEM_FETCH_UNMAPPED   ? "code fetch"
                       : type == UC_MEM_WRITE_UNMAPPED ? "write"
                                                       : "read";
    r.unmapped_ = std::string(what) + " at " + Hex(static_cast<unsigned>(address), 5) +
                  "h, past the first megabyte";
    return false;
  }

  Machine& machine_;
  Memory& memory_;
  uc_engine* uc_ = nullptr;
  std::optional<Stop> stop_;
  std::string unmapped_;
  // The page a code fetch was refused from, to be made a code page.
  std::optional<uint32_t> new_code_page_;
  std::bitset<Memory::kSize / kPageSize> code_pages_;

  // The program's int 23h handler is running for the int 21h at this address.
  struct BreakCall {
    uint16_t cs, ip, sp;
  };
  std::optional<BreakCall> break_call_;
};

void Runner::load(const std::vector<uint8_t>& image) {
  for (uint32_t a = 0; a < 0x100; ++a) memory_.write8(kPsp + a, 0);
  memory_.write16(kPsp + 0x00, 0x20CD);  // int 20h
  memory_.write16(kPsp + 0x02, 0xA000);  // the segment after the program's memory
  // DOS's far-call entry: int 21h, retf.
  memory_.write8(kPsp + 0x50, 0xCD);
  memory_.write8(kPsp + 0x51, 0x21);
  memory_.write8(kPsp + 0x52, 0xCB);
  // Two unopened file control blocks (no file names on the command line), an empty command tail.
  for (uint32_t fcb : {0x5Cu, 0x6Cu})
    for (uint32_t i = 1; i <= 11; ++i) memory_.write8(kPsp + fcb + i, ' ');
  memory_.write8(kPsp + 0x80, 0);
  memory_.write8(kPsp + 0x81, 0x0D);
  for (size_t i = 0; i < image.size(); ++i)
    memory_.write8(kPsp + 0x100 + static_cast<uint32_t>(i), image[i]);
  memory_.write16(kPsp + 0xFFFE, 0);

  for (int n = 0; n < 256; ++n) {
    const uint32_t at = Linear(kBiosSegment, stub(static_cast<uint8_t>(n)));
    const uint8_t code[kStubSize] = {0xCD, static_cast<uint8_t>(n), 0xCA, 0x02, 0x00, 0, 0, 0};
    for (uint32_t i = 0; i < kStubSize; ++i) memory_.write8(at + i, code[i]);
    set_vector(static_cast<uint8_t>(n), kBiosSegment, stub(static_cast<uint8_t>(n)));
  }
  // The handler's far return lands on an int the runner recognises by its address.
  memory_.write8(Linear(kBiosSegment, kBreakReturn), 0xCD);
  memory_.write8(Linear(kBiosSegment, kBreakReturn) + 1, 0x23);
  // The vectors DOS restores when the program ends, kept in the PSP.
  for (uint8_t n = 0x22; n <= 0x24; ++n) {
    memory_.write16(kPsp + 0x0A + 4u * (n - 0x22), stub(n));
    memory_.write16(kPsp + 0x0C + 4u * (n - 0x22), kBiosSegment);
  }

  for (uc_x86_reg r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
    set_reg(r, kPspSegment);
  set_reg(UC_X86_REG_SP, 0xFFFE);
  set_reg(UC_X86_REG_IP, 0x100);
  set_flags(0x0002 | kInterrupt);
}

Stop Runner::run(const std::vector<uint8_t>& image) {
  if (image.size() > kMaxComSize)
    return Stop{4, "the program is " + std::to_string(image.size()) +
                       " bytes, more than DOS loads as a .COM (" + std::to_string(kMaxComSize) +
                       ")"};
  uc_err err = uc_open(UC_ARCH_X86, UC_MODE_16, &uc_);
  if (err != UC_ERR_OK) return Stop{4, std::string("x86 runner: ") + uc_strerror(err)};
  err = uc_mem_map_ptr(uc_, 0, Memory::kSize, UC_PROT_READ, memory_.data());
  if (err != UC_ERR_OK) return Stop{4, std::string("x86 runner: ") + uc_strerror(err)};

  // Every page starts as a data page: readable, its stores taken by OnProtected. A page code runs
  // from becomes a code page, with unicorn's own stores and their check for changed code.
  err = protect();
  if (err != UC_ERR_OK) return Stop{4, std::string("x86 runner: ") + uc_strerror(err)};

  uc_hook hook;
  uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE_PROT | UC_HOOK_MEM_FETCH_PROT,
              reinterpret_cast<void*>(&OnProtected), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnIn), this, 1, 0, UC_X86_INS_IN);
  uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), this, 1, 0,
              UC_X86_INS_OUT);
  uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(&OnUnmapped), this, 1, 0);

  load(image);
  for (;;) {
    // The end address is one no real-mode code can reach (CS:IP tops out at 0x10FFEF).
    err = uc_emu_start(uc_, Linear(reg(UC_X86_REG_CS), reg(UC_X86_REG_IP)), ~uint64_t{0}, 0, 0);
    if (stop_) return *stop_;
    const std::optional<uint32_t> page = std::exchange(new_code_page_, std::nullopt);
    if (err != UC_ERR_FETCH_PROT || !page || code_pages_[*page / kPageSize]) return fault(err);
    // The refused fetch left CS:IP at the start of the block, none of which has run. The block
    // may have been translated from what the fetch returned: that translation goes too.
    code_pages_.set(*page / kPageSize);
    err = protect();
    if (err != UC_ERR_OK) return Stop{4, std::string("x86 runner: ") + uc_strerror(err)};
    uc_ctl_remove_cache(uc_, uint64_t{*page}, uint64_t{*page} + kPageSize);
  }
}

uc_err Runner::protect() {
  // unicorn 2.0 maps the pieces of a region it splits to change a page's permissions without the
  // write protection that makes it drop the stores: every run of data pages gets it again.
  constexpr uint32_t kPages = Memory::kSize / kPageSize;
  for (uint32_t first = 0; first < kPages;) {
    uint32_t end = first + 1;
    while (end < kPages && code_pages_[end] == code_pages_[first]) ++end;
    const uc_err err = uc_mem_protect(uc_, uint64_t{first} * kPageSize, (end - first) * kPageSize,
                                      code_pages_[first] ? UC_PROT_ALL : UC_PROT_READ);
    if (err != UC_ERR_OK) return err;
    first = end;
  }
  return UC_ERR_OK;
}

Stop Runner::fault(uc_err error) {
  const uint16_t cs = reg(UC_X86_REG_CS), ip = reg(UC_X86_REG_IP);
  const std::string at = " at " + Address(cs, ip);
  switch (error) {
    case UC_ERR_OK:
      if (memory_.read8(Linear(cs, static_cast<uint16_t>(ip - 1))) == 0xF4)
        return Stop{4, "HLT" + std::string(" at ") + Address(cs, static_cast<uint16_t>(ip - 1)) +
                           ": the CPU waits for an interrupt, and no device of this PC raises one"};
      return Stop{4, "the CPU stopped" + at};
    case UC_ERR_INSN_INVALID: {
      std::string bytes;
      for (uint16_t i = 0; i < 4; ++i) {
        bytes += ' ';
        bytes += Hex(memory_.read8(Linear(cs, static_cast<uint16_t>(ip + i))), 2);
      }
      return Stop{4, "invalid opcode" + at + " (bytes" + bytes + ")"};
    }
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED:
      return Stop{
          4, "memory access fault: " + unmapped_ + " (in the code near " + Address(cs, ip) + ")"};
    default:
      return Stop{4, std::string("CPU fault") + at + ": " + uc_strerror(error)};
  }
}

void Runner::interrupt(uint32_t n) {
  const uint16_t cs = reg(UC_X86_REG_CS), ip = reg(UC_X86_REG_IP);
  const uint32_t here = Linear(cs, ip);
  // A software interrupt leaves IP after its instruction, an exception at the instruction that
  // raised it.
  uint16_t length = 0;
  if (memory_.read8(here - 2) == 0xCD && memory_.read8(here - 1) == n)
    length = 2;
  else if ((n == 3 && memory_.read8(here - 1) == 0xCC) ||
           (n == 4 && memory_.read8(here - 1) == 0xCE))
    length = 1;
  if (length == 0)
    throw Stop{4,
               std::string(ExceptionName(n)) + " (int " + Hex(n, 2) + "h) at " + Address(cs, ip)};

  const uint16_t int_ip = static_cast<uint16_t>(ip - length);
  const uint32_t at = Linear(cs, int_ip);
  if (at == Linear(kBiosSegment, kBreakReturn)) return break_handler_returned();
  const bool in_stubs =
      at >= Linear(kBiosSegment, kStubs) && at < Linear(kBiosSegment, kStubs) + 256u * kStubSize;
  const uint8_t vec = static_cast<uint8_t>(n);
  if (!in_stubs && vector(vec) != default_vector(vec)) return deliver(vec, cs, ip);
  service(vec, cs, int_ip);
}

void Runner::deliver(uint8_t n, uint16_t return_cs, uint16_t return_ip) {
  const uint32_t f = flags();
  push(static_cast<uint16_t>(f));
  push(return_cs);
  push(return_ip);
  set_flags(f & ~(kInterrupt | kTrap));
  const uint32_t v = vector(n);
  jump(static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v));
}

void Runner::service(uint8_t n, uint16_t cs, uint16_t ip) {
  switch (n) {
    case 0x10:
      return video(cs, ip);
    case 0x16:
      return keyboard(cs, ip);
    case 0x20:
      machine_.terminate(0);
    case 0x21:
      return dos(cs, ip);
    case 0x23:
      throw Stop{0, kBreakAbort};
    default:
      unsupported("int " + Hex(n, 2) + "h", cs, ip);
  }
}

void Runner::video(uint16_t cs, uint16_t ip) {
  const uint8_t function = high(UC_X86_REG_AX);
  machine_.video_call_begins(function);
  VideoBios& v = machine_.video();
  const uint8_t al = low(UC_X86_REG_AX), bh = high(UC_X86_REG_BX);
  switch (function) {
    case 0x00:
      v.set_mode(al);
      break;
    case 0x01:
      v.set_cursor_shape(reg(UC_X86_REG_CX));
      break;
    case 0x02:
      if (bh == 0) v.set_cursor_position(high(UC_X86_REG_DX), low(UC_X86_REG_DX));
      break;
    case 0x03:
      set_halves(UC_X86_REG_DX, v.cursor_row(), v.cursor_column());
      set_reg(UC_X86_REG_CX, v.cursor_shape());
      break;
    case 0x06:
      v.scroll_up(al, bh, high(UC_X86_REG_CX), low(UC_X86_REG_CX), high(UC_X86_REG_DX),
                  low(UC_X86_REG_DX));
      break;
    case 0x09:
      if (bh == 0) v.write_char_attr(al, low(UC_X86_REG_BX), reg(UC_X86_REG_CX));
      break;
    case 0x0F:
      set_halves(UC_X86_REG_AX, v.columns(), v.mode());
      set_halves(UC_X86_REG_BX, 0, low(UC_X86_REG_BX));
      break;
    default:
      unsupported("int 10h AH=" + Hex(function, 2) + "h", cs, ip);
  }
}

void Runner::keyboard(uint16_t cs, uint16_t ip) {
  const uint8_t function = high(UC_X86_REG_AX);
  switch (function) {
    case 0x00:
    case 0x10:
      set_reg(UC_X86_REG_AX, machine_.read_key());
      break;
    case 0x01:
    case 0x11:
      // The service returns its answer in the flags (RETF 2 in a BIOS); the runner's service
      // returns straight to the instruction after the int, with the flags as left here.
      if (machine_.key_waiting()) {
        set_reg(UC_X86_REG_AX, machine_.keyboard().peek());
        set_flag(kZero, false);
      } else {
        set_flag(kZero, true);
      }
      break;
    default:
      unsupported("int 16h AH=" + Hex(function, 2) + "h", cs, ip);
  }
}

void Runner::dos(uint16_t cs, uint16_t ip) {
  const uint8_t function = high(UC_X86_REG_AX), al = low(UC_X86_REG_AX);
  switch (function) {
    case 0x25:
      set_vector(al, reg(UC_X86_REG_DS), reg(UC_X86_REG_DX));
      break;
    case 0x2C: {
      if (machine_.break_flag() && machine_.dos_break_check()) {
        if (vector(0x23) == default_vector(0x23)) throw Stop{0, kBreakAbort};
        // DOS calls the program's handler with the registers of the call, which is repeated
        // when the handler returns.
        break_call_ = BreakCall{cs, ip, reg(UC_X86_REG_SP)};
        set_flag(kCarry, false);
        return deliver(0x23, kBiosSegment, kBreakReturn);
      }
      const TimeOfDay::Reading t = machine_.time_of_day();
      set_halves(UC_X86_REG_CX, t.hours, t.minutes);
      set_halves(UC_X86_REG_DX, t.seconds, t.hundredths);
      break;
    }
    case 0x30:
      set_reg(UC_X86_REG_AX, 0x0005);
      set_reg(UC_X86_REG_BX, 0);
      set_reg(UC_X86_REG_CX, 0);
      break;
    case 0x33:
      if (al == 0x00) {
        set_halves(UC_X86_REG_DX, high(UC_X86_REG_DX), machine_.break_flag() ? 1 : 0);
      } else if (al == 0x01) {
        machine_.set_break_flag(low(UC_X86_REG_DX) != 0);
      } else {
        unsupported("int 21h AX=33" + Hex(al, 2) + "h", cs, ip);
      }
      break;
    case 0x35: {
      const uint32_t v = vector(al);
      set_reg(UC_X86_REG_ES, static_cast<uint16_t>(v >> 16));
      set_reg(UC_X86_REG_BX, static_cast<uint16_t>(v));
      break;
    }
    case 0x4C:
      machine_.terminate(al);
    default:
      unsupported("int 21h AH=" + Hex(function, 2) + "h", cs, ip);
  }
}

void Runner::break_handler_returned() {
  if (!break_call_) throw Stop{4, "int 23h returned to DOS without a Ctrl+C pending"};
  const BreakCall call = *break_call_;
  break_call_.reset();
  // IRET gives back the flags DOS pushed (carry clear). RETF leaves them on the stack and RETF 2
  // drops them: the handler's carry flag decides. DOS sets SP back either way.
  if (flags() & kCarry) throw Stop{0, kBreakAbort};
  set_reg(UC_X86_REG_SP, call.sp);
  jump(call.cs, call.ip);
}

}  // namespace

bool load_com(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read '" + path + "'";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read '" + path + "'";
    return false;
  }
  if (bytes.size() > kMaxComSize) {
    *error = "'" + path + "' is " + std::to_string(bytes.size()) +
             " bytes, more than DOS loads as a .COM program (" + std::to_string(kMaxComSize) + ")";
    return false;
  }
  *image = std::move(bytes);
  return true;
}

Stop run_com(Machine& machine, const std::vector<uint8_t>& image) {
  Runner runner(machine);
  return runner.run(image);
}

}  // namespace sim::x86
