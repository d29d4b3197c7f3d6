#include "net/sql_statements.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "common/console_output.h"
#include "common/gcc_false_positives.h"
#include "common/shared_time.h"
#include "library/date_builtins.h"
#include "library/number_text.h"
#include "library/text_builtins.h"

namespace {

bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isTrimmedByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isTrimmedByte(text[begin])) ++begin;
    while (end > begin && isTrimmedByte(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// std::stoi with the texts of its two failures spelled out (the standard library's own differ).
int32_t slotNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin) throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) throw std::out_of_range("stoi argument out of range");
    return static_cast<int32_t>(value);
}

// The INTO clause: the keyword at the start of the statement or of a line (blanks before it allowed), then a
// variable list that begins with a colon on the same line and goes on over each following line whose first
// non-blank byte is a colon. `start` is where the match begins (the line break before the keyword included),
// `keyword` where INTO stands, `list` where the list begins and `end` where the match ends.
struct IntoMatch {
    size_t start = 0, keyword = 0, list = 0, end = 0;
};

size_t skipBlanks(const std::string& text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

size_t lineEnd(const std::string& text, size_t at) {
    while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
    return at;
}

bool matchIntoAt(const std::string& text, size_t lineStart, IntoMatch& match) {
    size_t at = skipBlanks(text, lineStart);
    if (text.size() - at < 4) return false;
    static const char keyword[] = "into";
    for (size_t i = 0; i < 4; ++i)
        if (asciiLower(text[at + i]) != keyword[i]) return false;
    match.keyword = at;
    at += 4;
    if (at < text.size() && isWordByte(text[at])) return false;
    at = skipBlanks(text, at);
    if (at >= text.size() || text[at] != ':') return false;
    match.list = at;
    at = lineEnd(text, at);
    for (;;) {
        size_t next = at;
        if (next < text.size() && text[next] == '\r') ++next;
        if (next >= text.size() || text[next] != '\n') break;
        next = skipBlanks(text, next + 1);
        if (next >= text.size() || text[next] != ':') break;
        at = lineEnd(text, next);
    }
    match.end = at;
    return true;
}

bool findIntoClause(const std::string& text, IntoMatch& match) {
    for (size_t start = 0; start <= text.size(); ++start) {
        if (start == 0 && matchIntoAt(text, 0, match)) {
            match.start = 0;
            return true;
        }
        if (start == text.size()) break;
        size_t lineStart = 0;
        if (text[start] == '\r' && start + 1 < text.size() && text[start + 1] == '\n')
            lineStart = start + 2;
        else if (text[start] == '\n')
            lineStart = start + 1;
        else
            continue;
        if (matchIntoAt(text, lineStart, match)) {
            match.start = start;
            return true;
        }
    }
    return false;
}

// The end of a quoted literal that begins at `quote` (a doubled quote stays inside), or npos when the text
// holds no closing quote for it. Where the literal runs to the end of the text, the last doubled quote
// closes it, as a backtracking match of '(?:''|[^'])*' would find.
size_t quotedLiteralEnd(const std::string& text, size_t quote) {
    size_t lastPair = std::string::npos;
    for (size_t at = quote + 1; at < text.size(); ++at) {
        if (text[at] != '\'') continue;
        if (at + 1 < text.size() && text[at + 1] == '\'') {
            lastPair = at++;
            continue;
        }
        return at + 1;
    }
    return lastPair == std::string::npos ? std::string::npos : lastPair + 1;
}

// Where the token that the MySQL server reads as one piece ends, when one begins at `at`: a string or
// identifier in quotes (' " `), a comment (-- , #, /* */). `at` itself when none begins there; the end of the
// text when it is not closed, since the server then reads the rest as that token.
size_t mySqlTokenEnd(const std::string& text, size_t at, bool backslashEscapes) {
    const char c = text[at];
    const size_t size = text.size();
    if (c == '\'' || c == '"' || c == '`') {
        const bool escapes = backslashEscapes && c != '`';
        for (size_t i = at + 1; i < size; ++i) {
            if (escapes && text[i] == '\\') {
                ++i;
                continue;
            }
            if (text[i] != c) continue;
            if (i + 1 < size && text[i + 1] == c) {
                ++i;
                continue;
            }
            return i + 1;
        }
        return size;
    }
    const auto lineEndFrom = [&](size_t from) {
        const size_t end = text.find('\n', from);
        return end == std::string::npos ? size : end;
    };
    if (c == '#') return lineEndFrom(at + 1);
    // "--" opens a comment when a blank or a control byte (or the end) follows it.
    if (c == '-' && at + 1 < size && text[at + 1] == '-' &&
        (at + 2 == size || static_cast<unsigned char>(text[at + 2]) <= ' '))
        return lineEndFrom(at + 2);
    if (c == '/' && at + 1 < size && text[at + 1] == '*') {
        const size_t end = text.find("*/", at + 2);
        return end == std::string::npos ? size : end + 2;
    }
    return at;
}

std::string formattedSeconds(int64_t seconds, const char* format) {
    std::tm fields{};
    if (!secondsToTimeFields(seconds, fields)) return {};
    char buffer[80];
    const size_t length = std::strftime(buffer, sizeof buffer, format, &fields);
    return std::string(buffer, length);
}

// GCC 12's -Wrestrict is a false positive on these std::string concatenations (GCC bugs 105329, 105651).
ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
std::string quotedText(SqlDialect dialect, const std::string& text,
                       const std::function<std::string(const std::string&)>& escapeText) {
    if (dialect == SqlDialect::fileMaker) return "'" + doubleSqlQuotes(text) + "'";
    return "'" + (escapeText ? escapeText(text) : backslashEscapedSql(text)) + "'";
}
ZEV_RESTRICT_FALSE_POSITIVE_END

std::string literalOf(SqlDialect dialect, const RuntimeValue& value, const std::string& token,
                      const std::function<std::string(const std::string&)>& escapeText) {
    const bool fileMaker = dialect == SqlDialect::fileMaker;
    switch (value.type) {
    case INTEGER: return std::to_string(value.intValue);
    case BOOL: return value.intValue != 0 ? "1" : "0";
    case LONG: return std::to_string(value.longValue);
    case DOUBLE: return sqlDoubleText(value.doubleValue);
    case STRING: return quotedText(dialect, value.text, escapeText);
    case DATE: return (fileMaker ? "DATE '" : "'") + formattedSeconds(value.longValue, "%Y-%m-%d") + "'";
    case TIME: return (fileMaker ? "TIME '" : "'") + formattedSeconds(value.longValue, "%H:%M:%S") + "'";
    case TIMESTAMP:
        return (fileMaker ? "TIMESTAMP '" : "'") + formattedSeconds(value.longValue, "%Y-%m-%d %H:%M:%S") + "'";
    default: throw std::runtime_error("ERROR SQL placeholder, " + token + " has inkompatible type");
    }
}

// The leading decimal number of a text (blanks skipped, a sign allowed; 0 when there is none), as atoi,
// atoll and atof read one in the C locale. Integers beyond the type's range give its nearest limit.
template <class Integer>
Integer leadingInteger(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && isTrimmedByte(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (magnitude > (UINT64_MAX - 9) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - '0');
    }
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<Integer>::max()) + (negative ? 1 : 0);
    if (overflow || magnitude > limit) return negative ? std::numeric_limits<Integer>::min() : std::numeric_limits<Integer>::max();
    return negative ? static_cast<Integer>(0 - magnitude) : static_cast<Integer>(magnitude);
}

