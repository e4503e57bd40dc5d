// The CSV log's rows with --log-interval: which reading each interval writes.
#include "outputs/csv/csv_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using readings::Reading;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Readings every 100 ms with a 1 s interval: the row of each interval is its newest
// acknowledged reading, or its newest reading when the sensor acknowledged none.
TEST(CsvLogInterval, WritesTheNewestAcknowledgedReadingOfEachInterval) {
  const struct {
    const char* name;
    std::vector<int> acknowledged;  // byte1 of each reading; negative: not acknowledged
    std::vector<std::string> rows;  // celsius,byte1,byte2,acknowledged of each row
  } cases[] = {
      // The first reading opens the log; then one row per second.
      {"AllAnswered",
       {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
       {"20.0,20,0,1", "30.0,30,0,1"}},
      {"LastAnsweredBeforeTheEnd",
       {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, -1, 31},
       {"20.0,20,0,1", "29.0,29,0,1"}},
      {"NoneAnswered", {20, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {"20.0,20,0,1", ",255,255,0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / ("csv_log_" + std::string(c.name))).string();
    std::filesystem::remove(path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
      readings::CsvLog log(fd, true, path, sim::ns_to_ticks(1'000'000'000));
      std::string notice;
      ASSERT_TRUE(log.start(&notice));
      for (size_t i = 0; i < c.acknowledged.size(); ++i) {
        Reading r{};
        r.time = sim::ns_to_ticks(400'000'000 + i * 100'000'000);
        const bool answered = c.acknowledged[i] >= 0;
        r.byte1 = answered ? static_cast<uint8_t>(c.acknowledged[i]) : 255;
        r.byte2 = answered ? 0 : 255;
        r.acknowledged = answered;
        log.take(r);
      }
      EXPECT_FALSE(log.failed());
    }
    std::istringstream text(Read(path));
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "time,celsius,byte1,byte2,acknowledged");
    std::vector<std::string> rows;
    while (std::getline(text, line)) rows.push_back(line.substr(line.find(',') + 1));
    EXPECT_EQ(rows, c.rows);
    std::filesystem::remove(path);
  }
}

}  // namespace

namespace {

// A reader that stops reading costs rows, never the measurement: take() returns at once while
// the log's queue and the pipe are full, the rows that do not fit are dropped whole and
// counted, the first drop is said once, and what the reader gets is whole rows.
TEST(CsvLogOnAPipe, AReaderThatStallsCostsRowsNotTime) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  constexpr int kReadings = 20000;
  int said = 0;
  std::string notice;
  uint64_t dropped = 0;
  {
    readings::CsvLog log(ends[1], true, "-", 0, /*may_drop=*/true);
    log.set_on_first_drop([&](const std::string& text) {
      ++said;
      notice = text;
    });
    std::string start_notice;
    ASSERT_TRUE(log.start(&start_notice));
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kReadings; ++i) {
      Reading r{};
      r.time = sim::ns_to_ticks(int64_t{i} * 90'000'000);
      r.byte1 = 22;
      r.acknowledged = true;
      log.take(r);
    }
    const auto took = std::chrono::steady_clock::now() - begin;
    // Far below one cycle a reading, where a waiting write would never come back at all.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_FALSE(log.failed()) << log.failure();
    log.close();  // gives the reader a second, then drops what is left
    dropped = log.rows_dropped()->load();
  }
  EXPECT_EQ(said, 1);
  EXPECT_NE(notice.find("rows are dropped"), std::string::npos) << notice;
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  std::istringstream in(text);
  std::string line;
  size_t rows = 0;
  std::getline(in, line);
  EXPECT_EQ(line, "time,celsius,byte1,byte2,acknowledged");
  while (std::getline(in, line)) {
    EXPECT_EQ(line.substr(line.find(',')), ",22.0,22,0,1") << line;
    ++rows;
  }
  EXPECT_EQ(text.back(), '\n');
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(rows + dropped, static_cast<size_t>(kReadings));
}

}  // namespace
