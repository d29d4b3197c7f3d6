// Built-ins that build a longer text than they were given fail with the machine's text limit instead of
// growing without bound (a loop of them would otherwise exhaust the host's memory).
#include "compiled_program.h"
#include "common/text_room.h"
#include "tests/support/address_space.h"
#include "tests/support/child_process.h"

#include <chrono>

namespace {

const char* const growers = R"zev(package growers "Texts that grow";

function b64(string s)
  return base64_encode(s);
end

function b32(string s)
  return base32_encode(s);
end

function auth(string user, string password)
  return http_basic_auth(user, password);
end

function twice(string s)
  return s + s;
end

function url(string s)
  return url_encode(s);
end

function doubled(string s)
  return substitute(s, "x", "xx");
end

function everywhere(string s)
  return substitute(s, "", "-");
end

function replacedByPattern(string s)
  return regex_replace("x", s, "xx");
end

function extracted(string s)
  array string parts;
  parts = regex_extract("(?=(.*))", s);
  return implode(",", parts);
end

function formatted(string s)
  return format("%s-%s", s, s);
end

function joined(string s)
  array string parts;
  parts = explode(",", "a,b,c");
  return implode(s, parts);
end

function rejoined(string s, string separator)
  array string parts;
  parts = explode(",", s);
  return implode(separator, parts);
end

function exploded(string separator, string s)
  array string parts;
  parts = explode(separator, s);
  return string(sizeof(parts));
end

function extractedCount(string pattern, string s)
  array string parts;
  parts = regex_extract(pattern, s);
  return string(sizeof(parts));
end

function encodedBy(string s, int option)
  return base64_encode(s, option);
end

function shell(string s)
  return systemcommand(s);
end

function lowered(string s)
  return lower(s);
end

function raised(string s)
  return upper(s);
end

function fromUtf(string s, string charset)
  return from_utf(s, charset);
end

function toUtf(string s, string charset)
  return to_utf(s, charset);
end

function dateShown(string s)
  return string(date(12, 11, 2019), s);
end

function timeShown(string s)
  return string(time(10, 30), s);
end

function stampShown(string s)
  return string(timestamp(12, 11, 2019, 10, 30, 0), s);
end

function jsonShown(string s)
  json j;
  j = json(s);
  return string(j);
end

function xmlShown(string s)
  xml x;
  x = xml(s);
  return string(x);
end

function markdown(string s)
  return mdsnippet(s);
end

function encrypted(string s)
  return encrypt(0, "k", s, 1);
end

function translated(string s, string a)
  return _(s, a);
end

function translatedPlural(string s, string a)
  return _n(s, s, 2, a);
end
)zev";

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

RuntimeValue runLimited(int32_t package, const std::string& name, const std::vector<RuntimeValue>& arguments,
                        size_t limit) {
    const int32_t function = placedFunction(package, name);
    return function < 0 ? RuntimeValue{} : runInstalled(package, function, arguments, -1, limit);
}

// One instruction the compiler does not emit, run on the given stack values (the last one on top).
RuntimeValue runLimitedStep(int opcode, const std::vector<RuntimeValue>& inputs, size_t limit) {
    PackageBuilder builder("step");
    builder.beginFunction("f", {});
    builder.emit(opcode);
    builder.emit(OP_RETURN);
    return runInstalled(placePackage(builder), 0, inputs, -1, limit);
}

