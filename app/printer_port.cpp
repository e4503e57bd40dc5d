#include "app/printer_port.h"

#include "console/console.h"
#include "i2c/line_driver.h"
#include "platform/pc.h"

namespace {

// The BIOS printer-port table in the BIOS data area: base addresses, low byte first, 0 for no
// port.
constexpr uint32_t kLpt1Entry = 0x00408;
constexpr uint32_t kLpt2Entry = 0x0040A;

uint16_t ReadTableEntry(uint32_t address) {
  return static_cast<uint16_t>(pc::peek(address) + 256 * pc::peek(address + 1));
}

}  // namespace

void SelectPrinterPort() {
  const uint16_t lpt1 = ReadTableEntry(kLpt1Entry);
  const uint16_t lpt2 = ReadTableEntry(kLpt2Entry);
  uint16_t base = lpt1;

  if (lpt2 != 0) {
    MoveToRow(10);
    PrintLine(" Parallelport waehlen:");
    PrintLine("");
    PrintLine(" - Taste [2]     fuer  LPT 2,");
    PrintLine(" - andere Taste  fuer  LPT 1.");
    ShortText key = WaitKey();
    if (key.length == 1 && key.bytes[0] == '2') base = lpt2;
    ClearScreen();
  }

  // Ports 0 to 2 belong to the DMA controller: an empty table entry must never reach the line
  // driver. The other entry stands in for it, and with none the program gives up.
  if (base == 0) base = lpt2;
  if (base == 0) EndProgramWithError(" Fehler: kein Parallelport vorhanden.");

  UsePrinterPort(base);
}
