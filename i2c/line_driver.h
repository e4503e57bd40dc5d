// The two I2C lines and the sensor supply on the registers of a standard PC parallel port.
// The levels of SCL and SDA live in the control register itself; nothing is cached here.
#pragma once

#include <stdint.h>

// The chosen port: its data register, status register (+1) and control register (+2).
extern uint16_t LptBase;
extern uint16_t StatusPort;
extern uint16_t ControlPort;

// Points the driver at the printer port whose data register is at `base`.
void UsePrinterPort(uint16_t base);

// The whole control register at start: SCL and SDA pulled low, nInit low, nSelectIn low, no
// interrupt, data lines driven.
constexpr uint8_t kControlStartupValue = 0x0B;

// Levels: 0 pulls the line low, anything else releases it (the pull-up takes it high).
void SetScl(int16_t level);
void SetSda(int16_t level);
// Releases SDA, then gives its level: 1 high, 0 low.
int16_t ReadSda();
// The level of SDA as it stands, SDA left as it is: 1 high, 0 low.
int16_t SampleSda();
// 0 switches the sensor supply off, anything else on.
void SetSensorPower(int16_t on);
