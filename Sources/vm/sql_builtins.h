#pragma once
// The FileMaker SQL and MySQL instructions on the machine's stack: each takes its arguments, calls the SQL
// library (net/file_sql.h, net/mysql_client.h) with the running function's variables and leaves its result
// in the lowest slot it took.
#include <cstdint>

#include "net/sql_statements.h"

struct VirtualMachine;

// The running function's locals and arrays, as placeholders and INTO clauses see them.
SqlScope sqlScopeOf(VirtualMachine& machine);

// SQL_EXECUTE mode [count]: sql_query (mode 0) and executesql (mode 1 with 1 to 3 arguments).
void sqlExecuteBuiltin(VirtualMachine& machine, int32_t mode, int32_t count, int32_t pc);
// SQL_GETROW: the row's texts as a new array.
void sqlGetRowBuiltin(VirtualMachine& machine, int32_t pc);
// SQL_GETPAR mode: the row (0) or column (1) count of a kept query.
void sqlGetParBuiltin(VirtualMachine& machine, int32_t mode, int32_t pc);
// SQL_SETPAR mode: closes a kept query (mode 0).
void sqlSetParBuiltin(VirtualMachine& machine, int32_t mode, int32_t pc);

// MYSQL_CONNECT: host, port, user, password, database.
void mysqlConnectBuiltin(VirtualMachine& machine, int32_t pc);
// MYSQL_EXECUTE mode [count]: mysql_query (mode 0) and executemysql (mode 1 with 2 to 4 arguments).
void mysqlExecuteBuiltin(VirtualMachine& machine, int32_t mode, int32_t count, int32_t pc);
// MYSQL_GETROW: the next row of a result set as a new array whose elements carry the column names as keys.
void mysqlGetRowBuiltin(VirtualMachine& machine, int32_t pc);
// MYSQL_SETPAR mode: closes a connection or releases a result set (mode 0).
void mysqlSetParBuiltin(VirtualMachine& machine, int32_t mode, int32_t pc);
// MYSQL_GETPAR mode: the row (0) or column (1) count of a connection's last executemysql or of a result set.
void mysqlGetParBuiltin(VirtualMachine& machine, int32_t mode, int32_t pc);
