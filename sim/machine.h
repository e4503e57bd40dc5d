// The virtual PC: one clock, one I/O bus, the devices on it and the BIOS and DOS models, as
// the program reaches them through the seam (platform/pc.h) or through the x86 runner.
#pragma once

#include <stdint.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/bios/keyboard_bios.h"
#include "sim/bios/screen.h"
#include "sim/bios/time_of_day.h"
#include "sim/bios/video_bios.h"
#include "sim/chips/port_b.h"
#include "sim/chips/timer8254.h"
#include "sim/clock.h"
#include "sim/io_bus.h"
#include "sim/io_observer.h"
#include "sim/memory.h"
#include "sim/screen_observer.h"
#include "sim/sensor/sensor_board.h"
#include "sim/sensor/temperature.h"
#include "sim/start_time.h"
#include "sim/stop.h"

namespace sim {

struct MachineConfig {
  Clock::Mode clock_mode = Clock::Mode::kVirtual;
  uint16_t lpt1 = 0x378;
  uint16_t lpt2 = 0;
  std::optional<uint16_t> adapter_port;  // default: the LPT1 entry
  uint8_t video_mode = 3;
  std::optional<StartTime> start_time;  // default: 12:00:00.00 in virtual time, else host clock
  std::vector<uint16_t> keys;           // waiting in the type-ahead buffer at start
  std::optional<uint64_t> quit_after;   // a key is typed just before this keyboard poll
  TemperatureSource temperature;
  Fault fault = Fault::kNone;
  // More sensors on the bus, or one at 0x48 in place of the LM75 that `temperature` and
  // `fault` describe.
  std::vector<FittedSensor> sensors;
  bool dos_break = false;  // DOS BREAK=ON: the time-of-day call checks for Ctrl+C
  // What DOS puts in the program's PSP as its command tail (after the program's name), at most
  // Machine::kLongestCommandTail bytes; empty: none, as the program has always been started.
  std::string command_tail;
  Ticks port_access_cost = 14;  // about 1 us, an ISA bus cycle, in both modes
  // Real time: the host clock to pace against; the system's when null.
  HostClock* host_clock = nullptr;
  // When set, this device answers at the adapter's base address (a real port) in place of the
  // virtual sensor board; there is then no sensor model and no line levels to watch.
  IoDevice* adapter_device = nullptr;

  // Where the adapter sits: --adapter-port, else LPT1's entry, else LPT2's; 0 for nowhere.
  uint16_t adapter_base() const { return adapter_port ? *adapter_port : lpt1 != 0 ? lpt1 : lpt2; }
};

// Something that types keys while the program runs (the terminal).
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The keys typed since the last call; waits up to timeout_ms (-1: until a key) for one.
  virtual std::vector<uint16_t> poll_keys(int timeout_ms) = 0;
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- What the CPU reaches -----------------------------------------------------------------
  // Inline, as far as the look-up of the device: the timer, polled far more than any other
  // device, and port B, its gate, then have accesses of their own.
  uint8_t in(uint16_t port) {
    if (attention_.load(std::memory_order_relaxed)) attend();
    if (static_cast<uint16_t>(port - kTimerPorts) < 4 && timer_decoded_) {
      // The program's poll of the timer again, with nothing between: on to the change of the
      // byte it reads, as read_timer makes it, where nothing else can happen at that access.
      if (last_in_port_ == port && quick_polls_) {
        const Ticks until = timer_.poll_forecast(port, last_in_time_);
        if (until > clock_.now()) {
          const uint8_t value = timer_.poll_read();
          last_in_value_ = value;
          last_in_time_ = until;
          clock_.leap(until + config_.port_access_cost);
          return value;
        }
      }
      return read_timer(port);
    }
    IoDevice* const device = bus_.owner(port);
    if (device == &timer_) return read_timer(port);
    if (device == &port_b_) return read_port_b(port);
    if (device == board_on_bus_) return read_board(port);
    return read_elsewhere(device, port);
  }
  void out(uint16_t port, uint8_t value) {
    if (attention_.load(std::memory_order_relaxed)) check_halt();
    if (static_cast<uint16_t>(port - kTimerPorts) < 4 && timer_decoded_) {
      if (!quick_timer_writes_) return write_timer(port, value);
      // As write_timer makes it, where nothing else can happen at that access.
      const Ticks now = clock_.now();
      timer_.out(port, value, now);
      last_in_port_ = kWritten;
      clock_.leap(now + config_.port_access_cost);
      return;
    }
    IoDevice* const device = bus_.owner(port);
    if (device == &timer_) return write_timer(port, value);
    if (device == &port_b_) return write_port_b(port, value);
    if (device == board_on_bus_) return write_board(port, value);
    return write_elsewhere(device, port, value);
  }
  Memory& memory() { return memory_; }

