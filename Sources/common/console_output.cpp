#include "common/console_output.h"

std::stringstream consoleOutput;

std::string takeConsoleOutput() {
    std::string text = consoleOutput.str();
    clearConsoleOutput();
    return text;
}

void clearConsoleOutput() {
    consoleOutput.str(std::string());
    consoleOutput.clear();
}
