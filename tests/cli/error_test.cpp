// The one printer of the command's messages: every line carries the prefix, nothing is written
// for an empty message, and the error's exit status comes back.
#include "cli/error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

// What `write` puts on standard error, read back through a pipe.
std::string StandardErrorOf(const std::function<void()>& write) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return "(no pipe)";
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(ends[1], STDERR_FILENO);
  write();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  return text;
}

TEST(Report, WritesEveryLineWithThePrefixAndGivesBackTheStatus) {
  const struct {
    const char* message;
    const char* written;
  } cases[] = {
      {"cannot write 'x': No space left on device",
       "lm75: cannot write 'x': No space left on device\n"},
      {"first\nsecond", "lm75: first\nlm75: second\n"},
      {"ends with its line\n", "lm75: ends with its line\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    int status = -1;
    EXPECT_EQ(StandardErrorOf([&] { status = cli::Report({5, c.message}); }), c.written);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(StandardErrorOf([&] { cli::Warn(c.message); }), c.written);
  }
}

// Control bytes that a message repeats from outside are shown, never obeyed: an option's value
// that carries ESC ] 0 ; would retitle the terminal, a C1 CSI in UTF-8 would move its cursor.
TEST(Report, ShowsControlBytesEscaped) {
  const struct {
    std::string message;
    const char* written;
  } cases[] = {
      {"unexpected argument '\x1b]0;owned\x07'",
       "lm75: unexpected argument '\\x1b]0;owned\\x07'\n"},
      {"'a\x7f\xc2\x9b"
       "2J' and 'k\xc3\xbc' (UTF-8 kept)",
       "lm75: 'a\\x7f\\xc2\\x9b2J' and 'k\xc3\xbc' (UTF-8 kept)\n"},
      {"tab\there\rand back", "lm75: tab\\x09here\\x0dand back\n"},
      {"cannot write '" + cli::Shown("two\nlines") + "'", "lm75: cannot write 'two\\x0alines'\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(StandardErrorOf([&] { cli::Warn(c.message); }), c.written);
}

TEST(Report, FromASignalHandlerTheSamePrefix) {
  EXPECT_EQ(StandardErrorOf([] {
              cli::SignalSafeReport("ended by ");
              cli::SignalSafeWrite("SIGUSR1\n");
            }),
            "lm75: ended by SIGUSR1\n");
}

}  // namespace
