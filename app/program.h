// The program's one entry: start-up, the measurement loop until a key, shutdown. It ends the
// program through the console and does not return.
#pragma once

void RunProgram();
