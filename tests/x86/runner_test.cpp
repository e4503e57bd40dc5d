// The x86 runner on machine code written out byte by byte: what DOS gives a .COM, the services,
// and how a run ends when the program does something this PC cannot answer.
#ifdef LM75_HAVE_X86_RUNNER

#include "sim/x86/runner.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sim::x86 {
namespace {

struct CodeRun {
  Stop stop{0, ""};
  std::string io_log;
};

CodeRun RunBytes(const std::vector<uint8_t>& code, std::vector<uint16_t> keys = {}) {
  std::ostringstream io;
  MachineConfig config;
  config.keys = std::move(keys);
  config.io_log = &io;
  Machine machine(config);
  CodeRun run;
  run.stop = run_com(machine, code);
  run.io_log = io.str();
  return run;
}

struct EndCase {
  const char* name;
  std::vector<uint8_t> code;
  std::vector<uint16_t> keys;
  int exit_code;
  const char* message;  // a part of it; "" for none at all
};

// Hooks int 23h with `handler` at 0120h, switches BREAK on and asks for the time; exits with 7 when
// the call returns.
//   0100 mov ax,2523h / mov dx,0120h / int 21h / mov ax,3301h / mov dl,01h / int 21h
//   010F mov ah,2Ch / int 21h / mov ax,4C07h / int 21h
std::vector<uint8_t> WithBreakHandler(std::vector<uint8_t> handler) {
  std::vector<uint8_t> code = {0xB8, 0x23, 0x25, 0xBA, 0x20, 0x01, 0xCD, 0x21,
                               0xB8, 0x01, 0x33, 0xB2, 0x01, 0xCD, 0x21, 0xB4,
                               0x2C, 0xCD, 0x21, 0xB8, 0x07, 0x4C, 0xCD, 0x21};
  code.resize(0x20, 0x90);
  code.insert(code.end(), handler.begin(), handler.end());
  return code;
}

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class RunEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnds, WithTheExitCodeAndMessage) {
  const EndCase& c = GetParam();
  const CodeRun run = RunBytes(c.code, c.keys);
  EXPECT_EQ(run.stop.exit_code, c.exit_code);
  if (*c.message == 0)
    EXPECT_EQ(run.stop.message, "");
  else
    EXPECT_NE(run.stop.message.find(c.message), std::string::npos) << run.stop.message;
}

