#include "app/command_line.h"

#include "app/command_tail.h"
#include "app/measurement.h"
#include "console/console.h"
#include "platform/pc.h"

namespace {

// In the PSP: the tail's length, its bytes, then a CR that the length does not count.
constexpr uint32_t kTailOffset = 0x80;

const char* const kUsage[] = {
    " LM75: Temperatur von LM75-Sensoren",
    "",
    " LM75 [/S:liste | /S:ALL] [/L:...] [/?]",
    "",
    " /S:48,49:11,4C:12",
    "      Sensoren nach Adresse 48 bis 4F,",
    "      je mit Aufloesung 9 (Vorgabe),",
    "      10, 11 oder 12 Bit",
    " /S:ALL  alle Adressen absuchen",
    " /L:60:55  Grenze TOS und Hysterese",
    "      THYST in Grad C fuer jeden",
    "      Sensor (Schritte von 0,5; ohne",
    "      THYST 5 Grad unter TOS)",
    " /L:49=60:55  nur fuer Sensor 49",
    " /?   dieser Text",
};

const char* Reason(TailError error) {
  switch (error) {
    case TailError::kUnknownItem:
      return " Unbekannte Angabe.";
    case TailError::kSensorsTwice:
      return " /S: steht mehr als einmal da.";
    case TailError::kBadAddress:
      return " Adresse 48 bis 4F erwartet.";
    case TailError::kBadBits:
      return " Aufloesung 9, 10, 11 oder 12 Bit.";
    case TailError::kAddressTwice:
      return " Eine Adresse steht zweimal da.";
    case TailError::kBadTemperature:
      return " -128 bis 127,5 Grad C, Schritte 0,5.";
    case TailError::kHysteresisBelow:
      return " TOS - 5 unter -128: THYST angeben.";
    case TailError::kHysteresisAbove:
      return " THYST liegt ueber TOS.";
    case TailError::kLimitNotListed:
      return " Dieser Sensor fehlt in /S:.";
    case TailError::kLimitTwice:
      return " Die Grenze steht zweimal da.";
    case TailError::kNone:
      break;
  }
  return "";
}

}  // namespace

void TakeCommandTail() {
  const uint32_t tail = uint32_t{pc::psp_segment()} * 16 + kTailOffset;
  char text[kTailCapacity + 1];
  int16_t length = pc::peek(tail);
  if (length > kTailCapacity - 1) length = kTailCapacity - 1;
  for (int16_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(pc::peek(tail + 1 + static_cast<uint32_t>(i)));
    // DOS ends the tail at its CR whatever the length byte says.
    if (text[i] == '\r') length = i;
  }
  text[length] = 0;

  CommandTail parsed;
  const TailResult result = ParseCommandTail(text, length, &parsed);
  if (result.error != TailError::kNone) {
    // The item and why, on one line: the line a caller sees last.
    char line[kTailCapacity + 48];
    int16_t n = 0;
    line[n++] = ' ';
    for (int16_t i = 0; i < result.item_length; ++i) line[n++] = text[result.item_start + i];
    line[n++] = ':';
    for (const char* r = Reason(result.error); *r != 0; ++r) line[n++] = *r;
    line[n] = 0;
    const char* const lines[] = {" Befehlszeile falsch (Hilfe: LM75 /?)", line};
    EndProgramWithText(lines, 2, 1);
  }
  if (parsed.usage) EndProgramWithText(kUsage, sizeof kUsage / sizeof kUsage[0], 0);
  if (!parsed.empty) ChooseSensors(parsed);
}
