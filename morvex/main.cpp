/*
 * Hands the process arguments to runMorvex, whose result becomes the exit status.
 */
#include "morvex/command_line.h"

int main(int argc, char** argv) { return runMorvex(argc, argv); }
