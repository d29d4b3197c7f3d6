// ZEV programs compiled with the real compiler and run by the machine, using the text, regular-expression
// and date built-ins the way scripts do: cleaning up input, extracting with patterns, counting days.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

#include "../support/python_dates.h"
#include "../vm/compiled_program.h"
#include "core/global_tables.h"

namespace {


// Giving rfind the position 0 lets it try a match at the very start and nowhere else, so a prefix
// that turns up later in the text gives false.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Holds the process-wide standardDateFormat at the German order while a test runs. The date tests
// rely on it in both directions: "01.01.1970" is read with it, and string(d) without a format
// prints 11.12.2019.
class ProgramTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        savedDateFormat = standardDateFormat;
        standardDateFormat = "%d.%m.%Y";
    }
    // gtest runs this after a failed assertion too, so the format is put back even when a test has
    // set standardDateFormat itself, as the two-digit year test does.
    void TearDown() override {
        standardDateFormat = savedDateFormat;
        MachineTest::TearDown();
    }
    std::string savedDateFormat;
};

// Five characters in seven bytes, since the third and fourth take two bytes each; this is what
// tells character counts from byte counts below. The literal is split before the e because a hex
// escape would take that letter as a further digit.
const std::string grusse = "Gr\xC3\xBC\xC3\x9F" "e";

TEST_F(ProgramTest, TextCleanup) {
    const int32_t p = compileAndPlace(R"zev(package texts;
function cleanup(string raw)
  string s;
  s = trimboth(raw);
  while (pos(s, "  ") >= 0)
    s = substitute(s, "  ", " ");
  endwhile
  return proper(s);
end
function label(string name, double price, int count)
  return format("%-8s|%6.2f|%03d|%s", upper(name), price, count, lower("ÄRGER"));
end
function cuts(string s)
  return left(s, 3) + "|" + right(s, 2) + "|" + mid(s, 1, 3) + "|" + substring(s, 4) + "|" + substring(s, 3, 1) + "|" + string(pos(s, "e")) + "|" + string(length(s)) + "|" + string(bytes(s)) + "|" + right("abc", 5) + "|" + between("a[b]c", "[", "]");
end
function values(string list)
  return string(valuecount(list)) + "|" + getvalue(list, 2) + "|" + getvalue(list, 0) + "|" + getvalue(list, 9);
end
function codes()
  return char(8364) + "|" + string(ascii("€")) + "|" + string(ascii("")) + "|" + char(1114112) + "|" + url_decode("a%20b%zz") + "|" + trimleft(" x ") + "|" + trimright(" x ") + "|";
end
)zev");
    // Each pass of the loop shortens a run of spaces, so the three between the words go to two and
    // then to one. The loop ends when pos gives a negative number, its answer for a text that is
    // not found.
    EXPECT_EQ(callPlaced(p, "cleanup", {textValue("  hELLO   wORLD,  o'neil \t")}).text, "Hello World, O'Neil");
    // Upper case turns the sharp s into SS, which makes six characters in seven bytes. Two spaces
    // follow, so %-8s pads to eight characters and not to eight bytes.
    EXPECT_EQ(callPlaced(p, "label", {textValue(grusse), doubleValue(3.14159), intValue(7)}).text,
              "GR\xC3\x9C" "SSE  |  3.14|007|\xC3\xA4rger");
    // Cuts and length count characters, from 0, but pos counts bytes: the e is character 4 and
    // stands at byte 6. That is why 6, 5 and 7 stand together for pos, length and bytes. Asking
    // right for 5 characters of "abc" gives an empty text, not the whole of it.
    EXPECT_EQ(callPlaced(p, "cuts", {textValue(grusse)}).text,
              "Gr\xC3\xBC|\xC3\x9F" "e|r\xC3\xBC\xC3\x9F|e|\xC3\x9F|6|5|7||b");
    // Values are numbered from 1, and the numbers 0 and 9 outside the list give an empty text. The
    // \r is taken as the separator, while the \n after it stays at the front of the next value.
    EXPECT_EQ(callPlaced(p, "values", {textValue("a\r\nb\r\nc")}).text, "3|\nb||");
    // 1114112 is 0x110000, one past the last Unicode code point, and gives an empty text. In
    // url_decode the broken %zz loses its percent sign and keeps its letters.
    EXPECT_EQ(callPlaced(p, "codes").text, "\xE2\x82\xAC|8364|0||a bzz|x | x|");
}

