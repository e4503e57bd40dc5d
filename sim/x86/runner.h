// Runs a DOS .COM program on the virtual PC: an x86 CPU (unicorn) in real mode on the machine's
// memory, with the BIOS and DOS services the program calls answered by the machine's models
// (sim/x86/services.h lists them).
//
// The program's IN and OUT instructions are the machine's port accesses, with their cost in
// virtual time; its other instructions cost none. A program therefore makes the same port
// accesses at the same virtual times as the same code built into lm75.
//
// What the program finds, as DOS 5 gives it to a .COM:
// - its PSP at kPspSegment:0000 (int 20h at offset 0, the command tail empty), the image at
//   kPspSegment:0100 (the command tail that MachineConfig::command_tail gives), CS = DS = ES = SS =
//   kPspSegment, SP = 0xFFFE over a zero word, IP = 0x100; the memory after the image as the
//   machine left it;
// - an interrupt vector table whose entries point into a BIOS area at kBiosSegment. An int whose
//   vector the program changed (int 21h AH=25h or a write to the table) goes to the program's
//   handler; one that jumps on to the old vector reaches the service.
// - a 386 or later; with CpuConfig::coprocessor false, one without a coprocessor: every
//   coprocessor instruction (ESC, D8h to DFh) passes without effect, as on a PC where nothing
//   answers the CPU's coprocessor cycles, so a program's FNINIT/FNSTSW check finds none.
//
// Code runs from the program's 64 KiB segment and from the BIOS area only.
//
// The run ends with the Stop of the machine (the program's exit, a key that can never come, a
// stop from outside through Machine::halt), or with kStopProgramFailed and a message for a
// call the runner does not answer ("int 10h AH=0Bh not supported"), a CPU exception (division
// error, invalid opcode, a LOCK prefix on an instruction that cannot take it, ...), a code
// fetch outside the program's segment (running off its end included), an access past the
// first megabyte, HLT (no device of this PC interrupts), or a failure of the emulator.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim::x86 {

constexpr uint16_t kPspSegment = Machine::kPspSegment;
constexpr uint16_t kBiosSegment = 0xF000;
// DOS loads at most this much of a .COM: the image and the stack share the 64 KiB segment
// behind the 256-byte PSP.
constexpr size_t kMaxComSize = 0xFF00;

// Reads the program from `path` into *image. False with a message for the user in *error when
// the path is not a regular file, cannot be read (with the system's reason), is empty, or is
// larger than DOS loads.
bool load_com(const std::string& path, std::vector<uint8_t>* image, std::string* error);

struct CpuConfig {
  bool coprocessor = true;  // an x87 beside the CPU
  // Stores to the pages the program keeps writing skip the emulator's slow path (see
  // sim/x86/direct_stores.h). Only the speed differs; false keeps every store on that path.
  bool direct_stores = true;
};

// Loads `image` into the machine's memory and runs it until it ends.
Stop run_com(Machine& machine, const std::vector<uint8_t>& image, const CpuConfig& cpu = {});

}  // namespace sim::x86
