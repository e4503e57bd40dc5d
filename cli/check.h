// lm75 --check: is the adapter wired right? Step by step, each step one line with ok or FAIL
// and what to do, in the spirit of the Linux bit-banging I2C driver's bus test and of
// i2cdetect:
//   1  the port claimed
//   2  both lines released: SDA reads high (the sensor is power-cycled first, so that no
//      part is left holding SDA from an earlier run)
//   3  SDA driven low reads low on status bit 6 (pin 10), released reads high
//   4  SCL cannot be read back on this wiring
//   5  300 ms after power-on (the LM75's longest conversion) every address 0x48-0x4F probed:
//      a sensor must answer at 0x48, the one whose address pins are tied low; any others
//      beside it are listed
//   6  each sensor's four registers read and shown as the kernel's sensors tool shows such a
//      chip, a line each, with what the low bits of its temperature show: a relative's finer
//      steps (an LM75 leaves them undefined)
//   7  supply off, port restored and released
// The bus is driven with the program's own line primitives on the machine, so pacing,
// --io-log and --trace apply as for a measurement.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "parport/ppdev_port.h"
#include "sim/machine.h"

namespace cli {

// Runs steps 2 to 7 on `machine` with the adapter's port at `base`; step 1 is reported from
// `claimed` (the port's name, e.g. "/dev/parport0", or "the virtual PC's LPT1"). `port`: the
// real port to release in step 7, or null. Returns 0 when a sensor answered at 0x48 and every
// sensor's registers read back, else 1.
int RunCheck(sim::Machine& machine, uint16_t base, const std::string& claimed, FILE* out,
             sim::PpdevPort* port = nullptr);

// Step 1 failing: the port could not be claimed (`error` from PpdevPort::open). Returns 1.
int ReportClaimFailure(const std::string& path, const std::string& error, FILE* out);

}  // namespace cli