TEST(TextLimit, GrowingBuiltinsFailPastTheLimitAndWorkBelowIt) {
    const int32_t package = compileAndPlace(growers);
    const std::string small(100, 'x');
    const std::string large(3000, 'x');
    struct Case {
        const char* function;
        std::vector<RuntimeValue> arguments;
        const char* operation;
        std::vector<RuntimeValue> below = {};  // arguments that stay below the limit (default: short texts)
        size_t limit = 4000;
        int opcode = 0;  // set: the function is only a label, the opcode runs alone on the arguments
    };
    const auto run = [&](const Case& c, const std::vector<RuntimeValue>& arguments) {
        if (c.opcode != 0) return runLimitedStep(c.opcode, arguments, c.limit);
        return runLimited(package, c.function, arguments, c.limit);
    };
    const std::string nestedJson = repeated("[", 60) + repeated("]", 60);
    const std::string nestedXml = repeated("<a>", 60) + "x" + repeated("</a>", 60);
    const Case cases[] = {
        {"b64", {textValue(large)}, "BASE64_ENCODE"},
        {"b32", {textValue(large)}, "BASE32_ENCODE"},
        {"auth", {textValue(large), textValue("p")}, "HTTP_BASIC_AUTH"},
        {"auth", {textValue("u"), textValue(large)}, "HTTP_BASIC_AUTH"},
        {"twice", {textValue(large)}, "CONC"},
        {"doubled", {textValue(large)}, "SUBSTITUTE"},
        {"everywhere", {textValue(large)}, "SUBSTITUTE"},
        {"formatted", {textValue(large)}, "FORMAT"},
        {"replacedByPattern", {textValue(large)}, "REGEX_REPLACE"},
        // Each element is the rest of the text: together they take the square of its length.
        {"extracted", {textValue(large)}, "REGEX_EXTRACT", {textValue(std::string(50, 'x'))}},
        {"joined", {textValue(large)}, "IMPLODE"},
        // Case mappings that take more bytes: dotted capital I lowers to i and a combining dot, and the
        // small iota with dialytika and tonos raises to three capitals.
        {"lowered", {textValue(repeated("\u0130", 1500))}, "LOWER", {textValue(repeated("\u0130", 50))}},
        {"raised", {textValue(repeated("\u0390", 1000))}, "UPPER", {textValue(repeated("\u0390", 50))}},
        {"fromUtf", {textValue(large), textValue("UTF-16")}, "FROM_UTF"},
        {"toUtf", {textValue(std::string(3000, '\xE9')), textValue("ISO-8859-1")}, "TO_UTF",
         {textValue(std::string(100, '\xE9')), textValue("ISO-8859-1")}},
        {"width", {doubleValue(1.5), textValue("%4001f")}, "F2AF", {doubleValue(1.5), textValue("%200f")}, 4000,
         OP_F2AF},
        {"precision", {doubleValue(1.5), textValue("%.4000f")}, "F2AF", {doubleValue(1.5), textValue("%.200f")}, 4000,
         OP_F2AF},
        // The date forms never pass 199 bytes (79 with a time): they are held to a small limit.
        {"dateShown", {textValue(repeated("%A %B ", 7))}, "D2AF", {textValue("%A %B")}, 100},
        {"timeShown", {textValue(repeated("%H:%M:%S ", 7))}, "T2AF", {textValue("%T")}, 50},
        {"stampShown", {textValue("%c %c %c")}, "TS2AF", {textValue("%c")}, 50},
        // Each level indents its lines once more: a short deep document makes a long text.
        {"jsonShown", {textValue(nestedJson)}, "JSON2STRING", {textValue("[[1]]")}},
        {"xmlShown", {textValue(nestedXml)}, "XML2STRING", {textValue("<a><b>x</b></a>")}},
        {"markdown", {textValue(std::string(3000, '<'))}, "MARKDOWN2HTML", {textValue(std::string(100, '<'))}},
        {"encrypted", {textValue(large)}, "ENCRYPT"},
        // A command that prints for ever ends at the limit.
        {"shell", {textValue("yes")}, "SYSTEMCOMMAND", {textValue("head -c 3000 /dev/zero | tr '\\0' x")}},
        // A short translation repeating its placeholder, filled with a long argument.
        {"translated", {textValue(repeated("%1", 100)), textValue(small)}, "ZEV_TR",
         {textValue("%1%1"), textValue(small)}},
        {"translatedPlural", {textValue(repeated("%1", 100)), textValue(small)}, "ZEV_TRN",
         {textValue("%1%1"), textValue(small)}},
    };
    for (const Case& c : cases) {
        const RuntimeValue failed = run(c, c.arguments);
        EXPECT_NE(failed.text.find(std::string(c.operation) + ": the text would exceed " + std::to_string(c.limit) +
                                   " bytes"),
                  std::string::npos)
            << c.function << ": " << failed.text.substr(0, 200);
        std::vector<RuntimeValue> below = c.below;
        if (below.empty())
            for (const RuntimeValue& argument : c.arguments)
                below.push_back(textValue(argument.text.size() > 1 ? small : argument.text));
        size_t longestArgument = 0;
        for (const RuntimeValue& argument : below) longestArgument = std::max(longestArgument, argument.text.size());
        const RuntimeValue passed = run(c, below);
        const std::string shown = c.function + (": " + passed.text.substr(0, 200));
        EXPECT_EQ(passed.text.find("would exceed"), std::string::npos) << shown;
        EXPECT_GT(passed.text.size(), longestArgument) << shown;
    }
}

