// DOS with BREAK=ON looks for Ctrl+C in the keyboard buffer on the time-of-day call and ends
// the program through int 23h. The program switches DOS's break checking off for its run, so
// Ctrl+C arrives as a key and ends the measurement its own way.
#include <gtest/gtest.h>

#include "app/measurement.h"
#include "app/printer_port.h"
#include "console/console.h"
#include "i2c/bus.h"
#include "i2c/line_driver.h"
#include "platform/host/host.h"
#include "platform/pc.h"
#include "tests/program/run_fixture.h"

namespace {

sim::MachineConfig BreakOnWithCtrlCWaiting() {
  sim::MachineConfig c = test::VirtualPc();
  c.dos_break = true;
  c.keys = {0x2E03};
  return c;
}

TEST(DosBreak, WithoutTheProgramsBreakHandlingDosAbortsWithTheSensorPowered) {
  sim::Machine machine(BreakOnWithCtrlCWaiting());
  // The measurement as it would run if nothing had switched DOS's break checking off.
  sim::Stop stop = host::RunOnMachine(machine, [] {
    SelectPrinterPort();
    pc::outb(ControlPort, kControlStartupValue);
    SetSensorPower(1);
    I2cIdle();
    MeasureOnce();
  });
  EXPECT_EQ(stop.message, "program aborted by Ctrl+C (int 23h)");
  EXPECT_TRUE(machine.sensor_board()->levels().vcc) << "the sensor is left powered";
}

TEST(DosBreak, TheProgramEndsOnCtrlCItsOwnWayAndGivesBreakBack) {
  sim::Machine machine(BreakOnWithCtrlCWaiting());
  sim::Stop stop = host::RunBuiltInProgram(machine);
  EXPECT_EQ(stop.exit_code, 0);
  EXPECT_EQ(stop.message, "");
  EXPECT_EQ(machine.keyboard_polls(), 1u);
  EXPECT_FALSE(machine.sensor_board()->levels().vcc);
  EXPECT_EQ(machine.video().mode(), 3);
  EXPECT_TRUE(machine.break_flag()) << "DOS's break setting is given back";
}

TEST(DosBreak, CtrlBreakNeitherEndsTheMeasurementNorAbortsIt) {
  sim::MachineConfig config = BreakOnWithCtrlCWaiting();
  config.keys = {0x0000};
  config.quit_after = 5;
  sim::Machine machine(config);
  sim::Stop stop = host::RunBuiltInProgram(machine);
  EXPECT_EQ(stop.exit_code, 0);
  EXPECT_EQ(stop.message, "");
  EXPECT_EQ(machine.keyboard_polls(), 5u);
}

}  // namespace
