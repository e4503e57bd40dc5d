// The runner's own decoding of the instructions it takes over from the emulator.
#include "sim/x86/instruction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim::x86 {
namespace {

struct LockCase {
  const char* name;
  std::vector<uint8_t> code;
  bool refused;
};

void PrintTo(const LockCase& c, std::ostream* os) {
  *os << c.name;
}

class Lock : public ::testing::TestWithParam<LockCase> {};

TEST_P(Lock, IsRefusedUnlessTheInstructionWritesMemoryItReads) {
  std::vector<uint8_t> code = GetParam().code;
  code.resize(16, 0x00);
  EXPECT_EQ(has_refused_lock(code.data(), code.size()), GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(
    X86Instruction, Lock,
    ::testing::Values(
        LockCase{"NoLock", {0x39, 0x07}, false}, LockCase{"AddToMemory", {0xF0, 0x01, 0x07}, false},
        LockCase{"AddToARegister", {0xF0, 0x01, 0xC0}, true},
        LockCase{"XorToMemoryWithDisplacement", {0xF0, 0x31, 0x47, 0x10}, false},
        LockCase{"CmpWithMemory", {0xF0, 0x39, 0x07}, true},
        LockCase{"CmpRegisterFromMemory", {0xF0, 0x3B, 0x07}, true},
        LockCase{"ImmediateSubToMemory", {0xF0, 0x83, 0x2F, 0x01}, false},
        LockCase{"ImmediateCmpToMemory", {0xF0, 0x83, 0x3F, 0x01}, true},
        LockCase{"IncWord", {0xF0, 0xFF, 0x07}, false},
        LockCase{"PushWord", {0xF0, 0xFF, 0x37}, true},
        LockCase{"NegByte", {0xF0, 0xF6, 0x1F}, false},
        LockCase{"TestByte", {0xF0, 0xF6, 0x07, 0x01}, true},
        LockCase{"XchgWithMemory", {0xF0, 0x87, 0x07}, false},
        LockCase{"MovToMemory", {0xF0, 0x89, 0x07}, true},
        LockCase{"CompareStrings", {0xF0, 0xA6}, true}, LockCase{"Nop", {0xF0, 0x90}, true},
        LockCase{"BtsToMemory", {0xF0, 0x0F, 0xAB, 0x07}, false},
        LockCase{"BtOfMemory", {0xF0, 0x0F, 0xA3, 0x07}, true},
        LockCase{"BtsOfARegister", {0xF0, 0x0F, 0xAB, 0xC0}, true},
        LockCase{"BtcImmediateToMemory", {0xF0, 0x0F, 0xBA, 0x3F, 0x01}, false},
        LockCase{"BtImmediateOfMemory", {0xF0, 0x0F, 0xBA, 0x27, 0x01}, true},
        LockCase{"CmpxchgToMemory", {0xF0, 0x0F, 0xB1, 0x0F}, false},
        LockCase{"Cmpxchg8bToMemory", {0xF0, 0x0F, 0xC7, 0x0F}, false},
        // The prefixes come in any order; the opcode is the first byte that is none.
        LockCase{"AfterOperandAndSegmentPrefixes", {0x66, 0x26, 0xF0, 0x39, 0x07}, true},
        LockCase{"BeforeOperandSizePrefix", {0xF0, 0x66, 0x01, 0x07}, false},
        // Fifteen prefixes leave no room for an instruction: the CPU faults on its own.
        LockCase{"FifteenPrefixes",
                 {0xF0, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                  0x66, 0x66, 0x39, 0x07},
                 false}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

struct EscCase {
  const char* name;
  std::vector<uint8_t> code;
  size_t length;  // 0: not a coprocessor instruction
};

void PrintTo(const EscCase& c, std::ostream* os) {
  *os << c.name;
}

class Coprocessor : public ::testing::TestWithParam<EscCase> {};

TEST_P(Coprocessor, InstructionLength) {
  std::vector<uint8_t> code = GetParam().code;
  code.resize(16, 0x00);
  EXPECT_EQ(coprocessor_instruction_length(code.data(), code.size()), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    X86Instruction, Coprocessor,
    ::testing::Values(EscCase{"NotOne", {0x90}, 0}, EscCase{"Wait", {0x9B, 0xDB, 0xE3}, 0},
                      EscCase{"Fninit", {0xDB, 0xE3}, 2},
                      // fnstsw [0200h]: mod 00, rm 110 is a 16-bit displacement
                      EscCase{"DirectAddress", {0xDD, 0x3E, 0x00, 0x02}, 4},
                      EscCase{"BasePlusByte", {0xD9, 0x47, 0x04}, 3},
                      EscCase{"BasePlusWord", {0xD9, 0x87, 0x00, 0x01}, 4},
                      // flds 4(%esp) in -m16 code: 32-bit address with a SIB byte
                      EscCase{"StackPlusByte32", {0x67, 0xD9, 0x44, 0x24, 0x04}, 5},
                      EscCase{"Direct32", {0x67, 0xD9, 0x05, 0x00, 0x01, 0x00, 0x00}, 7},
                      EscCase{"SibWithoutBase32", {0x67, 0xDD, 0x04, 0x25, 1, 2, 3, 4}, 8},
                      EscCase{"Register32Plain", {0x67, 0xD9, 0x00}, 3},
                      EscCase{"WithSegmentPrefix", {0x2E, 0xD9, 0x06, 0x00, 0x01}, 5},
                      EscCase{"StackRegisters", {0xDE, 0xC1}, 2}),
    [](const ::testing::TestParamInfo<EscCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim::x86
