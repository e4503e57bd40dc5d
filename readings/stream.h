// The one stream of readings: every reading decoded from the adapter's port traffic, on its way
// to every output (the CSV log, --once, the chart, the network). The stream keeps the readings
// of the run's sensors, gives each its moment on the wall clock and whether its sensor is in
// alarm, and keeps back what a sensor answers before it has measured.
//
// With a scan the program probes every address once after power-on, with the same read as
// each cycle's: that first read of an address is the probe, and the addresses that answered
// it are the run's sensors (none: 0x48, as the program then goes on with it).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "readings/reading.h"
#include "readings/sensor_list.h"
#include "readings/sink.h"
#include "readings/wall_time.h"

namespace readings {

// The LM75's longest conversion. Until its first conversion ends, the temperature register
// holds its power-on value, 0 °C: a reading taken sooner after the supply came on may be that
// and not a temperature.
constexpr uint64_t kFirstConversionNs = 300'000'000;

// Whether `reading` was taken late enough after power-on to be the sensor's measurement.
constexpr bool AfterTheFirstConversion(const Reading& reading) {
  return sim::ticks_to_ns(reading.time - reading.supply_on) >= kFirstConversionNs;
}

class Stream : public Sink {
 public:
  // Where a reading's wall time comes from. In virtual time, the run's date and the virtual
  // time of the transfer's end: the same run gives the same times. In real time, the host
  // clock as the reading is handed on, which is as its transfer ends: the virtual clock may
  // trail the host's by up to the pacing's slack, and a reading's time is the wall clock's.
  enum class Stamp { kVirtualTime, kHostClock };
  explicit Stream(const RunDate& date, Stamp stamp = Stamp::kVirtualTime)
      : date_(date), stamp_(stamp) {}

  // Every reading from now on goes to `sink` as well, in the order the sinks were added. The
  // sink must outlive the stream's use.
  void add(Sink& sink) { sinks_.push_back(&sink); }

  // The run's sensors (without: the one at 0x48). Before the first reading.
  void set_sensors(const SensorList& sensors) { sensors_ = sensors; }
  const SensorList& sensors() const { return sensors_; }

  // A reading as the decoder took it, on the measuring thread.
  void take(const Reading& reading) override;

  const RunDate& date() const { return date_; }

 private:
  bool of_the_run(const Reading& reading);
  bool alarm(const Reading& reading);

  RunDate date_;
  Stamp stamp_;
  std::vector<Sink*> sinks_;
  SensorList sensors_;
  // Since the supply last came on: which addresses the scan probed and which answered, and
  // the alarm of each sensor.
  std::optional<sim::Ticks> supply_on_;
  std::array<bool, kSensorAddresses> probed_{}, found_{}, alarm_{};
};

// The chip's comparator rule on a sensor's temperature and the limits it holds: the alarm
// begins above TOS and lasts until the temperature is below THYST. `was` is the alarm before.
bool ComparatorAlarm(bool was, int temperature_sixteenths, const Thermostat& limits);

}  // namespace readings
