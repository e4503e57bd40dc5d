// How the lm75 command says what went wrong. A failure travels as an Error: the exit status it
// ends the run with and the message for the user. Report is the one place that writes such a
// message, "lm75: <message>" on standard error; signal handlers, which must not use stdio, write
// theirs through SignalSafeReport, with the same prefix.
#pragma once

#include <string>

namespace cli {

struct Error {
  int exit_status;
  std::string message;  // one line, or several separated by '\n'
};

// Text from outside (an option's value, a file's name) as a message shows it: control bytes
// (C0, DEL and the C1 controls in UTF-8) as \xNN, so that what is quoted can neither drive
// the terminal (\x1b]0;... would retitle it) nor pass for another line. Every message that repeats
// such text quotes it through this.
std::string Shown(const std::string& text);

// Writes the message, each of its lines as "lm75: <line>", and gives back the exit status. An
// empty message writes nothing. A control byte that a message still carries (one built where
// Shown is out of reach) is shown the same way: only the line ends stay.
int Report(const Error& error);

// A message about something that went wrong without changing how the run ends.
void Warn(const std::string& message);

// Only write(2): fit for a signal handler and for a process about to _exit. Writes "lm75: "
// and `text`; the caller writes the rest of the line (its end included) with Write below.
void SignalSafeReport(const char* text);
void SignalSafeWrite(const char* text);

}  // namespace cli
