#include "outputs/csv/csv_log.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "outputs/csv/csv_row.h"

namespace readings {

namespace {

// About 6 minutes of rows at 11 a second, 256 KiB: what a disk that stalls for a while, or a
// reader that pauses, may hold up before rows are dropped.
constexpr size_t kQueuedRows = 4096;
// How long a reader that takes nothing may hold the end of the run with what is still queued.
constexpr int kLastRowsMs = 1000;

}  // namespace

CsvLog::CsvLog(int fd, bool owned, std::string path, sim::Ticks interval, bool may_drop,
               bool several)
    : fd_(fd),
      owned_(owned),
      path_(std::move(path)),
      interval_(interval),
      may_drop_(may_drop),
      several_(several),
      header_(CsvHeader(several)) {
  note_file();
}

CsvLog::~CsvLog() {
  close();
}

void CsvLog::note_file() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return;
  regular_ = S_ISREG(st.st_mode);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // A pipe or a terminal is a new log each time.
  header_due_ = !regular_ || st.st_size == 0;
}

bool CsvLog::start(std::string* notice) {
  notice->clear();
  if (!header_due_ && !cut_incomplete_line(notice)) return false;
  if (header_due_ && !write_row(header_)) return false;
  header_due_ = false;
  writer_ = std::thread([this] { run(); });
  return true;
}

// The file is read through a descriptor of its own: the log's may be write-only.
bool CsvLog::cut_incomplete_line(std::string* notice) {
  const int in = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return true;
  struct stat st;
  off_t end = fstat(in, &st) == 0 ? st.st_size : 0;
  off_t line_end = end;  // just after the last line end
  char last = '\n';
  if (end > 0 && pread(in, &last, 1, end - 1) == 1 && last != '\n') {
    // Back from the end to the last line end; with none, the whole file is the fragment. A
    // file that cannot be read to the end is left as it is.
    char chunk[4096];
    bool found = false, read_all = true;
    for (off_t at = end; at > 0 && !found;) {
      const off_t from = at > static_cast<off_t>(sizeof chunk) ? at - sizeof chunk : 0;
      const ssize_t n = pread(in, chunk, static_cast<size_t>(at - from), from);
      if (n != at - from) {
        read_all = false;
        break;
      }
      for (ssize_t i = n; i-- > 0 && !found;)
        if (chunk[i] == '\n') {
          line_end = from + i + 1;
          found = true;
        }
      at = from;
    }
    if (!found && read_all) line_end = 0;
  }
  ::close(in);
  if (line_end == end) return true;
  if (ftruncate(fd_, line_end) != 0) {
    fail(errno);
    return false;
  }
  *notice = name() + " ended in an incomplete line (" + std::to_string(end - line_end) +
            " bytes) that an earlier run left; it is removed";
  // Nothing but that fragment was there: the log begins anew.
  header_due_ = line_end == 0;
  return true;
}

void CsvLog::take(const Reading& reading) {
  if (failed()) return;
  if (interval_ == 0) {
    queue(CsvLine(reading, several_));
    return;
  }
  // Each sensor's intervals run from its own first reading: a cycle reads one after another.
  Interval& sensor = intervals_[SensorList::Index(reading.address)];
  std::optional<Reading>& pending = sensor.pending;
  if (reading.acknowledged || !pending || !pending->acknowledged) pending = reading;
  if (!sensor.due) sensor.due = reading.time;
  if (reading.time < *sensor.due) return;
  *sensor.due += ((reading.time - *sensor.due) / interval_ + 1) * interval_;
  queue(CsvLine(*pending, several_));
  pending.reset();
}

void CsvLog::queue(std::string row) {
  std::unique_lock<std::mutex> hold(lock_);
  if (rows_.size() >= kQueuedRows) {
    if (may_drop_) {
      dropped_->fetch_add(1, std::memory_order_relaxed);
      changed_.notify_one();  // the log's thread says so
      return;
    }
    changed_.wait(hold, [this] { return rows_.size() < kQueuedRows || failed(); });
  }
  rows_.push_back(std::move(row));
  hold.unlock();
  changed_.notify_one();
}

