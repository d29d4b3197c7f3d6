#pragma once
// The plug-in's one console: compiler diagnostics, listings, PRINT output and "ERROR: ..." lines are appended
// here with the stream operators; ZEV_GetConsolleOutput hands its text out and empties it. ZEVcompiler has the
// same stream and never shows it.
#include <sstream>

extern std::stringstream consoleOutput;

// Hands out everything written so far and leaves the console empty.
std::string takeConsoleOutput();
// Empties the console (Shutdown, and the start of every compilation); a buffer that grew past a MB is given back.
void clearConsoleOutput();
