// The thermostat of the LM75 and its relatives: after each conversion the temperature
// register is compared with TOS and THYST, and the O.S. output follows the result.
//
// A fault is a conversion beyond the limit the thermostat looks for: above TOS while it waits
// for the temperature to rise (at TOS or above on parts that say "equals or exceeds"), below
// THYST while it waits for it to fall. Only a run of consecutive faults as long as the fault
// queue (configuration bits 4:3) is an event; any other conversion starts the count again.
// Each event makes the thermostat look for the other one.
//   Comparator mode (bit 1 = 0): O.S. is active from the rise above TOS to the fall below
//     THYST; reads and shutdown leave it alone.
//   Interrupt mode (bit 1 = 1): either event makes O.S. active; it stays so until any register
//     is read or the part is put into shutdown. The events come from the temperature alone,
//     whether or not O.S. was cleared in between: TOS, clear, THYST, clear, TOS, ...
// Polarity (bit 2): 0 active low, 1 active high; the pin is open drain either way.
//
// Known gaps: in comparator mode the LM75 datasheet calls O.S. undefined during shutdown; this
// model keeps it as it was. A change between the modes starts the thermostat afresh (inactive,
// waiting for TOS), as the TMP75 datasheet has it; the LM75's says nothing.
#pragma once

#include <stdint.h>

namespace sim {

class Thermostat {
 public:
  // Configuration register bits.
  static constexpr uint8_t kShutdown = 0x01;
  static constexpr uint8_t kInterruptMode = 0x02;
  static constexpr uint8_t kActiveHigh = 0x04;
  static constexpr uint8_t kFaultQueueMask = 0x18;
  static constexpr int kFaultQueueShift = 3;

  // A conversion's result against the limits; all three are registers as the part holds
  // them, compared as two's complement. `queue`: the faults that make an event.
  void convert(uint16_t temperature, uint16_t tos, uint16_t thyst, int queue, bool interrupt,
               bool trips_at_tos);
  // A read of any register, or shutdown, in interrupt mode.
  void clear() { active_ = false; }
  // A change between comparator and interrupt mode.
  void restart() { *this = Thermostat(); }

  bool active() const { return active_; }
  bool waiting_for_rise() const { return waiting_for_rise_; }
  // The open-drain pin pulls low when its level is to be low.
  static bool pulls_low(bool active, uint8_t configuration) {
    return active != ((configuration & kActiveHigh) != 0);
  }

 private:
  bool active_ = false;
  bool waiting_for_rise_ = true;
  int faults_ = 0;
};

}  // namespace sim
