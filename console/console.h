// Text console on the PC's screen, keyboard and clock, through the video BIOS, the keyboard
// BIOS and DOS. Rows and columns count from 1; the text area is rows 1 to 24. The cursor is
// hidden from the width change until the program ends.
#pragma once

#include <stdint.h>

#include "console/short_text.h"

// 40 columns: an 80-column colour screen changes to the 40-column colour text mode (blank,
// cursor home); a screen that already has 40 columns is left as it is. A monochrome display
// cannot show 40 columns and ends the program with an error report.
void SetTextWidth(int16_t columns);
void ClearScreen();
void MoveToRow(int16_t row);
// Foreground 0 to 31 (16 and more blink), background 0 to 15 (only 0 to 7 show).
void SetColors(int16_t foreground, int16_t background);
void PrintLine(const char* text);
void PrintFormattedLine(const char* template_text, int16_t value);
void PrintFormattedLine(const char* template_text, float value);
// The text from column 1 of the row, cut at the screen's width, without a line end: the last
// row can take a line without scrolling. The cursor goes back to column 1 of that row.
void PrintTextAt(int16_t row, const char* text);
// No wait: empty when no key waits; else the character, or a zero byte and the scan code for a
// key without one. Ctrl+Break gives nothing.
ShortText PollKey();
// Waits for a key; a key without a character gives a zero byte.
ShortText WaitKey();
// The time of day as "HH:MM:SS", hundredths of 50 or more counting as the next second.
ShortText ClockText();
// Gives back the display mode and cursor found at start, ends with exit code 0.
[[noreturn]] void EndProgram();
// Gives back the display as EndProgram does, then shows the message and ends with exit code 1.
[[noreturn]] void EndProgramWithError(const char* message);
// Without touching the display mode: the lines at the cursor, in the colours of a DOS prompt,
// then the end with `exit_code`. For a program that stops before it takes over the screen.
[[noreturn]] void EndProgramWithText(const char* const* lines, int16_t count, uint8_t exit_code);
