#pragma once
// Date and timestamp texts with the seconds Python's datetime computes for them, for the tests of every path
// that reads a date text. Python reads each text in the forms the machine takes: the host's date format
// (alone for a date, with a clock time HH:MM:SS or HH:MM for a timestamp), the ISO forms of
// datetime.fromisoformat with a four-digit year (a day alone, or with "T" or a blank, HH:MM or HH:MM:SS, a
// fraction and a zone, which the machine's zone-less values pass over), and, for a date, "31.12.1899" with or
// without a clock time. A date of a text with a clock time is its day; the seconds are those of the fields
// counted as UTC; -1 where Python reads nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zevtest {

struct PythonDateReading {
    std::string text;
    int64_t date = -1;
    int64_t timestamp = -1;
};

inline std::vector<PythonDateReading> pythonDateReadings(const std::vector<std::string>& texts,
                                                         const std::string& hostFormat) {
    static const char* const script = R"py(
import re, sys
from datetime import datetime, timedelta
EPOCH = datetime(1970, 1, 1)
host = bytes.fromhex(sys.argv[1]).decode()
CLOCKS = [" %H:%M:%S", " %H:%M", "T%H:%M:%S", "T%H:%M"]
ISO = re.compile(r"\d{4}-\d\d-\d\d([T ]\d\d:\d\d(:\d\d([.,]\d+)?)?(Z|[+-]\d\d(:?\d\d)?)?)?")
def seconds(moment):
    return (moment.replace(tzinfo=None, microsecond=0) - EPOCH) // timedelta(seconds=1)
def first(text, forms):
    for form in forms:
        try:
            return datetime.strptime(text, form)
        except ValueError:
            pass
    return None
def iso(text):
    if not ISO.fullmatch(text):
        return None
    try:
        return datetime.fromisoformat(text)
    except ValueError:
        return None
for word in sys.argv[2:]:
    text = bytes.fromhex(word).decode()
    day = first(text, [host]) or iso(text) or first(text, ["%d.%m.%Y"] + ["%d.%m.%Y" + c for c in CLOCKS])
    moment = first(text, [host + c for c in CLOCKS]) or iso(text)
    day = seconds(day.replace(hour=0, minute=0, second=0)) if day else -1
    print(day, seconds(moment) if moment else -1)
)py";
    const auto hex = [](const std::string& text) {
        std::string out;
        char two[3];
        for (unsigned char c : text) {
            std::snprintf(two, sizeof two, "%02x", c);
            out += two;
        }
        return out.empty() ? std::string("''") : out;
    };
    std::string command = "/usr/bin/python3 -c '" + std::string(script) + "' " + hex(hostFormat);
    for (const std::string& text : texts) command += " " + hex(text);
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "python3 did not start";
        return {};
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    std::vector<PythonDateReading> readings;
    size_t start = 0;
    for (const std::string& text : texts) {
        const size_t end = output.find('\n', start);
        if (end == std::string::npos) break;
        PythonDateReading reading{text};
        if (std::sscanf(output.substr(start, end - start).c_str(), "%lld %lld", reinterpret_cast<long long*>(&reading.date),
                        reinterpret_cast<long long*>(&reading.timestamp)) != 2)
            break;
        readings.push_back(reading);
        start = end + 1;
    }
    EXPECT_EQ(readings.size(), texts.size()) << output;
    return readings;
}

// Texts before and after 1900, with clock times in every form, and texts no form reads whole.
inline const std::vector<std::string>& isoDateTexts() {
    static const std::vector<std::string> texts = {
        "1899-12-31", "1900-01-01", "1000-06-15", "0001-01-01", "1600-02-29", "1700-03-01", "9999-12-31",
        "2019-12-11", "1969-07-20", "1970-01-01", "1899-12-31T10:30:00", "1899-12-31 10:30:00",
        "0001-01-01T00:00:01", "9999-12-31T23:59:59", "1600-02-29T12:00", "2019-12-11 10:30", "2019-12-11T10:30",
        "2019-12-11T10:30:00", "2019-12-11 10:30:00", "2019-12-11T10:30:00Z", "2019-12-11T10:30:00+01:00",
        "2019-12-11T10:30-0500", "2019-12-11T10:30:00.250", "2019-12-11 10:30:00,5", "1899-12-31T23:59Z",
        "31.12.1899", "31.12.1899 10:30:00", "01.03.1700 06:15", "11.12.2019 10:30",
        "2019-12-11 25:00:00", "2019-12-11 10:61", "2019-12-11 10:30:00 foo", "2019-12-11T", "2019-13-01",
        "11-12-2019", "11-12-20", "hello", "1899-12-31 10:30 x",
    };
    return texts;
}

}  // namespace zevtest
