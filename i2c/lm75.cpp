#include "i2c/lm75.h"

#include "i2c/bus.h"

namespace {
constexpr int16_t kReadAddressByte = 0x48 << 1 | 1;
}

Lm75Reading Lm75ReadRaw() {
  Lm75Reading r;
  const int16_t bus_free = I2cBusFree();
  I2cStart();
  I2cWriteByte(kReadAddressByte);
  const int16_t missing_ack = I2cReadAck();
  r.acknowledged = bus_free != 0 && missing_ack == 0 ? 1 : 0;
  r.byte1 = I2cReadByte();
  I2cSendAck();
  r.byte2 = I2cReadByte();
  // After the NACK SDA is already released, so the closing idle raises SCL with SDA high and
  // puts no STOP on the wire.
  I2cSendNack();
  I2cIdle();
  return r;
}

float Lm75ToCelsius(int16_t byte1, int16_t byte2) {
  int16_t whole = (byte1 & 0x80) != 0 ? static_cast<int16_t>(byte1 - 256) : byte1;
  float celsius = static_cast<float>(whole);
  if ((byte2 & 0x80) != 0) celsius = celsius + 0.5f;
  return celsius;
}
