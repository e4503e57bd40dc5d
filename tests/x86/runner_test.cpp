// The x86 runner on machine code written out byte by byte: what DOS gives a .COM, the services,
// and how a run ends when the program does something this PC cannot answer.
#ifdef LM75_HAVE_X86_RUNNER

#include "sim/x86/runner.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/run_fixture.h"
#include "tests/temp_directory.h"

namespace sim::x86 {
namespace {

struct CodeRun {
  Stop stop{0, ""};
  std::string io_log;
};

CodeRun RunBytes(const std::vector<uint8_t>& code, std::vector<uint16_t> keys = {}) {
  MachineConfig config;
  config.keys = std::move(keys);
  Machine machine(config);
  test::IoRecord io(machine);
  CodeRun run;
  run.stop = run_com(machine, code);
  run.io_log = io.text();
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
        // 0100 mov ax,1200h / mov es,ax / mov word es:[0],42B0h / mov byte es:[2],0CBh:
        //      "mov al,42h; retf" at 1200:0000, a page of the program's segment without code
        // 0112 call 1200:0000 / mov bl,al / mov byte es:[1],43h / call 1200:0000 / add al,bl /
        //      mov ah,4Ch / int 21h: 42h from the first call, 43h from the changed code
        EndCase{
            "CodeWrittenElsewhereRunsAndRunsChanged",
            {0xB8, 0x00, 0x12, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x00, 0x00, 0xB0, 0x42, 0x26, 0xC6,
             0x06, 0x02, 0x00, 0xCB, 0x9A, 0x00, 0x00, 0x00, 0x12, 0x88, 0xC3, 0x26, 0xC6, 0x06,
             0x01, 0x00, 0x43, 0x9A, 0x00, 0x00, 0x00, 0x12, 0x00, 0xD8, 0xB4, 0x4C, 0xCD, 0x21},
            {},
            0x85,
            ""},
        // 0100 mov ax,1200h / mov es,ax / xor di,di / mov cx,0080h / rep stosw: enough stores
        //      to make 1200:0000 a page whose stores skip the check for changed code
        // 010C mov cx,0020h / 010F mov ah,01h / int 16h / mov es:[0000h],ax / loop 010Fh: ints,
        //      at which that takes effect and is renewed, and stores to the page between them
        // 0119 the code of CodeWrittenElsewhereRunsAndRunsChanged from its first store on: the
        //      page becomes a code page, and the changed code runs changed
        EndCase{"CodeWrittenOnAPageOfStoresRunsAndRunsChanged",
                {0xB8, 0x00, 0x12, 0x8E, 0xC0, 0x31, 0xFF, 0xB9, 0x80, 0x00, 0xF3, 0xAB, 0xB9,
                 0x20, 0x00, 0xB4, 0x01, 0xCD, 0x16, 0x26, 0xA3, 0x00, 0x00, 0xE2, 0xF6, 0x26,
                 0xC7, 0x06, 0x00, 0x00, 0xB0, 0x42, 0x26, 0xC6, 0x06, 0x02, 0x00, 0xCB, 0x9A,
                 0x00, 0x00, 0x00, 0x12, 0x88, 0xC3, 0x26, 0xC6, 0x06, 0x01, 0x00, 0x43, 0x9A,
                 0x00, 0x00, 0x00, 0x12, 0x00, 0xD8, 0xB4, 0x4C, 0xCD, 0x21},
                {},
                0x85,
                ""},
        // call 2000:0000: code outside the program's segment
        EndCase{"CallOutOfTheSegment",
                {0x9A, 0x00, 0x00, 0x00, 0x20},
                {},
                4,
                "code fetch at 20000h, outside the program's 64 KiB segment"},
        // After the NOP the zeroes behind the image (add [bx+si],al) run up to FFFF, where a 386
        // would fault and the emulator goes on to linear 20000h.
        EndCase{"RunningOffTheEndOfTheSegment",
                {0x90},
                {},
                4,
                "code fetch at 20000h, outside the program's 64 KiB segment"},
        EndCase{"LockOnCmp",
                {0xF0, 0x39, 0x00},
                {},
                4,
                "invalid opcode at 1000:0100 (bytes F0 39 00 00): a LOCK prefix"},
        // lock add [bx],ax; mov ax,4C07h; int 21h
        EndCase{"LockOnAddToMemory", {0xF0, 0x01, 0x07, 0xB8, 0x07, 0x4C, 0xCD, 0x21}, {}, 7, ""},
        // 0100 mov ax,1200h / mov es,ax / mov word es:[0],39F0h / jmp 1200:0000: a LOCK CMP
        // written to a page that holds no code yet, then run
        EndCase{"LockOnCmpWrittenAtRunTime",
                {0xB8, 0x00, 0x12, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x00, 0x00, 0xF0, 0x39, 0xEA, 0x00,
                 0x00, 0x00, 0x12},
                {},
                4,
                "invalid opcode at 1200:0000 (bytes F0 39 00 00): a LOCK prefix"},
        // mov ah,09h; mov dx,0110h; int 21h; mov ah,4Ch; int 21h / 0110 "$": AL is '$' after
        // the call
        EndCase{"PrintStringReturnsTheDollar",
                {0xB4, 0x09, 0xBA, 0x10, 0x01, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21, 0x90, 0x90, 0x90,
                 0x90, 0x90, '$'},
                {},
                '$',
                ""},
        // mov ah,09h; mov dx,0110h; int 21h / 0110 "x$" with a Ctrl+C waiting: DOS checks for it
        // on console output with BREAK=OFF too
        EndCase{"PrintStringTakesCtrlC",
                {0xB4, 0x09, 0xBA, 0x10, 0x01, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21, 0x90, 0x90, 0x90,
                 0x90, 0x90, 'x', '$'},
                {0x2E03},
                0,
                "program aborted by Ctrl+C (int 23h)"},
        // mov ah,09h; mov dx,0FF00h; int 21h over nothing but zeroes
        EndCase{"PrintStringWithoutDollar",
                {0xB4, 0x09, 0xBA, 0x00, 0xFF, 0xCD, 0x21},
                {},
                4,
                "no '$' ends the string at 1000:FF00"},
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
        // mov ah,3Dh; int 21h: open a file
        EndCase{
            "UnknownDosFunction", {0xB4, 0x3D, 0xCD, 0x21}, {}, 4, "int 21h AH=3Dh not supported"},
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
  const std::vector<test::PortAccess> accesses = test::ParseIoLog(run.io_log);
  ASSERT_EQ(accesses.size(), 4u) << run.io_log;
  const std::pair<bool, uint16_t> expected[] = {
      {true, 0x378}, {true, 0x379}, {false, 0x378}, {false, 0x379}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(accesses[i].out(), expected[i].first) << i;
    EXPECT_EQ(accesses[i].port, expected[i].second) << i;
  }
  EXPECT_EQ(accesses[0].value, 0x34);
  EXPECT_EQ(accesses[1].value, 0x12);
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

// LM75.COM's stack and variables are on pages of stores (CpuConfig::direct_stores): the run is
// the same with every store on the emulator's slow path.
TEST(X86Runner, StoresSkippingTheCheckRunLm75ComAlike) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(load_com(LM75_BINARY_DIR "/LM75.COM", &image, &error)) << error;
  struct Run {
    Stop stop{0, ""};
    std::string io_log;
    ScreenSnapshot screen;
  };
  const auto run = [&](bool direct_stores) {
    MachineConfig config = test::VirtualPc();
    config.quit_after = 40;
    config.temperature.kind = sim::TemperatureSource::Kind::kRamp;
    config.temperature.from = -20;
    config.temperature.to = 60;
    config.temperature.seconds = 2;
    Machine machine(config);
    test::IoRecord io(machine);
    CpuConfig cpu;
    cpu.direct_stores = direct_stores;
    Run r;
    r.stop = run_com(machine, image, cpu);
    r.io_log = io.text();
    r.screen = machine.final_screen();
    return r;
  };
  const Run direct = run(true), checked = run(false);
  EXPECT_EQ(direct.stop.exit_code, 0);
  EXPECT_EQ(direct.stop.exit_code, checked.stop.exit_code);
  EXPECT_EQ(direct.stop.message, checked.stop.message);
  EXPECT_TRUE(direct.io_log == checked.io_log) << "the port accesses differ";
  EXPECT_EQ(direct.screen.characters, checked.screen.characters);
  EXPECT_EQ(direct.screen.attributes, checked.screen.attributes);
}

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

TEST(X86Runner, PrintStringWritesThroughTheTeletypeAtTheCursor) {
  MachineConfig config;
  Machine machine(config);
  machine.video().set_cursor_position(3, 79);
  // mov ah,09h; mov dx,0110h; int 21h; int 20h / 0110 "ab\r\n\tc$"
  std::vector<uint8_t> code = {0xB4, 0x09, 0xBA, 0x10, 0x01, 0xCD, 0x21, 0xCD, 0x20};
  code.resize(0x10, 0x90);
  for (char c : std::string("ab\r\n\tc$")) code.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(run_com(machine, code).exit_code, 0);
  const VideoBios& v = machine.video();
  // "a" at the end of row 3, "b" wrapped to row 4; CR LF to row 5, the tab as spaces to column 8.
  EXPECT_EQ(v.char_at(3, 79), 'a');
  EXPECT_EQ(v.char_at(4, 0), 'b');
  EXPECT_EQ(v.char_at(4, 1), ' ');
  EXPECT_EQ(v.char_at(5, 7), ' ');
  EXPECT_EQ(v.char_at(5, 8), 'c');
  EXPECT_EQ(v.cursor_row(), 5);
  EXPECT_EQ(v.cursor_column(), 9);
  EXPECT_EQ(v.attr_at(5, 8), 0x07);
}

// "fninit; mov word [0200h],5A5Ah; fnstsw [0200h]; mov ax,[0200h]; mov ah,4Ch; int 21h":
// the status word's low byte after FNINIT (0) is the exit code, or what was there before.
const std::vector<uint8_t> kCoprocessorCheck = {0xDB, 0xE3, 0xC7, 0x06, 0x00, 0x02, 0x5A,
                                                0x5A, 0xDD, 0x3E, 0x00, 0x02, 0xA1, 0x00,
                                                0x02, 0xB4, 0x4C, 0xCD, 0x21};

TEST(X86Runner, CoprocessorInstructionsDoNothingWithoutACoprocessor) {
  MachineConfig config;
  Machine with(config);
  EXPECT_EQ(run_com(with, kCoprocessorCheck).exit_code, 0x00);
  Machine without(config);
  EXPECT_EQ(run_com(without, kCoprocessorCheck, CpuConfig{.coprocessor = false}).exit_code, 0x5A);
}

// A halt from another thread stops a program that makes no port access and no BIOS call.
class X86RunnerHalt : public ::testing::Test {
 protected:
  // Fails the test program when `run` does not return within 20 s of the start.
  Stop RunWithin(const std::function<Stop()>& run) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 2000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done) {
        fprintf(stderr, "the halted program is still running\n");
        _exit(1);
      }
    });
    const Stop stop = run();
    done = true;
    watchdog.join();
    return stop;
  }
  MachineConfig config;
  Machine machine{config};
  const std::vector<uint8_t> jmp_self = {0xEB, 0xFE};
};

