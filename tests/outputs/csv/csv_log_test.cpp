// The CSV log's rows with --log-interval: which reading each interval writes.
#include "outputs/csv/csv_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
