#include "i2c/bus.h"

#include "i2c/line_driver.h"

int16_t I2cBusFree() {
  return SampleSda();
}

void I2cStart() {
  SetSda(0);
  SetScl(0);
}

void I2cIdle() {
  SetScl(1);
  SetSda(1);
}

void I2cWriteByte(int16_t value) {
  int16_t mask = 128;
  for (int16_t bit = 0; bit < 8; ++bit) {
    SetSda((value & mask) != 0 ? 1 : 0);
    mask = static_cast<int16_t>(mask / 2);
    SetScl(1);
    SetScl(0);
  }
}

int16_t I2cReadAck() {
  // The port pulls SDA low before the clock rises and lets go only while SCL is high, so a
  // slave that acknowledges keeps the line low throughout and SDA makes no edge.
  SetSda(0);
  SetScl(1);
  SetSda(1);
  int16_t flag = ReadSda();
  SetSda(0);
  SetScl(0);
  return flag;
}

int16_t I2cReadByte() {
  // SDA must be released while SCL is still low: after an acknowledge the port holds it low,
  // and letting go with SCL high would put a STOP on the bus whenever the slave's first bit is 1.
  SetSda(1);
  int16_t value = 0;
  int16_t weight = 128;
  for (int16_t bit = 0; bit < 8; ++bit) {
    SetScl(1);
    if (ReadSda() != 0) value = static_cast<int16_t>(value + weight);
    weight = static_cast<int16_t>(weight / 2);
    SetScl(0);
  }
  return value;
}

void I2cSendAck() {
  SetSda(0);
  SetScl(1);
  SetScl(0);
}

void I2cSendNack() {
  SetSda(1);
  SetScl(1);
  SetScl(0);
}
