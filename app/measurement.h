// The measurement variables, kept by the measurement cycle and shown by the status screen.
#pragma once

#include <stdint.h>

#include "app/command_tail.h"
#include "console/short_text.h"

// The first sensor's, shown in the status block.
extern int16_t AckErrors;
extern int16_t CyclesThisSecond;
extern int16_t RatePerSecond;
extern int16_t DataByte1;
extern int16_t DataByte2;
extern float Temperature;
extern float ShownTemperature;
extern ShortText LastClockText;

// Every sensor read each cycle, the first one's values also in the variables above.
struct SensorState {
  uint8_t address;
  uint8_t bits;
  int16_t ack_errors;
  int16_t byte1, byte2;
  float temperature;
  // TOS and THYST as read after power-on (bits 15 to 0); whether they differ from the limit
  // written.
  uint16_t tos, thyst;
  bool limit_wrong;
};
extern SensorState Sensors[kSensorAddresses];
extern uint8_t SensorCount;
// The command tail chose the sensors or limits (else the program runs as it always has).
extern bool SensorsChosen;
// A search of every address found none; the first sensor is then the one at 0x48.
extern bool NoSensorFound;

// The pause at the head of every cycle, in timer delay units: 106,753 input clocks, 89.47 ms.
constexpr int16_t kCyclePause = 419;

// A count of missing acknowledges or of measurements never turns negative: it stops at 32767.
int16_t CountUp(int16_t counter);

// The sensors and limits of a parsed command tail, set up in the first cycle.
void ChooseSensors(const CommandTail& tail);

// One measurement cycle without the key poll: pause, read, convert, rate bookkeeping, redraw.
// The first cycle after ChooseSensors first sets the sensors up.
void MeasureOnce();
