#include "tests/front/pty_fixture.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace front {

const std::string kDone = "done:";
int g_child_results = -1;
const std::string kNoPty = "no pseudo-terminal";

void set_mode(sim::Memory* memory, uint8_t mode, uint16_t columns, uint16_t cursor_shape) {
  memory->write8(sim::bda::kVideoMode, mode);
  memory->write16(sim::bda::kVideoColumns, columns);
  memory->write16(sim::bda::kCursorShape, cursor_shape);
}

void put_text(sim::Memory* memory, uint32_t buffer, int columns, int row, int column,
              const std::string& bytes, uint8_t attribute) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint32_t cell =
        buffer + 2u * static_cast<uint32_t>(row * columns + column + static_cast<int>(i));
    memory->write8(cell, static_cast<uint8_t>(bytes[i]));
    memory->write8(cell + 1, attribute);
  }
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void set_size(int fd, int columns, int rows) {
  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(fd, TIOCSWINSZ, &size);
}

PtyRun run_on_pty(int columns, int rows, const std::function<std::string(const Step&)>& body,
                  const std::vector<ParentAction>& actions) {
  PtyRun run;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    run.report = kNoPty;
    return run;
  }
  const std::string slave_name = ptsname(master);
  set_size(master, columns, rows);
  int steps[2], results[2];
  if (pipe(steps) != 0 || pipe(results) != 0) {
    run.report = "no pipe";
    return run;
  }
  // Output still buffered here would be written a second time by the child, onto the pty.
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    close(steps[0]);
    close(results[0]);
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    g_child_results = results[1];
    std::string report;
    try {
      report = body([&] { write_all(steps[1], "s"); });
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    }
    write_all(results[1], kDone + report);
    _exit(0);
  }
  close(steps[1]);
  close(results[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t step = 0;
  bool master_open = true, steps_open = true;
  char buffer[4096];
  while (master_open) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.timed_out = true;
      kill(child, SIGKILL);
      break;
    }
    struct pollfd fds[2] = {{master, POLLIN, 0}, {steps_open ? steps[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, 50) <= 0) continue;
    if (fds[0].revents != 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        run.output.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        master_open = false;  // EIO: the child closed its side
      }
    }
    if (steps_open && fds[1].revents != 0) {
      char c;
      if (read(steps[0], &c, 1) == 1) {
        if (step < actions.size()) actions[step](master, child);
        ++step;
      } else {
        steps_open = false;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ssize_t n;
  while ((n = read(results[0], buffer, sizeof buffer)) > 0) {
    run.report.append(buffer, static_cast<size_t>(n));
  }
  close(results[0]);
  if (steps_open) close(steps[0]);
  close(master);
  if (run.report.rfind(kDone, 0) == 0) {
    run.report.erase(0, kDone.size());
  } else if (!run.timed_out) {
    run.report += " [the child ended early: " +
                  (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                     : "signal " + std::to_string(WTERMSIG(status))) +
                  "]";
  }
  return run;
}

bool same_modes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

size_t find_after(const std::string& text, const std::string& what, size_t from) {
  return from == std::string::npos ? std::string::npos : text.find(what, from);
}

}  // namespace front
