#include "net/sql_statements.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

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

// How a server may read a MySQL statement. A backslash escapes inside '...' unless NO_BACKSLASH_ESCAPES is
// set; inside "..." only where "..." is a text (not under ANSI_QUOTES, which makes it an identifier). The
// content of /*! */ is SQL; a versioned /*!NNNNN */ is SQL or skipped, depending on the server's version; a
// /*M! */ is SQL for MariaDB (skipped like a versioned one where it carries a version) and a plain comment
// for MySQL. The client knows neither the session's quote mode nor which versions the server runs, so a
// statement is read every way it may be read.
//
// MariaDB's MSSQL mode reads [...] as a name (a doubled "]" inside it); "--" opens a comment before a byte the
// session's character set counts as space or control: every byte up to the blank, and by the set DEL (0x7F,
// in utf8mb4, the connection's own set) or a byte above it (0xA0 in latin1, 0xFF in cp850).
struct MySqlReading {
    bool singleQuoteEscapes = true;
    bool doubleQuoteEscapes = true;
    bool versionedCommentsRun = true;
    bool mariaDb = true;
    bool bracketsQuote = false;
    std::string dashCommentBytes = "\x7F";  // the bytes from DEL up after which "--" opens a comment
};

bool opensDashComment(unsigned char c, const MySqlReading& reading) {
    return c <= ' ' || (c >= 0x7F && reading.dashCommentBytes.find(static_cast<char>(c)) != std::string::npos);
}

// The bytes from DEL up that stand right after a "--" of the text, each once, in order.
std::string bytesAfterDashes(const std::string& text) {
    std::string found;
    for (size_t at = text.find("--"); at != std::string::npos && at + 2 < text.size(); at = text.find("--", at + 1)) {
        const char c = text[at + 2];
        if (static_cast<unsigned char>(c) >= 0x7F && found.find(c) == std::string::npos) found += c;
    }
    return found;
}

struct PlaceholderSpan {
    size_t begin = 0, end = 0;
};

// The end of a quoted token that begins at `at` and ends at `quote` (a doubled one stays inside); the end of
// the text when it is not closed, since the server then reads the rest as that token (or refuses it).
size_t mySqlQuotedEnd(const std::string& text, size_t at, bool escapes, char quote) {
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (escapes && text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] != quote) continue;
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return text.size();
}

size_t mySqlLineEnd(const std::string& text, size_t from) {
    const size_t end = text.find('\n', from);
    return end == std::string::npos ? text.size() : end;
}

// The end of a comment the server skips, from just after its "/*": the first "*/"; where `nestedOnce`, one
// "/* */" inside is passed over first, as the servers skip a versioned comment whose version they do not run.
size_t mySqlSkippedCommentEnd(const std::string& text, size_t from, bool nestedOnce) {
    for (size_t i = from; i + 1 < text.size(); ++i) {
        if (nestedOnce && text[i] == '/' && text[i + 1] == '*') {
            i = mySqlSkippedCommentEnd(text, i + 2, false) - 1;
            continue;
        }
        if (text[i] == '*' && text[i + 1] == '/') return i + 2;
    }
    return text.size();
}

