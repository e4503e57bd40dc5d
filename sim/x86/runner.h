// Runs a DOS .COM program on the virtual PC: an x86 CPU (unicorn) in real mode on the machine's
// memory, with the BIOS and DOS services the program calls answered by the machine's models.
//
// The program's IN and OUT instructions are the machine's port accesses, with their cost in
// virtual time; its other instructions cost none. A program therefore makes the same port
// accesses at the same virtual times as the same code built into lm75.
//
// What the program finds, as DOS 5 gives it to a .COM:
// - its PSP at kPspSegment:0000 (int 20h at offset 0, the command tail empty), the image at
//   kPspSegment:0100, CS = DS = ES = SS = kPspSegment, SP = 0xFFFE over a zero word, IP = 0x100;
//   the memory after the image as the machine left it;
// - an interrupt vector table whose entries point into a BIOS area at kBiosSegment. The
//   services the runner answers:
//     int 10h  AH = 00h, 01h, 02h, 03h, 06h, 09h, 0Fh (page 0: AH=02h and 09h for another page
//              do nothing, AH=03h reports page 0)
//     int 16h  AH = 00h, 01h, and 10h, 11h as the same
//     int 20h
//     int 21h  AH = 25h, 2Ch, 30h (version 5.0), 35h, 4Ch; AX = 3300h, 3301h
//   With BREAK=ON a Ctrl+C or Ctrl+Break waiting in the keyboard buffer when the program asks
//   for the time is taken, and DOS calls int 23h. The default handler ends the program (exit code
//   0, "program aborted by Ctrl+C (int 23h)"); a handler of the program's own is called, and its
//   IRET repeats the call, its RETF or RETF 2 with the carry flag set ends the program. DOS's
//   "^C" echo is not shown.
//   An int whose vector the program changed (int 21h AH=25h or a write to the table) goes to
//   the program's handler; one that jumps on to the old vector reaches the service.
//
// The run ends with the Stop of the machine (the program's exit, a key that can never come),
// or with exit code 4 and a message for a call the runner does not answer ("int 10h AH=0Bh not
// supported"), a CPU exception (division error, invalid opcode, ...), an access past the first
// megabyte, or HLT (no device of this PC interrupts).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim::x86 {

constexpr uint16_t kPspSegment = 0x1000;
constexpr uint16_t kBiosSegment = 0xF000;
// DOS loads at most this much of a .COM: the image and the stack share the 64 KiB segment
// behind the 256-byte PSP.
constexpr size_t kMaxComSize = 0xFF00;

// Reads the program from `path` into *image. False with a message for the user in *error when
// the file cannot be read or is larger than DOS loads.
bool load_com(const std::string& path, std::vector<uint8_t>* image, std::string* error);

// Loads `image` into the machine's memory and runs it until it ends.
Stop run_com(Machine& machine, const std::vector<uint8_t>& image);

}  // namespace sim::x86
