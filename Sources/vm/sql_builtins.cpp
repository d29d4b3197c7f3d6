/*
 * Runs the SQL instructions against the machine's value stack. Each function checks the stack
 * depth, reads its arguments from the top slots, hands the work to the SQL library and overwrites
 * the lowest argument slot with an integer, a text or an array handle. Statements also receive a
 * scope that exposes the running function's locals and arrays, and file queries a runner that goes
 * through the host. Queries, connections and result sets stay in the library between instructions;
 * the stack carries only their integer handles.
 */
#include "vm/sql_builtins.h"

#include <stdexcept>

#include "net/file_sql.h"
#include "net/mysql_client.h"
#include "vm/host_services.h"
#include "vm/runtime_tables.h"
#include "vm/virtual_machine.h"

namespace {

// Counts arrive as 64-bit numbers but the slot holds 32 bits, so a value must fit in int32_t to
// survive.
void storeInteger(RuntimeValue& target, int64_t value) {
    setValueTag(target, INTEGER);
    target.intValue = static_cast<int32_t>(value);
}

void storeText(RuntimeValue& target, std::string&& text) {
    setValueTag(target, STRING);
    target.text = std::move(text);
}

// A new temporary text array holding the texts (with their keys when given) becomes the value.
void storeTextArray(VirtualMachine& m, RuntimeValue& target, std::vector<std::string>&& texts,
                    const std::vector<std::string>* keys = nullptr) {
    const int32_t handle = m.allocateUserArray(STRING, true);
    UserArray& array = m.User_arrays[handle];
    if (keys == nullptr) {
        array.setTexts(std::move(texts));
    } else {
        array.reserve(texts.size());
        for (size_t k = 0; k < texts.size(); ++k) {
            ArrayElement element;
            element.value.type = STRING;
            element.value.text = std::move(texts[k]);
            // Keys may be fewer than texts: with three texts and two keys the third element is
            // added without a key.
            if (k < keys->size()) element.tagText = (*keys)[k];
            array.append(std::move(element));
        }
    }
    setValueTag(target, ARRAY);
    target.intValue = handle;
    // An array value is only its handle in intValue, so text left in the slot by the argument it
    // replaces is dropped.
    target.text.clear();
}

// The host is looked up now, not when the statement runs. The runner holds a reference to it and a
// copy of the environment pointer, so the host must outlive the runner, while a later change of
// m.hostEnvironment does not reach it.
FileSqlRunner hostRunner(VirtualMachine& m) {
    HostServices& host = requireHost("SQL_EXECUTE");
    const void* environment = m.hostEnvironment;
    return [&host, environment](const std::string& statement, const std::string& fileName, FileSqlRows& rows) {
        return host.executeFileSql(environment, statement, fileName, rows);
    };
}

[[noreturn]] void badMode(const char* text, int32_t mode) { throw std::invalid_argument(text + std::to_string(mode)); }

}  // namespace

// Without a current string pool the scope goes back at once, with no function name, locals or
// array access set here.
SqlScope sqlScopeOf(VirtualMachine& m) {
    SqlScope scope;
    scope.stringPool = m.currentStringPool();
    if (scope.stringPool == nullptr) return scope;
    scope.functionName = m.currentFunctionName();
    if (isValidIndex(m.callFrames, m.frameIndex)) {
        const CallFrame& frame = m.callFrames[m.frameIndex];
        const int64_t base = frame.localBase;
        // localTop is inclusive and is cut to the last existing slot. With base 10, localTop 14
        // and 13 slots, top becomes 12 and localCount 3. The locals pointer aims into local_stack
        // itself, so the scope must not be kept past anything that may resize that vector.
        const int64_t top = std::min<int64_t>(frame.localTop, static_cast<int64_t>(m.local_stack.size()) - 1);
        if (base >= 0 && top >= base) {
            scope.locals = m.local_stack.data() + base;
            scope.localCount = top - base + 1;
        }
    }
    // The array is looked up only when a statement names its handle. Both closures then hold a
    // reference to it, so the array must stay in place while they are used.
    scope.arrayOf = [&m](int32_t handle) {
        UserArray& array = m.userArray(handle);
        return SqlArrayTarget{[&array] { array.clear(); },
                              [&array](RuntimeValue&& value) { array.append(std::move(value)); }, array.elementType};
    };
    return scope;
}

