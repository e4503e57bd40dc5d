// The lm75 command in a real terminal emulator (tmux): the chart beside the PC screen at 100x30
// and none at 79x30, and the terminal given back after a run stopped from outside or crashed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/command_fixture.h"
#include "tests/x86_runner.h"

namespace {

class Tmux {
 public:
  // Each server gets a socket of its own: kill-server returns before the old server has gone, and
  // a new session on the same socket could join the dying server and end with it.
  Tmux()
      : socket_(::testing::TempDir() + "lm75-tmux-" + std::to_string(getpid()) + "-" +
                std::to_string(++servers_)) {}
  ~Tmux() {
    Run("kill-server");
    unlink(socket_.c_str());
  }

  // Runs a tmux command on this test's own server; its standard output.
  std::string Run(const std::string& arguments) {
    const std::string command = "tmux -S " + socket_ + " -f /dev/null " + arguments + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    return out;
  }
  std::vector<std::u32string> Screen() { return Lines(Run("capture-pane -p")); }

  // Repeats a query until it answers `expected` or 10 s have passed; its last answer.
  std::string Await(const std::string& query, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string answer = Run(query);
    while (answer != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      answer = Run(query);
    }
    return answer;
  }

 private:
  static std::vector<std::u32string> Lines(const std::string& utf8) {
    std::vector<std::u32string> lines(1);
    for (size_t i = 0; i < utf8.size();) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t code = length == 1 ? c : c & (0x7F >> length);
      for (int k = 1; k < length && i + k < utf8.size(); ++k)
        code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      i += static_cast<size_t>(length);
      if (code == U'\n')
        lines.emplace_back();
      else
        lines.back().push_back(code);
    }
    return lines;
  }
  static inline int servers_ = 0;
  std::string socket_;
};

bool IsDots(char32_t c) {
  return c > U'\u2800' && c <= U'\u28FF';
}

std::string Narrow(const std::u32string& line) {
  std::string text;
  for (char32_t c : line) text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return text;
}

// The temperatures labelled on the y axis ("73.0°C┤"), and the one shown as now.
struct Labels {
  std::vector<double> axis;
  double now = -1000;
};

Labels ReadLabels(const std::vector<std::u32string>& screen) {
  Labels labels;
  const std::regex axis(R"((-?\d+\.\d)\?C\?)"), now(R"(Temperature now: (-?\d+\.\d))");
  for (const std::u32string& line : screen) {
    const std::string text = Narrow(line);
    std::smatch m;
    if (std::regex_search(text, m, axis)) labels.axis.push_back(std::stod(m[1]));
    if (std::regex_search(text, m, now)) labels.now = std::stod(m[1]);
  }
  return labels;
}

// For the first and the last column that hold dots, the top row with a dot in it.
std::pair<int, int> TopRowsAtTheEnds(const std::vector<std::u32string>& screen) {
  int first_column = 1 << 20, last_column = -1;
  for (const std::u32string& line : screen)
    for (size_t c = 0; c < line.size(); ++c)
      if (IsDots(line[c])) {
        first_column = std::min(first_column, static_cast<int>(c));
        last_column = std::max(last_column, static_cast<int>(c));
      }
  auto top = [&](int column) {
    for (size_t r = 0; r < screen.size(); ++r)
      if (static_cast<int>(screen[r].size()) > column && IsDots(screen[r][column]))
        return static_cast<int>(r);
    return -1;
  };
  return {top(first_column), top(last_column)};
}

