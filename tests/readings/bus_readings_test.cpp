// Readings decoded from port traffic alone, fed access by access as a program on the adapter's
// registers makes them.
#include "readings/bus_readings.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/program/run_fixture.h"

namespace readings {
namespace {

constexpr uint16_t kBase = 0x378, kStatus = 0x379, kControl = 0x37A;

// A master on the port's registers. Control bits 0 (SCL) and 1 (SDA) pull their lines low when
// set; the status register's bit 6 is what the test says SDA reads. Control reads are left
// out: they tell the decoder nothing.
class PortMaster {
 public:
  explicit PortMaster(const SensorList& sensors = {}) : decoder(kBase, sensors) {
    decoder.set_listener([this](const Reading& r) { readings.push_back(r); });
  }

  void control(bool scl, bool sda) {
    scl_ = scl;
    sda_ = sda;
    decoder.out(++now, kControl, static_cast<uint8_t>(0x08 | (scl ? 0 : 1) | (sda ? 0 : 2)));
  }
  void scl(bool level) { control(level, sda_); }
  void sda(bool level) { control(scl_, level); }
  bool status(bool sda) {
    decoder.in(++now, kStatus, sda ? 0x7F : 0x3F);
    return sda;
  }
  void power(bool on) { decoder.out(++now, kBase, on ? 0x80 : 0x00); }

  // The program's bus steps; `slave` is what SDA reads when the slave has the line.
  void start() {
    sda(false);
    scl(false);
  }
  void idle() {
    scl(true);
    sda(true);
  }
  void stop() {
    sda(false);
    scl(true);
    sda(true);
  }
  void write_byte(uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
      sda(((value >> bit) & 1) != 0);
      scl(true);
      scl(false);
    }
  }
  // Released and sampled with SCL high, then taken again before SCL falls.
  void read_ack(bool slave_acknowledges) {
    sda(false);
    scl(true);
    sda(true);
    status(!slave_acknowledges);
    sda(false);
    scl(false);
  }
  void read_byte(uint8_t slave, bool release_first = true) {
    if (release_first) sda(true);
    for (int bit = 7; bit >= 0; --bit) {
      scl(true);
      sda(true);
      status(((slave >> bit) & 1) != 0);
      scl(false);
    }
  }
  void master_ack(bool ack) {
    sda(!ack);
    scl(true);
    scl(false);
  }
  // The program's whole cycle: the bus-free read, then the read of two bytes.
  void measure(bool sda_free, bool acknowledges, uint8_t byte1, uint8_t byte2) {
    status(sda_free);
    start();
    write_byte(0x91);
    read_ack(acknowledges);
    read_byte(byte1);
    master_ack(true);
    read_byte(byte2);
    master_ack(false);
    idle();
  }

  BusReadings decoder;
  std::vector<Reading> readings;
  Ticks now = 0;

 private:
  bool scl_ = true, sda_ = true;
};

struct MeasureCase {
  bool sda_free, acknowledges;
  uint8_t byte1, byte2;
  bool acknowledged;
};

TEST(BusReadingsTest, TheProgramsReadGivesOneReadingAsItsClosingIdleRaisesScl) {
  const MeasureCase cases[] = {
      {.sda_free = true, .acknowledges = true, .byte1 = 0x17, .byte2 = 0x80, .acknowledged = true},
      {.sda_free = true, .acknowledges = true, .byte1 = 0xF5, .byte2 = 0x80, .acknowledged = true},
      {.sda_free = true, .acknowledges = true, .byte1 = 0x80, .byte2 = 0x00, .acknowledged = true},
      {.sda_free = true, .acknowledges = true, .byte1 = 0x7F, .byte2 = 0xFF, .acknowledged = true},
      // Nobody answers: the wire shows a STOP and a START where the master reads the
      // acknowledge, but the master goes on, and so does the decoder.
      {.sda_free = true,
       .acknowledges = false,
       .byte1 = 0xFF,
       .byte2 = 0xFF,
       .acknowledged = false},
      // SDA held low: every bit reads 0, and the idle bus was not free.
      {.sda_free = false,
       .acknowledges = true,
       .byte1 = 0x00,
       .byte2 = 0x00,
       .acknowledged = false},
  };
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.byte1} << " " << int{c.byte2});
    PortMaster m;
    m.power(true);
    m.control(false, false);
    m.idle();
    for (int cycle = 0; cycle < 3; ++cycle) {
      m.measure(c.sda_free, c.acknowledges, c.byte1, c.byte2);
      ASSERT_EQ(m.readings.size(), static_cast<size_t>(cycle + 1));
      // The idle's SCL release is the next-to-last access.
      // The supply came on with the first access.
      EXPECT_EQ(m.readings.back(), (Reading{m.now - 1, c.byte1, c.byte2, c.acknowledged, 1}));
    }
  }
}

