// Dates, times and timestamps: the same values and texts in every time zone (the fields are counted as
// UTC), the clamps of the to-text conversions, the ISO fallbacks of the readers, calendar numbers and the
// clock. Every case runs under UTC and under zones east of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/python_dates.h"
#include "core/global_tables.h"
#include "library/date_builtins.h"
#include "library/date_parsing.h"

namespace {

struct Zone {
    const char* tz;
    int64_t offsetInJanuary;  // seconds east of UTC
};

class DateTest : public ::testing::TestWithParam<Zone> {
protected:
    void SetUp() override {
        const char* previous = std::getenv("TZ");
        savedZone = previous != nullptr ? previous : "";
        hadZone = previous != nullptr;
        setenv("TZ", GetParam().tz, 1);
        tzset();
        savedDateFormat = standardDateFormat;
        standardDateFormat = "%d.%m.%Y";
    }
    void TearDown() override {
        if (hadZone) setenv("TZ", savedZone.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        standardDateFormat = savedDateFormat;
    }

private:
    std::string savedZone;
    bool hadZone = false;
    std::string savedDateFormat;
};

constexpr int64_t december11th2019 = 1576022400;

TEST_P(DateTest, DatesAsTextAreClamped) {
    EXPECT_EQ(dateToText(december11th2019), "11.12.2019");
    EXPECT_EQ(dateToText(-1), "01.01.1970");
    EXPECT_EQ(dateToText(-86400 * 365), "01.01.1970");
    EXPECT_EQ(dateToText(4102444801), "01.01.1970");
    EXPECT_EQ(dateToText(4102444800), "01.01.2100");
    EXPECT_EQ(dateToText(2208988800), "01.01.2040");  // after 2038
    standardDateFormat = "%Y-%m-%d";
    EXPECT_EQ(dateToText(december11th2019), "2019-12-11");
}

TEST_P(DateTest, FormattedDatesAreCheckedAndShowTheirOwnDay) {
    EXPECT_EQ(dateToTextFormatted(-2208988800, "%Y-%m-%d"), "1900-01-01");
    // Beyond 1900 .. 2100 as a timestamp of the day shows it, from year 1 to 9999.
    const std::vector<std::pair<int64_t, const char*>> farDays = {
        {-2208988800 - 86400, "1899-12-31"}, {4102444800 + 86400, "2100-01-02"},
        {-62135596800, "1-01-01"},          {253402214400, "9999-12-31"},
        {-12219292800, "1582-10-15"},
    };
    for (const auto& [seconds, shown] : farDays) {
        EXPECT_EQ(dateToTextFormatted(seconds, "%Y-%m-%d"), shown) << seconds;
        EXPECT_EQ(dateToTextFormatted(seconds, "%Y-%m-%d"), timestampToTextFormatted(seconds, "%Y-%m-%d"));
    }
    try {
        dateToTextFormatted(INT64_MAX, "%Y");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Error D2AF: gmtime_s failed for value: " + std::to_string(INT64_MAX));
    }
    EXPECT_EQ(dateToTextFormatted(december11th2019 + 37800, "%d.%m.%Y %H:%M"), "11.12.2019 10:30");
    EXPECT_EQ(dateToTextFormatted(december11th2019, "%A %d %B %Y, week %W, day %j"),
              "Wednesday 11 December 2019, week 49, day 345");
    EXPECT_EQ(dateToTextFormatted(december11th2019, "%z %Z"), "+0000 GMT");
    for (const char* format : {"%e", "100%%", "trailing %", "%Q", "%s"}) {
        try {
            dateToTextFormatted(december11th2019, format);
            ADD_FAILURE() << format << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), std::string("Invalid date format string: ") + format);
        }
    }
    // Up to 199 bytes fit; more give the empty text.
    EXPECT_EQ(dateToTextFormatted(december11th2019, std::string(199, 'x')), std::string(199, 'x'));
    EXPECT_EQ(dateToTextFormatted(december11th2019, std::string(200, 'x')), "");
}