double leadingDouble(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && isTrimmedByte(text[at])) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    double value = 0;
    if (std::from_chars(text.data() + at, text.data() + text.size(), value).ec != std::errc()) return 0;
    return value;
}

// A column's text stored into a value of the given type; the type itself is left to the caller.
void storeColumnText(RuntimeValue& target, int32_t type, const std::string& text) {
    switch (type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL: target.intValue = leadingInteger<int32_t>(text); break;
    case LONG: target.longValue = leadingInteger<int64_t>(text); break;
    case DOUBLE: target.doubleValue = leadingDouble(text); break;
    case STRING: target.text = text; break;
    case DATE:
    case TIME:
    case TIMESTAMP: target.longValue = parseSqlDateTime(text, type); break;
    default: break;
    }
}

}  // namespace

std::string findLocalDebugRecord(const std::vector<std::string>& pool, const std::string& key) {
    for (const std::string& text : pool)
        if (text.compare(0, key.size(), key) == 0) return text;
    return {};
}

std::string doubleSqlQuotes(const std::string& text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted;
}

std::string backslashEscapedSql(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\\' || c == '\'') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string sqlDoubleText(double value) {
    std::string text = doubleToShortText(value);
    double readBack = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), readBack);
    if (error == std::errc() && end == text.data() + text.size() && readBack == value) return text;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) : text;
}