  // int 10h
  VideoBios& video() { return video_; }
  // Every int 10h call, for the screen dump: the closing restore of a program is a mode set
  // and a cursor shape, and the dump shows the screen as it stood before them. Queries change
  // nothing.
  void video_call_begins(uint8_t function) {
    if (function == 0x00 || function == 0x01) {
      if (!before_restore_) keep_screen_before_restore();
    } else if (function != 0x03 && function != 0x0F && before_restore_) {
      before_restore_.reset();
    }
  }
  // int 16h
  bool key_waiting();  // AH=01h: one keyboard poll
  // AH=00h: waits; throws Stop{kStopNoKeyWillCome} when no key can ever come.
  uint16_t read_key();
  // The program waits in read_key (at a prompt) rather than polling between its cycles.
  bool waiting_for_key() const { return waiting_for_key_; }
  // int 21h
  TimeOfDay::Reading time_of_day();  // AH=2Ch, the clock alone
  // AH=2Ch as DOS answers a program that left int 23h to DOS: with BREAK=ON a Ctrl+C waiting in
  // the keyboard buffer ends the program (Stop with kBreakAbort) instead.
  TimeOfDay::Reading dos_time_of_day();
  // AH=62h: the program's PSP, where DOS put its command tail (offset 80h: the length, the text,
  // a CR).
  static constexpr uint16_t kPspSegment = 0x1000;
  static constexpr size_t kLongestCommandTail = 126;
  uint16_t psp_segment() const { return kPspSegment; }
  bool break_flag() const { return break_flag_; }
  void set_break_flag(bool on) { break_flag_ = on; }
  [[noreturn]] void terminate(uint8_t exit_code);
  // DOS's own check for Ctrl+C and Ctrl+Break with BREAK=ON: true when one was found and taken
  // from the buffer, so that DOS now calls int 23h.
  bool dos_break_check();

  // --- Around the run -----------------------------------------------------------------------
  void set_key_source(KeySource* source) { key_source_ = source; }
  void set_poll_hook(std::function<void()> hook) { poll_hook_ = std::move(hook); }
  // Types a key from outside (SIGINT, SIGTERM), and another whenever the program has taken
  // the last, until it ends; safe to call from a signal handler.
  void request_key() {
    key_requested_.store(true);
    attention_.store(true);
  }
  // Stops the run from outside, from any thread: the next port access or BIOS call of the
  // program ends the run with Stop{exit_code}, and the halt hook (the CPU emulator's stop, for
  // code that makes no such call) runs at once.
  void halt(int exit_code);
  int halt_requested() const { return halt_exit_code_.load(); }
  void set_halt_hook(std::function<void()> hook);

  Clock& clock() { return clock_; }
  const MachineConfig& config() const { return config_; }
  uint64_t virtual_time_ns() { return ticks_to_ns(clock_.now()); }
  uint64_t keyboard_polls() const { return polls_; }
  // The virtual adapter with its sensor; null on a real port or without an adapter.
  const SensorBoard* sensor_board() const { return board_.get(); }
  SensorBoard* sensor_board() { return board_.get(); }
  // Watchers of the run (the I/O log, the screen log, the readings' decoder), told in the order
  // they were added. Each stays attached until it is removed, and must live that long.
  void add_io_observer(IoObserver* observer);
  void remove_io_observer(IoObserver* observer);
  void add_screen_observer(ScreenObserver* observer);
  void remove_screen_observer(ScreenObserver* observer);
  KeyboardBios& keyboard() { return keyboard_; }
  // The screen as it stood before the program's closing restore (mode set, cursor shape).
  ScreenSnapshot final_screen() const;

