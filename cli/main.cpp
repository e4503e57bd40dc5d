#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/run.h"
#include "cli/signals.h"

namespace {

// A standard descriptor the caller closed (lm75 2>&-) is taken by /dev/null, opened for reading
// only. No file, pipe or port the run opens can then get its number and receive what is meant
// for the terminal, and output meant for it still fails, as lost output.
void HoldClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  cli::WatchStopSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Options options;
  std::string error;
  if (!cli::ParseOptions(args, &options, &error)) return cli::Report({cli::kExitUsage, error});
  return cli::Run(options);
}
