// The measurement variables, kept by the measurement cycle and shown by the status screen.
#pragma once

#include <stdint.h>

#include "console/short_text.h"

extern int16_t AckErrors;
extern int16_t CyclesThisSecond;
extern int16_t RatePerSecond;
extern int16_t DataByte1;
extern int16_t DataByte2;
extern float Temperature;
extern float ShownTemperature;
extern ShortText LastClockText;

// The pause at the head of every cycle, in timer delay units: 106,753 input clocks, 89.47 ms.
constexpr int16_t kCyclePause = 419;

// A count of missing acknowledges or of measurements never turns negative: it stops at 32767.
int16_t CountUp(int16_t counter);

// One measurement cycle without the key poll: pause, read, convert, rate bookkeeping, redraw.
void MeasureOnce();
