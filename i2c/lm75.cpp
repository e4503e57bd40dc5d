#include "i2c/lm75.h"

#include "i2c/bus.h"

namespace {

int16_t AddressByte(uint8_t address, int16_t read) {
  return static_cast<int16_t>(address << 1 | read);
}

}  // namespace

Lm75Reading Lm75ReadRaw(uint8_t address) {
  Lm75Reading r;
  const int16_t bus_free = I2cBusFree();
  I2cStart();
  I2cWriteByte(AddressByte(address, 1));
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

int16_t Lm75Write(uint8_t address, uint8_t pointer, const uint8_t* bytes, int16_t count) {
  const int16_t bus_free = I2cBusFree();
  I2cStart();
  I2cWriteByte(AddressByte(address, 0));
  int16_t missing = I2cReadAck();
  I2cWriteByte(pointer);
  missing = static_cast<int16_t>(missing | I2cReadAck());
  for (int16_t i = 0; i < count; ++i) {
    I2cWriteByte(bytes[i]);
    missing = static_cast<int16_t>(missing | I2cReadAck());
  }
  // The port holds SDA low after every acknowledge slot, so the idle is a STOP, which the
  // register write needs to take effect.
  I2cIdle();
  return bus_free != 0 && missing == 0 ? 1 : 0;
}

float Lm75ToCelsius(int16_t byte1, int16_t byte2) {
  int16_t whole = (byte1 & 0x80) != 0 ? static_cast<int16_t>(byte1 - 256) : byte1;
  float celsius = static_cast<float>(whole);
  if ((byte2 & 0x80) != 0) celsius = celsius + 0.5f;
  return celsius;
}

float Lm75ToCelsius(int16_t byte1, int16_t byte2, int16_t bits) {
  if (bits <= 9) return Lm75ToCelsius(byte1, byte2);
  if (bits > 12) bits = 12;
  const uint16_t mask = static_cast<uint16_t>(0xFFFF << (16 - bits));
  const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(byte1 << 8 | byte2) & mask);
  // A 16th of a degree is the last bit a 12-bit part sets; every step is exact in a float.
  return static_cast<float>(value / 16) * 0.0625f;
}

uint8_t Lm75ResolutionBits(int16_t bits) {
  if (bits < 9) bits = 9;
  if (bits > 12) bits = 12;
  return static_cast<uint8_t>((bits - 9) << 5);
}
