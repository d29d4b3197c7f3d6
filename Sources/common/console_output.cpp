#include "common/console_output.h"

std::stringstream consoleOutput;

std::string takeConsoleOutput() {
    std::string text = consoleOutput.str();
    clearConsoleOutput();
    return text;
}

namespace {

// An emptied console keeps its buffer for the next texts, up to this size; a larger one (a long listing) is
// given back.
constexpr size_t keptConsoleBytes = 1u << 20;

}  // namespace

void clearConsoleOutput() {
    if (consoleOutput.rdbuf()->view().size() > keptConsoleBytes) std::stringstream().swap(consoleOutput);
    consoleOutput.str(std::string());
    consoleOutput.clear();
}
