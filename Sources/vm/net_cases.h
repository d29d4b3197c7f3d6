#pragma once
// What the run loop needs for the cases of the HTTP and mail built-ins (net_cases.inc).
#include "vm/net_builtins.h"

// The opcodes whose cases stand in net_cases.inc.
#define ZEV_NET_OPCODES(X) \
    X(HTTP_GET) X(HTTP_POST) X(HTTP_PUT) X(HTTP_DELETE) X(HTTP_PATCH) X(HTTP_BASIC_AUTH) X(HTTPSTATUS) X(HTTPHEADERS) \
    X(SENDEMAIL)
