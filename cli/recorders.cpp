#include "cli/recorders.h"

namespace cli {

Recorders::Recorders(sim::Machine& machine, std::ostream* io_log, std::ostream* screen_log,
                     std::ostream* trace)
    : machine_(machine) {
  if (io_log) {
    io_log_ = std::make_unique<trace::IoLog>(*io_log);
    machine_.add_io_observer(io_log_.get());
  }
  if (screen_log) {
    screen_log_ = std::make_unique<trace::ScreenLog>(*screen_log);
    machine_.add_screen_observer(screen_log_.get());
  }
  if (trace && machine_.sensor_board()) {
    trace_ = std::make_unique<trace::VcdTrace>(*trace);
    machine_.sensor_board()->add_line_observer(trace_.get());
  }
}

Recorders::~Recorders() {
  if (io_log_) machine_.remove_io_observer(io_log_.get());
  if (screen_log_) machine_.remove_screen_observer(screen_log_.get());
  if (trace_) machine_.sensor_board()->remove_line_observer(trace_.get());
}

void Recorders::finish() {
  if (trace_) trace_->finish(machine_.clock().now());
}

}  // namespace cli
