#include "timing/timer_delay.h"

#include "platform/pc.h"

namespace {
constexpr uint16_t kSystemControlPortB = 0x61;  // bit 0: gate of channel 2, bit 1: speaker
constexpr uint16_t kTimerCommand = 0x43;
constexpr uint16_t kTimerChannel2 = 0x42;
constexpr uint8_t kGate2 = 0x01;
// Counter 2, most significant byte only, mode 2 (rate generator), binary.
constexpr uint8_t kChannel2RateGeneratorMsb = 0xA4;
// Written as the high byte alone, this is the count 0xFF00: a period of 255 delay units.
constexpr uint8_t kCountHighByte = 0xFF;
}  // namespace

void TimerDelay(int16_t units) {
  // The speaker enable (bit 1) goes back as it was, so the speaker stays silent.
  pc::outb(kSystemControlPortB, pc::inb(kSystemControlPortB) | kGate2);
  pc::outb(kTimerCommand, kChannel2RateGeneratorMsb);
  // The first write starts the count on the next input clock; in mode 2 the second only takes
  // effect at the next reload and so changes nothing.
  pc::outb(kTimerChannel2, kCountHighByte);
  pc::outb(kTimerChannel2, kCountHighByte);

  const int16_t periods = static_cast<int16_t>(units / 256);
  const int16_t remainder = static_cast<int16_t>(units - 256 * periods);
  const int16_t threshold = static_cast<int16_t>(255 - remainder);

  // The high byte falls by one every delay unit and jumps back up at each reload. The first
  // sample after the load always counts as a rise, since the previous sample starts at 0.
  int16_t previous = 0;
  int16_t rises = 0;
  for (;;) {
    const int16_t sample = pc::inb(kTimerChannel2);
    if (sample > previous) ++rises;
    previous = sample;
    if (rises > periods && sample <= threshold) return;
  }
}