TEST(ChartInTmux, ShowsARisingRampBesideTheScreenAndGoesWhenThereIsNoRoom) {
  Tmux tmux;
  // A degree a minute in virtual time, which runs far faster than the wall clock.
  tmux.Run("new-session -d -x 100 -y 30 -e LANG=C.UTF-8 '" + test::Lm75Path() +
           " --virtual-time --temperature 20:80:3600 --quit-after 100000000'");
  std::vector<std::u32string> screen;
  Labels labels;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    screen = tmux.Screen();
    labels = ReadLabels(screen);
  } while (labels.now < 27.0 && std::chrono::steady_clock::now() < deadline);
  ASSERT_GE(labels.now, 27.0) << "the chart never showed 7 minutes of the ramp";

  // The PC screen keeps its 40 columns.
  ASSERT_GT(screen.size(), 9u);
  EXPECT_EQ(Narrow(screen[1]).substr(0, 38), " Temperaturmessung          >>qel'02<<");
  EXPECT_EQ(Narrow(screen[8]).substr(0, 24), " Temperatur           = ");
  // The labels bracket the curve, whose right end stands higher than its left.
  ASSERT_GE(labels.axis.size(), 2u);
  const auto [low, high] = std::minmax_element(labels.axis.begin(), labels.axis.end());
  EXPECT_LT(*low, *high);
  EXPECT_LE(*low, labels.now);
  EXPECT_GE(*high, labels.now);
  const auto [left_top, right_top] = TopRowsAtTheEnds(screen);
  ASSERT_GE(left_top, 0);
  EXPECT_LT(right_top, left_top) << "the ramp does not rise";

  tmux.Run("resize-window -x 79 -y 30");
  const auto redrawn = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    screen = tmux.Screen();
  } while (TopRowsAtTheEnds(screen).first != -1 && std::chrono::steady_clock::now() < redrawn);
  EXPECT_TRUE(ReadLabels(screen).axis.empty());
  EXPECT_EQ(TopRowsAtTheEnds(screen).first, -1) << "dots left at 79 columns";
  EXPECT_EQ(Narrow(screen[1]).substr(0, 38), " Temperaturmessung          >>qel'02<<");
}

// In real time, the first seconds: the 0 °C that the sensor shows before its first conversion
// is no temperature, and the axis does not reach down to it.
TEST(ChartInTmux, StartsAtTheFirstConvertedReading) {
  Tmux tmux;
  tmux.Run("new-session -d -x 100 -y 30 -e LANG=C.UTF-8 '" + test::Lm75Path() +
           " --temperature 22'");
  Labels labels;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    labels = ReadLabels(tmux.Screen());
  } while (labels.now != 22.0 && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(labels.now, 22.0);
  ASSERT_FALSE(labels.axis.empty());
  EXPECT_EQ(*std::min_element(labels.axis.begin(), labels.axis.end()), 22.0);
}

// The chart's count of reads without acknowledge is the program's own error count, the reads
// of the sensor's first 300 ms included. Captured while the run goes on, a pane may show the
// two halves of the terminal at different cycles: some capture shows them alike.
TEST(ChartInTmux, CountsTheReadsWithoutAcknowledgeAsTheProgramDoes) {
  Tmux tmux;
  tmux.Run("new-session -d -x 100 -y 30 -e LANG=C.UTF-8 '" + test::Lm75Path() +
           " --fault no-sensor'");
  const std::regex program(R"(Acknowledge vom LM75 = *(\d+) Fehler)"),
      chart(R"(Readings without ACK: (\d+))");
  int shown = -1, charted = -2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while ((shown < 5 || shown != charted) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shown = charted = -1;
    for (const std::u32string& line : tmux.Screen()) {
      const std::string text = Narrow(line);
      std::smatch m;
      if (std::regex_search(text, m, program)) shown = std::stoi(m[1]);
      if (std::regex_search(text, m, chart)) charted = std::stoi(m[1]);
    }
  }
  EXPECT_GE(shown, 5);
  EXPECT_EQ(charted, shown);
}

