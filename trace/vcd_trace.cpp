#include "trace/vcd_trace.h"

#include <stdio.h>

namespace trace {

namespace {

struct Signal {
  char id;
  const char* name;
};
constexpr Signal kSignalNames[] = {{'!', "scl"}, {'"', "sda"}, {'#', "vcc"}};

}  // namespace

VcdTrace::VcdTrace(std::ostream& out) : out_(out) {
  out_ << "$version lm75 virtual PC $end\n"
       << "$timescale 1ns $end\n"
       << "$scope module lm75_adapter $end\n";
  for (const Signal& s : kSignalNames) out_ << "$var wire 1 " << s.id << ' ' << s.name << " $end\n";
  out_ << "$upscope $end\n"
       << "$enddefinitions $end\n";
}

VcdTrace::~VcdTrace() {
  flush();
}

void VcdTrace::change(Ticks now, bool scl, bool sda, bool vcc) {
  uint64_t ns = sim::ticks_to_ns(now);
  if (ns < pending_ns_) ns = pending_ns_;
  if (have_pending_ && ns != pending_ns_) write_pending();
  pending_ns_ = ns;
  pending_[0] = scl;
  pending_[1] = sda;
  pending_[2] = vcc;
  have_pending_ = true;
}

void VcdTrace::write_pending() {
  if (!have_pending_) return;
  have_pending_ = false;
  char line[32];
  if (!started_) {
    snprintf(line, sizeof line, "#%llu\n", static_cast<unsigned long long>(pending_ns_));
    out_ << line << "$dumpvars\n";
    for (int i = 0; i < kSignals; ++i) {
      out_ << (pending_[i] ? '1' : '0') << kSignalNames[i].id << '\n';
      written_[i] = pending_[i];
    }
    out_ << "$end\n";
    started_ = true;
    written_ns_ = pending_ns_;
    return;
  }
  bool stamped = pending_ns_ == written_ns_;
  for (int i = 0; i < kSignals; ++i) {
    if (pending_[i] == written_[i]) continue;
    if (!stamped) {
      snprintf(line, sizeof line, "#%llu\n", static_cast<unsigned long long>(pending_ns_));
      out_ << line;
      stamped = true;
      written_ns_ = pending_ns_;
    }
    out_ << (pending_[i] ? '1' : '0') << kSignalNames[i].id << '\n';
    written_[i] = pending_[i];
  }
}

void VcdTrace::flush() {
  write_pending();
  out_.flush();
}

void VcdTrace::finish(Ticks now) {
  write_pending();
  const uint64_t ns = sim::ticks_to_ns(now);
  if (started_ && ns > written_ns_) {
    out_ << '#' << ns << '\n';
    written_ns_ = ns;
  }
  out_.flush();
}

}  // namespace trace