// A width or precision past the limit is refused from the format itself, at once: the C library would
// allocate about that many bytes just to count the text.
TEST(TextLimit, HugeFormatFieldsAreRefusedBeforeTheyAreCounted) {
    const size_t limit = 4000;
    const char* const formats[] = {"%.2000000000f", "%.300000000e", "%300000000f", "%.300000000g",
                                   "x%%%-#0.99999999999999999999999a"};
    for (const char* format : formats) {
        const auto started = std::chrono::steady_clock::now();
        const RuntimeValue failed = runLimitedStep(OP_F2AF, {doubleValue(1.5), textValue(format)}, limit);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_NE(failed.text.find("F2AF: the text would exceed 4000 bytes"), std::string::npos)
            << format << ": " << failed.text;
        EXPECT_LT(took, std::chrono::seconds(2)) << format;
    }
    // At the limit the C library still counts and formats.
    EXPECT_EQ(runLimitedStep(OP_F2AF, {doubleValue(1.5), textValue("%4000.1f")}, limit).text.size(), 4000u);
    EXPECT_EQ(runLimitedStep(OP_F2AF, {doubleValue(1.5), textValue("%.4000g")}, limit).text, "1.5");
}

// IMPLODE counts the joined text as it joins it, a separator between every two elements. (The separator is
// long, so that the three pieces, each with its record, stay well inside the limit themselves.)
TEST(TextLimit, ImplodeFailsPastTheLimitByTheJoinedSize) {
    const int32_t package = compileAndPlace(growers);
    const std::string fits = "," + std::string(1900, 'x') + "," + std::string(1900, 'x');
    const RuntimeValue separator = textValue(std::string(100, '-'));
    const RuntimeValue passed = runLimited(package, "rejoined", {textValue(fits), separator}, 4000);
    EXPECT_EQ(passed.text.size(), 4000u) << passed.text.substr(0, 100);
    const RuntimeValue failed = runLimited(package, "rejoined", {textValue(fits + "x"), separator}, 4000);
    EXPECT_NE(failed.text.find("IMPLODE: the text would exceed 4000 bytes"), std::string::npos) << failed.text;
}

// An element of an array costs its record beside its bytes: explode and regex_extract hold their pieces, records
// included, to the limit, so that a text of separators or a pattern that matches everywhere makes no more
// elements than the limit holds (one record is textElementRecordBytes).
TEST(TextLimit, ArraysOfManySmallElementsCountEachElementsRecord) {
    const int32_t package = compileAndPlace(growers);
    const size_t record = textElementRecordBytes;
    const size_t limit = 125 * record;
    struct Case {
        const char* function;
        std::string first, text;
        const char* result;  // the count of elements, or the operation that refuses
    };
    const std::vector<Case> cases = {
        // Empty pieces: a separator more than the records the limit holds is refused.
        {"exploded", ",", std::string(124, ','), "125"},
        {"exploded", ",", std::string(125, ','), "EXPLODE"},
        // One byte and a record each.
        {"exploded", ",", repeated("a,", 120) + "a", "121"},
        {"exploded", ",", repeated("a,", 121) + "a", "EXPLODE"},
        // A long separator leaves its bytes out of the pieces.
        {"exploded", "::", std::string(248, ':'), "125"},
        {"exploded", "", std::string(10000, ','), "0"},
        // A pattern matching the empty text makes an element at every position and one at the end.
        {"extractedCount", "", std::string(124, 'a'), "125"},
        {"extractedCount", "", std::string(125, 'a'), "REGEX_EXTRACT"},
        {"extractedCount", "a", std::string(121, 'a'), "121"},
        {"extractedCount", "a", std::string(122, 'a'), "REGEX_EXTRACT"},
    };
    for (const Case& c : cases) {
        const RuntimeValue answer = runLimited(package, c.function, {textValue(c.first), textValue(c.text)}, limit);
        const std::string shown = c.function + (" " + c.first) + " of " + std::to_string(c.text.size());
        if (c.result[0] >= '0' && c.result[0] <= '9') {
            EXPECT_EQ(answer.text, c.result) << shown;
        } else {
            EXPECT_NE(answer.text.find(std::string(c.result) + ": the text would exceed " + std::to_string(limit) +
                                       " bytes"),
                      std::string::npos)
                << shown << ": " << answer.text;
        }
    }
}

