// I2C bus conditions and bits on the two lines of the line driver. The program is the only
// master; SCL is never read back, so there is no clock stretching, arbitration or time-out.
#pragma once

#include <stdint.h>

// Whether the bus is free before a START, both lines being released by the last idle: 1 when
// SDA reads high, 0 when something holds it low (a short, or a device hung mid-transfer).
int16_t I2cBusFree();
// From the idle bus: SDA falls while SCL is high (START), then SCL falls.
void I2cStart();
// SCL released, then SDA; a STOP when the port held SDA low.
void I2cIdle();
// Bits 7 to 0, most significant first, changing SDA only while SCL is low.
void I2cWriteByte(int16_t value);
// The slave's acknowledge after a byte: 0 when it held SDA low, 1 when not.
int16_t I2cReadAck();
// Eight bits from the slave, most significant first, each sampled while SCL is high.
int16_t I2cReadByte();
void I2cSendAck();
void I2cSendNack();
