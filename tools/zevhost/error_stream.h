#pragma once
// Standard error as zevhost shares it with the plug-in. What the plug-in writes to standard output lands on
// standard error too, often without a line end ("Size of binary: 130"); zevhost's own messages start on a
// line of their own all the same.
#include <ostream>
#include <string>

// Sends std::cout and std::cerr through one writer on standard error that remembers whether the last text it
// wrote ended a line. Called once, at start.
void shareStandardError();

// std::cerr, after a line end when the last text on standard error left a line open.
std::ostream& freshLine();

// Ends a line the plug-in left open on standard error, before a line of the transcript, so that the two do not
// run together where both streams reach one terminal.
void endOpenLine();

// "zevhost: " + message, on a line of its own.
void complain(const std::string& message);
