// A pseudo-terminal for the Terminal's tests, and the PC text screen's memory as the tests fill
// it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/memory.h"

namespace front {

// Each case runs in a child process whose stdin, stdout and stderr are a fresh pseudo-terminal
// (TERM=xterm-256color, a UTF-8 locale); the test reads everything the child sends to it.

constexpr uint32_t kColourText = 0xB8000;
constexpr uint32_t kMonochromeText = 0xB0000;

void set_mode(sim::Memory* memory, uint8_t mode, uint16_t columns, uint16_t cursor_shape);
void put_text(sim::Memory* memory, uint32_t buffer, int columns, int row, int column,
              const std::string& bytes, uint8_t attribute);

// The child's last words on its results pipe, so that a child that died (or that ncurses'
// own signal handler ended) is told apart from one whose checks all passed.
extern const std::string kDone;
extern int g_child_results;
extern const std::string kNoPty;

struct PtyRun {
  std::string output;  // what the child wrote to the terminal
  std::string report;  // what the child's body returned: empty when all was well
  bool timed_out = false;
};

// What the child calls to let the parent take its next step.
using Step = std::function<void()>;
// What the parent does at the child's n-th step, with the pseudo-terminal's master side.
using ParentAction = std::function<void(int master, pid_t child)>;

void write_all(int fd, const std::string& bytes);
void set_size(int fd, int columns, int rows);
// Runs `body` in a child on a new pseudo-terminal of that size; `actions` answer its steps.
PtyRun run_on_pty(int columns, int rows, const std::function<std::string(const Step&)>& body,
                  const std::vector<ParentAction>& actions = {});

// Skips the test where the machine has no pseudo-terminals or no xterm-256color description.
#define RUN_ON_PTY_OR_SKIP(run, ...)                                                           \
  PtyRun run = run_on_pty(__VA_ARGS__);                                                        \
  if (run.report.find("cannot drive terminal") != std::string::npos || run.report == kNoPty) { \
    GTEST_SKIP() << run.report;                                                                \
  }                                                                                            \
  ASSERT_FALSE(run.timed_out) << "child hung; output so far:\n" << run.output;                 \
  EXPECT_EQ(run.report, "")

bool same_modes(const struct termios& a, const struct termios& b);
size_t find_after(const std::string& text, const std::string& what, size_t from);

}  // namespace front
