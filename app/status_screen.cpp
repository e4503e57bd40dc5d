#include "app/status_screen.h"

#include "app/measurement.h"
#include "console/console.h"
#include "console/number_field.h"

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
constexpr int16_t kFurtherSensorsRow = 19;
constexpr int16_t kNoSensorRow = 6;
constexpr int16_t kLimitRow = 7;
constexpr int16_t kFirstSensorRow = 8;

char HexDigit(int16_t value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

// Appends to `line` at `*at`, never past its 40 columns.
void Put(char* line, int16_t* at, const char* text) {
  for (int16_t i = 0; text[i] != 0 && *at < 40; ++i) line[(*at)++] = text[i];
  line[*at] = 0;
}

void PutAddress(char* line, int16_t* at, uint8_t address) {
  const char text[4] = {' ', HexDigit(address >> 4), HexDigit(address & 15), 0};
  Put(line, at, text);
}

// " 49  +23.1\xF8C      0 Fehler": the temperature with its sign, at one decimal as in the
// status block.
void FurtherSensorLine(const SensorState& s, char* line) {
  int16_t at = 0;
  line[0] = 0;
  PutAddress(line, &at, s.address);
  char number[16];
  FormatTemplate("  ####.#", s.temperature, number, sizeof number);
  int16_t first = 0;
  while (number[first] == ' ') ++first;
  if (number[first] != '-') number[first - 1] = '+';
  Put(line, &at, number);
  Put(line, &at,
      "\xF8"
      "C ");
  FormatTemplate("#####", s.ack_errors, number, sizeof number);
  Put(line, &at, number);
  Put(line, &at, " Fehler");
}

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

void DrawSensorMessages() {
  if (!SensorsChosen) return;
  char line[41];
  int16_t at = 0;
  SetColors(15, 0);
  if (NoSensorFound) PrintTextAt(kNoSensorRow, " Kein Sensor an 48 bis 4F gefunden.");
  line[0] = 0;
  Put(line, &at, " Grenze falsch:");
  bool any_wrong = false;
  for (uint8_t i = 0; i < SensorCount; ++i) {
    if (!Sensors[i].limit_wrong) continue;
    PutAddress(line, &at, Sensors[i].address);
    any_wrong = true;
  }
  if (any_wrong) PrintTextAt(kLimitRow, line);
  SetColors(7, 0);
  at = 0;
  line[0] = 0;
  Put(line, &at, " Sensor");
  PutAddress(line, &at, Sensors[0].address);
  PrintTextAt(kFirstSensorRow, line);
}

void DrawFurtherSensors() {
  char line[41];
  for (uint8_t i = 1; i < SensorCount; ++i) {
    FurtherSensorLine(Sensors[i], line);
    PrintTextAt(static_cast<int16_t>(kFurtherSensorsRow + i - 1), line);
  }
}