// Three sensors, told apart: a legend line each, with its temperature at its resolution, and
// each one's glyph in the plot, the colder below the warmer.
TEST(ChartInTmux, TellsEverySensorApart) {
  Tmux tmux;
  tmux.Run("new-session -d -x 100 -y 30 -e LANG=C.UTF-8 '" + test::Lm75Path() +
           " --virtual-time --sensors 0x48,0x49:11,0x4c:12 --sensor 0x49:11=30.125 --sensor "
           "0x4c:12=-10.0625 --temperature 22 --quit-after 100000000'");
  const std::vector<std::string> legend = {"8 0x48 22.0?C, without ACK: 0",
                                           "9 0x49 30.125?C, without ACK: 0",
                                           "c 0x4c -10.0625?C, without ACK: 0"};
  std::vector<std::u32string> screen;
  const auto has_legend = [&] {
    for (size_t i = 0; i < legend.size(); ++i)
      if (screen.size() <= i || Narrow(screen[i]).find(legend[i]) == std::string::npos)
        return false;
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screen = tmux.Screen();
  } while (!has_legend() && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(has_legend()) << Narrow(screen.empty() ? U"" : screen[0]);
  // The glyphs stand right of the axis, which is right of the PC screen's 40 columns.
  std::map<char, int> row_of;
  for (size_t r = legend.size(); r < screen.size(); ++r) {
    const std::string text = Narrow(screen[r]);
    if (text.size() <= 50) continue;
    for (char glyph : {'8', '9', 'c'})
      if (text.find(glyph, 50) != std::string::npos) row_of[glyph] = static_cast<int>(r);
  }
  ASSERT_EQ(row_of.size(), 3u);
  EXPECT_LT(row_of['9'], row_of['8']);
  EXPECT_LT(row_of['8'], row_of['c']);
}

// The screen as one text, without what changes from one moment of a run to the next: digits,
// and the dots of the curve.
std::string Steady(const std::vector<std::u32string>& screen) {
  std::string text;
  for (const std::u32string& line : screen) {
    std::u32string steady = line;
    for (char32_t& c : steady) {
      if (c >= U'0' && c <= U'9') c = U'0';
      if (c >= U'\u2800' && c <= U'\u28FF') c = U' ';
    }
    while (!steady.empty() && steady.back() == U' ') steady.pop_back();
    text += Narrow(steady) + "\n";
  }
  return text;
}

// The pane's steady text once `done` holds for it, or as it is after 10 s.
std::string AwaitSteady(Tmux& tmux, const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string text = Steady(tmux.Screen());
  while (!done(text) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = Steady(tmux.Screen());
  }
  return text;
}

// Grown in both directions, from a size with the chart and from one too small for the PC
// screen, the terminal shows what a start at the new size shows: nothing of the old layout
// (its rows, the chart's border) is left behind.
TEST(ChartInTmux, AResizeLeavesWhatAFreshStartDraws) {
  const auto start = [](Tmux& tmux, int columns, int rows) {
    tmux.Run("new-session -d -e LANG=C.UTF-8 -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " '" + test::Lm75Path() + " --temperature 22'");
    tmux.Run("set-option window-size manual");
  };
  // Digits masked: the first reading is in, and a second's count of measurements.
  const auto measuring = [](const std::string& text) {
    return text.find("Temperature now: 00.0") != std::string::npos &&
           text.find("Messungen/Sek        =  00") != std::string::npos;
  };
  // The three runs at once: each waits for its first second of measurements.
  Tmux fresh, from_26_rows, from_24_rows;
  start(fresh, 100, 30);
  start(from_26_rows, 80, 26);
  start(from_24_rows, 80, 24);
  const std::string expected = AwaitSteady(fresh, measuring);
  ASSERT_TRUE(measuring(expected)) << expected;
  for (auto& [tmux, rows] : {std::pair<Tmux*, int>{&from_26_rows, 26}, {&from_24_rows, 24}}) {
    SCOPED_TRACE("from 80x" + std::to_string(rows));
    // Measuring beside a narrower chart, or the PC screen not shown for want of rows.
    const std::string before = AwaitSteady(*tmux, [rows](const std::string& text) {
      return text.find(rows >= 26 ? "Messungen/Sek        =  00" : "Terminal") != std::string::npos;
    });
    ASSERT_NE(before, expected) << "the first size shows the same already";
    tmux->Run("resize-window -x 100 -y 30");
    EXPECT_EQ(AwaitSteady(*tmux, [&](const std::string& text) { return text == expected; }),
              expected);
  }
}

}  // namespace

namespace {

std::string Joined(const std::vector<std::u32string>& screen) {
  std::string text;
  for (const std::u32string& line : screen) text += Narrow(line) + "\n";
  return text;
}

// The pane's text once it holds `needle`, or as it is after 10 s.
std::string AwaitText(Tmux& tmux, const std::string& needle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string text = Joined(tmux.Screen());
  while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = Joined(tmux.Screen());
  }
  return text;
}

// Sends `signal` ("TERM", "SEGV") to the lm75 that the pane's shell runs.
void SignalTheRun(Tmux& tmux, const std::string& signal) {
  const std::string shell = tmux.Run("list-panes -F '#{pane_pid}'");
  std::system(("pkill -" + signal + " -P " + std::to_string(std::stoi(shell)) + " lm75").c_str());
}

// A signal at the port prompt: the key it types answers the prompt, and the measurement that
// follows finds another waiting, so the run ends its own way after one cycle instead of
// measuring until it is stopped from outside. That one measurement came within the sensor's
// first 300 ms, before its first conversion: it is no reading, and the log holds its header
// alone (a run that went on would have logged readings).
TEST(StopInTmux, ASignalAtThePortPromptEndsTheRunAfterOneMeasurement) {
  const std::string log = ::testing::TempDir() + "prompt-" + std::to_string(getpid()) + ".csv";
  Tmux tmux;
  tmux.Run("new-session -d -x 80 -y 30 \"" + test::Lm75Path() + " --lpt2 0x278 --log " + log +
           "; echo rc=\\$?; sleep 30\"");
  std::string text = AwaitText(tmux, "Parallelport waehlen");
  ASSERT_NE(text.find("Parallelport waehlen"), std::string::npos) << text;
  SignalTheRun(tmux, "TERM");
  text = AwaitText(tmux, "rc=");
  EXPECT_NE(text.find("rc=0"), std::string::npos) << text;
  std::ifstream in(log);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, 1) << "the header alone";
  unlink(log.c_str());
}