// The placeholders (":name") that a reading of the statement finds outside every string, identifier and
// comment, in order.
std::vector<PlaceholderSpan> mySqlPlaceholders(const std::string& text, const MySqlReading& reading) {
    std::vector<PlaceholderSpan> spans;
    const size_t size = text.size();
    bool inExecutableComment = false;
    size_t at = 0;
    while (at < size) {
        const char c = text[at];
        const char next = at + 1 < size ? text[at + 1] : '\0';
        if (c == '\'' || c == '"' || c == '`') {
            const bool escapes = c == '\'' ? reading.singleQuoteEscapes : c == '"' && reading.doubleQuoteEscapes;
            at = mySqlQuotedEnd(text, at, escapes, c);
        } else if (c == '[' && reading.bracketsQuote) {
            at = mySqlQuotedEnd(text, at, false, ']');
        } else if (c == '#') {
            at = mySqlLineEnd(text, at + 1);
        } else if (c == '-' && next == '-' && (at + 2 == size || opensDashComment(static_cast<unsigned char>(text[at + 2]), reading))) {
            // "--" opens a comment when a blank or a control byte (or the end) follows it.
            at = mySqlLineEnd(text, at + 2);
        } else if (inExecutableComment && c == '*' && next == '/') {
            inExecutableComment = false;
            at += 2;
        } else if (c == '/' && next == '*') {
            const bool mariaDbMark = at + 3 < size && text[at + 2] == 'M' && text[at + 3] == '!';
            const bool executable = !inExecutableComment && (mariaDbMark || (at + 2 < size && text[at + 2] == '!'));
            if (!executable) {
                at = mySqlSkippedCommentEnd(text, at + 2, false);
                continue;
            }
            size_t content = at + (mariaDbMark ? 4 : 3);
            size_t digits = 0;
            while (content + digits < size && digits < 6 && text[content + digits] >= '0' && text[content + digits] <= '9')
                ++digits;
            const bool versioned = digits >= 5;
            if (mariaDbMark && !reading.mariaDb) {
                at = mySqlSkippedCommentEnd(text, at + 2, false);
                continue;
            }
            if (versioned && !reading.versionedCommentsRun) {
                at = mySqlSkippedCommentEnd(text, at + 2, true);
                continue;
            }
            if (versioned) content += digits;
            inExecutableComment = true;
            at = content;
        } else if (c == ':' && isWordByte(next)) {
            size_t end = at + 1;
            while (end < size && isWordByte(text[end])) ++end;
            spans.push_back({at, end});
            at = end;
        } else {
            ++at;
        }
    }
    return spans;
}

[[noreturn]] void refusePlaceholder(const std::string& text, const PlaceholderSpan& span) {
    throw std::runtime_error("ERROR: SQL placeholder " + text.substr(span.begin, span.end - span.begin) +
                             " stands inside a literal or comment in one reading of the statement and outside"
                             " in another (a backslash inside \"...\", which ANSI_QUOTES reads as no escape,"
                             " a versioned /*!NNNNN */ or /*M! */ comment, which a server may skip, [...], which"
                             " MSSQL mode reads as a name, or \"--\" before a byte that a character set reads as"
                             " a space); the statement is not sent");
}

// How many different bytes from DEL up after "--" are read in every combination; a statement with more and a
// placeholder is refused (each combination is a scan of the statement).
constexpr size_t maxDashCommentBytes = 4;

// The sets of bytes from DEL up after which "--" opens a comment, one a reading: the connection's utf8mb4
// (DEL alone) first, then every other combination of the bytes that follow a "--" of the text.
std::vector<std::string> dashCommentReadings(const std::string& dashBytes) {
    std::vector<std::string> readings = {dashBytes.find('\x7F') != std::string::npos ? "\x7F" : ""};
    if (dashBytes.size() > maxDashCommentBytes) {
        readings.push_back(readings.front().empty() ? dashBytes : "");
        return readings;
    }
    for (uint32_t subset = 0; subset < (1u << dashBytes.size()); ++subset) {
        std::string bytes;
        for (size_t b = 0; b < dashBytes.size(); ++b)
            if ((subset >> b & 1u) != 0) bytes += dashBytes[b];
        if (bytes != readings.front()) readings.push_back(bytes);
    }
    return readings;
}

