// Whether this build's lm75 runs DOS programs: --dos needs the x86 runner, which a build without
// unicorn (libunicorn-dev) leaves out. Tests of --dos are skipped in such a build, saying so.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

#ifdef LM75_HAVE_X86_RUNNER
constexpr bool kHaveX86Runner = true;
#else
constexpr bool kHaveX86Runner = false;
#endif

inline bool RunsDosProgram(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--dos" || a.rfind("--dos=", 0) == 0) return true;
  return false;
}

}  // namespace test

#define LM75_SKIP_WITHOUT_X86_RUNNER(args)                            \
  do {                                                                \
    if (!::test::kHaveX86Runner && ::test::RunsDosProgram(args))      \
      GTEST_SKIP() << "building without the x86 runner (no unicorn)"; \
  } while (0)
