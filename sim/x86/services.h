// The BIOS and DOS services the runner answers for a program, on the machine's models:
//   int 10h  AH = 00h, 01h, 02h, 03h, 06h, 09h, 0Eh, 0Fh (page 0: AH=02h, 09h and 0Eh for another
//            page do nothing, AH=03h reports page 0)
//   int 16h  AH = 00h, 01h, and 10h, 11h as the same
//   int 20h
//   int 21h  AH = 09h, 25h, 2Ch, 30h (version 5.0), 35h, 4Ch, 62h; AX = 3300h, 3301h
// A service returns straight to the instruction after the int, with the registers and flags it
// sets; a call it does not answer ends the run (exit status 4, "int 10h AH=0Bh not supported").
//
// Ctrl+C: DOS's console output (AH=09h) always checks for a Ctrl+C or Ctrl+Break waiting in the
// keyboard buffer, the time of day (AH=2Ch) with BREAK=ON; one found is taken and DOS calls int
// 23h. The default handler ends the program (exit code 0, "program aborted by Ctrl+C (int 23h)");
// a handler of the program's own is called, and its IRET repeats the call, its RETF or RETF 2
// with the carry flag set ends the program. DOS's "^C" echo is not shown. AH=09h writes the
// string up to its '$' through the BIOS teletype, tabs as spaces to the next multiple of 8.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "sim/machine.h"
#include "sim/x86/cpu.h"

namespace sim::x86 {

class Services {
 public:
  Services(Machine& machine, Cpu& cpu) : machine_(machine), memory_(machine.memory()), cpu_(cpu) {}

  // Answers int n, made by the instruction at cs:ip. Throws Stop when the program ends or the
  // call is not answered.
  void call(uint8_t n, uint16_t cs, uint16_t ip);
  // The program's int 23h handler has returned to DOS.
  void break_handler_returned();

 private:
  // "<call><number>h not supported (at cs:ip)"
  [[noreturn]] static void unsupported(const char* call, uint8_t number, uint16_t cs, uint16_t ip);
  void video(uint16_t cs, uint16_t ip);
  void keyboard(uint16_t cs, uint16_t ip);
  void dos(uint16_t cs, uint16_t ip);
  void dos_break_setting(uint16_t cs, uint16_t ip);
  void print_string(uint16_t cs, uint16_t ip);
  void put_console_character(uint8_t character);
  // DOS found a Ctrl+C while answering the call at cs:ip: on to int 23h.
  void ctrl_c(uint16_t cs, uint16_t ip);

  Machine& machine_;
  Memory& memory_;
  Cpu& cpu_;

  // The program's int 23h handler is running for the int 21h at this address.
  struct BreakCall {
    uint16_t cs, ip, sp;
  };
  std::optional<BreakCall> break_call_;
};

}  // namespace sim::x86