// The placeholders every reading finds; a placeholder that some readings find and others read inside a
// literal or comment is refused, since the value written there could end that literal and run as SQL.
std::vector<PlaceholderSpan> agreedMySqlPlaceholders(const std::string& text, bool backslashEscapes,
                                                     MySqlServerKind server) {
    const std::string dashBytes = bytesAfterDashes(text);
    const std::vector<std::string> dashReadings = dashCommentReadings(dashBytes);
    const bool hasBracket = text.find('[') != std::string::npos;
    std::vector<MySqlReading> readings;
    for (const bool doubleQuoteEscapes : {true, false}) {
        if (doubleQuoteEscapes && !backslashEscapes) continue;
        for (const bool versionedRun : {true, false})
            for (const bool mariaDb : {true, false})
                for (const bool brackets : {false, true})
                    for (const std::string& dashComments : dashReadings)
                        if ((server == MySqlServerKind::unknown || mariaDb == (server == MySqlServerKind::mariaDb)) &&
                            (!brackets || (mariaDb && hasBracket)))
                            readings.push_back({backslashEscapes, doubleQuoteEscapes, versionedRun, mariaDb, brackets,
                                                dashComments});
    }
    std::vector<PlaceholderSpan> agreed = mySqlPlaceholders(text, readings.front());
    for (size_t r = 1; r < readings.size(); ++r) {
        const std::vector<PlaceholderSpan> other = mySqlPlaceholders(text, readings[r]);
        if (other.size() == agreed.size() &&
            std::equal(other.begin(), other.end(), agreed.begin(), [](const PlaceholderSpan& a, const PlaceholderSpan& b) {
                return a.begin == b.begin;
            }))
            continue;
        // The first placeholder one reading has and the other has not.
        size_t i = 0;
        while (i < agreed.size() && i < other.size() && agreed[i].begin == other[i].begin) ++i;
        refusePlaceholder(text, i == agreed.size() ? other[i]
                                : i == other.size() ? agreed[i]
                                : agreed[i].begin < other[i].begin ? agreed[i] : other[i]);
    }
    // Too many combinations to read them all: only a statement without placeholders goes.
    if (dashBytes.size() > maxDashCommentBytes && !agreed.empty()) refusePlaceholder(text, agreed.front());
    return agreed;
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

// A column's text stored into a value of the given type; the type itself is left to the caller. A text of
// rows that are spent (Text not const) is taken, not copied.
template <class Text>
void storeColumnText(RuntimeValue& target, int32_t type, Text& text) {
    switch (type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL: target.intValue = leadingInteger<int32_t>(text); break;
    case LONG: target.longValue = leadingInteger<int64_t>(text); break;
    case DOUBLE: target.doubleValue = leadingDouble(text); break;
    case STRING:
        if constexpr (std::is_const_v<Text>) target.text = text;
        else target.text = std::move(text);
        break;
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
                          bool backslashEscapes, MySqlServerKind server) {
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
    const auto replace = [&](size_t begin, size_t end) {
        const std::string token = text.substr(begin, end - begin);
        const RuntimeValue& value = findSqlVariable(scope, token, token.substr(1));
        sent += literalOf(dialect, value, token, escapeText);
    };
    if (dialect == SqlDialect::mySql) {
        size_t copied = 0;
        for (const PlaceholderSpan& span : agreedMySqlPlaceholders(text, backslashEscapes, server)) {
            sent.append(text, copied, span.begin - copied);
            replace(span.begin, span.end);
            copied = span.end;
        }
        sent.append(text, copied, std::string::npos);
        return sent;
    }
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // A quoted literal is copied whole.
        const size_t literalEnd = c == '\'' ? quotedLiteralEnd(text, at) : std::string::npos;
        if (literalEnd != std::string::npos) {
            sent.append(text, at, literalEnd - at);
            at = literalEnd;
            continue;
        }
        if (c == ':' && at + 1 < text.size() && isWordByte(text[at + 1])) {
            size_t end = at + 1;
            while (end < text.size() && isWordByte(text[end])) ++end;
            replace(at, end);
            at = end;
            continue;
        }
        sent += c;
        ++at;
    }
    return sent;
}

namespace {

// bindSqlInto for rows that stay (Rows const: their texts are copied) or are spent (taken).
template <class Rows>
void bindRowsInto(SqlDialect dialect, const SqlScope& scope, SqlIntoTexts& into, Rows& rows, int64_t& columnCount) {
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
    for (auto& row : rows) {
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

}  // namespace

void bindSqlInto(SqlDialect dialect, const SqlScope& scope, SqlIntoTexts& into,
                 const std::vector<std::vector<std::string>>& rows, int64_t& columnCount) {
    bindRowsInto(dialect, scope, into, rows, columnCount);
}

void bindSqlInto(SqlDialect dialect, const SqlScope& scope, SqlIntoTexts& into,
                 std::vector<std::vector<std::string>>&& rows, int64_t& columnCount) {
    bindRowsInto(dialect, scope, into, rows, columnCount);
}
