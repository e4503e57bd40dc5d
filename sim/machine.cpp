#include "sim/machine.h"

#include <algorithm>

#include "sim/bios/keys.h"

namespace sim {

namespace {

constexpr uint16_t kPortB = 0x61;
constexpr uint32_t kEquipmentWord = 0x410;
// Escape: the key typed for --quit-after and for SIGINT and SIGTERM.
constexpr uint16_t kQuitKey = 0x011B;

template <typename Observer>
void Remove(std::vector<Observer*>& observers, Observer* observer) {
  observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

}  // namespace

// A port that nobody claims: the floating data bus.
class Machine::FloatingBus final : public IoDevice {
 public:
  uint8_t in(uint16_t, Ticks) override { return 0xFF; }
  void out(uint16_t, uint8_t, Ticks) override {}
  Ticks next_change(uint16_t, Ticks now) override { return now; }
};

Machine::FloatingBus Machine::floating_bus_;

Machine::Machine(const MachineConfig& config)
    : config_(config),
      clock_(config.clock_mode, config.host_clock),
      port_b_(timer_),
      video_(memory_),
      keyboard_(memory_) {
  break_flag_ = config_.dos_break;
  bus_.claim(kTimerPorts, 4, &timer_);
  bus_.claim(kPortB, 1, &port_b_);

  memory_.write16(bda::kLpt1, config_.lpt1);
  memory_.write16(bda::kLpt1 + 2, config_.lpt2);
  const int printers = (config_.lpt1 != 0) + (config_.lpt2 != 0);
  // Equipment word: printers in bits 14-15, initial video in bits 4-5 (11 monochrome, 10 colour
  // 80 columns, 01 colour 40 columns).
  const uint16_t video_bits = config_.video_mode == 7   ? 0x30
                              : config_.video_mode <= 1 ? 0x10
                                                        : 0x20;
  memory_.write16(kEquipmentWord, static_cast<uint16_t>(printers << 14 | video_bits));

  const uint16_t adapter = config_.adapter_base();
  if (adapter != 0 && config_.adapter_device) {
    bus_.claim(adapter, 3, config_.adapter_device);
    config_.adapter_device->attach(clock_);
  } else if (adapter != 0) {
    board_ =
        std::make_unique<SensorBoard>(adapter, config_.temperature, config_.fault, config_.sensors);
    bus_.claim(adapter, 3, board_.get());
    board_device_ = board_.get();
  }

  // The command tail, as DOS's EXEC writes it into the PSP of the program it starts.
  const uint32_t tail = uint32_t{kPspSegment} * 16 + 0x80;
  const size_t length = std::min(config_.command_tail.size(), kLongestCommandTail);
  memory_.write8(tail, static_cast<uint8_t>(length));
  for (size_t i = 0; i < length; ++i)
    memory_.write8(tail + 1 + static_cast<uint32_t>(i),
                   static_cast<uint8_t>(config_.command_tail[i]));
  memory_.write8(tail + 1 + static_cast<uint32_t>(length), 0x0D);

  timer_decoded_ = true;
  for (uint16_t port = kTimerPorts; port < kTimerPorts + 4; ++port)
    if (bus_.owner(port) != &timer_) timer_decoded_ = false;
  board_on_bus_ = board_device_ ? static_cast<const IoDevice*>(board_device_) : &floating_bus_;
  virtual_time_ = clock_.mode() == Clock::Mode::kVirtual;
  mark_watched_ports();

  video_.power_on(config_.video_mode);
  keyboard_.power_on();
  type(config_.keys);

  StartTime start = config_.start_time                         ? *config_.start_time
                    : config_.clock_mode == Clock::Mode::kReal ? host_start_time()
                                                               : StartTime{};
  time_of_day_.set(start.hours, start.minutes, start.seconds, start.hundredths, clock_.now());
}

Machine::~Machine() = default;

void Machine::add_io_observer(IoObserver* observer) {
  io_observers_.push_back({observer, observer->watched_reads(), observer->watched_writes()});
  mark_watched_ports();
}

void Machine::remove_io_observer(IoObserver* observer) {
  io_observers_.erase(
      std::remove_if(io_observers_.begin(), io_observers_.end(),
                     [observer](const IoWatcher& w) { return w.observer == observer; }),
      io_observers_.end());
  mark_watched_ports();
}

void Machine::add_screen_observer(ScreenObserver* observer) {
  screen_observers_.push_back(observer);
}

void Machine::remove_screen_observer(ScreenObserver* observer) {
  Remove(screen_observers_, observer);
}

void Machine::halt(int exit_code) {
  halt_exit_code_.store(exit_code);
  attention_.store(true);
  std::lock_guard<std::mutex> hold(halt_lock_);
  if (halt_hook_) halt_hook_();
}

void Machine::set_halt_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(halt_lock_);
  halt_hook_ = std::move(hook);
}

void Machine::stop_from_outside(int exit_code) {
  throw Stop{exit_code, "stopped from outside"};
}

void Machine::attend() {
  // Taken down before the flags are looked at: a request that comes meanwhile raises it again.
  attention_.store(false);
  if (halt_exit_code_.load()) {
    attention_.store(true);  // every later access stops as well
    check_halt();
  }
  if (key_requested_.load()) type_pending_keys();
}

uint8_t Machine::read_port_b(uint16_t port) {
  return virtual_time_ ? plain_read(port_b_, port) : read(port_b_, port);
}

uint8_t Machine::read_elsewhere(IoDevice* device, uint16_t port) {
  return read(device ? *device : floating_bus_, port);
}

// The sensor board's accesses, in two functions each: in virtual time the access alone, kept
// apart from what the paced one needs.
uint8_t Machine::read_board(uint16_t port) {
  if (!virtual_time_) return read_board_paced(port);
  return plain_read(*board_device_, port);
}

uint8_t Machine::read_board_paced(uint16_t port) {
  return read(*board_device_, port);
}

uint8_t Machine::read_timer(uint16_t port) {
  // The program's poll of the timer, as read() makes it, in the timer's own two steps.
  if (last_in_port_ == port) {
    const Ticks until = timer_.poll_forecast(port, last_in_time_);
    if (until > clock_.now()) {
      clock_.wait_until(until);
      if (clock_.now() == until) return finish_read(until, port, timer_.poll_read());
      return finish_read(clock_.now(), port, timer_.in(port, clock_.now()));
    }
  }
  return read_timer_otherwise(port);
}

uint8_t Machine::read_timer_otherwise(uint16_t port) {
  return read(timer_, port);
}

inline uint8_t Machine::finish_read(Ticks now, uint16_t port, uint8_t value) {
  if (marked(watched_reads_, port)) tell_in(now, port, value);
  last_in_port_ = port;
  last_in_value_ = value;
  last_in_time_ = now;
  clock_.spend(config_.port_access_cost);
  return value;
}

template <typename Device>
inline uint8_t Machine::read(Device& device, uint16_t port) {
  // A poll that would read the same value again moves on to the next change of what it reads.
  // Nothing has been written since the last read, so the device tells that change from the
  // state that read left, and the read at the present time need not be worked out at all.
  const bool repeated = last_in_port_ == port;
  bool skipped = false;
  if (repeated) {
    const Ticks unchanged_until = device.next_change(port, last_in_time_);
    skipped = unchanged_until > clock_.now();
    if (skipped) clock_.wait_until(unchanged_until);
  }
  Ticks now = clock_.now();
  uint8_t value = device.in(port, now);
  if (repeated && !skipped && value == last_in_value_) {
    // The same value although the last read's change is due: a device that could not tell
    // then may tell now.
    const Ticks next = device.next_change(port, now);
    if (next > now) {
      clock_.wait_until(next);
      now = clock_.now();
      value = device.in(port, now);
    }
  }
  return finish_read(now, port, value);
}

template <typename Device>
inline void Machine::write(Device* device, uint16_t port, uint8_t value) {
  const Ticks now = clock_.now();
  if (device) device->out(port, value, now);
  if (marked(watched_writes_, port)) tell_out(now, port, value);
  last_in_port_ = kWritten;
  clock_.spend(config_.port_access_cost);
}

void Machine::write_timer(uint16_t port, uint8_t value) {
  write(&timer_, port, value);
}

void Machine::write_port_b(uint16_t port, uint8_t value) {
  if (virtual_time_) return plain_write(port_b_, port, value);
  write(&port_b_, port, value);
}

void Machine::write_elsewhere(IoDevice* device, uint16_t port, uint8_t value) {
  write(device, port, value);
}

void Machine::write_board(uint16_t port, uint8_t value) {
  if (!virtual_time_) return write_board_paced(port, value);
  plain_write(*board_device_, port, value);
}

void Machine::write_board_paced(uint16_t port, uint8_t value) {
  write(board_device_, port, value);
}

void Machine::tell_in(Ticks now, uint16_t port, uint8_t value) {
  if (only_observer_) return only_observer_->in(now, port, value);
  tell_each_in(now, port, value);
}

void Machine::tell_each_in(Ticks now, uint16_t port, uint8_t value) {
  for (const IoWatcher& w : io_observers_)
    if (w.reads.contains(port)) w.observer->in(now, port, value);
}

void Machine::tell_out(Ticks now, uint16_t port, uint8_t value) {
  if (only_observer_) return only_observer_->out(now, port, value);
  tell_each_out(now, port, value);
}

void Machine::tell_each_out(Ticks now, uint16_t port, uint8_t value) {
  for (const IoWatcher& w : io_observers_)
    if (w.writes.contains(port)) w.observer->out(now, port, value);
}

void Machine::mark_watched_ports() {
  auto mark = [](PortBits& bits, const PortRange& ports) {
    for (uint32_t port = ports.first; port < ports.first + ports.count && port <= 0xFFFF; ++port)
      bits[port / 64] |= uint64_t{1} << (port % 64);
  };
  watched_reads_.fill(0);
  watched_writes_.fill(0);
  for (const IoWatcher& w : io_observers_) {
    mark(watched_reads_, w.reads);
    mark(watched_writes_, w.writes);
  }
  // One observer watches every port marked: it is told without a look at its ranges.
  only_observer_ = io_observers_.size() == 1 ? io_observers_.front().observer : nullptr;
  quick_polls_ = quick_timer_writes_ = clock_.mode() == Clock::Mode::kVirtual;
  for (uint16_t port = kTimerPorts; port < kTimerPorts + 4; ++port) {
    if (marked(watched_reads_, port)) quick_polls_ = false;
    if (marked(watched_writes_, port)) quick_timer_writes_ = false;
  }
}

void Machine::keep_screen_before_restore() {
  before_restore_ = video_.snapshot();
}

void Machine::type_pending_keys() {
  // A key asked for from outside stays waiting until the program ends: one that answers the
  // port prompt leaves the measurement loop another to end on.
  if (key_requested_.exchange(false)) keep_key_waiting_ = true;
  if (keep_key_waiting_ && !keyboard_.has_key()) keyboard_.type(kQuitKey);
  if (key_source_) type(key_source_->poll_keys(0));
}

void Machine::type(const std::vector<uint16_t>& words) {
  // A zero word is Ctrl+Break, which the keyboard BIOS handles apart from the keys it buffers.
  for (uint16_t word : words) {
    if (word == 0)
      keyboard_.type_ctrl_break();
    else
      keyboard_.type(word);
  }
}

bool Machine::key_waiting() {
  check_halt();
  // In real time the keyboard and the screen keep step with the wall clock: the lead that the
  // timer polls since the last poll ran up is paid back here, in one sleep.
  clock_.hold_until(clock_.now());
  before_restore_.reset();
  ++polls_;
  if (config_.quit_after && polls_ == *config_.quit_after) keyboard_.type(kQuitKey);
  type_pending_keys();
  if (!screen_observers_.empty()) {
    const ScreenSnapshot screen = video_.snapshot();
    for (ScreenObserver* observer : screen_observers_)
      observer->keyboard_poll(polls_, clock_.now(), screen);
  }
  if (poll_hook_) poll_hook_();
  return keyboard_.has_key();
}

uint16_t Machine::read_key() {
  before_restore_.reset();
  // The prompt shows, and a key typed ahead is taken, no earlier than its virtual time.
  clock_.hold_until(clock_.now());
  struct Waiting {
    bool& flag;
    explicit Waiting(bool& f) : flag(f) { flag = true; }
    ~Waiting() { flag = false; }
  } waiting(waiting_for_key_);
  for (;;) {
    check_halt();
    type_pending_keys();
    if (keyboard_.has_key()) return keyboard_.take();
    if (poll_hook_) poll_hook_();
    if (key_source_) {
      type(key_source_->poll_keys(100));
      clock_.catch_up();
      continue;
    }
    if (clock_.mode() == Clock::Mode::kReal && key_requested_.load()) continue;
    throw Stop{kStopNoKeyWillCome, "the program waits for a key that nothing will type"};
  }
}

bool Machine::dos_break_check() {
  if (!keyboard_.has_key()) return false;
  uint16_t word = keyboard_.peek();
  if (word != 0 && (word & 0xFF) != 0x03) return false;
  keyboard_.take();
  return true;
}

TimeOfDay::Reading Machine::time_of_day() {
  return time_of_day_.read(clock_.now());
}

TimeOfDay::Reading Machine::dos_time_of_day() {
  // DOS calls int 23h; its own handler ends the program on the spot.
  if (break_flag_ && dos_break_check()) throw BreakAbort();
  return time_of_day();
}

void Machine::terminate(uint8_t exit_code) {
  throw Stop{exit_code, ""};
}

ScreenSnapshot Machine::final_screen() const {
  return before_restore_ ? *before_restore_ : video_.snapshot();
}

}  // namespace sim
