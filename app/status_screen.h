// The header, drawn once at start, and the status block in rows 9 to 18, redrawn every cycle;
// with several sensors, one line for each further sensor in rows 19 to 25.
#pragma once

void DrawHeader();
void DrawStatusBlock();
// Once, after the sensors are set up, when the command tail chose them: the first sensor's
// address above the block in row 8, what went wrong in rows 6 and 7.
void DrawSensorMessages();
// Every cycle, a line for each sensor after the first, from row 19 on.
void DrawFurtherSensors();
