#include "trace/screen_log.h"

namespace trace {

void ScreenLog::keyboard_poll(uint64_t poll, sim::Ticks now, const sim::ScreenSnapshot& screen) {
  out_ << "{\"poll\":" << poll << ",\"virtual_time_ns\":" << sim::ticks_to_ns(now)
       << ",\"text\":" << sim::screen_text_json(screen) << "}\n";
}

}  // namespace trace
