// Which parallel port carries the sensor bus: LPT1, or LPT2 when the BIOS knows a second port
// and the user answers "2".
#pragma once

// Points the line driver at the port. With no printer port at all the program ends with
// a message, before any port is touched.
void SelectPrinterPort();
