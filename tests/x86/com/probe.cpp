// A small DOS program for the x86 runner's tests, built like LM75.COM (platform/dos/ and the
// seam). The first key it reads picks what it does:
//   h  writes what the seam reads back on row 2 (and pokes the printer port), exits with 42
//   u  calls int 10h AH=0Bh, which the runner does not offer
//   d  divides by zero
//   f  does x87 arithmetic, exits with its result (85)
//   b  reads the time with BREAK=ON until DOS aborts it (Ctrl+C typed)
//   c  the same with its own int 23h handler, which counts; exits with the count
//   r  returns from RunProgram after checking what the start-up code owes it
#include "app/program.h"
#include "platform/dos/bios.h"
#include "platform/pc.h"

namespace {

uint8_t column = 0;

void Put(char c) {
  pc::set_cursor_position(1, column++);
  pc::write_char_attr(static_cast<uint8_t>(c), 0x1E);
}
void Print(const char* s) {
  while (*s) Put(*s++);
}
void Hex(uint16_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    Put("0123456789ABCDEF"[(v >> shift) & 15]);
}
void Decimal2(uint8_t v) {
  Put(static_cast<char>('0' + v / 10));
  Put(static_cast<char>('0' + v % 10));
}

[[noreturn]] void Hello() {
  const uint16_t lpt1 = static_cast<uint16_t>(pc::peek(0x408) | pc::peek(0x409) << 8);
  pc::outb(lpt1, 0xA5);
  const uint8_t status = pc::inb(static_cast<uint16_t>(lpt1 + 1));

  const pc::VideoState video = pc::video_state();
  pc::set_cursor_shape(0x0D0E);
  pc::set_break_flag(true);
  const bool break_on = pc::break_flag();
  const bool waiting = pc::key_waiting();
  const pc::Key key = pc::read_key();
  const pc::TimeOfDay t = pc::time_of_day();

  Print("HELLO m");
  Hex(video.mode, 2);
  Print(" c");
  Decimal2(video.columns);
  Print(" lpt");
  Hex(lpt1, 4);
  Print(" s");
  Hex(status, 2);
  Print(" b");
  Put(break_on ? '1' : '0');
  Print(" k");
  Put(waiting ? '1' : '0');
  Put(static_cast<char>(key.character));
  Hex(key.scan_code, 2);
  Print(" t");
  Decimal2(t.hours);
  Decimal2(t.minutes);
  Decimal2(t.seconds);
  Print(" @");
  const pc::CursorState cursor = pc::cursor_state();
  Decimal2(cursor.row);
  Decimal2(cursor.column);
  Hex(cursor.shape, 4);
  pc::scroll_up(1, 0x47, 10, 0, 11, 9);
  pc::terminate(42);
}

[[noreturn]] void Unsupported() {
  dos::biosregs r;
  dos::initregs(&r);
  r.ah = 0x0B;
  dos::intcall(0x10, &r, &r);
  pc::terminate(0);
}

[[noreturn]] void DivideByZero() {
  volatile uint8_t divisor = 0;
  uint16_t ax = 100;
  asm volatile("divb %1" : "+a"(ax) : "q"(divisor));
  pc::terminate(static_cast<uint8_t>(ax));
}

[[noreturn]] void FloatArithmetic() {
  volatile float a = 23.5f;
  volatile int16_t raw = 0x0190;
  const float b = a * 2.0f - 0.5f;                   // 46.5
  const float c = b / 3.0f;                          // 15.5: truncates to 15, rounds to 16
  const float d = static_cast<float>(raw) / 128.0f;  // 3.125
  pc::terminate(static_cast<uint8_t>(static_cast<int>(c) * 4 + static_cast<int>(d * 8.0f)));
}

[[noreturn]] void ReadTimeUntilAborted() {
  pc::set_break_flag(true);
  for (int i = 0; i < 5; ++i) pc::time_of_day();
  pc::terminate(9);
}

}  // namespace

// The program's Ctrl+C handler: counts and returns with IRET, so that DOS repeats the call.
extern "C" void BreakHandler();
extern "C" volatile uint16_t break_count;
volatile uint16_t break_count = 0;
asm(R"(
	.pushsection .text.BreakHandler,"ax",@progbits
	.globl BreakHandler
BreakHandler:
	incw %cs:break_count
	iretw
	.popsection
)");

namespace {

[[noreturn]] void CountBreaks() {
  dos::biosregs r;
  dos::initregs(&r);
  r.ax = 0x2523;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&BreakHandler));
  dos::intcall(0x21, &r, nullptr);
  dos::initregs(&r);
  r.ax = 0x3523;
  dos::intcall(0x21, &r, &r);
  if (r.es != dos::ds() || r.bx != reinterpret_cast<uintptr_t>(&BreakHandler)) pc::terminate(99);

  pc::set_break_flag(true);
  pc::TimeOfDay t{};
  for (int i = 0; i < 3; ++i) t = pc::time_of_day();
  if (t.hours != 12) pc::terminate(98);
  pc::terminate(static_cast<uint8_t>(break_count));
}

// What the start-up code must have done before RunProgram: .bss cleared (DOS leaves the memory
// after the image as it was), the constructors of static objects run.
uint8_t untouched[64];
struct Constructed {
  Constructed() : value(0x5A) {}
  uint8_t value;
};
Constructed constructed;

void CheckStartUp() {
  for (uint8_t byte : untouched)
    if (byte != 0) pc::terminate(1);
  if (constructed.value != 0x5A) pc::terminate(2);
}

}  // namespace

void RunProgram() {
  switch (pc::read_key().character) {
    case 'h':
      Hello();
    case 'u':
      Unsupported();
    case 'd':
      DivideByZero();
    case 'f':
      FloatArithmetic();
    case 'b':
      ReadTimeUntilAborted();
    case 'c':
      CountBreaks();
    case 'r':
      CheckStartUp();
      return;
  }
  pc::terminate(3);
}