RuntimeValue& findSqlVariable(const SqlScope& scope, const std::string& token, const std::string& name) {
    std::string lowered = name;
    for (char& c : lowered) c = asciiLower(c);
    const std::string key = "loc170@/" + scope.functionName + "/" + lowered + "/";
    const std::string record = scope.stringPool ? findLocalDebugRecord(*scope.stringPool, key) : std::string();
    if (record.empty())
        throw std::runtime_error("ERROR: SQL placeholder " + token + " refering to variable name: " + lowered +
                                 " is not found in the current ZEV-Function: " + scope.functionName);
    const std::vector<std::string> parts = splitString(record, '/');
    const auto malformed = [&] {
        return std::runtime_error("ERROR: SQL placeholder " + token + ": Loocup on variable formatting wrong " +
                                  record);
    };
    if (parts.size() < 5) throw malformed();
    const int32_t slot = slotNumber(parts[3]);
    // A damaged package may name a slot the frame does not have.
    if (slot < 0 || slot >= scope.localCount || scope.locals == nullptr) throw malformed();
    return scope.locals[slot];
}

std::string preprocessSql(SqlDialect dialect, const SqlScope& scope, const std::string& statement,
                          SqlIntoTexts& into, const std::function<std::string(const std::string&)>& escapeText,
                          bool backslashEscapes) {
    into = {};
    std::string text = statement;
    IntoMatch match;
    if (findIntoClause(text, match)) {
        into.list = text.substr(match.list, match.end - match.list);
        into.clause = text.substr(match.keyword, match.end - match.keyword);
        text.resize(match.start);
    }
    if (scope.stringPool == nullptr) return text;

    std::string sent;
    sent.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // What the server reads as one token is copied whole.
        const size_t tokenEnd = dialect == SqlDialect::mySql ? mySqlTokenEnd(text, at, backslashEscapes)
                                : c == '\''                  ? quotedLiteralEnd(text, at)
                                                             : std::string::npos;
        if (tokenEnd != std::string::npos && tokenEnd != at) {
            sent.append(text, at, tokenEnd - at);
            at = tokenEnd;
            continue;
        }
        if (c == ':' && at + 1 < text.size() && isWordByte(text[at + 1])) {
            size_t end = at + 1;
            while (end < text.size() && isWordByte(text[end])) ++end;
            const std::string token = text.substr(at, end - at);
            const RuntimeValue& value = findSqlVariable(scope, token, token.substr(1));
            sent += literalOf(dialect, value, token, escapeText);
            at = end;
            continue;
        }
        sent += c;
        ++at;
    }
    return sent;
}

void bindSqlInto(SqlDialect dialect, const SqlScope& scope, SqlIntoTexts& into,
                 const std::vector<std::vector<std::string>>& rows, int64_t& columnCount) {
    if (scope.stringPool == nullptr) return;
    const std::vector<std::string> items = splitString(into.list, ',');
    if (items.empty()) throw std::runtime_error("ERROR: SQL Into-part lack variable list");
    std::vector<RuntimeValue*> targets;
    for (const std::string& item : items) {
        const std::string token = trimmed(item);
        if (token.empty() || token[0] != ':')
            throw std::runtime_error("ERROR: SQL INTO List items must be prefixed with a colon (:): " + token);
        RuntimeValue& variable = findSqlVariable(scope, token, token.substr(1));
        if (rows.size() >= 2) {
            if (variable.type != ARRAY) {
                std::string lowered = token.substr(1);
                for (char& c : lowered) c = asciiLower(c);
                throw std::runtime_error(
                    "ERROR: SQL-Into list item is not an array, but the result set has more than one record\n"
                    "Variable: " +
                    lowered + "\n");
            }
            scope.arrayOf(variable.intValue).clear();
        }
        targets.push_back(&variable);
    }
    for (const std::vector<std::string>& row : rows) {
        columnCount = static_cast<int64_t>(row.size());
        if (row.size() != targets.size()) {
            if (dialect == SqlDialect::mySql)
                throw std::runtime_error("ERROR: Number of columns does not match number of INTO variables");
            consoleOutput << "\nERROR: Number of columns does not match number of INTO variables"
                          << "\nIgnoring the INTO part of the SQL" << std::flush;
            into = {};
            return;
        }
        for (size_t j = 0; j < row.size(); ++j) {
            RuntimeValue& target = *targets[j];
            if (target.type == ARRAY) {
                const SqlArrayTarget array = scope.arrayOf(target.intValue);
                RuntimeValue value;
                if (isValidVarType(array.elementType)) value = RuntimeValue(static_cast<var_types>(array.elementType));
                storeColumnText(value, array.elementType, row[j]);
                array.append(std::move(value));
            } else if (target.type >= NOT_DEFINED && target.type <= TIMESTAMP) {
                storeColumnText(target, target.type, row[j]);
            }
        }
    }
}
