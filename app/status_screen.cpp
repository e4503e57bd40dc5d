#include "app/status_screen.h"

#include "app/measurement.h"
#include "console/console.h"

namespace {

constexpr const char* kTitle = " Temperaturmessung          >>qel'02<<";
constexpr const char* kSubtitle = " LM75  <->  i2c-BUS  <->  Parallelport";
// 0xF8 is the degree sign in code page 437. The last integer digit of every value stands in
// column 27.
constexpr const char* kTemperatureLine =
    " Temperatur           = ###.#\xF8"
    "C ";
constexpr const char* kDataByte1Line = " Daten-Byte 1         = ###";
constexpr const char* kDataByte2Line = " Daten-Byte 2         = ###";
constexpr const char* kAcknowledgeLine = " Acknowledge vom LM75 =#### Fehler";
constexpr const char* kRateLine = " Messungen/Sek        = ###";

constexpr int16_t kBlockRow = 9;

}  // namespace

void DrawHeader() {
  PrintLine("");
  PrintLine(kTitle);
  PrintLine("");
  PrintLine(kSubtitle);
}

void DrawStatusBlock() {
  // Nothing is cleared: each line overwrites the previous cycle's line in place, and blank
  // lines only move the cursor.
  MoveToRow(kBlockRow);
  SetColors(15, 0);
  PrintFormattedLine(kTemperatureLine, ShownTemperature);
  SetColors(7, 0);
  PrintLine("");
  PrintLine("");
  PrintFormattedLine(kDataByte1Line, DataByte1);
  PrintLine("");
  PrintFormattedLine(kDataByte2Line, DataByte2);
  PrintLine("");
  PrintFormattedLine(kAcknowledgeLine, AckErrors);
  PrintLine("");
  PrintFormattedLine(kRateLine, RatePerSecond);
}