TEST_F(ProgramTest, TextErrorsReachTheCatchBlock) {
    const int32_t p = compileAndPlace(R"zev(package texts;
function cutShort()
  string s;
  s = "";
  try
    s = right(url_decode("%E2"), 0);
  catch
    s = last_error;
  endtry
  return s;
end
function badWidth()
  string s;
  try
    s = format("%5", "abc");
  catch
    s = last_error;
  endtry
  return s;
end
function hostile()
  return format("%n|%s|%d \%n|%*d|%99999999d|%f", 1, 2, 3, 4, 5, 6);
end
)zev");
    // %E2 decodes to the first byte of a three-byte character with nothing after it, so right
    // fails although it is asked for 0 characters. The message goes on with the program counter,
    // which moves with the compiled code, so the check stops at "(pc:".
    EXPECT_TRUE(startsWith(callPlaced(p, "cutShort").text, "ERROR - Exception: invalid string position(pc:"));
    EXPECT_EQ(callPlaced(p, "badWidth").text, "invalid stoi argument");
    // The one placeholder filled in is %d, and it shows 3, the third argument: %n and %s before it
    // stay as text but still use up an argument each. %s stays because its argument is an int;
    // label above gives it a string.
    EXPECT_EQ(callPlaced(p, "hostile").text, "%n|%s|3 \\%n|%*d|%99999999d|%f");
}

