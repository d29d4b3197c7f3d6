// Text locals that the text built-ins read where they lie (no copy on the stack) and walk by character from
// where the last cut stopped: the results are those of a copy, whatever happens to the local between reads.
#include "compiled_program.h"

namespace {

const std::string program = R"zev(package inplace;
function countO(string t)
  int k;
  int i;
  int cnt;
  string c;
  k = length(t);
  cnt = 0;
  for (i = 0, k - 1)
    c = mid(t, i, 1);
    if (c == "o") then
      cnt = cnt + 1;
    endif
  endfor
  return cnt;
end
function walk(string t)
  string out;
  int i;
  out = "";
  for (i = 0, length(t) - 1)
    out = out + mid(t, i, 1) + "|";
  endfor
  return out;
end
function walkBack(string t)
  string out;
  int i;
  out = "";
  for (i = length(t) - 1, 0, -1)
    out = out + substring(t, i, 1);
  endfor
  return out;
end
function walkWhileChanging(string t, string same)
  string out;
  int i;
  out = "";
  for (i = 0, 5)
    out = out + mid(t, i, 1) + left(t, i) + right(t, 1) + "|";
    if (i == 1) then
      t = same;
    endif
    if (i == 3) then
      t = t + "é";
    endif
  endfor
  return out;
end
function storeAfterCut(string t, string same)
  string out;
  out = mid(t, 2, 1);
  t = same;
  out = out + mid(t, 3, 1);
  t = t + "x";
  return out + mid(t, 7, 1) + right(t, 2);
end
function twoTexts(string a, string b)
  string out;
  int i;
  out = "";
  for (i = 0, 3)
    out = out + mid(a, i, 1) + mid(b, i, 1);
  endfor
  return out;
end
function reads(string t, string u)
  return string(length(t)) + "|" + string(bytes(t)) + "|" + string(pos(t, u)) + "|" + string(t == u) + "|" + string(t < u) + "|" + substring(t, 2) + "|" + t + u + "|" + upper(t) + "|" + between(t, "h", "l") + "|" + substitute(t, "l", "L") + "|" + getvalue(t, 1) + "|" + string(valuecount(t)) + "|" + t;
end
function swapped(string t)
  string c;
  c = mid(t, 1, 1);
  return c + mid(t, 0, 1);
end
function callsInTurn(string t)
  string out;
  int i;
  out = "";
  for (i = 0, 2)
    out = out + swapped(mid(t, i, 2)) + mid(t, i, 1);
  endfor
  return out;
end
function cutAt(string t, int i)
  return mid(t, i, 1);
end
function cutsOfTwo(string a, string b)
  return cutAt(a, 70) + cutAt(b, 71);
end
)zev";

class TextLocalsReadInPlace : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        package = compileAndPlace(program);
    }
    std::string text(const std::string& function, const std::vector<RuntimeValue>& arguments) {
        const RuntimeValue result = callPlaced(package, function, arguments);
        return result.type == INTEGER ? std::to_string(result.intValue) : result.text;
    }
    int32_t package = -1;
};