TEST(BusReadingsTest, ABusFoundStuckCountsForTheNextTransferOnly) {
  PortMaster m;
  m.power(true);
  m.idle();
  m.measure(false, true, 0x19, 0x00);
  m.measure(true, true, 0x19, 0x00);
  m.status(false);
  m.stop();  // a STOP on the way clears it
  m.start();
  m.write_byte(0x91);
  m.read_ack(true);
  m.read_byte(0x19);
  m.master_ack(true);
  m.read_byte(0x00);
  m.master_ack(false);
  m.idle();
  ASSERT_EQ(m.readings.size(), 3u);
  EXPECT_FALSE(m.readings[0].acknowledged);
  EXPECT_TRUE(m.readings[1].acknowledged);
  EXPECT_TRUE(m.readings[2].acknowledged);
}

// How a transfer ends, and which transfers are temperature readings.
struct TransferCase {
  const char* name;
  void (*run)(PortMaster&);
  std::vector<Reading> readings;  // time 0: whatever the ending access
};

void ReadTwo(PortMaster& m, uint8_t address = 0x91) {
  m.start();
  m.write_byte(address);
  m.read_ack(true);
  m.read_byte(0x12);
  m.master_ack(true);
  m.read_byte(0x80);
}

void WritePointer(PortMaster& m, uint8_t pointer) {
  m.start();
  m.write_byte(0x90);
  m.read_ack(true);
  m.write_byte(pointer);
  m.read_ack(true);
  m.stop();
}

TEST(BusReadingsTest, TransfersEndAtIdleStopOrStartAndOnlyTemperatureReadsCount) {
  const Reading r{0, 0x12, 0x80, true, 1};
  const TransferCase cases[] = {
      {"NackThenStop",
       [](PortMaster& m) {
         ReadTwo(m);
         m.master_ack(false);
         m.stop();
       },
       {r}},
      {"PointerWriteThenRepeatedStart",
       [](PortMaster& m) {
         WritePointer(m, 2);
         m.start();
         m.write_byte(0x90);
         m.read_ack(true);
         m.write_byte(0x00);
         m.read_ack(true);
         m.sda(true);
         m.scl(true);
         ReadTwo(m);
         m.master_ack(false);
         m.idle();
       },
       {r}},
      {"ThreeBytesThenStop",
       [](PortMaster& m) {
         ReadTwo(m);
         m.master_ack(true);
         m.read_byte(0xFF);
         m.master_ack(false);
         m.idle();
       },
       {r}},
      // The slave has SDA after an acknowledged byte, so the master's letting go is no STOP;
      // the next START ends the transfer.
      {"AckedLastByteThenStop",
       [](PortMaster& m) {
         ReadTwo(m);
         m.master_ack(true);
         m.stop();
         m.status(true);
         m.start();
       },
       {r}},
      {"OneByte",
       [](PortMaster& m) {
         m.start();
         m.write_byte(0x91);
         m.read_ack(true);
         m.read_byte(0x12);
         m.master_ack(false);
         m.idle();
       },
       {}},
      {"StopInsideTheFirstByte",
       [](PortMaster& m) {
         m.start();
         m.write_byte(0x91);
         m.read_ack(true);
         m.read_byte(0x12);
         m.sda(false);
         m.scl(true);
         m.sda(true);
         m.idle();
       },
       {}},
      // Any of the family's eight addresses is a sensor's reading; the stream keeps those of
      // the run's sensors.
      {"AnotherSensorsAddress",
       [](PortMaster& m) {
         ReadTwo(m, 0x9F);
         m.master_ack(false);
         m.idle();
       },
       {[] {
         Reading at_4f{0, 0x12, 0x80, true, 1};
         at_4f.address = 0x4F;
         return at_4f;
       }()}},
      {"AnAddressOutsideTheFamily",
       [](PortMaster& m) {
         ReadTwo(m, 0xA1);
         m.master_ack(false);
         m.idle();
       },
       {}},
      {"PointerOnTos",
       [](PortMaster& m) {
         WritePointer(m, 3);
         ReadTwo(m);
         m.master_ack(false);
         m.idle();
       },
       {}},
      {"PointerBackOnTemperature",
       [](PortMaster& m) {
         WritePointer(m, 3);
         WritePointer(m, 0);
         ReadTwo(m);
         m.master_ack(false);
         m.idle();
       },
       {r}},
      {"PointerClearedByASupplyCycle",
       [](PortMaster& m) {
         WritePointer(m, 1);
         m.power(false);
         m.power(true);
         ReadTwo(m);
         m.master_ack(false);
         m.idle();
       },
       {r}},
      // SDA released only after SCL has risen in each bit: a STOP on the wire when the slave's
      // bit is 1, but the master takes its samples all the same.
      {"ReleasedWithSclHigh",
       [](PortMaster& m) {
         m.start();
         m.write_byte(0x91);
         m.read_ack(true);
         m.read_byte(0x12, false);
         m.master_ack(true);
         m.read_byte(0x80, false);
         m.master_ack(false);
         m.idle();
       },
       {r}},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortMaster m;
    m.power(true);
    m.idle();
    c.run(m);
    std::vector<Reading> got = m.readings;
    // Times (the end, the supply's start) are each case's own.
    for (Reading& g : got) {
      g.time = 0;
      g.supply_on = 1;
    }
    EXPECT_EQ(got, c.readings);
  }
}

