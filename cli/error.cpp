#include "cli/error.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr char kPrefix[] = "lm75: ";

void AppendShown(std::string* out, const char* begin, const char* end, bool keep_line_ends) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char* p = begin; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const bool c1 = c == 0xc2 && p + 1 < end && static_cast<unsigned char>(p[1]) >= 0x80 &&
                    static_cast<unsigned char>(p[1]) <= 0x9f;
    if (c1) {
      // U+0080..U+009F: a terminal that takes UTF-8 obeys them as it does ESC [ and the rest.
      const auto code = static_cast<unsigned char>(*++p);
      *out += "\\xc2\\x";
      *out += kHex[code >> 4];
      *out += kHex[code & 15];
    } else if ((c < 0x20 && !(keep_line_ends && c == '\n')) || c == 0x7f) {
      *out += "\\x";
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string Shown(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendShown(&out, text.data(), text.data() + text.size(), false);
  return out;
}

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
    const size_t line_end = end == std::string::npos ? message.size() : end;
    AppendShown(&text, message.data() + begin, message.data() + line_end, true);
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
