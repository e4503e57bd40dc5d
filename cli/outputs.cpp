#include "cli/outputs.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "cli/error.h"
#include "readings/sink.h"

namespace cli {

namespace {

std::string Name(const std::string& path) {
  if (path == readings::kStandardOutputPath) return readings::OutputName(path);
  // Appended rather than "'" + Shown(path): GCC 12's optimiser warns of an overlap there.
  std::string name = "'";
  name += Shown(path);
  name += '\'';
  return name;
}

// Names that stand for a descriptor this process has open, not for a file in a folder: the
// kernel's links to it are no detour through someone else's link.
bool NamesADescriptor(const std::string& path) {
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"})
    if (path.rfind(prefix, 0) == 0 && path.size() > strlen(prefix) &&
        path.find_first_not_of("0123456789", strlen(prefix)) == std::string::npos)
      return true;
  return path == "/dev/stdout" || path == "/dev/stderr";
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The bytes on their way from the measuring thread to a pipe or terminal, and the thread that
// writes them. The thread takes whole lines only, so that a record cut short by its reader
// ends at a line's end.
struct OutputFile::Queue {
  std::mutex mutex;
  std::condition_variable to_writer;  // bytes with a line end, the close
  std::condition_variable to_closer;  // bytes written, the thread's end
  std::string pending;
  bool closing = false;
  bool cut = false;
  bool done = false;
  int error = 0;
  uint64_t written = 0;
  uint64_t left_out = 0;
  size_t unwritten = 0;                         // of the lines the thread has taken
  size_t piece = 0;                             // of those, in the write that the thread is in
  bool abandoned = false;                       // by a close that did not wait for a stalled reader
  std::function<void(const std::string&)> say;  // of the cut
  std::string cut_notice;
  std::thread writer;
};

OutputFile::Buffer::Buffer(OutputFile& file) : file_(file) {
  setp(bytes_, bytes_ + sizeof bytes_);
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c) {
  if (sync() != 0) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int OutputFile::Buffer::sync() {
  const size_t size = static_cast<size_t>(pptr() - pbase());
  setp(bytes_, bytes_ + sizeof bytes_);
  return file_.write_all(bytes_, size) ? 0 : -1;
}

OutputFile::OutputFile(std::string path, Mode mode, Writes writes)
    : path_(std::move(path)), mode_(mode), writes_(writes), buffer_(*this), stream_(&buffer_) {}

OutputFile::~OutputFile() {
  close();
}

bool OutputFile::open(std::string* error) {
  const int append = mode_ == Mode::kAppend ? O_APPEND : 0;
  if (path_ == readings::kStandardOutputPath) {
    fd_ = STDOUT_FILENO;
    struct stat st;
    const int access = fcntl(fd_, F_GETFL) & O_ACCMODE;
    // Only a descriptor open for writing: one held by /dev/null for a closed standard output
    // must still fail as lost output.
    if (writes_ == Writes::kNeverWaits && (access == O_WRONLY || access == O_RDWR) &&
        fstat(fd_, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
      // A description of its own for the pipe or terminal, which may then be non-blocking;
      // where the kernel gives none (a socket), writes wait as they did.
      const int own = ::open("/proc/self/fd/1", O_WRONLY | O_CLOEXEC | O_NONBLOCK | append);
      if (own >= 0) {
        fd_ = own;
        owns_fd_ = true;
      }
    }
    return note_what_is_there(error);
  }
  const int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | append;
  const bool descriptor = NamesADescriptor(path_);
  fd_ = ::open(path_.c_str(), descriptor ? flags : flags | O_NOFOLLOW);
  if (fd_ >= 0) {
    owns_fd_ = true;
    if (!note_what_is_there(error)) return false;
    if (!regular_ && !pipe_ && !character_device_)
      return refused(error, "neither a file, nor a pipe, nor a terminal");
    writes_as_asked();
    return true;
  }
  struct stat link;
  if (errno == ELOOP && lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    return refused(error, "a symbolic link: name the file itself");
  if (errno == ENXIO)
    return refused(error, "a FIFO that no process reads (start its reader first)");
  if (errno != ENOENT) {
    *error = "cannot write " + Name(path_) + ": " + strerror(errno);
    return false;
  }
  // Not there: its folder must take a new file.
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path_.substr(0, slash);
  struct stat st;
  int why = 0;
  if (stat(folder.c_str(), &st) != 0)
    why = errno;
  else if (!S_ISDIR(st.st_mode))
    why = ENOTDIR;
  else if (access(folder.c_str(), W_OK | X_OK) != 0)
    why = errno;
  if (why != 0) {
    *error = "cannot write " + Name(path_) + ": " + strerror(why);
    return false;
  }
  missing_ = true;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  missing_name_ = path_.substr(slash == std::string::npos ? 0 : slash + 1);
  return true;
}

bool OutputFile::refused(std::string* error, const std::string& why) {
  if (owns_fd_) ::close(fd_);
  fd_ = -1;
  owns_fd_ = false;
  *error = "cannot write " + Name(path_) + ": it is " + why;
  return false;
}

// Opened without waiting; a record's pipe is then written by waiting for its reader (on the
// queue's thread, with kQueued).
void OutputFile::writes_as_asked() {
  if (writes_ != Writes::kNeverWaits && owns_fd_) {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
}

bool OutputFile::note_what_is_there(std::string* error) {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    *error = "cannot write " + Name(path_) + ": " + strerror(errno);
    return false;
  }
  regular_ = S_ISREG(st.st_mode);
  pipe_ = S_ISFIFO(st.st_mode);
  character_device_ = S_ISCHR(st.st_mode);
  was_empty_ = !regular_ || st.st_size == 0;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  if (mode_ == Mode::kAppend && !was_empty_) read_what_is_there();
  return true;
}

void OutputFile::read_what_is_there() {
  // A file of its own for reading: the one written to may be write-only (standard output
  // appended to a file by the shell, too). One that cannot be read is taken as it is.
  const char* path = fd_ == STDOUT_FILENO ? "/proc/self/fd/1" : path_.c_str();
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char head[256];
  const ssize_t n = pread(in, head, sizeof head, 0);
  if (n > 0) {
    const std::string_view text(head, static_cast<size_t>(n));
    first_line_ = text.substr(0, text.find('\n'));
    if (!first_line_.empty() && first_line_.back() == '\r') first_line_.pop_back();
  }
  ::close(in);
}

bool OutputFile::start() {
  if (missing_) {
    // A new file, and nothing else: what took the name since the look at open (a link, a
    // FIFO) is not written through.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      (mode_ == Mode::kAppend ? O_APPEND : 0);
    fd_ = ::open(path_.c_str(), flags, 0666);
    if (fd_ < 0) {
      error_ = errno;
      return false;
    }
    owns_fd_ = true;
    missing_ = false;
    std::string ignored;
    note_what_is_there(&ignored);
    writes_as_asked();
  }
  if (mode_ == Mode::kReplace && regular_ && ftruncate(fd_, 0) != 0 && error_ == 0) error_ = errno;
  if (error_ == 0) start_queue();
  return error_ == 0;
}

void OutputFile::start_queue() {
  if (writes_ != Writes::kQueued || fd_ < 0 || !(pipe_ || character_device_) || queue_) return;
  queue_ = std::make_shared<Queue>();
  queue_->cut_notice = Name(path_) + ": its reader fell more than " +
                       std::to_string(kQueueBytes >> 20) +
                       " MiB behind, so the record ends there, after a whole line; the "
                       "measurement goes on";
  queue_->say = on_cut_;
  queue_->writer = std::thread([q = queue_, fd = fd_] {
    std::unique_lock<std::mutex> lock(q->mutex);
    for (;;) {
      q->to_writer.wait(lock,
                        [&] { return q->closing || q->pending.find('\n') != std::string::npos; });
      if (q->pending.empty()) break;  // closing, and all written
      // Whole lines, or at the close everything; a line's start stays for the next round.
      std::string lines;
      lines.swap(q->pending);
      if (!q->closing) {
        const size_t end = lines.rfind('\n') + 1;
        q->pending.assign(lines, end);
        lines.resize(end);
      }
      // Pieces of whole lines of at most PIPE_BUF bytes, which a pipe takes whole or not at
      // all: a reader that stops leaves a record that ends at a line's end.
      q->unwritten = lines.size();
      bool ok = true;
      int why = 0;
      for (size_t at = 0; at < lines.size() && !q->abandoned;) {
        size_t end = std::min(lines.size(), at + PIPE_BUF);
        if (end < lines.size()) {
          size_t line_end = lines.rfind('\n', end - 1);
          if (line_end == std::string::npos || line_end < at) line_end = lines.find('\n', end);
          end = line_end == std::string::npos ? lines.size() : line_end + 1;
        }
        q->piece = end - at;
        lock.unlock();
        ok = WriteAll(fd, lines.data() + at, end - at);
        why = errno;
        lock.lock();
        q->piece = 0;
        if (!ok) break;
        q->written += end - at;
        q->unwritten -= end - at;
        q->to_closer.notify_all();
        at = end;
      }
      if (!ok) {
        q->error = why;
        q->left_out += q->pending.size() + q->unwritten;
        q->pending.clear();
        q->unwritten = 0;
        break;
      }
      if (q->abandoned) break;
    }
    q->done = true;
    q->to_closer.notify_all();
  });
}

bool OutputFile::queue(const char* data, size_t size) {
  Queue& q = *queue_;
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.error != 0) {
    error_ = q.error;
    return false;
  }
  if (q.cut) {
    q.left_out += size;
    return true;
  }
  if (q.pending.size() + size > kQueueBytes) {
    // The record ends after the last whole line that is still to be written.
    const size_t keep = q.pending.rfind('\n') + 1;
    q.left_out += q.pending.size() - keep + size;
    q.pending.resize(keep);
    q.cut = true;
    // Said by a thread of its own: the queue's waits on the reader, and standard error may
    // wait as well, which the measuring thread must not.
    if (q.say) std::thread(q.say, q.cut_notice).detach();
    return true;
  }
  q.pending.append(data, size);
  if (memchr(data, '\n', size)) q.to_writer.notify_one();
  return true;
}

// Waits for the queue's thread while its reader takes bytes; one that takes nothing for
// kStalledReaderMs holds no stop: what it has not taken is left out, and said.
void OutputFile::close_queue() {
  const std::shared_ptr<Queue> q = std::move(queue_);
  std::unique_lock<std::mutex> lock(q->mutex);
  q->closing = true;
  q->to_writer.notify_one();
  uint64_t written = q->written;
  while (!q->done && q->to_closer.wait_for(lock, std::chrono::milliseconds(kStalledReaderMs),
                                           [&] { return q->done || q->written != written; }))
    written = q->written;
  if (q->error != 0 && error_ == 0) error_ = q->error;
  if (q->done) {
    closed_left_out_ += q->left_out;
    lock.unlock();
    q->writer.join();
    return;
  }
  // The thread stays in its write until the process ends, or its reader takes that piece;
  // the descriptor stays with it, and nothing after that piece is written.
  q->abandoned = true;
  q->left_out += q->pending.size() + q->unwritten - q->piece;
  q->pending.clear();
  q->unwritten = q->piece;
  closed_left_out_ += q->left_out;
  const uint64_t left_out = q->left_out;
  lock.unlock();
  q->writer.detach();
  owns_fd_ = false;
  if (on_cut_)
    on_cut_(Name(path_) + ": its reader took nothing for " +
            std::to_string(kStalledReaderMs / 1000) + " s, so at least " +
            std::to_string(left_out) + " bytes at the record's end are not written");
}

uint64_t OutputFile::bytes_left_out() const {
  if (!queue_) return closed_left_out_;
  std::lock_guard<std::mutex> lock(queue_->mutex);
  return closed_left_out_ + queue_->left_out;
}

int OutputFile::hand_over(bool* owned) {
  const int fd = fd_;
  *owned = owns_fd_;
  fd_ = -1;
  owns_fd_ = false;
  return fd;
}

bool OutputFile::write_all(const char* data, size_t size) {
  if (error_ != 0) return false;
  if (queue_) return queue(data, size);
  if (!WriteAll(fd_, data, size)) {
    error_ = errno;
    return false;
  }
  return true;
}

bool OutputFile::flush() {
  if (fd_ >= 0) stream_.flush();
  if (queue_ && error_ == 0) {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    error_ = queue_->error;
  }
  return error_ == 0;
}

std::string OutputFile::failure() const {
  return "cannot write " + Name(path_) + ": " + strerror(error_);
}

bool OutputFile::close() {
  if (fd_ < 0) return error_ == 0;
  flush();
  if (queue_) close_queue();
  if (owns_fd_ && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  return error_ == 0;
}

bool OutputFile::same_file(const OutputFile& other) const {
  if (missing_ || other.missing_)
    return missing_ && other.missing_ && device_ == other.device_ && inode_ == other.inode_ &&
           missing_name_ == other.missing_name_;
  return ((regular_ && other.regular_) || (pipe_ && other.pipe_)) && device_ == other.device_ &&
         inode_ == other.inode_;
}

bool OutputFile::same_file(const std::string& other_path) const {
  struct stat st;
  return regular_ && stat(other_path.c_str(), &st) == 0 && st.st_dev == device_ &&
         st.st_ino == inode_;
}

bool OutputFile::is_standard_output() const {
  if (fd_ == STDOUT_FILENO || path_ == readings::kStandardOutputPath) return true;
  struct stat st;
  if (!(regular_ || pipe_) || fstat(STDOUT_FILENO, &st) != 0) return false;
  return st.st_dev == device_ && st.st_ino == inode_;
}

OutputFile* Outputs::add(const std::string& path, OutputFile::Mode mode,
                         OutputFile::Writes writes) {
  if (path.empty()) return nullptr;
  files_.push_back(std::make_unique<OutputFile>(path, mode, writes));
  return files_.back().get();
}

bool Outputs::open_all(std::string* error) {
  for (auto& file : files_)
    if (!file->open(error)) return false;
  for (size_t i = 0; i < files_.size(); ++i)
    for (size_t j = i + 1; j < files_.size(); ++j)
      if (files_[i]->same_file(*files_[j])) {
        *error = Name(files_[i]->path()) + " and " + Name(files_[j]->path()) + " are the same file";
        return false;
      }
  return true;
}

const OutputFile* Outputs::writing_to(const std::string& path) const {
  for (const auto& file : files_)
    if (file->same_file(path)) return file.get();
  return nullptr;
}

const OutputFile* Outputs::writing_to_standard_output(const OutputFile* except) const {
  for (const auto& file : files_)
    if (file.get() != except && file->is_standard_output()) return file.get();
  return nullptr;
}

bool Outputs::start_all(std::string* error) {
  for (auto& file : files_)
    if (!file->start()) {
      *error = file->failure();
      return false;
    }
  return true;
}

std::string Outputs::first_failure() const {
  for (const auto& file : files_)
    if (file->failed()) return file->failure();
  return "";
}

std::string Outputs::close_all() {
  for (auto& file : files_) file->close();
  return first_failure();
}

}  // namespace cli
