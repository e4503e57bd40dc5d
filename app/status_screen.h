// The header, drawn once at start, and the status block in rows 9 to 18, redrawn every cycle.
#pragma once

void DrawHeader();
void DrawStatusBlock();
