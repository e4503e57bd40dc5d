// The files a run writes as it goes (traces, logs, dumps). Every one is looked at before the
// run begins, and none is created or emptied until all of them can be written and the run can
// start (its port claimed), so that a bad name or a busy port costs no file its contents and
// leaves no empty file behind; every write is checked, and a failed one is reported with the
// file's name and the reason, so that no output is lost without a word.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace cli {

// Opening never waits: a FIFO that nobody reads, or a device that would hold the open, is
// refused at once rather than holding the run (and its stop) in the open. Writes go where the
// user named: a symbolic link at the path's last component is refused, dangling or not (the
// folders on the way are the user's own to choose, and followed); so is anything but a regular
// file, a pipe or FIFO, or a character device (a terminal, /dev/null). The names of an open
// descriptor (/dev/stdout, /dev/fd/N) are that descriptor.
class OutputFile {
 public:
  enum class Mode { kReplace, kAppend };
  // kWaits: a pipe or terminal blocks the writer while its reader lags (a record in virtual
  // time, whose every byte counts and where a wait costs no cycle its deadline).
  // kQueued: a pipe or terminal is written by a thread of the file's own, from a queue of at
  // most kQueueBytes; a reader that lags by more ends the record there, after its last whole
  // line, said once (a record in real time: the measurement never waits for it). A regular
  // file is written as with kWaits.
  // kNeverWaits: a write that does not fit fails with EAGAIN (the readings log, which drops a
  // row rather than a cycle); standard output then gets a description of its own, so that the
  // shell's and other processes' stay as they were.
  enum class Writes { kWaits, kQueued, kNeverWaits };
  static constexpr size_t kQueueBytes = size_t{4} << 20;
  // How long close() waits for a queue's reader that takes nothing more.
  static constexpr int kStalledReaderMs = 1000;

  OutputFile(std::string path, Mode mode, Writes writes = Writes::kWaits);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens a file that is there, without emptying it; of one that is not, makes sure that its
  // folder takes a new file, without creating it yet. "-" is standard output. False with a
  // message.
  bool open(std::string* error);
  // Creates the file that was not there; empties a replaced regular file (an appended one
  // keeps what it has). False when the file cannot be created (see failure()).
  bool start();
  // True when the file had nothing in it at start (a log then gets its header).
  bool was_empty() const { return was_empty_; }
  // Of an appended regular file that has something in it: its first line (without the line
  // end). Empty for other files.
  const std::string& first_line() const { return first_line_; }
  // Hands the open descriptor over, after start(): the file is then the caller's to write and
  // close (when *owned; standard output stays open).
  int hand_over(bool* owned);

  // With kQueued: what to say when a lagging reader ended the record (from a thread of its
  // own) or held up the close (from the closing thread). Set before start(); must be safe
  // from any thread.
  void set_on_cut(std::function<void(const std::string&)> say) { on_cut_ = std::move(say); }
  // Bytes a lagging reader cost the record (kQueued).
  uint64_t bytes_left_out() const;

  // Buffered writing; check failed() or call flush() to learn of a lost write.
  std::ostream& stream() { return stream_; }
  // Writes what is buffered now; false when a write failed (now or before).
  bool flush();
  bool failed() const { return error_ != 0; }
  // "cannot write 'FILE': No space left on device"
  std::string failure() const;
  // Flushes and closes; false when anything written was lost.
  bool close();

  const std::string& path() const { return path_; }
  // Same file as `other`: the same inode, for regular files and pipes (standard output and
  // /dev/stdout on one pipe); the same name in the same folder, for files not yet there.
  bool same_file(const OutputFile& other) const;
  // The same for a file this run reads.
  bool same_file(const std::string& other_path) const;
  // Standard output under this name or another ("-", /dev/stdout, the file or pipe that
  // standard output is), for regular files and pipes.
  bool is_standard_output() const;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(OutputFile& file);
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    OutputFile& file_;
    char bytes_[1 << 16];
  };
  struct Queue;
  bool write_all(const char* data, size_t size);
  bool queue(const char* data, size_t size);
  void start_queue();
  void close_queue();
  bool note_what_is_there(std::string* error);
  bool refused(std::string* error, const std::string& why);
  void writes_as_asked();
  void read_what_is_there();

  std::string path_;
  Mode mode_;
  Writes writes_;
  int fd_ = -1;
  bool owns_fd_ = false;
  bool regular_ = false;
  bool pipe_ = false;
  bool character_device_ = false;
  bool missing_ = false;  // not there at open: start() creates it
  bool was_empty_ = true;
  std::string first_line_;
  uint64_t device_ = 0, inode_ = 0;  // of the file; of its folder while it is missing
  std::string missing_name_;         // its name in that folder
  int error_ = 0;
  std::function<void(const std::string&)> on_cut_;
  std::shared_ptr<Queue> queue_;  // shared with its thread, which may outlive a stalled close
  uint64_t closed_left_out_ = 0;  // of a queue that is closed
  Buffer buffer_;
  std::ostream stream_;
};

// The run's output files, opened together.
class Outputs {
 public:
  // The file for `path`, or null when the path is empty. Must be called before open_all.
  OutputFile* add(const std::string& path, OutputFile::Mode mode,
                  OutputFile::Writes writes = OutputFile::Writes::kWaits);
  // Opens every file, then refuses two names for one file. Creates and empties nothing.
  bool open_all(std::string* error);
  // Creates the missing files and empties the replaced ones, once the caller is content with
  // all of them and the run can begin. False with the first failure.
  bool start_all(std::string* error);
  // The output that is the file at `path` (another name for it, too), or null.
  const OutputFile* writing_to(const std::string& path) const;
  // The output other than `except` that is standard output, or null.
  const OutputFile* writing_to_standard_output(const OutputFile* except = nullptr) const;
  // The first failure so far, or empty.
  std::string first_failure() const;
  // Flushes and closes all; the first failure, or empty.
  std::string close_all();

 private:
  std::vector<std::unique_ptr<OutputFile>> files_;
};

}  // namespace cli
