#include "readings/stream.h"

namespace readings {

void Stream::take(const Reading& decoded) {
  if (!AfterTheFirstConversion(decoded)) return;
  Reading reading = decoded;
  reading.wall = stamp_ == Stamp::kHostClock ? date_.now() : date_.at(reading.time);
  for (Sink* sink : sinks_) sink->take(reading);
}

}  // namespace readings
