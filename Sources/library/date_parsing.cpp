/*
 * Reads dates and times from text by a strptime-like format, with English names whatever the
 * locale, and turns the fields into seconds. readWith walks the format and moves a Reader's
 * position through the text; readDirective stores each field and calls readWith again for
 * composite directives such as %T. What depends on two directives, the 12-hour clock and PM, waits
 * in FieldState until the format is done. Fields are stored as they are read, so a failed read
 * leaves the earlier ones set: parseFormattedDateTime then gives -1, while parseTimeText uses
 * them.
 */
#include "library/date_parsing.h"

#include <array>
#include <string_view>

#include "common/shared_time.h"

namespace {

bool isSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower case is required, since name() lowers only the text; the index is the tm_mon value, 0 for
// January.
constexpr std::array<std::string_view, 12> monthNames = {"january", "february", "march",     "april",
                                                         "may",     "june",     "july",      "august",
                                                         "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> dayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                      "thursday", "friday", "saturday"};

// Holds a reference, so the text must outlive the reader. pos never passes the end of the text.
struct Reader {
    const std::string& text;
    size_t pos = 0;

    void skipSpace() {
        while (pos < text.size() && isSpaceByte(text[pos])) ++pos;
    }
    // Up to maxDigits digits after optional blanks, within [low, high]; `digits` receives how many were read.
    bool number(int low, int high, int maxDigits, int& out) {
        int digits = 0;
        return number(low, high, maxDigits, out, digits);
    }
    // Stops at maxDigits, so fields may touch: "%Y%m%d" reads "20240131" as 2024, 1 and 31. On
    // failure out keeps its value, but pos stays after the digits already taken.
    bool number(int low, int high, int maxDigits, int& out, int& digits) {
        skipSpace();
        int value = 0;
        digits = 0;
        while (digits < maxDigits && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value < low || value > high) return false;
        out = value;
        return true;
    }
    // The longest of the full names or their three-letter abbreviations, case-insensitively.
    template <size_t N>
    bool name(const std::array<std::string_view, N>& names, int& out) {
        for (size_t i = 0; i < N; ++i) {
            // The full name goes first: were "mar" taken from "March", the "ch" left over would
            // fail against the rest of the format. Leading blanks are not skipped here, unlike in
            // number().
            for (size_t length : {names[i].size(), size_t{3}}) {
                if (pos + length > text.size()) continue;
                bool same = true;
                for (size_t k = 0; k < length && same; ++k) same = lowerAscii(text[pos + k]) == names[i][k];
                if (same) {
                    pos += length;
                    out = static_cast<int>(i);
                    return true;
                }
            }
        }
        return false;
    }
};

struct FieldState {
    bool twelveHour = false;
    bool pm = false;
};

bool readWith(Reader& in, std::string_view format, std::tm& tm, FieldState& state);

bool readDirective(Reader& in, char directive, std::tm& tm, FieldState& state) {
    int value = 0;
    switch (directive) {
    case 'd':
    case 'e':
        if (!in.number(1, 31, 2, value)) return false;
        tm.tm_mday = value;
        return true;
    case 'm':
        if (!in.number(1, 12, 2, value)) return false;
        tm.tm_mon = value - 1;
        return true;
    case 'Y': {
        // "12/11/19" is 2019, as date(12, 11, 19) is; a year written with three or four digits stays.
        int digits = 0;
        if (!in.number(0, 9999, 4, value, digits)) return false;
        // The count of digits decides, not the value: "19" becomes 2019 and is stored as 119,
        // while "0019" stays the year 19.
        tm.tm_year = static_cast<int>((digits <= 2 ? fullYear(value) : value) - 1900);
        return true;
    }
    case 'y':
        if (!in.number(0, 99, 2, value)) return false;
        tm.tm_year = static_cast<int>(fullYear(value) - 1900);
        return true;
    case 'H':
    case 'k':
        if (!in.number(0, 23, 2, value)) return false;
        tm.tm_hour = value;
        // A 24-hour value ignores any PM: "15:00 PM" read with "%H:%M %p" stays 15.
        state.twelveHour = false;
        return true;
    case 'I':
    case 'l':
        if (!in.number(1, 12, 2, value)) return false;
        // 12 becomes 0, so that 12 AM is hour 0 and 12 PM, with the 12 added later, is hour 12.
        tm.tm_hour = value % 12;
        state.twelveHour = true;
        return true;
    case 'M':
        if (!in.number(0, 59, 2, value)) return false;
        tm.tm_min = value;
        return true;
    case 'S':
        if (!in.number(0, 61, 2, value)) return false;
        tm.tm_sec = value;
        return true;
    case 'j':
        if (!in.number(1, 366, 3, value)) return false;
        tm.tm_yday = value - 1;
        return true;
    case 'b':
    case 'B':
    case 'h':
        if (!in.name(monthNames, value)) return false;
        tm.tm_mon = value;
        return true;
    case 'a':
    case 'A':
        if (!in.name(dayNames, value)) return false;
        tm.tm_wday = value;
        return true;
    case 'p': {
        // Both letters must be present before either is looked at. Only the half of the day is
        // noted here, as the hour may not have been read yet.
        if (in.pos + 2 > in.text.size()) return false;
        const char first = lowerAscii(in.text[in.pos]);
        if ((first != 'a' && first != 'p') || lowerAscii(in.text[in.pos + 1]) != 'm') return false;
        state.pm = first == 'p';
        in.pos += 2;
        return true;
    }
    case 'n':
    case 't':
        in.skipSpace();
        return true;
    case '%':
        if (in.pos >= in.text.size() || in.text[in.pos] != '%') return false;
        ++in.pos;
        return true;
    case 'T':
        return readWith(in, "%H:%M:%S", tm, state);
    case 'D':
        return readWith(in, "%m/%d/%y", tm, state);
    case 'F':
        return readWith(in, "%Y-%m-%d", tm, state);
    case 'R':
        return readWith(in, "%H:%M", tm, state);
    default:
        return false;
    }
}

bool readWith(Reader& in, std::string_view format, std::tm& tm, FieldState& state) {
    for (size_t f = 0; f < format.size(); ++f) {
        const char c = format[f];
        // A blank in the format matches any run of blanks in the text, even none.
        if (isSpaceByte(c)) {
            in.skipSpace();
            continue;
        }
        if (c != '%') {
            if (in.pos >= in.text.size() || in.text[in.pos] != c) return false;
            ++in.pos;
            continue;
        }
        if (++f >= format.size()) return false;
        char directive = format[f];
        // E and O modifiers read the plain form.
        if ((directive == 'E' || directive == 'O') && f + 1 < format.size()) directive = format[++f];
        if (!readDirective(in, directive, tm, state)) return false;
    }
    // Success means the format was used up; text may remain after in.pos.
    return true;
}

}  // namespace

// The pivot is 70: 69 gives 2069, 70 gives 1970, and 100 or more stays as it is.
int64_t fullYear(int32_t year) {
    if (year < 70) return int64_t{year} + 2000;
    if (year < 100) return int64_t{year} + 1900;
    return year;
}

int64_t tmToSeconds(const std::tm& record) {
    int64_t seconds = timeFieldsToSeconds(record);
    // A clock time marked as daylight saving runs an hour ahead, so 10:00 counts as 09:00. A zero
    // or negative flag changes nothing.
    if (record.tm_isdst > 0) seconds -= 3600;
    return seconds;
}

bool readDateTimeFields(const std::string& text, const std::string& format, std::tm& fields) {
    size_t end = 0;
    return readDateTimeFieldsUpTo(text, format, fields, end);
}

// Fields the format does not name keep the caller's values, so callers pass a cleared tm. end is
// set on failure too, to where reading stopped.
bool readDateTimeFieldsUpTo(const std::string& text, const std::string& format, std::tm& fields, size_t& end) {
    Reader in{text};
    FieldState state;
    const bool complete = readWith(in, format, fields, state);
    // Done after the whole format so that %p may stand before or after %I: 3 PM gives 3 + 12 = 15.
    if (state.twelveHour && state.pm) fields.tm_hour += 12;
    end = in.pos;
    return complete;
}

int64_t parseFormattedDateTime(const std::string& text, int dstFlag, const std::string& format) {
    std::tm fields{};
    // No directive writes tm_isdst, so the flag reaches tmToSeconds as given.
    fields.tm_isdst = dstFlag;
    if (!readDateTimeFields(text, format, fields)) return -1;
    return tmToSeconds(fields);
}

int64_t parseTimeText(const std::string& text, int /*dstFlag*/, const std::string& format) {
    std::tm fields{};
    // The result is ignored on purpose of partial times: "10:30" with "%H:%M:%S" stops at the
    // missing second colon and still gives 10 * 3600 + 30 * 60 = 37800. A text with no readable
    // field gives 0.
    readDateTimeFields(text, format, fields);
    return int64_t{fields.tm_hour} * 3600 + int64_t{fields.tm_min} * 60 + fields.tm_sec;
}