// base64_encode counts the text it makes exactly, the line feeds of the wrapped options too: up to the limit
// every option gives its whole text, one byte more of input is refused.
TEST(TextLimit, Base64EncodeCountsItsLineFeeds) {
    const int32_t package = compileAndPlace(growers);
    struct Case {
        int32_t option;
        size_t bytes, encoded;  // encoded 0: refused
    };
    const std::vector<Case> cases = {
        {0, 2958, 3998}, {0, 2959, 0}, {1, 3000, 4000}, {1, 3001, 0},
        {2, 2959, 4000}, {2, 2960, 0}, {3, 3000, 4000}, {3, 3001, 0},
    };
    for (const Case& c : cases) {
        const RuntimeValue answer =
            runLimited(package, "encodedBy", {textValue(std::string(c.bytes, 'a')), intValue(c.option)}, 4000);
        const std::string shown = std::to_string(c.option) + "/" + std::to_string(c.bytes);
        if (c.encoded == 0) {
            EXPECT_NE(answer.text.find("BASE64_ENCODE: the text would exceed 4000 bytes"), std::string::npos)
                << shown << ": " << answer.text.substr(0, 100);
            continue;
        }
        EXPECT_EQ(answer.text.size(), c.encoded) << shown;
        EXPECT_EQ(answer.text.find("would exceed"), std::string::npos) << shown;
    }
}

// A command's output is counted as it is read: the limit holds the outputs of all lines joined, whatever the
// command's exit code, and the zero bytes it drops do not count.
TEST(TextLimit, SystemcommandOutputIsHeldToTheLimit) {
    const int32_t package = compileAndPlace(growers);
    struct Case {
        std::string command;
        bool refused;
        size_t size = 0;  // of the result
    };
    const std::vector<Case> cases = {
        {"head -c 4000 /dev/zero | tr '\\0' x", false, 4000},
        {"head -c 4001 /dev/zero | tr '\\0' x", true},
        {"head -c 100000 /dev/zero", false, 0},  // all dropped
        {"head -c 2000 /dev/zero | tr '\\0' x\nhead -c 2000 /dev/zero | tr '\\0' y", false, 4000},
        {"head -c 2000 /dev/zero | tr '\\0' x\nhead -c 2001 /dev/zero | tr '\\0' y", true},
        {"head -c 5000 /dev/zero | tr '\\0' x; exit 3", true},
    };
    for (const Case& c : cases) {
        const RuntimeValue answer = runLimited(package, "shell", {textValue(c.command)}, 4000);
        if (c.refused) {
            EXPECT_NE(answer.text.find("SYSTEMCOMMAND: the text would exceed 4000 bytes"), std::string::npos)
                << c.command << ": " << answer.text.substr(0, 100);
            continue;
        }
        EXPECT_EQ(answer.text.size(), c.size) << c.command << ": " << answer.text.substr(0, 100);
    }
}

// Refused at the limit, the makers take no more memory than the limit lets them: each runs in a child under a
// cap on its address space of 64 MB more than it has mapped (relative, so that it holds under the sanitizers
// too), with a limit of 4 MiB; made whole, the command's output and the arrays' records would pass the cap (the
// base64 text the limit).
TEST(TextLimit, RefusedMakersStayWithinACappedAddressSpace) {
    const int32_t package = compileAndPlace(growers);
    const size_t limit = size_t{4} << 20;
    struct Case {
        const char* function;
        std::vector<RuntimeValue> arguments;
        const char* operation;
    };
    const std::vector<Case> cases = {
        {"shell", {textValue("yes")}, "SYSTEMCOMMAND"},
        {"exploded", {textValue(","), textValue(std::string(limit, ','))}, "EXPLODE"},
        {"extractedCount", {textValue(""), textValue(std::string(limit, 'a'))}, "REGEX_EXTRACT"},
        {"encodedBy", {textValue(std::string(limit / 4 * 3 - 3, 'a')), intValue(0)}, "BASE64_ENCODE"},
    };
    for (const Case& c : cases) {
        const std::string answer = zevtest::inChild([&] {
            if (!zevtest::capAddressSpace(size_t{64} << 20)) return std::string("no cap");
            return runLimited(package, c.function, c.arguments, limit).text;
        });
        if (answer == "no cap") GTEST_SKIP() << "the address space cannot be capped here";
        EXPECT_NE(answer.find(std::string(c.operation) + ": the text would exceed 4194304 bytes"), std::string::npos)
            << c.function << ": " << answer.substr(0, 200);
    }
}

// The limit holds the encoded size exactly: unreserved bytes stay one byte, every other byte takes three.
TEST(TextLimit, UrlEncodeFailsPastTheLimitByItsEncodedSize) {
    const int32_t package = compileAndPlace(growers);
    const RuntimeValue failed = runLimited(package, "url", {textValue(std::string(1334, ' '))}, 4000);
    EXPECT_NE(failed.text.find("URL_ENCODE: the text would exceed 4000 bytes"), std::string::npos) << failed.text;
    EXPECT_EQ(runLimited(package, "url", {textValue(std::string(1333, ' '))}, 4000).text.size(), 3999u);
    EXPECT_EQ(runLimited(package, "url", {textValue(std::string(4000, 'x'))}, 4000).text, std::string(4000, 'x'));
}

}  // namespace
