#pragma once
// What the run loop needs for the cases of the instructions that talk to the host (host_cases.inc).
#include "vm/host_builtins.h"
#include "vm/host_services.h"

// The opcodes whose cases stand in host_cases.inc.
#define ZEV_HOST_OPCODES(X) X(EVAL) X(FILEINFO)