 private:
  // At every port access and BIOS call: the stop itself is out of line, off the access's path.
  void check_halt() const {
    if (const int code = halt_exit_code_.load(std::memory_order_relaxed)) stop_from_outside(code);
  }
  [[noreturn]] static void stop_from_outside(int exit_code);
  // A read's look at what came from outside: a stop, a key to type.
  [[gnu::noinline]] void attend();
  class FloatingBus;
  static FloatingBus floating_bus_;
  template <typename Device>
  uint8_t read(Device& device, uint16_t port);
  // Each device's reads apart, so that in() itself only looks the device up.
  [[gnu::noinline]] uint8_t read_timer(uint16_t port);
  [[gnu::noinline]] uint8_t read_timer_otherwise(uint16_t port);
  [[gnu::noinline]] uint8_t read_port_b(uint16_t port);
  [[gnu::noinline]] uint8_t read_elsewhere(IoDevice* device, uint16_t port);
  [[gnu::noinline]] uint8_t read_board(uint16_t port);
  [[gnu::noinline]] uint8_t read_board_paced(uint16_t port);
  template <typename Device>
  void write(Device* device, uint16_t port, uint8_t value);
  [[gnu::noinline]] void write_timer(uint16_t port, uint8_t value);
  [[gnu::noinline]] void write_port_b(uint16_t port, uint8_t value);
  [[gnu::noinline]] void write_elsewhere(IoDevice* device, uint16_t port, uint8_t value);
  [[gnu::noinline]] void write_board(uint16_t port, uint8_t value);
  [[gnu::noinline]] void write_board_paced(uint16_t port, uint8_t value);
  uint8_t finish_read(Ticks now, uint16_t port, uint8_t value);
  // An access in virtual time to a device that never forecasts its reads (port B, the sensor
  // board), as read() and write() make it there: the device's access, the observers, the bus
  // cycle.
  template <typename Device>
  uint8_t plain_read(Device& device, uint16_t port) {
    const Ticks now = clock_.now();
    const uint8_t value = device.in(port, now);
    if (marked(watched_reads_, port)) tell_in(now, port, value);
    last_in_port_ = port;
    last_in_value_ = value;
    last_in_time_ = now;
    clock_.leap(now + config_.port_access_cost);
    return value;
  }
  template <typename Device>
  void plain_write(Device& device, uint16_t port, uint8_t value) {
    const Ticks now = clock_.now();
    device.out(port, value, now);
    if (marked(watched_writes_, port)) tell_out(now, port, value);
    last_in_port_ = kWritten;
    clock_.leap(now + config_.port_access_cost);
  }
  // The observers, told only of the ports they watch, each way: most accesses are watched by
  // none.
  using PortBits = std::array<uint64_t, 0x10000 / 64>;  // a bit per port
  static bool marked(const PortBits& bits, uint16_t port) {
    return (bits[port / 64] >> (port % 64)) & 1;
  }
  [[gnu::noinline]] void tell_in(Ticks now, uint16_t port, uint8_t value);
  [[gnu::noinline]] void tell_out(Ticks now, uint16_t port, uint8_t value);
  // Several observers, each told of its ranges.
  [[gnu::noinline]] void tell_each_in(Ticks now, uint16_t port, uint8_t value);
  [[gnu::noinline]] void tell_each_out(Ticks now, uint16_t port, uint8_t value);
  void mark_watched_ports();
  void type_pending_keys();
  void keep_screen_before_restore();
  void type(const std::vector<uint16_t>& words);

  MachineConfig config_;
  Clock clock_;
  Memory memory_;
  IoBus bus_;
  Timer8254 timer_;
  SystemControlPortB port_b_;
  std::unique_ptr<SensorBoard> board_;
  SensorBoard* board_device_ = nullptr;  // board_, called directly; never null on the bus
  // board_ as the bus knows it, or a device that is on no port when there is none.
  const IoDevice* board_on_bus_ = nullptr;
  bool virtual_time_ = false;
  // The timer answers at all of 0x40..0x43 (no later claim took one over): its accesses then
  // need no look-up on the bus.
  static constexpr uint16_t kTimerPorts = 0x40;
  bool timer_decoded_ = false;
  // In virtual time with no observer of the timer's reads, a poll's access does nothing but
  // read and move the clock.
  bool quick_polls_ = false;
  bool quick_timer_writes_ = false;  // the same for its writes
  struct IoWatcher {
    IoObserver* observer;
    PortRange reads, writes;
  };
  std::vector<IoWatcher> io_observers_;
  PortBits watched_reads_{}, watched_writes_{};
  IoObserver* only_observer_ = nullptr;  // the one observer, when there is just one
  std::vector<ScreenObserver*> screen_observers_;
  VideoBios video_;
  KeyboardBios keyboard_;
  TimeOfDay time_of_day_;
  bool break_flag_ = false;

  KeySource* key_source_ = nullptr;
  std::function<void()> poll_hook_;
  // Set from the signal watchdog's thread (or a handler), read by the program's.
  std::atomic<bool> key_requested_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  // Set after a key request or a halt, so that each access looks at one flag for both.
  std::atomic<bool> attention_{false};
  bool keep_key_waiting_ = false;
  std::atomic<int> halt_exit_code_{0};
  std::mutex halt_lock_;  // halt() comes from another thread than the one that sets the hook
  std::function<void()> halt_hook_;
  uint64_t polls_ = 0;
  bool waiting_for_key_ = false;

  // The last port read, for skipping a poll ahead to the next change of what it reads.
  // The port of the last access when that was a read, else kWritten.
  static constexpr uint32_t kWritten = 0x10000;
  uint32_t last_in_port_ = kWritten;
  uint8_t last_in_value_ = 0;
  Ticks last_in_time_ = 0;

  std::optional<ScreenSnapshot> before_restore_;
};

}  // namespace sim
