#pragma once
// What the run loop needs for the cases of the container, shell, file-chooser and Markdown instructions
// (container_shell_cases.inc).
#include "vm/container_builtins.h"

// The opcodes whose cases stand in container_shell_cases.inc.
#define ZEV_CONTAINER_SHELL_OPCODES(X)                                                                      \
    X(CONTAINER_LOADFILE) X(GETCONTAINER) X(CONTAINER_GETDATA) X(CONTAINER_GETFILENAME) X(GET_IMAGESIZE)   \
    X(EXECSYS) X(SELECTFILEFOLDER) X(SAVE_FILE_DIA) X(MARKDOWN2HTML)