TEST_F(TextLocalsReadInPlace, WalksByCharacterGiveEveryCharacterOnce) {
    std::string ascii;
    for (int i = 0; i < 3000; ++i) ascii += "foo,bar;";
    EXPECT_EQ(text("countO", {textValue(ascii)}), "6000");
    // ASCII, then characters of two, three and four bytes: the walk goes on past the ASCII start.
    const std::string mixed = "ab\xC3\xA9" "c\xE2\x82\xAC" "o\xF0\x9F\x98\x80" "o";
    EXPECT_EQ(text("walk", {textValue(mixed)}), "a|b|\xC3\xA9|c|\xE2\x82\xAC|o|\xF0\x9F\x98\x80|o|");
    EXPECT_EQ(text("walkBack", {textValue(mixed)}), "o\xF0\x9F\x98\x80o\xE2\x82\xAC" "c\xC3\xA9" "ba");
    // Long enough for the walk to be kept between reads.
    const std::string longMixed = mixed + mixed + mixed + mixed + mixed;
    EXPECT_EQ(text("countO", {textValue(longMixed)}), "10");
    std::string forward, backward;
    for (int k = 0; k < 5; ++k) {
        forward += "a|b|\xC3\xA9|c|\xE2\x82\xAC|o|\xF0\x9F\x98\x80|o|";
        backward += "o\xF0\x9F\x98\x80o\xE2\x82\xAC" "c\xC3\xA9" "ba";
    }
    EXPECT_EQ(text("walk", {textValue(longMixed)}), forward);
    EXPECT_EQ(text("walkBack", {textValue(longMixed)}), backward);
    EXPECT_EQ(text("walk", {textValue(std::string(70, 'x') + "\xC3\xA9x\xE2\x82")}),
              [] { std::string s; for (int k = 0; k < 70; ++k) s += "x|"; return s + "\xC3\xA9|x|\xE2\x82|"; }());
    // A character cut short at the end is one character with the bytes there are.
    EXPECT_EQ(text("walk", {textValue("\xC3\xA9x\xE2\x82")}), "\xC3\xA9|x|\xE2\x82|");
}

TEST_F(TextLocalsReadInPlace, ALocalChangedBetweenReadsIsReadAnew) {
    // The second text has the first one's size but its characters lie elsewhere.
    const std::string first = "\xC3\xA9" "abcdef";   // 8 bytes
    const std::string same = "abc\xC3\xA9" "def";    // 8 bytes
    EXPECT_EQ(text("walkWhileChanging", {textValue(first), textValue(same)}),
              "\xC3\xA9" "f|a\xC3\xA9" "f|c" "abf|\xC3\xA9" "abcf|d" "abc\xC3\xA9\xC3\xA9|e" "abc\xC3\xA9" "d\xC3\xA9|");
    // A short text lies inside its variable: the same size at the same place, other characters.
    EXPECT_EQ(text("storeAfterCut", {textValue(first), textValue(same)}), "b\xC3\xA9x" "fx");
    const std::string longFirst = "\xC3\xA9" + std::string(70, 'a') + "bc";
    const std::string longSame = "aaa\xC3\xA9" + std::string(67, 'a') + "bc";
    EXPECT_EQ(text("storeAfterCut", {textValue(longFirst), textValue(longSame)}), "a\xC3\xA9" "acx");
    EXPECT_EQ(text("twoTexts", {textValue("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"), textValue("wxyz")}),
              "\xC3\xA4w\xC3\xB6x\xC3\xBCy\xC3\x9Fz");
    // Each call's local takes the slot of the one before it.
    EXPECT_EQ(text("callsInTurn", {textValue("\xC3\xA9" "abc")}), "a\xC3\xA9\xC3\xA9" "baacbb");
    // A parameter's text of the same size copied into the slot of the call before it, its characters elsewhere.
    const std::string longEuro = "\xE2\x82\xAC" + std::string(69, 'a') + "bc";
    ASSERT_EQ(longEuro.size(), longFirst.size());
    EXPECT_EQ(text("cutsOfTwo", {textValue(longFirst), textValue(longEuro)}), "ac");
}

TEST_F(TextLocalsReadInPlace, EveryReaderSeesTheLocalsText) {
    EXPECT_EQ(text("reads", {textValue("h\xC3\xA9llo"), textValue("llo")}),
              "5|6|3|F|T|llo|h\xC3\xA9llollo|H\xC3\x89LLO|\xC3\xA9|h\xC3\xA9LLo|h\xC3\xA9llo|1|h\xC3\xA9llo");
    EXPECT_EQ(text("reads", {textValue("llo"), textValue("llo")}), "3|3|0|T|F|o|llollo|LLO||LLo|llo|1|llo");
}

}  // namespace