TEST_P(DateTest, TimesAndTimestampsAsText) {
    EXPECT_EQ(timeToText(37800), "10:30:00");
    EXPECT_EQ(timeToText(-1), "23:59:59");
    EXPECT_EQ(timeToTextFormatted(37800, "%I:%M %p"), "10:30 AM");
    EXPECT_EQ(timeToTextFormatted(37800, "%H%%"), "10%");
    EXPECT_EQ(timeToTextFormatted(37800, "%"), "%");  // unchecked formats never stop the run
    EXPECT_EQ(timeToTextFormatted(37800, std::string(79, 'x')), std::string(79, 'x'));
    EXPECT_EQ(timeToTextFormatted(37800, std::string(80, 'x')), "");
    EXPECT_EQ(timestampToText(december11th2019 + 37815), "11.12.2019 10:30:15");
    EXPECT_EQ(timestampToText(-1), "31.12.1969 23:59:59");
    EXPECT_EQ(timestampToText(2208988800 + 3661), "01.01.2040 01:01:01");
    EXPECT_EQ(timestampToTextFormatted(december11th2019 + 37815, "%Y-%m-%dT%H:%M:%S"), "2019-12-11T10:30:15");
    EXPECT_THROW(timestampToTextFormatted(0, "%e"), std::runtime_error);
    // A value the platform cannot break down gives the empty text.
    EXPECT_EQ(timeToText(std::numeric_limits<int64_t>::max()), "");
    EXPECT_EQ(timestampToTextFormatted(std::numeric_limits<int64_t>::min(), "%Y"), "");
}

struct ReadCase {
    std::string text;
    int64_t expected;
};

TEST_P(DateTest, TextsToDatesWithTheIsoFallbacks) {
    const std::vector<ReadCase> cases = {
        {"11.12.2019", december11th2019},
        {"2019-12-11", december11th2019},
        {"hello", -1},
        {"", -1},
        {"1970-01-01", 0},
        {"1969-07-20", -14256000},  // before 1970
        {"1900-01-01", -2208988800},
        {"1899-12-31", -2209075200},
        {"11-12-2019", -1},  // "%Y-%m-%d" would read the day as a year
        {"2040-01-01", 2208988800},
        {"01.01.1850", -3786825600},  // the host's own format is not clamped
    };
    for (const ReadCase& c : cases) EXPECT_EQ(textToDate(c.text), c.expected) << c.text;
}

