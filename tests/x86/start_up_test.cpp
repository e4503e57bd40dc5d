// LM75.COM's start-up code: the check for a 386 that any PC can run, the refusal through DOS,
// and a 386 without a coprocessor, on which the program runs as with one.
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
// prefixes), and none of the coprocessor's.
TEST(Lm75ComStartUp, CheckRunsOnAn8086) {
  std::string header;
  const std::vector<Disassembled> code = Disassemble8086("_start", &header);
  ASSERT_FALSE(code.empty()) << "no disassembly of _start in " << LM75_COM_ELF;
  EXPECT_EQ(header.rfind("00000100 <_start>:", 0), 0u) << "DOS starts a .COM at 0100h: " << header;
  const std::set<std::string> k8086 = {"pushf", "popf", "push", "pop", "mov", "and", "or",
                                       "xor",   "test", "cmp",  "je",  "jne", "jmp", "int"};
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
  for (const char* needed : {"pushf", "popf", "int"})
    EXPECT_TRUE(seen.count(needed)) << "no " << needed << " in the check";
}

// No coprocessor instruction anywhere in the program (x87 mnemonics all begin with f).
TEST(Lm75ComStartUp, ProgramHasNoCoprocessorInstruction) {
#ifdef LM75_OBJDUMP
  const std::string objdump = LM75_OBJDUMP;
#else
  const std::string objdump = "objdump";
#endif
  const std::string command =
      objdump + " -d -m i386 -M data16,addr16 --no-show-raw-insn " + LM75_COM_ELF + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  int instructions = 0;
  while (fgets(buffer, sizeof buffer, pipe)) {
    const std::string line(buffer);
    const size_t tab = line.find(":\t");
    if (tab == std::string::npos) continue;
    std::istringstream fields(line.substr(tab + 2));
    std::string mnemonic;
    fields >> mnemonic;
    ++instructions;
    EXPECT_TRUE(mnemonic[0] != 'f' && mnemonic != "wait") << line;
  }
  pclose(pipe);
  EXPECT_GT(instructions, 1000) << "no disassembly of " << LM75_COM_ELF;
}

// The refusal an older PC gets, as DOS prints it: one line up to the '$'.
TEST(Lm75ComStartUp, RefusalNamesTheCpuOnly) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(load_com(LM75_BINARY_DIR "/LM75.COM", &image, &error)) << error;
  const std::string text(image.begin(), image.end());
  EXPECT_NE(text.find("Dieses Programm braucht einen 386.\r\n$"), std::string::npos);
  EXPECT_EQ(text.find("Koprozessor"), std::string::npos);
}

// No instruction of LM75.COM is the coprocessor's: on a 386 without one it measures, every
// temperature and the idle bus shown as with one.
TEST(Lm75ComStartUp, WithoutACoprocessorMeasuresAsWithOne) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(load_com(LM75_BINARY_DIR "/LM75.COM", &image, &error)) << error;
  struct Run {
    Stop stop{0, ""};
    std::string io_log;
    ScreenSnapshot screen;
  };
  const auto run = [&](bool coprocessor, bool no_sensor) {
    MachineConfig config;
    config.quit_after = 8;
    config.temperature.kind = TemperatureSource::Kind::kRamp;
    config.temperature.from = -55;
    config.temperature.to = 125;
    config.temperature.seconds = 0.5;
    if (no_sensor) config.fault = Fault::kNoSensor;
    Machine machine(config);
    test::IoRecord io(machine);
    Run r;
    r.stop = run_com(machine, image, CpuConfig{.coprocessor = coprocessor});
    r.io_log = io.text();
    r.screen = machine.final_screen();
    return r;
  };
  for (bool no_sensor : {false, true}) {
    const Run with = run(true, no_sensor), without = run(false, no_sensor);
    EXPECT_EQ(without.stop.exit_code, 0) << without.stop.message;
    EXPECT_EQ(without.stop.message, with.stop.message);
    EXPECT_TRUE(without.io_log == with.io_log) << "the port accesses differ";
    EXPECT_EQ(without.screen.characters, with.screen.characters);
    EXPECT_EQ(without.screen.attributes, with.screen.attributes);
  }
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