// The case conversions read every text as UTF-8 under any locale name a package sets, as Python's str does;
// the name itself is kept as given.
TEST_F(ProgramTest, CaseConversionsUnderEveryLocaleNameMatchPython) {
    // A copy, because globalLocaleName() hands out the variable itself and set_locale in the
    // program changes it for the whole process.
    const std::string previous = globalLocaleName();
    const int32_t p = compileAndPlace(R"zev(package cases;
function cased(string name, string s)
  set_locale name;
  return upper(s) + "|" + lower(s);
end
)zev");
    // Chosen for conversions that a byte-by-byte or one-to-one mapping gets wrong: the sharp s
    // grows to SS, the capital of \xC3\xBF lies outside Latin-1, a Greek sigma has another small
    // form at the end of a word, and the ligature becomes two letters. The texts must hold no line
    // break, since the file and the answer use one line per text.
    const std::vector<std::string> texts = {"stra\xC3\x9F" "e \xC3\xA4", "\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C \xC3\xBF",
                                            "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3 \xCE\x8C\xCE\xA3\xCE\x9F\xCE\xA3",
                                            "\xC7\x85" "emal \xEF\xAC\x81x \xE2\x85\xAB", "plain ASCII 42"};
    const std::string input = ::testing::TempDir() + "case_texts_" + std::to_string(getpid());
    {
        // The inner block closes the stream, so the texts are on disk before Python opens the
        // file.
        std::ofstream out(input, std::ios::binary);
        for (const std::string& text : texts) out << text << '\n';
    }
    std::string python;
    {
        // Python prints upper and lower case joined by "|", the same form the ZEV function
        // returns, so the lines can be compared as they are.
        FILE* pipe = popen(("/usr/bin/python3 -c 'import sys\nfor line in open(sys.argv[1], encoding=\"utf-8\"):\n"
                            "    t = line.rstrip(\"\\n\")\n    print(t.upper() + \"|\" + t.lower())' " + input)
                               .c_str(),
                           "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) python.append(buffer, n);
        // pclose waits for the shell and returns its status; 0 means that Python ran to its end.
        // It comes after the read loop has seen the end of the output.
        ASSERT_EQ(pclose(pipe), 0);
    }
    std::remove(input.c_str());
    std::vector<std::string> expected;
    for (size_t start = 0, end; (end = python.find('\n', start)) != std::string::npos; start = end + 1)
        expected.push_back(python.substr(start, end - start));
    // This has to stop the test on a mismatch, because expected[i] is indexed by the position in
    // texts below.
    ASSERT_EQ(expected.size(), texts.size()) << python;
    // One value written by hand, so a Python that read or printed the texts in another encoding is
    // noticed before its answers are used as the measure.
    EXPECT_EQ(expected[0], "STRASSE \xC3\x84|stra\xC3\x9F" "e \xC3\xA4");
    for (const char* name : {"de_DE", "C", "de_DE.ISO-8859-1", "de_DE.ISO-8859-15@euro", "POSIX", "en_US.UTF8"})
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(callPlaced(p, "cased", {textValue(name), textValue(texts[i])}).text, expected[i])
                << name << " " << texts[i];
    // The last name set in the loop, still spelled UTF8 without a hyphen.
    EXPECT_EQ(globalLocaleName(), "en_US.UTF8");
    globalLocaleName() = previous;
}

TEST_F(ProgramTest, RegexExtraction) {
    // The delimiter zev is needed here: the date pattern holds a parenthesis followed by a quote,
    // which would end a plain raw string. Backslashes reach the ZEV compiler unchanged.
    const int32_t p = compileAndPlace(R"zev(package patterns;
function isoDates(string text)
  array string found;
  string out;
  int i;
  found = regex_extract("(\d{4})-(\d{2})-(\d{2})", text, "/");
  out = string(sizeof(found));
  for (i = 1, sizeof(found))
    out = out + ";" + found[i];
  endfor
  return out;
end
function lines(string text)
  array string found;
  found = regex_extract("^\w+", text);
  return implode(",", found);
end
function everyMatch(string pattern, string text)
  array string found;
  found = regex_extract(pattern, text);
  return string(sizeof(found)) + ":" + implode(",", found) + "|" + regex_replace(pattern, text, "<$&>");
end
function checks(string text)
  return string(regex_match("\d+", text)) + "|" + string(regex_search("\d", text)) + "|" + regex_replace("(\w+)=(\w+)", "a=1, b=2", "$2=$1");
end
function broken()
  string s;
  try
    s = regex_replace("(a", "a", "b");
  catch
    s = "caught: " + last_error;
  endtry
  return s;
end
)zev");
    // With a third argument an element is the whole match followed by its groups, joined by that
    // text: 2019-12-11, then 2019, 12 and 11.
    EXPECT_EQ(callPlaced(p, "isoDates", {textValue("from 2019-12-11 to 2040-01-31.")}).text,
              "2;2019-12-11/2019/12/11;2040-01-31/2040/01/31");
    EXPECT_EQ(callPlaced(p, "isoDates", {textValue("none")}).text, "0");
    // ^ matches at the start of a line, not just of the text, so "three" is found and "two" is
    // not.
    EXPECT_EQ(callPlaced(p, "lines", {textValue("one two\nthree")}).text, "one,three");
    // regex_extract lists the matches regex_replace replaces.
    EXPECT_EQ(callPlaced(p, "everyMatch", {textValue("^a"), textValue("aaa")}).text, "1:a|<a>aa");
    // The lazy pattern first matches nothing, then the same position is tried again for a match
    // that is not empty. On "aa" this gives empty, a, empty, a, and empty at the end: five
    // matches.
    EXPECT_EQ(callPlaced(p, "everyMatch", {textValue("a??"), textValue("aa")}).text, "5:,a,,a,|<><a><><a><>");
    // regex_match must cover the whole text, so the a in the middle gives F. The 0 from
    // regex_search is a number and not a false, which would print as F.
    EXPECT_EQ(callPlaced(p, "checks", {textValue("12a3")}).text, "F|0|1=a, 2=b");
    EXPECT_EQ(callPlaced(p, "checks", {textValue("123")}).text, "T|0|1=a, 2=b");
    EXPECT_TRUE(startsWith(callPlaced(p, "broken").text, "caught: ERROR - Exception: ")) << callPlaced(p, "broken").text;
}

TEST_F(ProgramTest, DatesInEveryZone) {
    const int32_t p = compileAndPlace(R"zev(package dates;
function daysBetween(string a, string b)
  date first;
  date second;
  first = date(a);
  second = date(b);
  return second - first;
end
function shown()
  date d;
  d = date(12, 11, 2019);
  return string(d) + "|" + string(d + 30) + "|" + string(d, "%Y-%m-%d") + "|" + string(time(10, 30)) + "|" + string(timestamp("2019-12-11T10:30:00"), "%H:%M") + "|" + string(date(1, 1, 2040)) + "|" + string(date("2019", "%Y"), "%Y-%m-%d");
end
function farDays()
  return string(date(1, 1, 1899), "%Y-%m-%d") + "|" + string(date(1, 2, 2100), "%Y-%m-%d") + "|" + string(date(7, 20, 1969), "%d.%m.%Y") + "|" + string(date(12, 31, 1969));
end
function secondsOfDay()
  timestamp ts;
  ts = timestamp(12, 11, 2019, 10, 30, 15);
  return string(time(ts));
end
function badFormat()
  string s;
  try
    s = string(date(12, 11, 2019), "%e");
  catch
    s = last_error;
  endtry
  return s;
end
function clock()
  return now(2);
end
function localClock()
  return now();
end
function spans()
  time a;
  time b;
  a = time(10, 30);
  b = time(9, 0);
  return string(a - b) + "|" + string(a + 90) + "|" + string(a - 45);
end
)zev");
    const char* previous = std::getenv("TZ");
    // The value is copied because setenv may make the pointer from getenv invalid; after the loop,
    // previous is just tested for null.
    const std::string saved = previous != nullptr ? previous : "";
    // In TZ the sign is reversed: JST-9 lies nine hours east of UTC, so local time is UTC plus
    // 32400 seconds.
    const std::vector<std::pair<const char*, int64_t>> zones = {{"UTC0", 0}, {"JST-9", 32400}, {"IST-5:30", 19800}};
    for (const auto& [zone, offset] : zones) {
        setenv("TZ", zone, 1);
        tzset();
        // Subtracting dates gives days: 21 to the end of 2019, then 20 years of 365 days and 5
        // leap days, 7326 in all. A zone shift leaking into either date could change the count.
        EXPECT_EQ(callPlaced(p, "daysBetween", {textValue("2019-12-11"), textValue("2040-01-01")}).longValue, 7326) << zone;
        EXPECT_EQ(callPlaced(p, "daysBetween", {textValue("1969-07-20"), textValue("01.01.1970")}).longValue, 165) << zone;
        // date takes month, day, year, so date(12, 11, 2019) is 11 December, and adding 30 moves
        // it by days into January.
        EXPECT_EQ(callPlaced(p, "shown").text,
                  "11.12.2019|10.01.2020|2019-12-11|10:30:00|10:30|01.01.2040|2018-12-31") << zone;
        EXPECT_EQ(callPlaced(p, "secondsOfDay").text, "10:30:15") << zone;
        // A formatted date shows its own day beyond 1900 .. 2100; without a format one before 1970 still
        // shows as its start.
        EXPECT_EQ(callPlaced(p, "farDays").text, "1899-01-01|2100-01-02|20.07.1969|01.01.1970") << zone;
        EXPECT_TRUE(startsWith(callPlaced(p, "badFormat").text, "ERROR - Exception: Invalid date format string: %e"))
            << callPlaced(p, "badFormat").text;
        const auto before = static_cast<int64_t>(std::time(nullptr));
        const RuntimeValue now = callPlaced(p, "clock");
        const auto after = static_cast<int64_t>(std::time(nullptr));
        EXPECT_EQ(now.type, TIMESTAMP);
        // now(2) is UTC plus two hours whatever TZ says, so taking off 7200 must land between the
        // two clock readings. Bracketing the call keeps the check valid when a second passes
        // during it.
        EXPECT_GE(now.longValue - 7200, before);
        EXPECT_LE(now.longValue - 7200, after);
        const RuntimeValue local = callPlaced(p, "localClock");
        const auto last = static_cast<int64_t>(std::time(nullptr));
        // Without an argument now follows TZ, so the zone's own offset is taken off here.
        EXPECT_GE(local.longValue - offset, after) << zone;
        EXPECT_LE(local.longValue - offset, last) << zone;
        // Times differ and move in seconds: 10:30 less 9:00 is 5400, and adding 90 gives 10:31:30.
        EXPECT_EQ(callPlaced(p, "spans").text, "5400|10:31:30|10:29:15") << zone;
    }
    // An unset TZ and an empty one are different settings, so the variable is removed when it was
    // not there before.
    if (previous != nullptr) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// A date or timestamp text reads the same on every path into a value: the converters, a store into a
// variable, into an element and into a whole array, and a parameter of a ZEV call; the values are Python's.
TEST_F(ProgramTest, DateTextsReadTheSameOnEveryPath) {
    // Each path for one type: the converter, a variable, an element, an exploded array.
    const auto readsOf = [](const std::string& type) {
        // Builds a function named after the type with an s, "dates" or "timestamps". Element 1 is
        // appended first and then overwritten, so the store by index is the one read back; cut[2]
        // shows that explode converts elements past the first.
        return "function " + type + "s(string s)\n  " + type + " v;\n  array " + type + " a;\n  array " + type +
               " cut;\n  v = s;\n  a[] = s;\n  a[1] = s;\n  cut = explode(\"|\", s + \"|\" + s);\n  return string(long(" +
               type + "(s))) + \"/\" + string(long(v)) + \"/\" + string(long(a[1])) + \"/\" + string(long(cut[2]));\nend\n";
    };
    const int32_t p = compileAndPlace(R"zev(package datereads;
function asdate(date d)
  return string(long(d));
end
function astimestamp(timestamp ts)
  return string(long(ts));
end
)zev" + readsOf("date") + readsOf("timestamp") + R"zev(
function jsonRoundTrips()
  json j;
  j["d"] = date(1, 1, 1899);
  j["t"] = timestamp(12, 31, 1899, 10, 30, 15);
  j["y"] = date(-719162);
  return string(long(date(string(j["d"])))) + "/" + string(long(timestamp(string(j["t"])))) + "/" + string(j["y"]) + "/" + string(long(date(string(j["y"]))));
end
)zev");
    for (const zevtest::PythonDateReading& r : zevtest::pythonDateReadings(zevtest::isoDateTexts(), standardDateFormat)) {
        const std::string d = std::to_string(r.date), ts = std::to_string(r.timestamp);
        EXPECT_EQ(callPlaced(p, "dates", {textValue(r.text)}).text, d + "/" + d + "/" + d + "/" + d) << r.text;
        EXPECT_EQ(callPlaced(p, "timestamps", {textValue(r.text)}).text, ts + "/" + ts + "/" + ts + "/" + ts) << r.text;
        const std::string asDate = callPlaced(p, "asdate", {textValue(r.text)}).text;
        const std::string asTimestamp = callPlaced(p, "astimestamp", {textValue(r.text)}).text;
        // -1 marks a text that cannot be read. The converters and stores return it as a value, but
        // a parameter refuses the text with an error that names it. With no try block in the
        // program, that error comes back as the result text.
        if (r.date == -1) EXPECT_TRUE(startsWith(asDate, "ERROR - Exception: Parameter d: ")) << r.text << " " << asDate;
        else EXPECT_EQ(asDate, d) << r.text;
        if (r.timestamp == -1) EXPECT_TRUE(startsWith(asTimestamp, "ERROR - Exception: Parameter ts: ")) << r.text;
        else EXPECT_EQ(asTimestamp, ts) << r.text;
    }
    // date with one number counts days from 1970: -719162 is 1 January of year 1, and times 86400
    // it gives the -62135596800 at the end.
    EXPECT_EQ(callPlaced(p, "jsonRoundTrips").text, "-2240524800/-2209037385/0001-01-01/-62135596800");
}

// A two-digit year in a text is the year date(m, d, y) makes of it on every path into a value, under the US
// and the German host formats: the converters, a variable, an element, a parameter.
TEST_F(ProgramTest, TwoDigitYearsReadAsDateReadsThemOnEveryPath) {
    const int32_t p = compileAndPlace(R"zev(package twodigits;
function asdate(date d)
  return string(d, "%Y-%m-%d");
end
function days(string s)
  date v;
  array date a;
  v = s;
  a[] = s;
  return string(date(s), "%Y-%m-%d") + "/" + string(v, "%Y-%m-%d") + "/" + string(a[1], "%Y-%m-%d") + "/" + asdate(s) + "/" + string(date(12, 11, 19), "%Y-%m-%d");
end
function moments(string s)
  timestamp v;
  v = s + " 10:30:00";
  return string(timestamp(s + " 10:30:00"), "%Y-%m-%d %H:%M") + "/" + string(v, "%Y-%m-%d %H:%M");
end
)zev");
    for (const auto& [host, text] : {std::pair{"%m/%d/%Y", "12/11/19"}, std::pair{"%d.%m.%Y", "11.12.19"}}) {
        // The program was compiled before this change and still follows it, so the host format is
        // looked up when a text is read. Both texts mean 11 December 2019 under their own format.
        standardDateFormat = host;
        EXPECT_EQ(callPlaced(p, "days", {textValue(text)}).text, "2019-12-11/2019-12-11/2019-12-11/2019-12-11/2019-12-11")
            << host;
        EXPECT_EQ(callPlaced(p, "moments", {textValue(text)}).text, "2019-12-11 10:30/2019-12-11 10:30") << host;
    }
}

// Names from France, Germany and Norway: letters outside ASCII belong to their word and change case under
// the machine's locale; ASCII words keep their old rules.
TEST_F(ProgramTest, ProperKeepsLettersOutsideAsciiInTheirWord) {
    const int32_t p = compileAndPlace(R"zev(package names;
function named(string s)
  return proper(s);
end
)zev");
    // Apostrophe and hyphen start a new word, while underscore and digits belong to one:
    // "snake_case" gets one capital and "2nd" none. Results can differ in length from the input,
    // as when a leading sharp s becomes "Ss".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xC3\xA9mile zola", "\xC3\x89mile Zola"},
        {"\xC3\x89MILE ZOLA", "\xC3\x89mile Zola"},
        {"M\xC3\x9CLLER-L\xC3\x9C" "DENSCHEIDT", "M\xC3\xBCller-L\xC3\xBC" "denscheidt"},
        {"\xC3\xB8rsted", "\xC3\x98rsted"},
        {"\xC3\x98RSTED", "\xC3\x98rsted"},
        {"o'neil", "O'Neil"},
        {"jean-luc", "Jean-Luc"},
        {"hELLO wORLD", "Hello World"},
        {"snake_case and 2nd", "Snake_case And 2nd"},
        {"\xC2\xAB" "libre\xC2\xBB \xC3\xA9" "cole", "\xC2\xAB" "Libre\xC2\xBB \xC3\x89" "cole"},  // guillemets separate
        {"a\xFF" "b", "A\xFF" "B"},  // a byte that is no character separates, unchanged
        {"", ""},
        // a word's first letter takes its title case, as Python's str.title() gives it, not its capital
        {"\xEF\xAC\x81sh", "Fish"},                                 // the ligature fi: "Fi", not "FI"
        {"\xC7\x86" "emal", "\xC7\x85" "emal"},                     // dz with caron: Dz, not DZ
        {"\xC7\x84" "EMAL", "\xC7\x85" "emal"},
        {"\xC7\x85" "emal", "\xC7\x85" "emal"},
        {"\xEF\xAC\x82o\xC3\x9F \xEF\xAC\x81x", "Flo\xC3\x9F Fix"},
        {"\xC3\x9F" "a", "Ssa"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(callPlaced(p, "named", {textValue(text)}).text, expected) << text;
}

}  // namespace