// Keys come from standard input: run from a terminal with input from elsewhere, the run draws
// nothing, and says why.
TEST(StopInTmux, InputFromElsewhereIsSaidOnTheTerminal) {
  Tmux tmux;
  tmux.Run("new-session -d -x 80 -y 30 \"" + test::Lm75Path() +
           " --virtual-time --quit-after 5 < /dev/null; echo rc=\\$?; sleep 30\"");
  const std::string text = AwaitText(tmux, "rc=");
  EXPECT_NE(text.find("lm75: standard input is not a terminal; running without drawing the "
                      "screen\nrc=0"),
            std::string::npos)
      << text;
}

// A program that never reads the keyboard, on a real terminal: Ctrl+C stops it from outside,
// a SIGSEGV sent from outside stops it too, another signal ends it, and every way the terminal
// comes back as it was, with the message on it.
TEST(StopInTmux, TheTerminalComesBackAfterEachWayTheRunIsStopped) {
  LM75_SKIP_WITHOUT_X86_RUNNER(std::vector<std::string>{"--dos"});
  const std::string loop = ::testing::TempDir() + "tmux-loop-" + std::to_string(getpid()) + ".com";
  {
    FILE* f = fopen(loop.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("\xeb\xfe", f);  // jmp $
    fclose(f);
  }
  struct Case {
    const char* name;
    const char* how;  // "ctrl-c" or a signal for kill
    const char* says;
  };
  const Case cases[] = {
      {"CtrlC", "ctrl-c", "rc=130"},
      // Sent by kill, no crash of the emulator: a stop, like SIGTERM.
      {"SegvSent", "SEGV", "rc=139"},
      // Not the emulator's failure: the signal ends the run, as it would any process.
      {"OtherSignal", "USR1", "rc=138"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux tmux;
    tmux.Run("new-session -d -x 80 -y 30 -e LANG=C.UTF-8 -e LM75_STOP_GRACE_MS=300 \"" +
             test::Lm75Path() + " --dos " + loop + "; echo rc=\\$?; sleep 30\"");
    ASSERT_EQ(tmux.Await("display -p '#{alternate_on} #{cursor_flag}'", "1 0\n"), "1 0\n")
        << "the run has not taken the terminal over";
    if (std::string(c.how) == "ctrl-c") {
      tmux.Run("send-keys C-c");
    } else {
      SignalTheRun(tmux, c.how);
    }
    const std::string text = AwaitText(tmux, "rc=");
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("lm75: "), std::string::npos) << text;
    // The main screen again, the PC's 80 columns of blanks gone, the cursor shown.
    EXPECT_EQ(tmux.Await("display -p '#{alternate_on} #{cursor_flag}'", "0 1\n"), "0 1\n");
  }
  unlink(loop.c_str());
}

}  // namespace