void sqlExecuteBuiltin(VirtualMachine& m, int32_t mode, int32_t count, int32_t pc) {
    if (mode == 0) {
        m.checkStackDepth(1, pc);
        RuntimeValue& top = m.valueStack[m.rsp];
        const int32_t handle = openFileSqlQuery(m.getstringfromstack(m.rsp), sqlScopeOf(m), hostRunner(m));
        storeInteger(top, handle);
        return;
    }
    // Any other mode leaves the stack as it was.
    if (mode != 1) return;
    if (count < 1) count = 1;  // a crafted package: the statement alone
    m.checkStackDepth(count, pc);
    // With count 3 and rsp 7, base is 5: the statement is in slot 5, the row separator in 6 and
    // the column separator in 7.
    const int32_t base = m.rsp - count + 1;
    FileSqlQuery query(m.getstringfromstack(base), std::string());
    query.keepCells = false;  // only the result text is wanted
    if (count >= 3) {
        query.columnSeparator = m.getstringfromstack(base + 2);
        query.rowSeparator = m.getstringfromstack(base + 1);
    } else if (count == 2) {
        query.rowSeparator = m.getstringfromstack(base + 1);
    }
    // The arguments are popped before the statement runs, so if it throws, rsp already stands at
    // base.
    m.rsp = base;
    executeFileSql(query, sqlScopeOf(m), hostRunner(m));
    storeText(m.valueStack[base], takeFileSqlResultText(query));
}

void sqlGetRowBuiltin(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(2, pc);
    // The row goes on as unsigned: -1 becomes 4294967295.
    const uint32_t row = static_cast<uint32_t>(m.getintfromstack(m.rsp));
    const FileSqlQuery& query = fileSqlQueryOf(m.getintfromstack(m.rsp - 1));
    std::vector<std::string> texts = fileSqlRow(query, row);
    --m.rsp;
    storeTextArray(m, m.valueStack[m.rsp], std::move(texts));
}

void sqlGetParBuiltin(VirtualMachine& m, int32_t mode, int32_t pc) {
    m.checkStackDepth(1, pc);  // a crafted package may hold no handle
    const FileSqlQuery& query = fileSqlQueryOf(m.getintfromstack(m.rsp));
    if (mode != 0 && mode != 1) badMode("SQL getpar invalid mode:", mode);
    storeInteger(m.valueStack[m.rsp], mode == 0 ? fileSqlRowCount(query) : fileSqlColumnCount(query));
}

void sqlSetParBuiltin(VirtualMachine& m, int32_t mode, int32_t pc) {
    m.checkStackDepth(1, pc);
    const int32_t handle = m.getintfromstack(m.rsp);
    // The lookup's result is not used; it stands before the mode check, and the query is closed
    // only after both have passed.
    fileSqlQueryOf(handle);
    if (mode != 0) badMode("SQL getpar invalid mode:", mode);
    closeFileSqlQuery(handle);
    storeInteger(m.valueStack[m.rsp], 0);
}

void mysqlConnectBuiltin(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(5, pc);
    const int32_t base = m.rsp - 4;
    // The five texts are copied into local strings before rsp drops, with the host deepest and the
    // database on top: for rsp 9, slots 5 to 9.
    const std::string host = m.getstringfromstack(base), port = m.getstringfromstack(base + 1),
                      user = m.getstringfromstack(base + 2), password = m.getstringfromstack(base + 3),
                      database = m.getstringfromstack(base + 4);
    m.rsp = base;
    storeInteger(m.valueStack[base], openMySqlConnection(host, port, user, password, database));
}