TEST_P(DateTest, TextsToTimestampsWithTheIsoFallbacks) {
    const std::vector<ReadCase> cases = {
        {"11.12.2019 10:30:00", december11th2019 + 37800},
        {"2019-12-11T10:30:00", 1576060200},
        {"2019-12-11 10:30:00", 1576060200},
        {"2019-12-11", december11th2019},
        {"1970-01-01T00:00:00", 0},
        {"1969-12-31 12:00:00", -43200},
        {"11.12.2019", -1},
        {"nonsense", -1},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(textToTimestamp(c.text), c.expected) << c.text;
}

// The ISO forms and the host's form with a clock time of HH:MM, before and after 1900, against Python; a
// form counts only where it reads the whole text, so an hour 25 or words after the time read as no timestamp
// (and no date), never as midnight.
TEST_P(DateTest, TextsReadWholeAsPythonsDatetimeReadsThem) {
    for (const char* host : {"%d.%m.%Y", "%m/%d/%Y"}) {
        standardDateFormat = host;
        for (const zevtest::PythonDateReading& r : zevtest::pythonDateReadings(zevtest::isoDateTexts(), host)) {
            EXPECT_EQ(textToDate(r.text), r.date) << host << " " << r.text;
            EXPECT_EQ(textToTimestamp(r.text), r.timestamp) << host << " " << r.text;
        }
    }
    standardDateFormat = "%m/%d/%Y";
    EXPECT_EQ(textToTimestamp("12/11/2019 10:30"), 1576060200);
    EXPECT_EQ(textToTimestamp("2019-12-11 10:30"), 1576060200);
    EXPECT_EQ(textToTimestamp("2019-12-11 25:00:00"), -1);
    EXPECT_EQ(textToDate("1899-12-31"), -2209075200);
}

// What the ISO forms read today stays read: blanks around the fields, one-digit months and days, the host's
// own format with anything after it, the leap second strptime takes.
TEST_P(DateTest, LenientIsoSpellingsStayRead) {
    const std::vector<ReadCase> dates = {
        {"2019-1-5", 1546646400}, {" 2019-12-11 ", december11th2019}, {"11.12.2019 and more", december11th2019},
        {"2019-02-30", 1551484800}, {"1.1.19", 1546300800},
    };
    for (const ReadCase& c : dates) EXPECT_EQ(textToDate(c.text), c.expected) << c.text;
    const std::vector<ReadCase> timestamps = {
        {"2019-12-11T10:30:60", 1576060260}, {"2019-12-11  10:30:00", 1576060200},
        {"11.12.2019 10:30:00 PM", 1576060200}, {"2019-12-11 10:30:00 ", 1576060200},
    };
    for (const ReadCase& c : timestamps) EXPECT_EQ(textToTimestamp(c.text), c.expected) << c.text;
}

// A year written with one or two digits is the year date(m, d, y) makes of it (below 70 is 20xx, 70 to 99 is
// 19xx), under both hosts' formats and in timestamps; three or four digits are the year as written.
TEST_P(DateTest, TwoDigitYearsInTextsAreReadAsDateReadsThem) {
    const int64_t day = 86400;
    struct HostCase {
        const char* host;
        std::string text;
        int64_t date;
    };
    const std::vector<HostCase> cases = {
        {"%m/%d/%Y", "12/11/19", december11th2019},
        {"%m/%d/%Y", "12/11/2019", december11th2019},
        {"%m/%d/%Y", "1/1/0", 946684800},
        {"%m/%d/%Y", "1/1/69", 3124224000},
        {"%m/%d/%Y", "1/1/70", 0},
        {"%m/%d/%Y", "12/31/99", 946684800 - day},
        {"%m/%d/%Y", "1/1/100", -59011459200},
        {"%m/%d/%Y", "1/1/0019", -61567603200},
        {"%d.%m.%Y", "11.12.19", december11th2019},
        {"%d.%m.%Y", "11.12.05", 1134259200},
        {"%d.%m.%Y", "11.12.019", -61537881600},
    };
    for (const HostCase& c : cases) {
        standardDateFormat = c.host;
        EXPECT_EQ(textToDate(c.text), c.date) << c.host << " " << c.text;
        EXPECT_EQ(textToTimestamp(c.text + " 10:30:00"), c.date + 37800) << c.host << " " << c.text;
        EXPECT_EQ(textToTimestamp(c.text + " 10:30"), c.date + 37800) << c.host << " " << c.text;
        EXPECT_EQ(parameterTextToDateTime(DATE, c.text, {"d"}, 0), c.date) << c.host << " " << c.text;
    }
    standardDateFormat = "%d.%m.%Y";
    EXPECT_EQ(textToDate("11.12.19 10:30"), december11th2019);  // the host format, the clock passed over
    EXPECT_EQ(parseFormattedDateTime("11.12.69", 0, "%d.%m.%y"), 3153945600);
}

TEST_P(DateTest, TextsToTimes) {
    EXPECT_EQ(textToTime("10:30"), 37800);
    EXPECT_EQ(textToTime("10:30:15"), 37815);
    EXPECT_EQ(textToTime("x"), 0);
    EXPECT_EQ(textToTime("23:59:59 and more"), 86399);
}

TEST_P(DateTest, SqlColumns) {
    EXPECT_EQ(parseSqlDateTime("2019-12-11 10:30:00", TIMESTAMP), 1576060200);
    EXPECT_EQ(parseSqlDateTime("2019-12-11", DATE), december11th2019);
    EXPECT_EQ(parseSqlDateTime("10:30:00", TIME), 37800);
    EXPECT_EQ(parseSqlDateTime("11.12.2019 10:30:00", STRING), december11th2019 + 37800);
    EXPECT_EQ(parseSqlDateTime("junk", DATE), -1);
}

struct MakeCase {
    std::vector<int32_t> numbers;
    int32_t target;
    int64_t expected;
};

TEST_P(DateTest, CalendarNumbersCountAsUtcInEveryZone) {
    const std::vector<MakeCase> cases = {
        {{12, 11, 2019}, DATE, december11th2019},
        {{12, 11, 19}, DATE, december11th2019},
        {{1, 1, 69}, DATE, 3124224000},
        {{1, 1, 70}, DATE, 0},
        {{1, 1, 99}, DATE, 915148800},
        {{1, 1, 100}, DATE, -59011459200},
        {{13, 1, 2019}, DATE, 1577836800},    // month 13 is January of the next year
        {{2, 29, 2019}, DATE, 1551398400},    // 29 February 2019 is 1 March
        {{2, 29, 2024}, DATE, 1709164800},
        {{1, 1, 2040}, DATE, 2208988800},
        {{0, 1, 2020}, DATE, 1575158400},     // month 0 is December of the year before
        {{10, 30}, TIME, 37800},
        {{10, 30, 15}, TIME, 37815},
        {{0, 0, 60}, TIME, 60},               // second 60 is the next minute
        {{12, 11, 2019, 10, 30}, TIMESTAMP, december11th2019 + 37800},
        {{12, 11, 2019, 10, 30, 15}, TIMESTAMP, december11th2019 + 37815},
        {{12, 32, 2019, 0, 0}, TIMESTAMP, 1577836800},
    };
    for (const MakeCase& c : cases)
        EXPECT_EQ(makeDateTime(c.numbers.data(), static_cast<int32_t>(c.numbers.size()), c.target), c.expected)
            << c.numbers.size() << " numbers, target " << c.target;
    // Extreme numbers never overflow.
    const int32_t extreme[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                               std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                               std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    EXPECT_NO_THROW(makeDateTime(extreme, 3, DATE));
    EXPECT_NO_THROW(makeDateTime(extreme, 6, TIMESTAMP));
}

TEST_P(DateTest, CalendarNumbersWithAWrongCountOrTarget) {
    const std::vector<std::tuple<int32_t, int32_t, std::string>> cases = {
        {2, DATE, "Incorrect number of parameters for date conversion"},
        {4, DATE, "Incorrect number of parameters for date conversion"},
        {1, TIME, "Incorrect number of parameters for time conversion"},
        {4, TIME, "Incorrect number of parameters for time conversion"},
        {4, TIMESTAMP, "Incorrect number of parameters for timestamp conversion"},
        {7, TIMESTAMP, "Incorrect number of parameters for timestamp conversion"},
        {3, STRING, "Date conversion called with wrong target type"},
        {-1, DATE, "Incorrect number of parameters for date conversion"},
    };
    for (const auto& [count, target, message] : cases) {
        try {
            checkDateTimeArguments(count, target);
            ADD_FAILURE() << count << " " << target << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST_P(DateTest, NowIsTheWallClockCountedAsUtc) {
    const auto check = [](const RuntimeValue* hours, int64_t offset) {
        const auto before = static_cast<int64_t>(std::time(nullptr));
        const int64_t now = nowLocal(hours);
        const auto after = static_cast<int64_t>(std::time(nullptr));
        EXPECT_GE(now - offset, before);
        EXPECT_LE(now - offset, after);
    };
    // The zones here have no daylight saving in January; a zone that has it is checked by its offset now.
    std::time_t current = std::time(nullptr);
    std::tm local{};
    localtime_r(&current, &local);
    check(nullptr, local.tm_gmtoff);

    RuntimeValue two(INTEGER);
    two.intValue = 2;
    check(&two, 7200);
    RuntimeValue oneAndAHalf(DOUBLE);
    oneAndAHalf.doubleValue = 1.5;
    check(&oneAndAHalf, 5400);
    RuntimeValue halfSecond(DOUBLE);
    halfSecond.doubleValue = 0.5 / 3600;  // rounds away from zero to one second
    check(&halfSecond, 1);
    RuntimeValue notANumber(DOUBLE);
    notANumber.doubleValue = std::nan("");
    check(&notANumber, 0);
    RuntimeValue text(STRING);
    text.text = "3";
    check(&text, 0);
}

TEST_P(DateTest, DayArithmeticWraps) {
    EXPECT_EQ(addSeconds(0, daysToSeconds(30000)), 2592000000);
    EXPECT_EQ(daysToSeconds(-1), -86400);
    EXPECT_NO_FATAL_FAILURE(daysToSeconds(std::numeric_limits<int64_t>::max()));
    EXPECT_NO_FATAL_FAILURE(addSeconds(std::numeric_limits<int64_t>::max(), 1));
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTest,
                         ::testing::Values(Zone{"UTC0", 0}, Zone{"JST-9", 32400},
                                           Zone{"CET-1CEST,M3.5.0,M10.5.0/3", 3600}, Zone{"IST-5:30", 19800}),
                         [](const ::testing::TestParamInfo<Zone>& info) {
                             return "East" + std::to_string(info.param.offsetInJanuary);
                         });

}  // namespace