INSTANTIATE_TEST_SUITE_P(
    X86Runner, RunEnds,
    ::testing::Values(
        // mov ax,4C07h; int 21h
        EndCase{"Terminate", {0xB8, 0x07, 0x4C, 0xCD, 0x21}, {}, 7, ""},
        // ret: to PSP:0000 by the zero word on the stack, where int 20h ends the program
        EndCase{"ReturnThroughThePsp", {0xC3}, {}, 0, ""},
        // mov ah,30h; int 21h; mov ah,4Ch; int 21h: the major version is the exit code
        EndCase{"DosVersion", {0xB4, 0x30, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21}, {}, 5, ""},
        // mov ax,2560h; mov dx,0110h; int 21h; int 60h; mov ah,4Ch; int 21h; nop; nop;
        // 0110: mov al,33h; iret
        EndCase{"HookedVectorReachesTheHandler",
                {0xB8, 0x60, 0x25, 0xBA, 0x10, 0x01, 0xCD, 0x21, 0xCD, 0x60, 0xB4, 0x4C, 0xCD, 0x21,
                 0x90, 0x90, 0xB0, 0x33, 0xCF},
                {},
                0x33,
                ""},
        // RETF leaves the flags on the stack; DOS goes by the carry flag.
        EndCase{
            "BreakHandlerReturnsWithCarryClear", WithBreakHandler({0xF8, 0xCB}), {0x2E03}, 7, ""},
        EndCase{"BreakHandlerReturnsWithCarrySet",
                WithBreakHandler({0xF9, 0xCB}),
                {0x2E03},
                0,
                "program aborted by Ctrl+C (int 23h)"},
        EndCase{"BreakHandlerReturnsWithRetf2AndCarrySet",
                WithBreakHandler({0xF9, 0xCA, 0x02, 0x00}),
                {0x2E03},
                0,
                "program aborted by Ctrl+C (int 23h)"},
        // mov ah,0; int 16h; mov ah,4Ch; int 21h: the key's character is the exit code
        EndCase{"ReadKey", {0xB4, 0x00, 0xCD, 0x16, 0xB4, 0x4C, 0xCD, 0x21}, {0x1F73}, 0x73, ""},
        EndCase{"ReadKeyWithNoneToCome",
                {0xB4, 0x00, 0xCD, 0x16, 0xB4, 0x4C, 0xCD, 0x21},
                {},
                3,
                "waits for a key"},
        // 0100 mov bx,0 / jmp 0105h / 0105 mov al,01h / inc bx / cmp bx,2 / je 0114h /
        // mov byte [0106h],07h / jmp 0105h / 0114 mov ah,4Ch / int 21h: the second pass runs
        // the changed immediate of an instruction that ran before
        EndCase{"ChangedInstructionRunsChanged",
                {0xBB, 0x00, 0x00, 0xEB, 0x00, 0xB0, 0x01, 0x43, 0x83, 0xFB, 0x02, 0x74,
                 0x07, 0xC6, 0x06, 0x06, 0x01, 0x07, 0xEB, 0xF1, 0xB4, 0x4C, 0xCD, 0x21},
                {},
                7,
                ""},
        // 0100 mov ax,2000h / mov es,ax / mov word es:[0],42B0h / mov byte es:[2],0CBh:
        //      "mov al,42h; retf" at 2000:0000
        // 0112 call 2000:0000 / mov bl,al / mov byte es:[1],43h / call 2000:0000 / add al,bl /
        //      mov ah,4Ch / int 21h: 42h from the first call, 43h from the changed code
        EndCase{
            "CodeWrittenElsewhereRunsAndRunsChanged",
            {0xB8, 0x00, 0x20, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x00, 0x00, 0xB0, 0x42, 0x26, 0xC6,
             0x06, 0x02, 0x00, 0xCB, 0x9A, 0x00, 0x00, 0x00, 0x20, 0x88, 0xC3, 0x26, 0xC6, 0x06,
             0x01, 0x00, 0x43, 0x9A, 0x00, 0x00, 0x00, 0x20, 0x00, 0xD8, 0xB4, 0x4C, 0xCD, 0x21},
            {},
            0x85,
            ""},
        // nops up to 0FFEh, then mov ax,4C05h / int 21h across the end of the program's first
        // 4 KiB page
        EndCase{"CodeRunsOnIntoTheNextPage",
                [] {
                  std::vector<uint8_t> code(0x0FFE - 0x100, 0x90);
                  for (uint8_t b : {0xB8, 0x05, 0x4C, 0xCD, 0x21}) code.push_back(b);
                  return code;
                }(),
                {},
                5,
                ""},
        EndCase{"Hlt", {0x90, 0xF4}, {}, 4, "HLT at 1000:0101"},
        EndCase{"InvalidOpcode", {0x90, 0x0F, 0x0B}, {}, 4, "invalid opcode at 1000:0101"},
        // xor bl,bl; div bl
        EndCase{"DivisionError", {0x30, 0xDB, 0xF6, 0xF3}, {}, 4, "division error"},
        // mov ax,FFFFh; mov ds,ax; mov al,[FFFFh]: FFFF:FFFF is above the first megabyte
        EndCase{"ReadPastTheFirstMegabyte",
                {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xA0, 0xFF, 0xFF},
                {},
                4,
                "read at 10FFEFh"},
        // mov ax,F000h; mov ds,ax; mov word [FFFFh],1234h: the high byte is past the megabyte
        EndCase{"WritePastTheFirstMegabyte",
                {0xB8, 0x00, 0xF0, 0x8E, 0xD8, 0xC7, 0x06, 0xFF, 0xFF, 0x34, 0x12},
                {},
                4,
                "write at 100000h"},
        // jmp FFFF:0010
        EndCase{"JumpPastTheFirstMegabyte", {0xEA, 0x10, 0x00, 0xFF, 0xFF}, {}, 4, "fetch"},
        EndCase{"UnknownInterrupt", {0xCD, 0x13}, {}, 4, "int 13h not supported (at 1000:0100)"},
        // mov ah,09h; int 21h
        EndCase{
            "UnknownDosFunction", {0xB4, 0x09, 0xCD, 0x21}, {}, 4, "int 21h AH=09h not supported"},
        // mov ah,0Bh; int 10h
        EndCase{"UnknownVideoFunction",
                {0xB4, 0x0B, 0xCD, 0x10},
                {},
                4,
                "int 10h AH=0Bh not supported"},
        // mov ax,3305h; int 21h
        EndCase{"UnknownBreakSubfunction",
                {0xB8, 0x05, 0x33, 0xCD, 0x21},
                {},
                4,
                "int 21h AX=3305h not supported"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A handler of the program's own that passes the call on to the old vector: the BIOS answer in
// the flags (key waiting: ZF clear) reaches the program through the BIOS's far return.
//   0100 mov ax,3516h / int 21h / mov [0140h],bx / mov [0142h],es
//   010D mov ax,2516h / mov dx,0130h / int 21h
//   0115 mov ah,01h / int 16h / mov al,00h / jz +2 / mov al,01h
//   011F add al,[0144h] / mov ah,4Ch / int 21h           exit code: key waiting + handler calls
//   0130 inc byte cs:[0144h] / jmp far cs:[0140h]
const std::vector<uint8_t> kChainingKeyboardHandler = [] {
  std::vector<uint8_t> code = {0xB8, 0x16, 0x35, 0xCD, 0x21, 0x89, 0x1E, 0x40, 0x01, 0x8C,
                               0x06, 0x42, 0x01, 0xB8, 0x16, 0x25, 0xBA, 0x30, 0x01, 0xCD,
                               0x21, 0xB4, 0x01, 0xCD, 0x16, 0xB0, 0x00, 0x74, 0x02, 0xB0,
                               0x01, 0x02, 0x06, 0x44, 0x01, 0xB4, 0x4C, 0xCD, 0x21};
  code.resize(0x30, 0x90);
  for (uint8_t b : {0x2E, 0xFE, 0x06, 0x44, 0x01, 0x2E, 0xFF, 0x2E, 0x40, 0x01}) code.push_back(b);
  code.resize(0x45, 0x00);
  return code;
}();

TEST(X86Runner, HandlerPassingACallOnKeepsTheFlagsOfTheService) {
  EXPECT_EQ(RunBytes(kChainingKeyboardHandler, {0x1C0D}).stop.exit_code, 2);
  EXPECT_EQ(RunBytes(kChainingKeyboardHandler).stop.exit_code, 1);
}

TEST(X86Runner, WordAccessesToPortsAreByteAccessesLowPortFirst) {
  // mov dx,0378h; mov ax,1234h; out dx,ax; in ax,dx; int 20h
  const CodeRun run = RunBytes({0xBA, 0x78, 0x03, 0xB8, 0x34, 0x12, 0xEF, 0xED, 0xCD, 0x20});
  std::istringstream log(run.io_log);
  std::vector<std::string> accesses;
  std::string ns, direction, port, value;
  while (log >> ns >> direction >> port >> value) accesses.push_back(direction + " " + port);
  EXPECT_EQ(accesses,
            (std::vector<std::string>{"out 0x0378", "out 0x0379", "in 0x0378", "in 0x0379"}));
  EXPECT_NE(run.io_log.find("out 0x0378 0x34"), std::string::npos);
  EXPECT_NE(run.io_log.find("out 0x0379 0x12"), std::string::npos);
}

TEST(X86Runner, ProgramSeesThePspAndTheMachinesMemory) {
  MachineConfig config;
  Machine machine(config);
  // The exit code adds the command tail (length 0, then CR) and the BIOS data area's LPT1 entry.
  //   0100 mov al,[0081h] / add al,[0080h] / mov bx,0 / mov es,bx / add al,es:[0408h]
  //   0111 mov ah,4Ch / int 21h
  const std::vector<uint8_t> code = {0xA0, 0x81, 0x00, 0x02, 0x06, 0x80, 0x00,
                                     0xBB, 0x00, 0x00, 0x8E, 0xC3, 0x26, 0x02,
                                     0x06, 0x08, 0x04, 0xB4, 0x4C, 0xCD, 0x21};
  const Stop stop = run_com(machine, code);
  EXPECT_EQ(stop.exit_code, 0x0D + 0x78);
  const uint32_t psp = kPspSegment * 16u;
  EXPECT_EQ(machine.memory().read16(psp), 0x20CD);
  for (size_t i = 0; i < code.size(); ++i)
    ASSERT_EQ(machine.memory().read8(psp + 0x100 + static_cast<uint32_t>(i)), code[i]);
}

struct StoreCase {
  const char* name;
  uint16_t segment, offset;  // where the program stores 89ABCDEFh, or its low word
  bool word;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.name;
}

class Stores : public ::testing::TestWithParam<StoreCase> {};

// The bytes around `linear` after `code` ran on a machine whose memory there was 5Ah.
std::vector<uint8_t> BytesAfter(const std::vector<uint8_t>& code, uint32_t linear) {
  MachineConfig config;
  Machine machine(config);
  for (uint32_t a = linear - 2; a < linear + 6; ++a) machine.memory().write8(a, 0x5A);
  EXPECT_EQ(run_com(machine, code).exit_code, 0);
  std::vector<uint8_t> bytes;
  for (uint32_t a = linear - 2; a < linear + 6; ++a) bytes.push_back(machine.memory().read8(a));
  return bytes;
}

// The program's own code is at 1000:0100, in the 4 KiB page at 10000h; the pages around it hold no
// code. A store reaches the machine's memory byte for byte wherever it lands, and leaves the bytes
// around it as the program would find them without it.
TEST_P(Stores, ReachTheMachinesMemory) {
  const StoreCase& c = GetParam();
  const uint32_t linear = c.segment * 16u + c.offset;
  const std::vector<uint8_t> exit = {0xB8, 0x00, 0x4C, 0xCD, 0x21};  // mov ax,4C00h; int 21h
  // mov ax,segment; mov es,ax; mov dword es:[offset],89ABCDEFh (66h dropped for a word)
  std::vector<uint8_t> code = {
      0xB8, static_cast<uint8_t>(c.segment), static_cast<uint8_t>(c.segment >> 8), 0x8E, 0xC0,
      0x26};
  if (!c.word) code.push_back(0x66);
  for (uint8_t b : {0xC7, 0x06}) code.push_back(b);
  code.push_back(static_cast<uint8_t>(c.offset));
  code.push_back(static_cast<uint8_t>(c.offset >> 8));
  for (uint8_t b : {0xEF, 0xCD}) code.push_back(b);
  if (!c.word)
    for (uint8_t b : {0xAB, 0x89}) code.push_back(b);
  code.insert(code.end(), exit.begin(), exit.end());

  std::vector<uint8_t> expected = BytesAfter(exit, linear);
  const std::vector<uint8_t> stored = {0xEF, 0xCD, 0xAB, 0x89};
  std::copy_n(stored.begin(), c.word ? 2 : 4, expected.begin() + 2);
  EXPECT_EQ(BytesAfter(code, linear), expected);
}

INSTANTIATE_TEST_SUITE_P(
    X86Runner, Stores,
    ::testing::Values(StoreCase{"AlignedOnAPageWithoutCode", 0x2000, 0x0010, false},
                      StoreCase{"UnalignedOnAPageWithoutCode", 0x2000, 0x0013, false},
                      StoreCase{"WordAcrossTwoPagesWithoutCode", 0x2000, 0x0FFF, true},
                      StoreCase{"IntoTheProgramsPage", 0x0FFF, 0x000F, false},
                      StoreCase{"OutOfTheProgramsPage", kPspSegment, 0x0FFE, false},
                      StoreCase{"OnTheProgramsPage", kPspSegment, 0x0801, false}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST(X86Runner, BreakOffLeavesCtrlCForTheProgram) {
  MachineConfig config;
  config.keys = {0x2E03};
  Machine machine(config);
  // mov ah,2Ch; int 21h; mov ah,01h; int 16h; mov ax,4C00h; jz +2; mov al,01h; int 21h:
  // exit code 1 when the key still waits after the time call
  const std::vector<uint8_t> code = {0xB4, 0x2C, 0xCD, 0x21, 0xB4, 0x01, 0xCD, 0x16, 0xB8,
                                     0x00, 0x4C, 0x74, 0x02, 0xB0, 0x01, 0xCD, 0x21};
  EXPECT_EQ(run_com(machine, code).exit_code, 1);
}

class LoadCom : public ::testing::Test {
 protected:
  void TearDown() override { unlink(path.c_str()); }
  void Write(size_t size) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, '\x90');
  }
  std::string path = ::testing::TempDir() + "lm75_load_com_" + std::to_string(getpid()) + ".com";
  std::vector<uint8_t> image;
  std::string error;
};

TEST_F(LoadCom, ReadsTheLargestImageDosLoads) {
  Write(kMaxComSize);
  ASSERT_TRUE(load_com(path, &image, &error)) << error;
  EXPECT_EQ(image.size(), kMaxComSize);
}

TEST_F(LoadCom, RefusesAMissingOrOversizedFileNamingIt) {
  EXPECT_FALSE(load_com(path, &image, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;

  Write(kMaxComSize + 1);
  EXPECT_FALSE(load_com(path, &image, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find(std::to_string(kMaxComSize + 1)), std::string::npos) << error;

  MachineConfig config;
  Machine machine(config);
  EXPECT_EQ(run_com(machine, std::vector<uint8_t>(kMaxComSize + 1, 0x90)).exit_code, 4);
}

}  // namespace
}  // namespace sim::x86

#endif  // LM75_HAVE_X86_RUNNER
