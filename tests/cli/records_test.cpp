// The records (trace, port log, screen log, screen dump) on a pipe in real time: a reader that
// lags or stops costs the record its end, never the measurement a cycle or the stop its turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/outputs.h"
#include "tests/cli/command_fixture.h"
#include "tests/temp_directory.h"

namespace {

using cli::OutputFile;

// A FIFO with its reading end open (not read), the pipe as small as the kernel makes it.
struct Fifo {
  explicit Fifo(const std::string& at) : path(at) {
    mkfifo(path.c_str(), 0600);
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    fcntl(reader, F_SETPIPE_SZ, 4096);
  }
  ~Fifo() {
    if (reader >= 0) close(reader);
  }
  // Everything the pipe holds now.
  std::string drain() const {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  std::string path;
  int reader = -1;
};

std::string Line(int i) {
  char text[32];
  snprintf(text, sizeof text, "line %07d\n", i);
  return text;
}

// Calls from the queue's threads, waited for as they come.
struct Notices {
  void operator()(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    said.push_back(text);
  }
  std::vector<std::string> wait_for(size_t n) {
    for (int i = 0; i < 20000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (said.size() >= n) return said;
      }
      usleep(1000);
    }
    std::lock_guard<std::mutex> lock(mutex);
    return said;
  }
  std::mutex mutex;
  std::vector<std::string> said;
};

// More than the queue holds, to a reader that never reads: every write returns (one that
// waited would never come back), the record that reaches the reader is its first whole lines
// up to a line's end, and what is left out is counted and said: once at the cut, once at the
// close that does not wait for the reader.
TEST(RecordOnAPipe, AReaderThatStopsCostsTheRecordItsEndNotTheWriterItsTime) {
  signal(SIGPIPE, SIG_IGN);
  test::TempDirectory dir("lm75_records_test");
  Fifo fifo(dir.path() + "/record");
  ASSERT_GE(fifo.reader, 0);
  Notices notices;
  size_t bytes = 0;
  {
    OutputFile file(fifo.path, OutputFile::Mode::kReplace, OutputFile::Writes::kQueued);
    file.set_on_cut([&](const std::string& text) { notices(text); });
    std::string error;
    ASSERT_TRUE(file.open(&error)) << error;
    ASSERT_TRUE(file.start()) << file.failure();
    for (int i = 0; bytes < OutputFile::kQueueBytes * 3 / 2; ++i) {
      const std::string line = Line(i);
      file.stream() << line;
      bytes += line.size();
      if (i % 1000 == 0) {
        ASSERT_TRUE(file.flush()) << file.failure();
      }
    }
    EXPECT_TRUE(file.close()) << file.failure();
    const std::string text = fifo.drain();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream in(text);
    std::string line;
    int i = 0;
    while (std::getline(in, line)) {
      ASSERT_EQ(line + "\n", Line(i++));
    }
    // All but the piece the queue's thread was writing when the close gave up on it, which a
    // reader that comes back may still get.
    EXPECT_LE(text.size() + file.bytes_left_out(), bytes);
    EXPECT_GE(text.size() + file.bytes_left_out() + PIPE_BUF, bytes);
  }
  const std::vector<std::string> said = notices.wait_for(2);
  ASSERT_EQ(said.size(), 2u);
  const std::string name = "'" + fifo.path + "': ";
  EXPECT_EQ(said[0], name +
                         "its reader fell more than 4 MiB behind, so the record ends there, "
                         "after a whole line; the measurement goes on");
  EXPECT_EQ(said[1].rfind(name + "its reader took nothing for 1 s, so at least ", 0), 0u)
      << said[1];
}

// A reader that keeps up gets every byte, in order, and nothing is said; one that goes away
// is a failed write, as it is for a record written without a queue.
TEST(RecordOnAPipe, AReaderThatKeepsUpGetsItAllAndOneThatLeavesIsAFailure) {
  signal(SIGPIPE, SIG_IGN);
  for (const bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "leaves" : "keeps up");
    test::TempDirectory dir("lm75_records_test");
    Fifo fifo(dir.path() + "/record");
    ASSERT_GE(fifo.reader, 0);
    fcntl(fifo.reader, F_SETFL, fcntl(fifo.reader, F_GETFL) & ~O_NONBLOCK);
    Notices notices;
    std::string sent;
    OutputFile file(fifo.path, OutputFile::Mode::kReplace, OutputFile::Writes::kQueued);
    file.set_on_cut([&](const std::string& text) { notices(text); });
    std::string error;
    ASSERT_TRUE(file.open(&error)) << error;
    ASSERT_TRUE(file.start()) << file.failure();
    // Once the writing end is open: a FIFO without a writer reads as its end.
    std::string got;
    std::atomic<bool> gone{false};
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = read(fifo.reader, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<size_t>(n));
        if (leaves && got.size() > 100000) break;
      }
      if (leaves) {
        close(fifo.reader);
        gone = true;
      }
    });
    bool flushed = true;
    for (int i = 0; i < 200000 && flushed; ++i) {
      sent += Line(i);
      file.stream() << Line(i);
      if (i % 1000 == 0) flushed = file.flush();
      // A reader that left: the queue's thread learns it at its next write.
      if (gone && i % 1000 == 0) usleep(1000);
    }
    const bool closed = file.close();
    reader.join();
    if (leaves) fifo.reader = -1;
    if (leaves) {
      EXPECT_FALSE(closed);
      EXPECT_EQ(file.failure(), "cannot write '" + fifo.path + "': Broken pipe");
    } else {
      EXPECT_TRUE(flushed && closed) << file.failure();
      EXPECT_EQ(got, sent);
      EXPECT_EQ(file.bytes_left_out(), 0u);
      EXPECT_TRUE(notices.said.empty());
    }
  }
}

// The lm75 command in real time with its port log on a FIFO whose reader never reads: it
// measures on, a reading a cycle, ends when asked, with the usual status, and says what the
// record lost.
TEST(RecordOnAPipe, TheMeasurementGoesOnAndTheRunEnds) {
  test::TempDirectory dir("lm75_records_test");
  Fifo fifo(dir.path() + "/io.log");
  ASSERT_GE(fifo.reader, 0);
  const std::string csv = dir.path() + "/readings.csv";
  const test::CommandResult r =
      test::RunLm75({"--headless", "--quit-after", "30", "--io-log", fifo.path, "--log", csv});
  ASSERT_TRUE(r.exited) << "signal " << r.status << (r.killed_by_timeout ? " (timeout)" : "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("lm75: '" + fifo.path + "': its reader took nothing for 1 s", 0), 0u)
      << r.err;
  std::ifstream in(csv);
  std::string line;
  int rows = -1;  // the header
  while (std::getline(in, line)) ++rows;
  EXPECT_GE(rows, 25);
  const std::string record = fifo.drain();
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), '\n');
  std::istringstream lines(record);
  const std::regex access(R"(\d+ (in|out) 0x[0-9a-f]{4} 0x[0-9a-f]{2})");
  while (std::getline(lines, line)) {
    ASSERT_TRUE(std::regex_match(line, access)) << line;
  }
}

}  // namespace