TEST(BusReadingsTest, GarbageNeitherStopsNorConfusesItForLong) {
  PortMaster m;
  std::mt19937 random(75);
  for (int i = 0; i < 2'000'000; ++i) {
    const uint16_t port = static_cast<uint16_t>(kBase - 1 + random() % 5);
    const uint8_t value = static_cast<uint8_t>(random());
    if (random() & 1)
      m.decoder.out(++m.now, port, value);
    else
      m.decoder.in(++m.now, port, value);
  }
  for (const Reading& r : m.readings) EXPECT_LE(r.time, m.now);
  // The next idle and supply bring it back to the program's read.
  m.readings.clear();
  m.power(true);
  m.sda(false);
  m.idle();
  m.measure(true, true, 0x16, 0x80);
  ASSERT_EQ(m.readings.size(), 1u);
  EXPECT_EQ(m.readings[0],
            (Reading{m.now - 1, 0x16, 0x80, true, m.decoder.powered_since().value_or(0)}));
}

// The program's transfers with one sensor's registers, by its 7-bit address.
void Select(PortMaster& m, uint8_t address, uint8_t pointer, std::vector<uint8_t> data = {}) {
  m.start();
  m.write_byte(static_cast<uint8_t>(address << 1));
  m.read_ack(true);
  m.write_byte(pointer);
  m.read_ack(true);
  for (uint8_t byte : data) {
    m.write_byte(byte);
    m.read_ack(true);
  }
  m.stop();
}
void Read(PortMaster& m, uint8_t address, uint8_t byte1, uint8_t byte2, bool answers = true) {
  m.status(true);
  m.start();
  m.write_byte(static_cast<uint8_t>(address << 1 | 1));
  m.read_ack(answers);
  m.read_byte(answers ? byte1 : 0xFF);
  m.master_ack(true);
  m.read_byte(answers ? byte2 : 0xFF);
  m.master_ack(false);
  m.idle();
}
// TOS and THYST read back as the program does after power-on, the pointer then back on the
// temperature.
void ReadLimits(PortMaster& m, uint8_t address, uint8_t tos, uint8_t thyst, bool answers = true) {
  Select(m, address, 3);
  Read(m, address, tos, 0x00, answers);
  Select(m, address, 2);
  Read(m, address, thyst, 0x00, answers);
  Select(m, address, 0);
}

