// The program's command tail, read from its PSP as DOS left it there.
#pragma once

// No tail (or blanks only): nothing changes. "/?": the usage text, exit code 0. A tail the
// program does not understand: a message naming the item, exit code 1. Either way the program
// ends before it touches the display mode or a port. Otherwise the sensors and limits it
// chooses are handed to the measurement.
void TakeCommandTail();
