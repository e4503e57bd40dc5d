#include "front/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/front/pty_fixture.h"
#include "tests/temp_directory.h"

namespace front {
namespace {

// --- Cell styles --------------------------------------------------------------------------

std::string describe(const CellStyle& s) {
  std::string text = "fg=" + std::to_string(s.foreground) + " bg=" + std::to_string(s.background);
  if (s.bold) text += " bold";
  if (s.blink) text += " blink";
  if (s.underline) text += " underline";
  if (s.reverse) text += " reverse";
  if (s.invisible) text += " invisible";
  return text;
}

struct StyleCase {
  uint8_t attribute;
  bool monochrome;
  int colours;
  const char* style;
};

TEST(CellStyleTest, MapsAttributesForEachKindOfTerminal) {
  const StyleCase cases[] = {
      // 16 or more colours: PC colours in the terminal's order, bright ones 8..15.
      {0x07, false, 256, "fg=7 bg=0"},
      {0x1E, false, 256, "fg=11 bg=4"},  // yellow on blue
      {0x4F, false, 16, "fg=15 bg=1"},   // white on red
      {0x63, false, 16, "fg=6 bg=3"},    // cyan on brown
      {0x25, false, 16, "fg=5 bg=2"},    // magenta on green
      {0x08, false, 16, "fg=8 bg=0"},    // dark grey
      {0x8C, false, 16, "fg=9 bg=0 blink"},
      {0xF0, false, 16, "fg=0 bg=7 blink"},  // bit 7 blinks, it does not brighten
      // 8 colours: bright as bold.
      {0x1E, false, 8, "fg=3 bg=4 bold"},
      {0x08, false, 8, "fg=0 bg=0 bold"},
      {0x52, false, 8, "fg=2 bg=5"},
      // No colour: a background as reverse video.
      {0x07, false, 0, "fg=-1 bg=-1"},
      {0x70, false, 0, "fg=-1 bg=-1 reverse"},
      {0x1F, false, 0, "fg=-1 bg=-1 bold reverse"},
      {0x00, false, 0, "fg=-1 bg=-1 invisible"},
      {0x77, false, 0, "fg=-1 bg=-1 invisible"},
      // The monochrome adapter, whatever the terminal has.
      {0x07, true, 256, "fg=-1 bg=-1"},
      {0x0F, true, 256, "fg=-1 bg=-1 bold"},
      {0x70, true, 256, "fg=-1 bg=-1 reverse"},
      {0xF0, true, 256, "fg=-1 bg=-1 blink reverse"},
      {0x01, true, 256, "fg=-1 bg=-1 underline"},
      {0x09, true, 256, "fg=-1 bg=-1 bold underline"},
      {0x00, true, 256, "fg=-1 bg=-1 invisible"},
      {0x88, true, 8, "fg=-1 bg=-1 invisible"},
      {0x87, true, 0, "fg=-1 bg=-1 blink"},
      {0x17, true, 16, "fg=-1 bg=-1"},  // the MDA has no blue background
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(style_for_attribute(c.attribute, c.monochrome, c.colours)), c.style)
        << "attribute 0x" << std::hex << int{c.attribute} << (c.monochrome ? " mono " : " ")
        << std::dec << c.colours << " colours";
  }
}

// --- The Terminal on a pseudo-terminal ----------------------------------------------------

TEST(TerminalTest, ShowsTextGlyphsColoursAndTheInfoLineThenOnlyTheChanges) {
  RUN_ON_PTY_OR_SKIP(run, 80, 30, [](const Step& step) -> std::string {
    Terminal terminal("virtual PC - any key ends the measurement");
    sim::Memory memory;
    set_mode(&memory, 1, 40, 0x2000);
    put_text(&memory, kColourText, 40, 2, 3,
             "Temperatur: 23.5\xF8"
             "C",
             0x1E);
    terminal.draw(memory);
    step();
    put_text(&memory, kColourText, 40, 2, 15, "4.0", 0x1E);
    terminal.draw(memory);
    return "";
  });
  // The °, CP437 0xF8, as UTF-8; yellow (bright brown) on blue as xterm's SGR codes.
  size_t text = run.output.find(
      "Temperatur: 23.5\xC2\xB0"
      "C");
  EXPECT_NE(text, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\x1b[93m"), std::string::npos);
  EXPECT_NE(run.output.find("\x1b[44m"), std::string::npos);
  EXPECT_NE(run.output.find("virtual PC - any key ends the measurement"), std::string::npos);
  // The second draw sends the new digits but not the unchanged text again.
  size_t change = find_after(run.output, "4.0", text);
  EXPECT_NE(change, std::string::npos);
  EXPECT_EQ(find_after(run.output, "Temperatur", change), std::string::npos);
}

TEST(TerminalTest, MonochromeModeShowsTheMonochromeBuffer) {
  RUN_ON_PTY_OR_SKIP(run, 80, 26, [](const Step&) -> std::string {
    Terminal terminal("info");
    sim::Memory memory;
    set_mode(&memory, 7, 80, 0x2000);
    put_text(&memory, kMonochromeText, 80, 0, 0, "Monochrome text", 0x07);
    put_text(&memory, kColourText, 80, 1, 0, "Colour buffer", 0x07);
    terminal.draw(memory);
    return "";
  });
  EXPECT_NE(run.output.find("Monochrome text"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Colour buffer"), std::string::npos) << run.output;
}

TEST(TerminalTest, SaysWhenTooSmallAndDrawsTheScreenWhenItGrows) {
  RUN_ON_PTY_OR_SKIP(run, 30, 20,
                     [](const Step& step) -> std::string {
                       Terminal terminal("info");
                       sim::Memory memory;
                       set_mode(&memory, 1, 40, 0x2000);
                       put_text(&memory, kColourText, 40, 0, 0, "Temperatur", 0x07);
                       terminal.draw(memory);
                       step();
                       // The parent grows the terminal, then types a key.
                       const auto give_up =
                           std::chrono::steady_clock::now() + std::chrono::seconds(5);
                       while (terminal.read_keys(100).empty()) {
                         if (std::chrono::steady_clock::now() > give_up)
                           return "no key after the resize";
                       }
                       return "";
                     },
                     {[](int master, pid_t) {
                       set_size(master, 40, 26);
                       write_all(master, "q");
                     }});
  // In 30 columns the message takes rows, broken at words.
  size_t message = run.output.find("Terminal too small: 40 columns");
  ASSERT_NE(message, std::string::npos) << run.output;
  size_t have = find_after(run.output, "and 26 rows needed, 30 columns", message);
  EXPECT_NE(have, std::string::npos) << run.output;
  EXPECT_EQ(run.output.rfind("Temperatur", message), std::string::npos) << run.output;
  EXPECT_NE(find_after(run.output, "Temperatur", have), std::string::npos) << run.output;
}

TEST(TerminalTest, TurnsTypedBytesIntoKeysAndCtrlCIsNoSignal) {
  RUN_ON_PTY_OR_SKIP(
      run, 80, 26,
      [](const Step& step) -> std::string {
        Terminal terminal("info");
        step();
        const std::vector<uint16_t> expected = {0x2E03, 0x4800, 0x3B00, 0x0084, 0x4800,
                                                0x7300, 0xA300, 0x1C0D, 0x011B, 0x1E61};
        std::vector<uint16_t> keys;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (keys.size() < expected.size() && std::chrono::steady_clock::now() < give_up) {
          for (uint16_t key : terminal.read_keys(200)) keys.push_back(key);
        }
        if (keys == expected) return "";
        std::string report = "keys:";
        for (uint16_t key : keys) {
          report += ' ';
          report += std::to_string(key);
        }
        return report;
      },
      // Ctrl+C, Up and F1 as xterm sends them in keypad mode, ä in UTF-8, Shift+Up, Ctrl+Left
      // and Alt+Delete (codes ncurses makes up for this terminal), Enter, a lone Escape (told
      // apart by the pause after it) and a letter.
      {[](int master, pid_t) {
        write_all(master, "\x03\x1bOA\x1bOP\xC3\xA4\x1b[1;2A\x1b[1;5D\x1b[3;3~\r\x1b");
        usleep(300 * 1000);
        write_all(master, "a");
      }});
}

TEST(TerminalTest, ReadKeysWaitsWithoutSpinningAndReturnsOnASignal) {
  RUN_ON_PTY_OR_SKIP(run, 80, 26,
                     [](const Step& step) -> std::string {
                       Terminal terminal("info");
                       if (!terminal.read_keys(0).empty()) return "keys from nowhere";
                       struct rusage before, after;
                       getrusage(RUSAGE_SELF, &before);
                       const auto start = std::chrono::steady_clock::now();
                       if (!terminal.read_keys(300).empty()) return "keys from nowhere";
                       const auto waited = std::chrono::steady_clock::now() - start;
                       getrusage(RUSAGE_SELF, &after);
                       auto cpu_us = [](const struct rusage& u) {
                         return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L +
                                u.ru_utime.tv_usec + u.ru_stime.tv_usec;
                       };
                       if (waited < std::chrono::milliseconds(290))
                         return "returned before the timeout";
                       if (waited > std::chrono::milliseconds(1500))
                         return "waited far past the timeout";
                       if (cpu_us(after) - cpu_us(before) > 50000) return "spun while waiting";

                       // A handler that restarts system calls, as a program's shutdown handler may
                       // be.
                       struct sigaction action = {};
                       action.sa_handler = [](int) {};
                       action.sa_flags = SA_RESTART;
                       sigaction(SIGUSR1, &action, nullptr);
                       step();
                       if (!terminal.read_keys(-1).empty()) return "keys from nowhere";
                       return "";
                     },
                     {[](int, pid_t child) {
                       usleep(100 * 1000);
                       kill(child, SIGUSR1);
                     }});
}

TEST(TerminalTest, LeavesTheTerminalAsItFoundIt) {
  RUN_ON_PTY_OR_SKIP(run, 80, 26, [](const Step&) -> std::string {
    struct termios before, after;
    tcgetattr(STDIN_FILENO, &before);
    {
      Terminal terminal("info");
      sim::Memory memory;
      set_mode(&memory, 3, 80, 0x0607);  // a visible cursor, shown by the terminal's own
      put_text(&memory, kColourText, 80, 0, 0, "Colours", 0x4E);
      terminal.draw(memory);
      tcgetattr(STDIN_FILENO, &after);
      if (same_modes(before, after)) return "the terminal was not switched to raw mode";
    }
    tcgetattr(STDIN_FILENO, &after);
    if (!same_modes(before, after)) return "tty modes differ after the Terminal";
    // A second Terminal can follow the first.
    Terminal again("info");
    return "";
  });
  // Alternate screen left, cursor shown again after it was hidden, colours reset after used.
  size_t hidden = run.output.find("\x1b[?25l");
  size_t alternate = run.output.find("\x1b[?1049h");
  size_t colour = run.output.find("\x1b[41m");
  ASSERT_NE(hidden, std::string::npos);
  ASSERT_NE(alternate, std::string::npos);
  ASSERT_NE(colour, std::string::npos);
  EXPECT_NE(find_after(run.output, "\x1b[?1049l", alternate), std::string::npos);
  EXPECT_NE(find_after(run.output, "\x1b[?25h", hidden), std::string::npos);
  EXPECT_NE(find_after(run.output, "\x1b[39;49m", colour), std::string::npos);
}

struct termios g_modes_at_start;

TEST(TerminalTest, RestoreNowIsIdempotentAndRunsAtExit) {
  RUN_ON_PTY_OR_SKIP(run, 80, 26, [](const Step&) -> std::string {
    // Registered before the first Terminal registers its restore, so it runs after that.
    atexit([] {
      struct termios at_exit;
      tcgetattr(STDIN_FILENO, &at_exit);
      write_all(g_child_results, kDone + (same_modes(g_modes_at_start, at_exit)
                                              ? ""
                                              : "the terminal was still raw at exit"));
    });
    struct termios now;
    tcgetattr(STDIN_FILENO, &g_modes_at_start);
    {
      Terminal terminal("info");
      Terminal::restore_now();
      tcgetattr(STDIN_FILENO, &now);
      if (!same_modes(g_modes_at_start, now)) return "restore_now left the tty modes changed";
      Terminal::restore_now();
      terminal.draw(sim::Memory());
      if (!terminal.read_keys(0).empty()) return "keys after the restore";
    }
    tcgetattr(STDIN_FILENO, &now);
    if (!same_modes(g_modes_at_start, now)) return "the destructor changed the tty modes";

    // A Terminal still alive when the program calls exit().
    new Terminal("info");
    exit(0);
  });
}

// Terminal descriptions that ncurses-base does not ship, compiled with tic into `directory`:
// a type without cursor addressing under a name other than "dumb", and a hard-copy type.
bool compile_test_types(const std::string& directory) {
  const std::string source = directory + "/types.src";
  FILE* file = fopen(source.c_str(), "w");
  if (file == nullptr) return false;
  fputs(
      "lm75-glass|prints line after line,\n\tam, cols#80, bel=^G, cr=\\r, ind=\\n,\n"
      "lm75-paper|hard copy,\n\thc, cols#132, cr=\\r, ind=\\n,\n",
      file);
  fclose(file);
  const std::string command = "tic -x -o '" + directory + "' '" + source + "' 2>/dev/null";
  return system(command.c_str()) == 0;
}

TEST(TerminalTest, UsableTellsWhichTerminalTypesCanShowTheScreenAndTouchesNothing) {
  RUN_ON_PTY_OR_SKIP(run, 80, 26, [](const Step&) -> std::string {
    const test::TempDirectory temp("lm75-terminfo");
    const std::string& directory = temp.path();
    // tic comes with ncurses itself.
    if (directory.empty() || !compile_test_types(directory)) return "tic failed";
    struct Case {
      const char* type;  // null: TERM unset
      bool usable;
      std::string why;
    } cases[] = {
        {nullptr, false, "TERM is not set"},
        {"", false, "TERM is not set"},
        {"dumb", false, "terminal type 'dumb' cannot place the cursor"},
        {"nonexistent", false, "terminfo has no usable entry for terminal type 'nonexistent'"},
        {"lm75-glass", false, "terminal type 'lm75-glass' cannot place the cursor"},
        {"lm75-paper", false, "terminal type 'lm75-paper' is a hard-copy terminal"},
        {"xterm-256color", true, ""},
        {"vt100", true, ""},
    };
    struct termios before, after;
    tcgetattr(STDIN_FILENO, &before);
    setenv("TERMINFO_DIRS", (directory + ":").c_str(), 1);
    std::string report;
    for (const Case& c : cases) {
      if (c.type != nullptr) {
        setenv("TERM", c.type, 1);
      } else {
        unsetenv("TERM");
      }
      std::string why = "(untouched)";
      const bool usable = Terminal::usable(&why);
      if (usable != c.usable || (!usable && why != c.why)) {
        report += std::string(c.type != nullptr ? c.type : "(unset)") + ": " +
                  (usable ? "usable" : why) + "; ";
      }
      if (usable && why != "(untouched)") report += "a reason for a usable type; ";
    }
    setenv("TERM", "dumb", 1);
    if (Terminal::usable(nullptr)) report += "dumb usable without a reason to give; ";
    tcgetattr(STDIN_FILENO, &after);
    if (!same_modes(before, after)) report += "the tty modes changed; ";

    // A Terminal afterwards, and the question asked again while it runs, leave it working.
    setenv("TERM", "xterm-256color", 1);
    Terminal terminal("info");
    if (!Terminal::usable(nullptr)) report += "xterm-256color unusable while a Terminal runs; ";
    sim::Memory memory;
    set_mode(&memory, 1, 40, 0x2000);
    put_text(&memory, kColourText, 40, 0, 0, "still drawn", 0x07);
    terminal.draw(memory);
    return report;
  });
  EXPECT_NE(run.output.find("still drawn"), std::string::npos);
  // Nothing went to the terminal before the Terminal took it over.
  EXPECT_EQ(run.output.find("\x1b[?1049h"), 0u) << run.output;
}

}  // namespace
}  // namespace front
