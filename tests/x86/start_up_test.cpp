// LM75.COM's start-up code on a PC it cannot run on: the check for a 386 and a coprocessor,
// the refusal through DOS.
#if defined(LM75_HAVE_X86_RUNNER) && defined(LM75_COM_ELF)

#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/x86/runner.h"
#include "tests/program/run_fixture.h"

namespace sim::x86 {
namespace {

struct Disassembled {
  std::string mnemonic, operands, line;
};

// The instructions of `symbol` in LM75.elf as objdump decodes them for an 8086.
std::vector<Disassembled> Disassemble8086(const std::string& symbol, std::string* header) {
#ifdef LM75_OBJDUMP
  const std::string objdump = LM75_OBJDUMP;
#else
  const std::string objdump = "objdump";
#endif
  const std::string command = objdump + " -d -m i8086 --no-show-raw-insn --disassemble=" + symbol +
                              " " + LM75_COM_ELF + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<Disassembled> code;
  if (!pipe) return code;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) {
    const std::string line(buffer);
    if (line.find("<" + symbol + ">:") != std::string::npos) *header = line;
    const size_t tab = line.find(":\t");
    if (tab == std::string::npos) continue;
    std::istringstream fields(line.substr(tab + 2));
    Disassembled d;
    d.line = line;
    fields >> d.mnemonic;
    std::getline(fields, d.operands);
    code.push_back(d);
  }
  pclose(pipe);
  return code;
}

// Everything up to the refusal runs before anything knows the CPU: an 8086 must be able to
// execute it. The 8086's own instructions only (no 186 immediate push, no 386 registers or
// prefixes), and the coprocessor's without a WAIT.
TEST(Lm75ComStartUp, CheckRunsOnAn8086) {
  std::string header;
  const std::vector<Disassembled> code = Disassemble8086("_start", &header);
  ASSERT_FALSE(code.empty()) << "no disassembly of _start in " << LM75_COM_ELF;
  EXPECT_EQ(header.rfind("00000100 <_start>:", 0), 0u) << "DOS starts a .COM at 0100h: " << header;
  const std::set<std::string> k8086 = {"pushf", "popf", "push",   "pop",    "mov",   "and",
                                       "or",    "xor",  "test",   "cmp",    "je",    "jne",
                                       "jmp",   "int",  "fninit", "fnstsw", "fnstcw"};
  std::set<std::string> seen;
  for (const Disassembled& d : code) {
    seen.insert(d.mnemonic);
    EXPECT_TRUE(k8086.count(d.mnemonic)) << d.line;
    for (const char* r : {"%e", "%fs", "%gs", "%cr"})
      EXPECT_EQ(d.operands.find(r), std::string::npos) << d.line;
    if (d.mnemonic == "push") {
      EXPECT_EQ(d.operands.find('$'), std::string::npos) << d.line;
    }
  }
  for (const char* needed : {"pushf", "popf", "fninit", "fnstsw", "int"})
    EXPECT_TRUE(seen.count(needed)) << "no " << needed << " in the check";
}

TEST(Lm75ComStartUp, WithoutACoprocessorRefusesInOneLineThroughDos) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(load_com(LM75_BINARY_DIR "/LM75.COM", &image, &error)) << error;
  MachineConfig config;
  config.video_mode = 1;
  Machine machine(config);
  test::IoRecord io(machine);
  machine.video().set_cursor_position(4, 0);
  const Stop stop = run_com(machine, image, CpuConfig{.coprocessor = false});

  EXPECT_EQ(stop.exit_code, 1);
  EXPECT_EQ(stop.message, "");
  EXPECT_EQ(io.text(), "") << "no port may be touched";
  const ScreenSnapshot screen = machine.video().snapshot();
  EXPECT_EQ(screen.mode, 1) << "the display mode stays";
  const std::string line = "Dieses Programm braucht einen 386 mit Koprozessor.";
  // 40 columns: the line runs on into the next row, and CR LF ends it.
  std::string text;
  for (int row = 4; row <= 5; ++row)
    for (int column = 0; column < 40; ++column)
      text += static_cast<char>(machine.video().char_at(row, column));
  EXPECT_EQ(text.substr(0, line.size()), line);
  EXPECT_EQ(text.substr(line.size()), std::string(80 - line.size(), ' '));
  EXPECT_EQ(machine.video().cursor_row(), 6);
  EXPECT_EQ(machine.video().cursor_column(), 0);
}

TEST(Lm75ComStartUp, WithACoprocessorGoesOnToTheProgram) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(load_com(LM75_BINARY_DIR "/LM75.COM", &image, &error)) << error;
  MachineConfig config;
  config.quit_after = 1;
  Machine machine(config);
  EXPECT_EQ(run_com(machine, image).exit_code, 0);
  EXPECT_EQ(machine.keyboard_polls(), 1u);
}

}  // namespace
}  // namespace sim::x86

#endif
