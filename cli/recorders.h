// What the options ask to record of a run (--io-log, --screen-log, --trace), attached to the
// machine as its observers for as long as this lives.
#pragma once

#include <memory>
#include <ostream>

#include "sim/machine.h"
#include "trace/io_log.h"
#include "trace/screen_log.h"
#include "trace/vcd_trace.h"

namespace cli {

class Recorders {
 public:
  // Each stream null when its record is not asked for. The trace needs the virtual adapter:
  // on a real port there are no line levels to record.
  Recorders(sim::Machine& machine, std::ostream* io_log, std::ostream* screen_log,
            std::ostream* trace);
  ~Recorders();
  Recorders(const Recorders&) = delete;
  Recorders& operator=(const Recorders&) = delete;

  // Once the program has ended: the trace's last levels and the mark of its end, written
  // before its file closes.
  void finish();

 private:
  sim::Machine& machine_;
  std::unique_ptr<trace::IoLog> io_log_;
  std::unique_ptr<trace::ScreenLog> screen_log_;
  std::unique_ptr<trace::VcdTrace> trace_;
};

}  // namespace cli
