#include "sim/x86/services.h"

#include "sim/x86/hex.h"
#include "sim/x86/program_image.h"
#include "sim/x86/teletype.h"

namespace sim::x86 {

void Services::unsupported(const char* call, uint8_t number, uint16_t cs, uint16_t ip) {
  std::string message = call;
  message += hex(number, 2);
  message += "h not supported (at ";
  message += far_address(cs, ip);
  message += ")";
  throw Stop{kStopProgramFailed, message};
}

void Services::call(uint8_t n, uint16_t cs, uint16_t ip) {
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
      throw BreakAbort();
    default:
      unsupported("int ", n, cs, ip);
  }
}

void Services::video(uint16_t cs, uint16_t ip) {
  const uint8_t function = cpu_.high(UC_X86_REG_AX);
  machine_.video_call_begins(function);
  VideoBios& v = machine_.video();
  const uint8_t al = cpu_.low(UC_X86_REG_AX), bh = cpu_.high(UC_X86_REG_BX);
  const uint16_t cx = cpu_.reg(UC_X86_REG_CX), dx = cpu_.reg(UC_X86_REG_DX);
  switch (function) {
    case 0x00:
      return v.set_mode(al);
    case 0x01:
      return v.set_cursor_shape(cx);
    case 0x02:
      if (bh == 0) v.set_cursor_position(static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx));
      return;
    case 0x03:
      cpu_.set_halves(UC_X86_REG_DX, v.cursor_row(), v.cursor_column());
      return cpu_.set_reg(UC_X86_REG_CX, v.cursor_shape());
    case 0x06:
      return v.scroll_up(al, bh, static_cast<uint8_t>(cx >> 8), static_cast<uint8_t>(cx),
                         static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx));
    case 0x09:
      if (bh == 0) v.write_char_attr(al, cpu_.low(UC_X86_REG_BX), cx);
      return;
    case 0x0E:
      if (bh == 0) teletype(v, al);
      return;
    case 0x0F:
      cpu_.set_halves(UC_X86_REG_AX, v.columns(), v.mode());
      return cpu_.set_halves(UC_X86_REG_BX, 0, cpu_.low(UC_X86_REG_BX));
    default:
      unsupported("int 10h AH=", function, cs, ip);
  }
}

void Services::keyboard(uint16_t cs, uint16_t ip) {
  const uint8_t function = cpu_.high(UC_X86_REG_AX);
  switch (function) {
    case 0x00:
    case 0x10:
      return cpu_.set_reg(UC_X86_REG_AX, machine_.read_key());
    case 0x01:
    case 0x11:
      // The answer is in the flags (a BIOS returns with RETF 2): the service returns straight to
      // the instruction after the int, with the flags as left here.
      if (machine_.key_waiting()) {
        cpu_.set_reg(UC_X86_REG_AX, machine_.keyboard().peek());
        return cpu_.set_flag(kZeroFlag, false);
      }
      return cpu_.set_flag(kZeroFlag, true);
    default:
      unsupported("int 16h AH=", function, cs, ip);
  }
}

void Services::dos(uint16_t cs, uint16_t ip) {
  const uint8_t function = cpu_.high(UC_X86_REG_AX), al = cpu_.low(UC_X86_REG_AX);
  switch (function) {
    case 0x09:
      return print_string(cs, ip);
    case 0x25:
      return set_vector(memory_, al, cpu_.reg(UC_X86_REG_DS), cpu_.reg(UC_X86_REG_DX));
    case 0x2C: {
      if (machine_.break_flag() && machine_.dos_break_check()) return ctrl_c(cs, ip);
      const TimeOfDay::Reading t = machine_.time_of_day();
      cpu_.set_halves(UC_X86_REG_CX, t.hours, t.minutes);
      return cpu_.set_halves(UC_X86_REG_DX, t.seconds, t.hundredths);
    }
    case 0x30:
      cpu_.set_reg(UC_X86_REG_AX, 0x0005);
      cpu_.set_reg(UC_X86_REG_BX, 0);
      return cpu_.set_reg(UC_X86_REG_CX, 0);
    case 0x33:
      return dos_break_setting(cs, ip);
    case 0x35: {
      const uint32_t v = read_vector(memory_, al);
      cpu_.set_reg(UC_X86_REG_ES, static_cast<uint16_t>(v >> 16));
      return cpu_.set_reg(UC_X86_REG_BX, static_cast<uint16_t>(v));
    }
    case 0x4C:
      machine_.terminate(al);
    case 0x62:
      return cpu_.set_reg(UC_X86_REG_BX, machine_.psp_segment());
    default:
      unsupported("int 21h AH=", function, cs, ip);
  }
}

void Services::dos_break_setting(uint16_t cs, uint16_t ip) {
  switch (cpu_.low(UC_X86_REG_AX)) {
    case 0x00:
      return cpu_.set_halves(UC_X86_REG_DX, cpu_.high(UC_X86_REG_DX), machine_.break_flag());
    case 0x01:
      return machine_.set_break_flag(cpu_.low(UC_X86_REG_DX) != 0);
    default:
      unsupported("int 21h AX=33", cpu_.low(UC_X86_REG_AX), cs, ip);
  }
}

void Services::print_string(uint16_t cs, uint16_t ip) {
  if (machine_.dos_break_check()) return ctrl_c(cs, ip);
  const uint16_t ds = cpu_.reg(UC_X86_REG_DS), dx = cpu_.reg(UC_X86_REG_DX);
  for (uint32_t i = 0; i < kSegmentSize; ++i) {
    const uint8_t c = memory_.read8(linear_address(ds, static_cast<uint16_t>(dx + i)));
    if (c == '$') return cpu_.set_halves(UC_X86_REG_AX, 0x09, '$');
    put_console_character(c);
  }
  std::string message = "int 21h AH=09h: no '$' ends the string at ";
  message += far_address(ds, dx);
  message += " (called at ";
  message += far_address(cs, ip);
  message += ")";
  throw Stop{kStopProgramFailed, message};
}

void Services::put_console_character(uint8_t character) {
  VideoBios& v = machine_.video();
  if (character != '\t') {
    machine_.video_call_begins(0x0E);
    return teletype(v, character);
  }
  do {
    machine_.video_call_begins(0x0E);
    teletype(v, ' ');
  } while (v.cursor_column() % 8 != 0);
}

void Services::ctrl_c(uint16_t cs, uint16_t ip) {
  if (read_vector(memory_, 0x23) == default_vector(0x23)) throw BreakAbort();
  // DOS calls the program's handler with the registers of the call, which is repeated when the
  // handler returns.
  break_call_ = BreakCall{cs, ip, cpu_.reg(UC_X86_REG_SP)};
  cpu_.set_flag(kCarryFlag, false);
  cpu_.enter_interrupt(0x23, kBiosSegment, kBreakReturn);
}

void Services::break_handler_returned() {
  if (!break_call_)
    throw Stop{kStopProgramFailed, "int 23h returned to DOS without a Ctrl+C pending"};
  const BreakCall call = *break_call_;
  break_call_.reset();
  // IRET gives back the flags DOS pushed (carry clear). RETF leaves them on the stack and RETF 2
  // drops them: the handler's carry flag decides. DOS sets SP back either way.
  if (cpu_.flags() & kCarryFlag) throw BreakAbort();
  cpu_.set_reg(UC_X86_REG_SP, call.sp);
  cpu_.jump(call.cs, call.ip);
}

}  // namespace sim::x86
