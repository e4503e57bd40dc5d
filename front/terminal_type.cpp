// Whether the terminal type in TERM can show the screen, asked of terminfo alone: this file
// needs <term.h>, whose capability macros (columns, lines, ...) the rest of the front end must
// not see.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "front/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace front {

bool Terminal::usable(std::string* why) {
  auto refuse = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  const char* type = getenv("TERM");
  if (type == nullptr || type[0] == '\0') return refuse("TERM is not set");
  const std::string name = std::string("terminal type '") + type + "'";
  // "dumb" is in every terminfo database: a terminal that can only print line after line.
  if (strcmp(type, "dumb") == 0) return refuse(name + " cannot place the cursor");
  TERMINAL* previous = cur_term;
  int status = 0;
  if (setupterm(type, STDOUT_FILENO, &status) != OK) {
    set_curterm(previous);
    if (status == 1) return refuse(name + " is a hard-copy terminal");
    if (status < 0) return refuse("no terminfo database found");
    return refuse("terminfo has no usable entry for " + name);
  }
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  // setupterm made a description of its own the current one; a running Terminal's comes back.
  del_curterm(cur_term);
  set_curterm(previous);
  if (!addressable) return refuse(name + " cannot place the cursor");
  return true;
}

}  // namespace front