TEST_F(X86RunnerHalt, FromAnotherThreadEndsATightLoop) {
  const Stop stop = RunWithin([&] {
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      machine.halt(130);
    });
    const Stop s = run_com(machine, jmp_self);
    stopper.join();
    return s;
  });
  EXPECT_EQ(stop.exit_code, 130);
  EXPECT_EQ(stop.message, "stopped from outside");
}

TEST_F(X86RunnerHalt, BeforeTheStartRunsNothing) {
  machine.halt(131);
  const Stop stop = RunWithin([&] { return run_com(machine, jmp_self); });
  EXPECT_EQ(stop.exit_code, 131);
}

struct LoadCase {
  const char* name;
  std::function<std::string(const std::string& dir)> make;  // the path to load
  const char* message;  // a part of the error; "" when the file loads
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

std::string WriteFile(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, '\x90');
  return path;
}

class LoadCom : public ::testing::TestWithParam<LoadCase> {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  test::TempDirectory temp{"lm75_load_com"};
  const std::string& dir = temp.path();
};

TEST_P(LoadCom, LoadsOrRefusesNamingTheFile) {
  const LoadCase& c = GetParam();
  const std::string path = c.make(dir);
  std::vector<uint8_t> image;
  std::string error;
  const bool loaded = load_com(path, &image, &error);
  if (*c.message == 0) {
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(image, std::vector<uint8_t>(std::filesystem::file_size(path), 0x90));
    return;
  }
  EXPECT_FALSE(loaded);
  EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    X86Runner, LoadCom,
    ::testing::Values(
        LoadCase{"OneByte", [](const std::string& d) { return WriteFile(d + "/A.COM", 1); }, ""},
        LoadCase{"TheLargestImageDosLoads",
                 [](const std::string& d) { return WriteFile(d + "/A.COM", kMaxComSize); }, ""},
        LoadCase{"OneByteTooLarge",
                 [](const std::string& d) { return WriteFile(d + "/A.COM", kMaxComSize + 1); },
                 "is 65281 bytes, more than DOS loads as a .COM program (65280)"},
        LoadCase{"Empty", [](const std::string& d) { return WriteFile(d + "/A.COM", 0); },
                 "is empty"},
        LoadCase{"Missing", [](const std::string& d) { return d + "/A.COM"; },
                 "cannot be opened: No such file or directory"},
        LoadCase{"PathThroughAFile",
                 [](const std::string& d) { return WriteFile(d + "/A.COM", 1) + "/B.COM"; },
                 "cannot be opened: Not a directory"},
        LoadCase{"Directory", [](const std::string& d) { return d; }, "is a directory"},
        // Neither is read: /dev/zero would never end, a FIFO would wait for a writer.
        LoadCase{"EndlessDevice", [](const std::string&) { return std::string("/dev/zero"); },
                 "is not a regular file"},
        LoadCase{"Fifo",
                 [](const std::string& d) {
                   const std::string path = d + "/A.COM";
                   mkfifo(path.c_str(), 0600);
                   return path;
                 },
                 "is not a regular file"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(X86Runner, RefusesAnImageLargerThanDosLoads) {
  MachineConfig config;
  Machine machine(config);
  const Stop stop = run_com(machine, std::vector<uint8_t>(kMaxComSize + 1, 0x90));
  EXPECT_EQ(stop.exit_code, 4);
  EXPECT_NE(stop.message.find(std::to_string(kMaxComSize + 1)), std::string::npos) << stop.message;
}

}  // namespace
}  // namespace sim::x86

#endif  // LM75_HAVE_X86_RUNNER
