// The program's only time base: a busy-wait on channel 2 of the 8253/8254 timer.
#pragma once

#include <stdint.h>

// One delay unit is 256 timer input clocks, about 214.55 us. The wait reads only the high byte
// of the running count, so it ends at the first sample that shows the unit's boundary passed.
void TimerDelay(int16_t units);