void mysqlExecuteBuiltin(VirtualMachine& m, int32_t mode, int32_t count, int32_t pc) {
    if (mode == 0) {
        m.checkStackDepth(2, pc);
        // The connection handle lies under the statement, and its slot receives the new result
        // handle.
        MySqlConnection& connection = mysqlConnectionOf(m.getintfromstack(m.rsp - 1));
        const int32_t handle = mysqlQuery(connection, sqlScopeOf(m), m.getstringfromstack(m.rsp), m.textLimit);
        --m.rsp;
        storeInteger(m.valueStack[m.rsp], handle);
        return;
    }
    if (mode != 1) return;
    if (count < 2) count = 2;  // a crafted package: the handle and the statement alone
    m.checkStackDepth(count, pc);
    const int32_t base = m.rsp - count + 1;
    MySqlConnection& connection = mysqlConnectionOf(m.getintfromstack(base));
    // The slots from base up are handle, statement, row separator, column separator. Unlike
    // executesql, which sets them on a query of its own, this writes the separators into the
    // connection, and a later call with fewer arguments does not set them back here.
    if (count >= 4) {
        connection.columnSeparator = m.getstringfromstack(base + 3);
        connection.rowSeparator = m.getstringfromstack(base + 2);
    } else if (count == 3) {
        connection.rowSeparator = m.getstringfromstack(base + 2);
    }
    const std::string statement = m.getstringfromstack(base + 1);
    m.rsp = base;
    storeText(m.valueStack[base], mysqlExecute(connection, sqlScopeOf(m), statement, m.textLimit));
}

void mysqlGetRowBuiltin(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(1, pc);
    MySqlResultSet& resultSet = resultSetOf(m.getintfromstack(m.rsp));
    std::vector<std::string> values = resultSetRowValues(resultSet);
    // The row's array replaces the result set's handle in the same slot, so a script needs its own
    // copy of the handle to fetch another row.
    storeTextArray(m, m.valueStack[m.rsp], std::move(values), &resultSet.columnNames);
}

void mysqlSetParBuiltin(VirtualMachine& m, int32_t mode, int32_t pc) {
    m.checkStackDepth(1, pc);
    const int32_t handle = m.getintfromstack(m.rsp);
    // Connections and result sets share one number range: handles below firstResultSetHandle are
    // connections, the rest result sets. mysqlGetParBuiltin splits them the same way, so both must
    // change together.
    if (handle < firstResultSetHandle) {
        mysqlConnectionOf(handle);
        if (mode != 0) badMode("mySQL setpar invalid mode:", mode);
        closeMySqlConnection(handle);
    } else {
        resultSetOf(handle);
        if (mode != 0) badMode("mySQL setpar invalid mode:", mode);
        releaseResultSet(handle);
    }
    storeInteger(m.valueStack[m.rsp], 0);
}

void mysqlGetParBuiltin(VirtualMachine& m, int32_t mode, int32_t pc) {
    m.checkStackDepth(1, pc);  // a crafted package may hold no handle
    const int32_t handle = m.getintfromstack(m.rsp);
    int64_t count = 0;
    if (handle < firstResultSetHandle) {
        const MySqlConnection& connection = activeMySqlConnectionOf(handle);
        if (mode != 0 && mode != 1) badMode("SQL getpar invalid mode:", mode);
        count = mode == 0 ? connection.rowCount : connection.columnCount;
    } else {
        const MySqlResultSet& resultSet = resultSetOf(handle);
        if (mode != 0 && mode != 1) badMode("SQL getpar invalid mode:", mode);
        count = mode == 0 ? resultSet.rowCount : resultSet.columnCount;
    }
    storeInteger(m.valueStack[m.rsp], count);
}

RuntimeTable fileMakerSqlTable() {
    return RuntimeTable{"FileMaker SQL queries",
                        [] {
                            // A query's handle is its index in fileSqlQueries, and empty entries
                            // are skipped: if entry 0 is empty and 1 and 2 are set, the list is 1,
                            // 2.
                            std::vector<int32_t> open;
                            for (size_t i = 0; i < fileSqlQueries.size(); ++i)
                                if (fileSqlQueries[i]) open.push_back(static_cast<int32_t>(i));
                            return open;
                        },
                        [](int32_t handle) { closeFileSqlQuery(handle); }};
}
