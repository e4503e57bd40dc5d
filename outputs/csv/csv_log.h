// The CSV log (--log): one line per measurement, or per interval, appended to a file that a
// restart continues.
//
// A row is whole or absent. Each row goes out in one write; when a write fails part way (a
// full disk, the size limit), the file is cut back to where the row began, so that the next
// run appends after a whole line. A log that a killed run left ending mid-row loses that
// fragment at the start.
//
// The log follows its path: when the path no longer names the open file (logrotate renamed it,
// someone removed it), the path is opened anew, and a new file begins with the header. The row
// being written goes to the new file, so across a rotation no reading is lost or written twice.
// The path is looked at once per row, on the measuring thread: a stat, compared with the open
// file's device and inode.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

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
  // last row, the newest reading, which then says so), for each sensor. `several`: the rows
  // name their sensor (csv_row.h).
  CsvLog(int fd, bool owned, std::string path, sim::Ticks interval = 0, bool several = false);
  ~CsvLog() override;
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;

  // Before the first reading: a new log gets its header; an incomplete last line that an
  // earlier run left is removed, and *notice then says so (empty otherwise). False when that
  // write failed (see failure()).
  bool start(std::string* notice);

  // Called once, on the measuring thread, when a write has failed and the log takes no more
  // rows: the run should end its own way.
  void set_on_failure(std::function<void()> on_failure) { on_failure_ = std::move(on_failure); }

  void take(const Reading& reading) override;

  bool failed() const { return error_ != 0; }
  // The log's reader closed its end of the pipe (lm75 --log - | head): the run's output is no
  // longer wanted, which is not lost output.
  bool reader_gone() const;
  // "cannot write 'FILE': No space left on device"
  std::string failure() const;
  // Closes the log; false when that failed (the failure is then kept).
  bool close();

 private:
  std::string name() const;
  bool write_row(const std::string& row);
  bool cut_back(size_t bytes);
  void fail(int error);
  // The file's state as the log sees it after an open.
  void note_file();
  void follow_path();
  bool cut_incomplete_line(std::string* notice);

  int fd_;
  bool owned_;
  const std::string path_;
  const sim::Ticks interval_;
  const bool several_;
  const char* const header_;
  bool regular_ = false;
  bool header_due_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int error_ = 0;
  std::function<void()> on_failure_;

  // With an interval, for each sensor: its row for the interval that runs, and when it is due.
  struct Interval {
    std::optional<Reading> pending;
    std::optional<sim::Ticks> due;
  };
  std::array<Interval, kSensorAddresses> intervals_;
};

}  // namespace readings
