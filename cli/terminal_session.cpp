#include "cli/terminal_session.h"

#include <time.h>
#include <unistd.h>

#include "cli/options.h"

namespace cli {

bool ScreenWillBeDrawn(const Options& o, std::string* why) {
  why->clear();
  if (o.headless || o.once || o.check || o.log == readings::kStandardOutputPath ||
      !isatty(STDOUT_FILENO))
    return false;
  if (!isatty(STDIN_FILENO)) {
    // Keys come from standard input: a person at the terminal would otherwise see nothing at
    // all and not learn why.
    *why = "standard input is not a terminal";
    return false;
  }
  return front::Terminal::usable(why);
}

namespace {
// A program that polls the keyboard does so at least every cycle (about 90 ms); one that has
// not done so for this long may never do so again.
constexpr int64_t kNotPollingMs = 500;
constexpr uint8_t kCtrlC = 0x03;
}  // namespace

TerminalSession::TerminalSession(const std::string& info_line)
    : terminal_(std::make_unique<front::Terminal>(info_line)), last_poll_ms_(now_ms()) {}

TerminalSession::~TerminalSession() {
  std::lock_guard<std::mutex> hold(lock_);
  terminal_.reset();
}

int64_t TerminalSession::now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TerminalSession::draw(const sim::Memory& memory, const std::string& info_line) {
  std::lock_guard<std::mutex> hold(lock_);
  last_poll_ms_.store(now_ms());
  terminal_->set_info_line(info_line);
  terminal_->draw(memory);
}

void TerminalSession::set_chart_enabled(bool enabled) {
  std::lock_guard<std::mutex> hold(lock_);
  terminal_->set_chart_enabled(enabled);
}

void TerminalSession::take(const readings::Reading& reading) {
  std::lock_guard<std::mutex> hold(lock_);
  terminal_->add_reading(reading);
}

void TerminalSession::take_early(const readings::Reading& reading) {
  std::lock_guard<std::mutex> hold(lock_);
  terminal_->add_early_reading(reading);
}

std::vector<uint16_t> TerminalSession::poll_keys(int timeout_ms) {
  std::lock_guard<std::mutex> hold(lock_);
  last_poll_ms_.store(now_ms());
  std::vector<uint16_t> keys;
  keys.swap(queued_);
  for (uint16_t key : terminal_->read_keys(keys.empty() ? timeout_ms : 0)) keys.push_back(key);
  return keys;
}

bool TerminalSession::ctrl_c_while_not_polled() {
  if (now_ms() - last_poll_ms_.load() < kNotPollingMs) return false;
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  if (!hold.owns_lock()) return false;
  bool ctrl_c = false;
  for (uint16_t key : terminal_->read_keys(0)) {
    queued_.push_back(key);
    ctrl_c = ctrl_c || (key & 0xFF) == kCtrlC;
  }
  return ctrl_c;
}

}  // namespace cli
