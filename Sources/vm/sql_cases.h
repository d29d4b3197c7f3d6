#pragma once
// What the run loop needs for the cases of the FileMaker SQL and MySQL built-ins (sql_cases.inc).
#include "vm/sql_builtins.h"

// The opcodes whose cases stand in sql_cases.inc.
#define ZEV_SQL_OPCODES(X)                                                                                     \
    X(SQL_EXECUTE) X(SQL_GETROW) X(SQL_GETPAR) X(SQL_SETPAR) X(MYSQL_CONNECT) X(MYSQL_EXECUTE) X(MYSQL_GETROW) \
    X(MYSQL_SETPAR) X(MYSQL_GETPAR)