void CsvLog::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] {
      return !rows_.empty() || closing_ ||
             (dropped_->load(std::memory_order_relaxed) != 0 && !drop_said_.load());
    });
    if (dropped_->load(std::memory_order_relaxed) != 0 && !drop_said_.exchange(true) && on_drop_) {
      hold.unlock();
      on_drop_(name() +
               " takes the rows slower than they come (a reader that does not read, or a disk "
               "that hangs): rows are dropped, whole, and counted (lm75_log_rows_dropped_total)");
      hold.lock();
    }
    if (rows_.empty()) {
      if (closing_) return;
      continue;
    }
    std::string row = std::move(rows_.front());
    rows_.pop_front();
    hold.unlock();
    changed_.notify_all();  // room for a measuring thread that waits for it
    if (!failed()) {
      follow_path();
      if (!failed()) write_row((header_due_ ? header_ : "") + row);
    }
    hold.lock();
  }
}

std::string CsvLog::first_line() const {
  const int in = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "";
  char head[256];
  const ssize_t n = pread(in, head, sizeof head, 0);
  ::close(in);
  if (n <= 0) return "";
  const std::string_view text(head, static_cast<size_t>(n));
  return std::string(text.substr(0, text.find('\n') + 1));
}

void CsvLog::follow_path() {
  if (!regular_ || path_ == kStandardOutputPath) return;
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      fail(ELOOP, "it has become a symbolic link, which the log does not write through");
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      fail(EINVAL, "it has become something other than a regular file");
      return;
    }
    if (st.st_dev == device_ && st.st_ino == inode_) {
      // Emptied where it is (logrotate's copytruncate): the rows go on at its top, under a
      // header.
      if (st.st_size == 0) header_due_ = true;
      return;
    }
  }
  const int fd = ::open(path_.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP)
      fail(ELOOP, "it has become a symbolic link, which the log does not write through");
    else if (errno == ENXIO)
      fail(ENXIO, "it has become something other than a regular file");
    else
      fail(errno);
    return;
  }
  if (owned_) ::close(fd_);
  fd_ = fd;
  owned_ = true;
  note_file();
  if (!regular_) {
    fail(EINVAL, "it has become something other than a regular file");
    return;
  }
  // Put there by someone else: rows go only under the header of a readings log.
  if (!header_due_ && first_line() != kCsvHeader)
    fail(EINVAL, "it has been replaced by a file that is not a readings log");
}

bool CsvLog::wait_until_writable() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (closing_ && std::chrono::steady_clock::now() > give_up_) return false;
    }
    struct pollfd out = {fd_, POLLOUT, 0};
    if (poll(&out, 1, 100) > 0) return true;
  }
}

bool CsvLog::write_row(const std::string& row) {
  size_t done = 0;
  while (done < row.size()) {
    const ssize_t n = ::write(fd_, row.data() + done, row.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A reader that lags: the rest of this row waits for it (a pipe takes a row whole or
      // not at all, a terminal may take a part); the rows behind it wait in the queue.
      if (wait_until_writable()) continue;
      if (done == 0) {
        dropped_->fetch_add(1, std::memory_order_relaxed);
        return false;
      }
    }
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      // The part of the row that got out comes off again: with O_APPEND the file's offset is
      // its end, just after that part.
      // Should the cut fail too, the fragment stays, and the next run's start removes it.
      if (done > 0 && regular_) cut_back(done);
      fail(error);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  header_due_ = false;
  return true;
}

bool CsvLog::cut_back(size_t bytes) {
  const off_t end = lseek(fd_, 0, SEEK_CUR);
  return end >= static_cast<off_t>(bytes) && ftruncate(fd_, end - static_cast<off_t>(bytes)) == 0;
}

void CsvLog::fail(int error, std::string why) {
  if (error_.load() != 0) return;
  why_ = std::move(why);
  {
    // Under the queue's lock, so that a measuring thread that waits for room sees it.
    std::lock_guard<std::mutex> hold(lock_);
    error_.store(error);
  }
  changed_.notify_all();
  if (on_failure_) on_failure_();
}

bool CsvLog::reader_gone() const {
  return error_.load() == EPIPE;
}

std::string CsvLog::name() const {
  return OutputName(path_);
}

std::string CsvLog::failure() const {
  const int error = error_.load();
  return "cannot write " + name() + ": " + (why_.empty() ? strerror(error) : why_);
}

bool CsvLog::close() {
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
      give_up_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLastRowsMs);
    }
    changed_.notify_all();
    writer_.join();
    // A failure ended the writer with rows still queued: they are lost with the log, not
    // dropped.
    rows_.clear();
  }
  if (fd_ < 0) return !failed();
  if (owned_ && ::close(fd_) != 0 && error_.load() == 0) error_.store(errno);
  fd_ = -1;
  return !failed();
}

}  // namespace readings
