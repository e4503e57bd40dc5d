// The BIOS teletype output (int 10h AH=0Eh) in a text mode, page 0, made of the video BIOS
// model's calls. DOS writes its console output through it.
//
// The character goes to the cursor and keeps the cell's attribute; the cursor moves on, to the
// next row at the right edge. Bell (07h) writes nothing (the PC beeps), backspace (08h) moves
// back within the row, line feed (0Ah) moves down, carriage return (0Dh) to column 0. Below the
// last row the screen scrolls up by a row, the new row blank in the attribute of the cell the
// cursor was on.
#pragma once

#include <stdint.h>

#include "sim/bios/video_bios.h"

namespace sim::x86 {

void teletype(VideoBios& video, uint8_t character);

}  // namespace sim::x86
