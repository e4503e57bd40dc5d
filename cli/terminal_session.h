// The terminal while a run draws on it: the PC screen at every keyboard poll, the terminal's
// keys as the PC's keys, and one lock around every use of ncurses, so that the signal
// watchdog can read the keys itself when the program has stopped reading the keyboard.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "front/terminal.h"
#include "readings/sink.h"
#include "sim/machine.h"

namespace cli {

struct Options;

// Whether the run will draw the PC screen in this terminal: not when an option asks for no
// screen (--headless, --once, --check, --log -), when standard output or input is no
// terminal, or when the terminal type cannot place the cursor (TERM=dumb). *why: the reason
// to tell a person, where one is owed (a terminal that was there but cannot be used);
// otherwise empty.
bool ScreenWillBeDrawn(const Options& options, std::string* why);

// It takes the stream's readings for the chart as one of its sinks.
class TerminalSession : public sim::KeySource, public readings::Sink {
 public:
  // Takes over the terminal; throws std::runtime_error when it cannot drive it.
  explicit TerminalSession(const std::string& info_line);
  ~TerminalSession() override;

  // Shows the PC screen as `memory` holds it, with the info line and the chart.
  void draw(const sim::Memory& memory, const std::string& info_line);
  void set_chart_enabled(bool enabled);
  void take(const readings::Reading& reading) override;
  void take_early(const readings::Reading& reading) override;

  std::vector<uint16_t> poll_keys(int timeout_ms) override;
  // From the watchdog thread: when the program has not polled for a while, reads the keys
  // itself (they wait for the program's next poll) and tells whether Ctrl+C was among them.
  bool ctrl_c_while_not_polled();

 private:
  static int64_t now_ms();

  std::mutex lock_;
  std::unique_ptr<front::Terminal> terminal_;
  std::vector<uint16_t> queued_;
  std::atomic<int64_t> last_poll_ms_;
};

}  // namespace cli
