#include "cli/error.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr char kPrefix[] = "lm75: ";

}  // namespace

int Report(const Error& error) {
  Warn(error.message);
  return error.exit_status;
}

void Warn(const std::string& message) {
  if (message.empty()) return;
  std::string text;
  size_t begin = 0;
  for (;;) {
    const size_t end = message.find('\n', begin);
    text += kPrefix;
    text.append(message, begin, end == std::string::npos ? std::string::npos : end - begin);
    text += '\n';
    if (end == std::string::npos || end + 1 == message.size()) break;
    begin = end + 1;
  }
  // The whole message at once, so that it stays in one piece beside other output.
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

void SignalSafeWrite(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

void SignalSafeReport(const char* text) {
  SignalSafeWrite(kPrefix);
  SignalSafeWrite(text);
}

}  // namespace cli
