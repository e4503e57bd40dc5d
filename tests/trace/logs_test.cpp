// The I/O log and the screen log as observers of the machine: what they write, and that the
// machine tells every observer, in the order they were added, until one is removed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim/machine.h"
#include "tests/program/run_fixture.h"
#include "trace/io_log.h"
#include "trace/screen_log.h"

namespace {

// Writes what it hears in the log's own words, behind a tag, so two of them show their order.
class Tagged : public sim::IoObserver {
 public:
  Tagged(std::ostream& out, const char* tag, sim::PortRange ports = {})
      : log_(out), out_(out), tag_(tag), ports_(ports) {}
  sim::PortRange watched_ports() const override { return ports_; }
  void in(sim::Ticks now, uint16_t port, uint8_t value) override {
    out_ << tag_;
    log_.in(now, port, value);
  }
  void out(sim::Ticks now, uint16_t port, uint8_t value) override {
    out_ << tag_;
    log_.out(now, port, value);
  }

 private:
  trace::IoLog log_;
  std::ostream& out_;
  const char* tag_;
  sim::PortRange ports_;
};

TEST(IoLogTest, EveryAccessOnceToEachObserverInTheirOrderUntilRemoved) {
  sim::Machine machine(test::VirtualPc());
  std::ostringstream text;
  Tagged first(text, "a "), second(text, "b ");
  machine.add_io_observer(&first);
  machine.add_io_observer(&second);
  machine.out(0x378, 0x80);
  machine.in(0x2F8);  // no device: reads 0xFF
  machine.remove_io_observer(&first);
  machine.out(0x61, 0x01);
  const std::string t1 = std::to_string(sim::ticks_to_ns(14));
  const std::string t2 = std::to_string(sim::ticks_to_ns(28));
  EXPECT_EQ(text.str(),
            "a 0 out 0x0378 0x80\nb 0 out 0x0378 0x80\n"
            "a " +
                t1 + " in 0x02f8 0xff\nb " + t1 +
                " in 0x02f8 0xff\n"
                "b " +
                t2 + " out 0x0061 0x01\n");
}

TEST(IoLogTest, AWatcherOfSomePortsHearsThoseAloneAndTheOthersStillHearAll) {
  sim::Machine machine(test::VirtualPc());
  std::ostringstream text;
  Tagged adapter(text, "a ", {0x378, 3}), all(text, "b ");
  machine.add_io_observer(&adapter);
  machine.add_io_observer(&all);
  // Each register of the range, and the ports on either side of it.
  machine.out(0x377, 0x01);
  machine.out(0x378, 0x80);
  machine.in(0x379);
  machine.in(0x37A);
  machine.in(0x37B);
  machine.in(0x42);
  std::istringstream lines(text.str());
  std::string heard, line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string tag, ns, way, port;
    fields >> tag >> ns >> way >> port;
    heard += tag + ":" + port + " ";
  }
  EXPECT_EQ(heard,
            "b:0x0377 a:0x0378 b:0x0378 a:0x0379 b:0x0379 a:0x037a b:0x037a b:0x037b b:0x0042 ");
}

// The rows of an 80-column screen as the log writes them, the first one given.
std::string Rows(const std::string& first) {
  std::string json = "[\"" + first + std::string(80 - first.size(), ' ') + "\"";
  for (int row = 1; row < 25; ++row) json += ",\"" + std::string(80, ' ') + "\"";
  return json + "]";
}

TEST(ScreenLogTest, OneLineAPollWithItsNumberTimeAndTheScreensRows) {
  sim::Machine machine(test::VirtualPc());
  std::ostringstream text;
  trace::ScreenLog log(text);
  machine.add_screen_observer(&log);
  machine.key_waiting();
  machine.video().set_cursor_position(0, 0);
  machine.video().write_char_attr('H', 0x07, 1);
  machine.out(0x61, 0x00);
  machine.key_waiting();
  machine.remove_screen_observer(&log);
  machine.key_waiting();
  EXPECT_EQ(text.str(),
            "{\"poll\":1,\"virtual_time_ns\":0,\"text\":" + Rows("") +
                "}\n{\"poll\":2,\"virtual_time_ns\":" + std::to_string(sim::ticks_to_ns(14)) +
                ",\"text\":" + Rows("H") + "}\n");
}

}  // namespace
