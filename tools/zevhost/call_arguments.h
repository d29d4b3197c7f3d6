#pragma once
// The arguments of zevhost's `call` and `run`, read into FileMaker data.
#include "platform/fmsdk/fmsdk.h"

#include <stdexcept>
#include <string>
#include <vector>

struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "NAME(arg; arg; ...)" or "NAME": the name and the argument texts as written (blanks around them trimmed).
struct CallLine {
  std::string name;
  std::vector<std::string> arguments;
};
CallLine parseCallLine(const std::string& line);

// Appends one argument to the vector: "text" (escapes \" \\ \n \r \t; the pilcrow is CR), a number,
// date:YYYY-MM-DD, time:HH:MM:SS, ts:YYYY-MM-DD HH:MM:SS, bool:0|1, textfile:PATH, file:PATH, empty.
// With bareWordsAreText, anything else is taken as a text (zevhost run).
void appendArgument(FMDataVect* vector, const std::string& argument, bool bareWordsAreText);
// Appends a text as it is (no escapes read).
void appendText(FMDataVect* vector, const std::string& utf8);
