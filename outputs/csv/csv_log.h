// The CSV log (--log): one line per measurement, or per interval, appended to a file that a
// restart continues.
//
// A row is whole or absent. Each row goes out in one write; when a write fails part way (a
// full disk, the size limit), the file is cut back to where the row began, so that the next
// run appends after a whole line. A log that a killed run left ending mid-row loses that
// fragment at the start.
//
// Nothing of the file costs the measurement time: the measuring thread hands each row to a
// queue, and a thread of the log's own writes it, looks at the path and opens it anew, so that
// a disk that hangs (a network file system) or a reader of a pipe that stalls holds that
// thread, never a cycle. While it is held, rows that do not fit the queue are dropped whole,
// counted (rows_dropped()) and said once. In virtual time, where no cycle has a deadline, the
// measuring thread waits for room instead, and a log on a working disk loses nothing either way.
//
// The log follows its path: when the path no longer names the open file (logrotate renamed it,
// someone removed it), the path is opened anew, and a new file begins with the header; an old
// one must be a readings log. The row being written goes to the new file, so across a rotation
// no reading is lost or written twice. The path is looked at before each row: a symbolic link
// there, or anything but a regular file, is refused, and the log fails (its writes would go
// where the user did not name).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "readings/reading.h"
#include "readings/sensor_list.h"
#include "readings/sink.h"

namespace readings {

class CsvLog : public Sink {
 public:
  // `fd`: the log, open for writing (appending, for a file); closed by the log when `owned`.
  // `path`: its name, for messages and for following a rotation; "-" is standard output, which
  // is never reopened. `interval`: 0 writes every reading; else one row per interval, the
  // newest acknowledged reading at its end (or, when the sensor acknowledged none since the
  // last row, the newest reading, which then says so), for each sensor. `may_drop`: a row
  // that finds the queue full is dropped (real time) rather than waited for (virtual time).
  // `several`: the rows name their sensor (csv_row.h).
  CsvLog(int fd, bool owned, std::string path, sim::Ticks interval = 0, bool may_drop = false,
         bool several = false);
  ~CsvLog() override;
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;

  // Before the first reading: a new log gets its header; an incomplete last line that an
  // earlier run left is removed, and *notice then says so (empty otherwise). False when that
  // write failed (see failure()). Then starts the log's writer.
  bool start(std::string* notice);

  // Called once, from the log's thread, when a write has failed and the log takes no more
  // rows: the run should end its own way. Must be safe from any thread.
  void set_on_failure(std::function<void()> on_failure) { on_failure_ = std::move(on_failure); }
  // Called once, from the log's thread, with what to say when the first row was dropped.
  void set_on_first_drop(std::function<void(const std::string&)> say) { on_drop_ = std::move(say); }

  void take(const Reading& reading) override;

  bool failed() const { return error_.load() != 0; }
  // The log's reader closed its end of the pipe (lm75 --log - | head): the run's output is no
  // longer wanted, which is not lost output.
  bool reader_gone() const;
  // "cannot write 'FILE': No space left on device"
  std::string failure() const;
  // Rows dropped so far because the file or its reader held them up; shared, so that a
  // server's threads may read it for as long as they run.
  std::shared_ptr<const std::atomic<uint64_t>> rows_dropped() const { return dropped_; }
  // Writes what is queued (a reader that does not take it within a second loses it, counted),
  // then closes the log; false when anything failed (the failure is then kept).
  bool close();

 private:
  std::string name() const;
  void queue(std::string row);
  void run();
  bool write_row(const std::string& row);
  bool wait_until_writable();
  bool cut_back(size_t bytes);
  void fail(int error, std::string why = "");
  // The file's state as the log sees it after an open.
  void note_file();
  void follow_path();
  bool cut_incomplete_line(std::string* notice);
  std::string first_line() const;

  int fd_;
  bool owned_;
  const std::string path_;
  const sim::Ticks interval_;
  const bool may_drop_;
  const bool several_;
  const char* const header_;
  // The file, as the log's thread (and start(), before it) sees it.
  bool regular_ = false;
  bool header_due_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::atomic<int> error_{0};
  std::string why_;  // set before error_, when the reason is not errno's
  std::function<void()> on_failure_;
  std::function<void(const std::string&)> on_drop_;
  std::shared_ptr<std::atomic<uint64_t>> dropped_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::atomic<bool> drop_said_{false};

  // The rows on their way to the log's thread.
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> rows_;                   // guarded by lock_
  bool closing_ = false;                           // guarded by lock_
  std::chrono::steady_clock::time_point give_up_;  // on the rows still queued then; by lock_
  std::thread writer_;

  // With an interval, for each sensor: its row for the interval that runs, and when it is due.
  struct Interval {
    std::optional<Reading> pending;
    std::optional<sim::Ticks> due;
  };
  std::array<Interval, kSensorAddresses> intervals_;
};

}  // namespace readings
