// Built-ins that build a longer text than they were given fail with the machine's text limit instead of
// growing without bound (a loop of them would otherwise exhaust the host's memory).
#include "compiled_program.h"

namespace {

const char* const growers = R"(package growers "Texts that grow";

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

function formatted(string s)
  return format("%s-%s", s, s);
end
)";

RuntimeValue runLimited(int32_t package, const std::string& name, const std::vector<RuntimeValue>& arguments,
                        size_t limit) {
    const int32_t function = placedFunction(package, name);
    return function < 0 ? RuntimeValue{} : runInstalled(package, function, arguments, -1, limit);
}

TEST(TextLimit, GrowingBuiltinsFailPastTheLimitAndWorkBelowIt) {
    const int32_t package = compileAndPlace(growers);
    const std::string small(100, 'x');
    const std::string large(3000, 'x');
    struct Case {
        const char* function;
        std::vector<RuntimeValue> arguments;
        const char* operation;
    };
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
    };
    for (const Case& c : cases) {
        const RuntimeValue failed = runLimited(package, c.function, c.arguments, 4000);
        EXPECT_NE(failed.text.find(std::string(c.operation) + ": the text would exceed 4000 bytes"), std::string::npos)
            << c.function << ": " << failed.text;
        std::vector<RuntimeValue> smallArguments;
        for (const RuntimeValue& argument : c.arguments)
            smallArguments.push_back(textValue(argument.text.size() > 1 ? small : argument.text));
        const RuntimeValue passed = runLimited(package, c.function, smallArguments, 4000);
        EXPECT_EQ(passed.text.find("would exceed"), std::string::npos) << c.function << ": " << passed.text;
        EXPECT_GT(passed.text.size(), small.size()) << c.function;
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
