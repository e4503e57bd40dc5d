// The files a run writes as it goes (traces, logs, dumps). Every one is opened before the
// program starts, and none is emptied until all have opened, so that a bad name costs no other
// file its contents; every write is checked, and a failed one is reported with the file's name
// and the reason, so that no output is lost without a word.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace cli {

class OutputFile {
 public:
  enum class Mode { kReplace, kAppend };

  OutputFile(std::string path, Mode mode);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens without emptying the file yet; "-" is standard output. False with a message.
  bool open(std::string* error);
  // Empties a replaced regular file; an appended one keeps what it has.
  void start();
  // True when the file had nothing in it at start (a log then gets its header).
  bool was_empty() const { return was_empty_; }
  // Of an appended regular file that has something in it: its first line (without the line
  // end), and whether its last line was cut off before its end (a disk that filled up, a run
  // killed mid-write). Empty and false for other files.
  const std::string& first_line() const { return first_line_; }
  bool ends_mid_line() const { return ends_mid_line_; }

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
  // Same file as `other` (the same inode), for regular files.
  bool same_file(const OutputFile& other) const;
  // The same for a file this run reads.
  bool same_file(const std::string& other_path) const;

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
  bool write_all(const char* data, size_t size);
  void read_what_is_there(off_t size);

  std::string path_;
  Mode mode_;
  int fd_ = -1;
  bool owns_fd_ = false;
  bool regular_ = false;
  bool was_empty_ = true;
  std::string first_line_;
  bool ends_mid_line_ = false;
  uint64_t device_ = 0, inode_ = 0;
  int error_ = 0;
  Buffer buffer_;
  std::ostream stream_;
};

// The run's output files, opened together.
class Outputs {
 public:
  // The file for `path`, or null when the path is empty. Must be called before open_all.
  OutputFile* add(const std::string& path, OutputFile::Mode mode);
  // Opens every file, then refuses two names for one file. Empties nothing.
  bool open_all(std::string* error);
  // Empties the replaced files, once the caller is content with all of them.
  void start_all();
  // The output that is the file at `path` (another name for it, too), or null.
  const OutputFile* writing_to(const std::string& path) const;
  // The first failure so far, or empty.
  std::string first_failure() const;
  // Flushes and closes all; the first failure, or empty.
  std::string close_all();

 private:
  std::vector<std::unique_ptr<OutputFile>> files_;
};

}  // namespace cli
