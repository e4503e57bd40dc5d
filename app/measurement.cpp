#include "app/measurement.h"

#include "app/printer_port.h"
#include "app/program.h"
#include "app/status_screen.h"
#include "console/console.h"
#include "i2c/bus.h"
#include "i2c/line_driver.h"
#include "i2c/lm75.h"
#include "platform/pc.h"
#include "timing/timer_delay.h"

int16_t AckErrors = 0;
int16_t CyclesThisSecond = 0;
int16_t RatePerSecond = 0;
int16_t DataByte1 = 0;
int16_t DataByte2 = 0;
float Temperature = 0.0f;
float ShownTemperature = 0.0f;
ShortText LastClockText;

int16_t CountUp(int16_t counter) {
  return counter == INT16_MAX ? counter : static_cast<int16_t>(counter + 1);
}

void MeasureOnce() {
  TimerDelay(kCyclePause);

  Lm75Reading reading = Lm75ReadRaw();
  if (reading.acknowledged == 0) AckErrors = CountUp(AckErrors);
  DataByte1 = reading.byte1;
  DataByte2 = reading.byte2;
  Temperature = Lm75ToCelsius(DataByte1, DataByte2);
  ShownTemperature = Temperature;

  // The cycle that sees the clock text change is counted to the second it closes. Only the
  // inequality of the texts matters, so midnight closes a second like any other change.
  CyclesThisSecond = CountUp(CyclesThisSecond);
  if (!(ClockText() == LastClockText)) {
    RatePerSecond = CyclesThisSecond;
    CyclesThisSecond = 0;
    LastClockText = ClockText();
  }

  DrawStatusBlock();
}

void RunProgram() {
  // Set here rather than left to the loader, so that every start begins from the same state.
  AckErrors = CyclesThisSecond = RatePerSecond = DataByte1 = DataByte2 = 0;
  Temperature = ShownTemperature = 0.0f;
  LastClockText = ShortText{};

  SetTextWidth(40);
  SelectPrinterPort();
  DrawHeader();
  // The whole register, unread: every later access changes single bits of it.
  pc::outb(ControlPort, kControlStartupValue);
  SetSensorPower(1);
  I2cIdle();

  do {
    MeasureOnce();
  } while (PollKey().empty());

  SetSensorPower(0);
  EndProgram();
}