struct SensorCase {
  const char* name;
  void (*run)(PortMaster&);
  // Of each reading: address, bits, and TOS and THYST in whole degrees (0 when not known).
  struct Seen {
    uint8_t address, bits;
    int tos, thyst;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  std::vector<Seen> seen;
};

void PrintTo(const SensorCase::Seen& s, std::ostream* os) {
  *os << std::hex << int{s.address} << std::dec << " at " << int{s.bits} << " bits, TOS " << s.tos
      << " THYST " << s.thyst;
}

TEST(BusReadingsTest, EachSensorByItsAddressWithItsResolutionAndItsLimitsAsReadBack) {
  const SensorCase cases[] = {
      {"EveryAddressAtItsListedResolution",
       [](PortMaster& m) {
         Read(m, 0x48, 0x17, 0x80);
         Read(m, 0x49, 0x17, 0x20);
         Read(m, 0x4C, 0xF5, 0xF0);
         Read(m, 0x4F, 0x17, 0x00);
       },
       {{0x48, 9, 0, 0}, {0x49, 11, 0, 0}, {0x4C, 12, 0, 0}, {0x4F, 9, 0, 0}}},
      {"LimitsReadBackGoWithTheirSensorsReadings",
       [](PortMaster& m) {
         ReadLimits(m, 0x49, 30, 25);
         Read(m, 0x48, 0x17, 0x80);
         Read(m, 0x49, 0x17, 0x20);
         Read(m, 0x49, 0x17, 0x20);
       },
       {{0x48, 9, 0, 0}, {0x49, 11, 30, 25}, {0x49, 11, 30, 25}}},
      // Each part keeps its own pointer: 0x48's on TOS makes its reads limits, not readings.
      {"EachSensorsOwnPointer",
       [](PortMaster& m) {
         Select(m, 0x48, 3);
         Read(m, 0x48, 0x50, 0x00);
         Read(m, 0x49, 0x17, 0x20);
       },
       {{0x49, 11, 0, 0}}},
      {"OneLimitIsNoThermostat",
       [](PortMaster& m) {
         Select(m, 0x49, 3);
         Read(m, 0x49, 30, 0x00);
         Select(m, 0x49, 0);
         Read(m, 0x49, 0x17, 0x20);
       },
       {{0x49, 11, 0, 0}}},
      {"UnansweredLimitReadsAreNone",
       [](PortMaster& m) {
         ReadLimits(m, 0x49, 30, 25, false);
         Read(m, 0x49, 0x17, 0x20);
       },
       {{0x49, 11, 0, 0}}},
      // What the part made of a write only a read tells.
      {"AWrittenLimitIsUnknownUntilReadBack",
       [](PortMaster& m) {
         ReadLimits(m, 0x49, 30, 25);
         Select(m, 0x49, 3, {40, 0x00});
         Select(m, 0x49, 0);
         Read(m, 0x49, 0x17, 0x20);
         ReadLimits(m, 0x49, 40, 25);
         Read(m, 0x49, 0x17, 0x20);
       },
       {{0x49, 11, 0, 0}, {0x49, 11, 40, 25}}},
      // Setting the configuration register (a 12-bit part's resolution) leaves the limits.
      {"AConfigurationWriteKeepsTheLimits",
       [](PortMaster& m) {
         ReadLimits(m, 0x4C, 60, 55);
         Select(m, 0x4C, 1, {0x60});
         Select(m, 0x4C, 0);
         Read(m, 0x4C, 0x17, 0x20);
       },
       {{0x4C, 12, 60, 55}}},
      {"ASupplyCycleForgetsTheLimits",
       [](PortMaster& m) {
         ReadLimits(m, 0x48, 30, 25);
         m.power(false);
         m.power(true);
         Read(m, 0x48, 0x17, 0x80);
       },
       {{0x48, 9, 0, 0}}},
  };
  SensorList sensors;
  sensors.bits = {9, 11, 0, 0, 12, 0, 0, 0};
  for (const SensorCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortMaster m(sensors);
    m.power(true);
    m.idle();
    c.run(m);
    std::vector<SensorCase::Seen> seen;
    for (const Reading& r : m.readings) {
      EXPECT_TRUE(r.acknowledged);
      const Thermostat& t = r.thermostat;
      EXPECT_EQ(t.known, t.high1 != 0) << "TOS bytes without the thermostat known";
      seen.push_back({r.address, r.resolution_bits, t.known ? t.high1 : 0, t.known ? t.hyst1 : 0});
    }
    EXPECT_EQ(seen, c.seen);
  }
}

}  // namespace
}  // namespace readings
