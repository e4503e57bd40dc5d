// Reading a .COM file from the host.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/x86/runner.h"

namespace sim::x86 {

namespace {

std::string quoted(const std::string& path) {
  std::string q = "'";
  q += path;
  q += "'";
  return q;
}

// A message naming the file: "'path' <what>".
bool refuse(const std::string& path, const std::string& what, std::string* error) {
  *error = quoted(path);
  *error += " ";
  *error += what;
  return false;
}

std::string too_large(size_t size) {
  std::string what = "is ";
  what += std::to_string(size);
  what += " bytes, more than DOS loads as a .COM program (";
  what += std::to_string(kMaxComSize);
  what += ")";
  return what;
}

// The whole file, read in chunks up to one byte more than a .COM can hold, since the file may
// have grown since it was measured.
bool read_image(int fd, const std::string& path, std::vector<uint8_t>* image, std::string* error) {
  std::vector<uint8_t> bytes(kMaxComSize + 1);
  size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + size, bytes.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(path, std::string("cannot be read: ") + strerror(errno), error);
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  if (size == 0) return refuse(path, "is empty: a .COM program has at least one byte", error);
  if (size > kMaxComSize) return refuse(path, too_large(size), error);
  bytes.resize(size);
  *image = std::move(bytes);
  return true;
}

bool load_opened(int fd, const std::string& path, std::vector<uint8_t>* image, std::string* error) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return refuse(path, std::string("cannot be read: ") + strerror(errno), error);
  if (S_ISDIR(st.st_mode)) return refuse(path, "is a directory, not a .COM program", error);
  if (!S_ISREG(st.st_mode)) return refuse(path, "is not a regular file, not a .COM program", error);
  if (st.st_size == 0) return refuse(path, "is empty: a .COM program has at least one byte", error);
  if (static_cast<uint64_t>(st.st_size) > kMaxComSize)
    return refuse(path, too_large(static_cast<size_t>(st.st_size)), error);
  return read_image(fd, path, image, error);
}

}  // namespace

bool load_com(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
  // Not blocking: a FIFO would otherwise wait here for a writer before it can be refused.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(path, std::string("cannot be opened: ") + strerror(errno), error);
  const bool loaded = load_opened(fd, path, image, error);
  close(fd);
  return loaded;
}

}  // namespace sim::x86
