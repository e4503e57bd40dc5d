#include <stdio.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Options options;
  std::string error;
  if (!cli::ParseOptions(args, &options, &error)) {
    fprintf(stderr, "lm75: %s\n", error.c_str());
    return sim::kExitUsage;
  }
  return cli::Run(options);
}
