#pragma once
// What the run loop needs for the cases of the file, zip-archive and folder built-ins (file_cases.inc).
#include "library/files_folders.h"
#include "vm/file_builtins.h"

// The opcodes whose cases stand in file_cases.inc.
#define ZEV_FILE_OPCODES(X) \
    X(OPEN_FILE) X(CLOSE_FILE) X(READ) X(WRITE) X(ZIPFUNCTION) X(CREDIRS) X(DELETEFILE) X(DELETEDIR) X(FILEMOVE) X(FILECOPY)
