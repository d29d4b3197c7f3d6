// The elements of user arrays: the key index against the first-match rule, values held by the element type
// read back exactly, copies that share no document, and the memory an element costs.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "compiled_program.h"
#include "core/document_holders.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEV_TEST_ASAN 1
#endif
#ifdef ZEV_TEST_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's allocator keeps the count
#endif

namespace {

size_t heapBytesInUse() {
#ifdef ZEV_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks + mallinfo2().hblkhd;
#endif
}

// The first-match rule written plainly: the first position whose key equals, no key counting as "".
int32_t firstMatch(const std::vector<std::string>& keys, const std::string& key) {
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return static_cast<int32_t>(i);
    return -1;
}

ArrayElement keyedText(const std::string& key, const std::string& text) {
    ArrayElement element;
    element.value = textValue(text);
    element.tagText = key;
    return element;
}

// Random stores, appends (duplicate keys included, as SQL results and joined copies bring them), positional
// overwrites, value moves, whole-element moves of sorts, copies and clears: after each, every key is found where the plain rule finds it.
TEST(UserArrayKeys, IndexFollowsEveryChangeOfKeysOrOrder) {
    const std::vector<std::string> alphabet = {"", "a", "b", "c", "A", "a "};
    std::mt19937 random(43);
    UserArray array(STRING, false);
    std::vector<std::string> model;
    for (int step = 0; step < 4000; ++step) {
        const std::string& key = alphabet[random() % alphabet.size()];
        const size_t at = model.empty() ? 0 : random() % model.size();
        switch (random() % 10) {
        case 0:
            array.append(textValue("v"));
            model.emplace_back();
            break;
        case 1:
        case 2:
            array.append(keyedText(key, "v"));
            model.push_back(key);
            break;
        case 3:
            if (model.empty()) break;
            array.replace(at, textValue("w"));
            model[at].clear();
            break;
        case 4:
        case 5: {
            array.storeKeyed(key, textValue("s"));
            if (firstMatch(model, key) < 0) model.push_back(key);
            break;
        }
        case 6:
            if (!model.empty()) array.setValue(at, textValue("moved"));
            break;
        case 8: {
            std::vector<int32_t> rows(model.size());
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int32_t>(i);
            std::shuffle(rows.begin(), rows.end(), random);
            array.permute(rows);
            std::vector<std::string> moved;
            for (const int32_t row : rows) moved.push_back(model[static_cast<size_t>(row)]);
            model = std::move(moved);
            break;
        }
        case 7: {
            UserArray copy(STRING, false);
            copy.assign(array);
            if (random() % 2 == 0 && model.size() < 64) {  // joined with itself, kept small
                copy.appendCopies(array);
                const std::vector<std::string> before = model;
                model.insert(model.end(), before.begin(), before.end());
            }
            array = std::move(copy);
            break;
        }
        default:
            if (random() % 20 == 0) {
                array.clear();
                model.clear();
            }
            break;
        }
        ASSERT_EQ(array.size(), model.size()) << "step " << step;
        for (const std::string& probe : alphabet)
            ASSERT_EQ(array.findKey(probe), firstMatch(model, probe)) << "step " << step << " key '" << probe << "'";
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(array.key(i), model[i]) << "step " << step;
    }
}

// A sort's move takes each element whole, in every form the array keeps its values in.
TEST(UserArrayKeys, PermuteMovesValueKeyAndNestedListTogether) {
    for (const var_types type : {INTEGER, STRING, JSON}) {
        UserArray array(type, false);
        for (int32_t n = 0; n < 3; ++n) {
            ArrayElement element;
            element.value = type == STRING ? textValue(std::to_string(n)) : intValue(n);
            element.tagText = n == 1 ? std::string() : "k" + std::to_string(n);
            if (n == 2) element.nested.push_back(keyedText("inner", "x"));
            array.append(std::move(element));
        }
        array.permute({2, 0, 1});
        EXPECT_EQ(array.key(0), "k2");
        EXPECT_EQ(array.key(1), "k0");
        EXPECT_EQ(array.key(2), "");
        EXPECT_EQ(array.findKey("k2"), 0);
        EXPECT_EQ(array.findKey("k0"), 1);
        EXPECT_EQ(array.findKey(""), 2);
        ASSERT_EQ(array.nested(0).size(), 1u);
        EXPECT_EQ(array.nested(0)[0].tagText, "inner");
        EXPECT_TRUE(array.nested(1).empty());
        for (size_t i = 0; i < 3; ++i) {
            const RuntimeValue value = array.value(i);
            EXPECT_EQ(type == STRING ? value.text : std::to_string(value.intValue), std::to_string((i + 2) % 3)) << type;
        }
    }
}

TEST(UserArrayKeys, KeysAreByteForByteAndTheEmptyKeyIsTheFirstUnkeyedElement) {
    UserArray array(INTEGER, false);
    EXPECT_EQ(array.findKey(""), -1);
    array.append(intValue(7));
    EXPECT_EQ(array.findKey(""), 0);  // no key at all: the first element answers the empty key
    array.storeKeyed("K", intValue(8));
    array.storeKeyed("k", intValue(9));
    array.storeKeyed("K", intValue(10));  // the first match is replaced, nothing appended
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array.findKey("K"), 1);
    EXPECT_EQ(array.intField(1), 10);
    EXPECT_EQ(array.findKey("k"), 2);
    EXPECT_EQ(array.findKey("k "), -1);
    array.replace(0, intValue(1));
    EXPECT_EQ(array.findKey(""), 0);
}

// Each stored value reads back with its tag and every field, whether the element type can hold it compactly
// or the array has to keep full values.
TEST(UserArrayValues, EveryStoredValueReadsBackExactly) {
    RuntimeValue stray = intValue(5);
    stray.longValue = 77;  // a field an INTEGER element does not name, kept all the same
    RuntimeValue negativeZero = doubleValue(-0.0);
    RuntimeValue json(JSON);
    json.json()->document = nlohmann::json::parse(R"({"a":[1,2]})");
    struct Case {
        var_types elementType;
        std::vector<RuntimeValue> values;
    };
    const std::vector<Case> cases = {
        {INTEGER, {intValue(1), intValue(-2), intValue(INT32_MIN)}},
        {INTEGER, {intValue(1), stray, textValue("5"), intValue(3)}},
        {INTEGER, {intValue(1), json, intValue(2)}},
        {LONG, {longValue(INT64_MIN), longValue(1)}},
        {DATE, {longValue(86400, DATE), longValue(1, TIMESTAMP)}},
        {DOUBLE, {doubleValue(1.5), negativeZero, doubleValue(-1e300)}},
        {BOOL, {boolValue(true), boolValue(false)}},
        {STRING, {textValue(""), textValue(std::string(100, 'x')), intValue(4), textValue("z")}},
        {JSON, {json, json}},
    };
    for (const Case& c : cases) {
        UserArray array(c.elementType, false);
        for (const RuntimeValue& value : c.values) array.append(value);
        ASSERT_EQ(array.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) {
            const RuntimeValue read = array.value(i);
            const RuntimeValue& stored = c.values[i];
            EXPECT_EQ(read.type, stored.type) << c.elementType << " #" << i;
            EXPECT_EQ(read.text, stored.text) << c.elementType << " #" << i;
            EXPECT_EQ(read.intValue, stored.intValue) << c.elementType << " #" << i;
            EXPECT_EQ(read.longValue, stored.longValue) << c.elementType << " #" << i;
            EXPECT_EQ(std::signbit(read.doubleValue), std::signbit(stored.doubleValue)) << c.elementType;
            EXPECT_EQ(read.doubleValue, stored.doubleValue) << c.elementType << " #" << i;
            EXPECT_EQ(read.json() != nullptr, stored.json() != nullptr) << c.elementType << " #" << i;
            if (read.json() != nullptr) {
                EXPECT_EQ(read.json()->document, stored.json()->document);
            }
            EXPECT_EQ(array.intField(i), stored.intValue);
            EXPECT_EQ(array.textField(i), stored.text);
        }
    }
}

// A copy of an array of documents owns its own documents: changing one leaves the other.
TEST(UserArrayValues, CopiesShareNoDocument) {
    RuntimeValue json(JSON);
    json.json()->document = nlohmann::json::parse("[1]");
    UserArray original(JSON, false);
    original.append(json);
    UserArray copy(JSON, false);
    copy.assign(original);
    copy.appendCopies(original);
    ASSERT_EQ(copy.size(), 2u);
    RuntimeValue scratch;
    const JsonHolder* first = original.valueRef(0, scratch).json();
    const JsonHolder* copied = copy.valueRef(0, scratch).json();
    const JsonHolder* appended = copy.valueRef(1, scratch).json();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, copied);
    EXPECT_NE(first, appended);
    EXPECT_NE(copied, appended);
    RuntimeValue changed = copy.takeValue(0);
    changed.json()->document.push_back(2);
    copy.setValue(0, std::move(changed));
    EXPECT_EQ(original.value(0).json()->document.dump(), "[1]");
    EXPECT_EQ(copy.value(0).json()->document.dump(), "[1,2]");
}

// An integer element costs a few bytes, not a whole value cell.
TEST(UserArrayValues, AMillionIntegersTakeLessThan64BytesEach) {
    constexpr int32_t count = 1000000;
    const size_t before = heapBytesInUse();
    UserArray array(INTEGER, false);
    for (int32_t i = 0; i < count; ++i) array.append(intValue(i));
    const size_t used = heapBytesInUse() - before;
    EXPECT_LE(used, size_t{64} * count) << used / count << " bytes an element";
    EXPECT_EQ(array.intField(count - 1), count - 1);
}

using ArrayProgramsTest = MachineTest;

// Keyed stores and reads cost the same whatever the array's size: 100,000 of each run in well under the
// bound (they took minutes when every key was looked up from the first element).
TEST_F(ArrayProgramsTest, KeyedStoresAndReadsStayFastAtAHundredThousandKeys) {
    const int32_t p = compileAndPlace(R"(package t;
function keyed(int n)
  array int m;
  int i;
  long s;
  s = 0;
  for (i = 1, n)
    m["k" + i] = i;
  endfor
  m["k" + 5] = 1000;
  for (i = 1, n)
    s = s + m["k" + i];
  endfor
  return string(s) + "/" + string(sizeof(m)) + "/" + string(m["none"]);
end
)");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(callPlaced(p, "keyed", {intValue(100000)}).text, "5000050995/100000/-1") << consoleOutput.str();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Positions written by index in a loop (a sieve), appends, explode and reads of every element type.
TEST_F(ArrayProgramsTest, IndexedStoresAndReadsOfEachElementType) {
    const int32_t p = compileAndPlace(R"(package t;
function sieve(int n)
  array int flags;
  int i;
  int j;
  int found;
  for (i = 1, n)
    flags[] = 1;
  endfor
  found = 0;
  for (i = 2, n)
    if (flags[i] == 1) then
      found = found + 1;
      j = i + i;
      while (j <= n)
        flags[j] = 0;
        j = j + i;
      endwhile
    endif
  endfor
  return found;
end
function mixed()
  array float d;
  array string s;
  array long l;
  array string parts;
  d[] = 1.5;
  d[] = 2.25;
  d[1] = d[1] + d[2];
  s[] = 12;
  s["x"] = "ex";
  s[1] = s[1] + s["x"];
  l[] = 5000000000;
  l[2] = l[1] * 2;
  parts = explode(",", "a,,b");
  return string(d[1]) + "/" + s[1] + "/" + s[""] + "/" + string(l[2]) + "/" + string(sizeof(parts)) + parts[3];
end
function outside()
  array int a;
  a[] = 1;
  a[3] = 2;
  return a[1];
end
)");
    EXPECT_EQ(callPlaced(p, "sieve", {intValue(100000)}).intValue, 9592) << consoleOutput.str();
    EXPECT_EQ(callPlaced(p, "mixed").text, "3.750000/12ex/12ex/10000000000/3b") << consoleOutput.str();
    const RuntimeValue outside = callPlaced(p, "outside");
    EXPECT_NE(outside.text.find("Index out of range"), std::string::npos) << outside.text;
}

// Reads and stores by an integer index of every number type, beside what only the element functions serve: a
// keyed array read and written by position, a store one past the end (an append), a parameter declared with
// another element type, an index of another type, and indexes outside the array. A store by position drops the
// element's key.
TEST_F(ArrayProgramsTest, ElementsByIndexOfEveryNumberTypeAndTheirEdges) {
    const int32_t p = compileAndPlace(R"(package byindex;
function numbers()
  array int ai;
  array long al;
  array float af;
  array bool ab;
  array date ad;
  int i;
  long total;
  double sum;
  int truths;
  for (i = 1, 4)
    ai[] = i * 3;
    al[] = i * 3000000000;
    af[] = i * 0.5;
    ab[] = mod(i, 2) == 0;
    ad[] = !2024-02-27! + i;
  endfor
  ai[2] = ai[1] + ai[4];
  al[3] = al[1] - al[2];
  af[4] = af[1] * af[3];
  ab[1] = ab[2];
  ad[2] = ad[4];
  ai[5] = 99;
  total = 0;
  sum = 0;
  truths = 0;
  for (i = 1, 4)
    total = total + ai[i] + al[i];
    sum = sum + af[i];
    if (ab[i]) then
      truths = truths + 1;
    endif
  endfor
  return string(total) + " " + string(sum) + " " + string(truths) + " " + string(ad[2] - ad[1]) + " " +
         string(sizeof(ai)) + " " + string(ai[5]) + " " + string(ai[2.9]) + " " + string(ai["2"]);
end
function keyed()
  array int k;
  k["a"] = 5;
  k["b"] = 6;
  k[1] = 7;
  return string(k[1]) + string(k[2]) + string(k["a"]) + string(k["b"]);
end
function halves(array float values)
  return values[1] + values[2];
end
function passed()
  array int whole;
  whole[] = 3;
  whole[] = 4;
  return halves(whole);
end
function past(int at)
  array int a;
  a[] = 1;
  a[] = 2;
  return a[at];
end
function storedpast(int at)
  array float a;
  a[] = 1.5;
  a[at] = 2.5;
  return a[1];
end
)");
    EXPECT_EQ(callPlaced(p, "numbers").text, "18000000039 3.750000 3 3 5 99 15 -1") << consoleOutput.str();
    EXPECT_EQ(callPlaced(p, "keyed").text, "76-16") << consoleOutput.str();
    EXPECT_EQ(callPlaced(p, "passed").doubleValue, 7.0) << consoleOutput.str();
    EXPECT_EQ(callPlaced(p, "past", {intValue(2)}).intValue, 2);
    for (const int32_t at : {0, -1, 3, 2147483647}) {
        const RuntimeValue result = callPlaced(p, "past", {intValue(at)});
        EXPECT_NE(result.text.find("Index out of range"), std::string::npos) << at << ": " << result.text;
    }
    EXPECT_EQ(callPlaced(p, "storedpast", {intValue(2)}).doubleValue, 1.5);
    EXPECT_NE(callPlaced(p, "storedpast", {intValue(3)}).text.find("Index out of range"), std::string::npos);
    EXPECT_NE(callPlaced(p, "storedpast", {intValue(0)}).text.find("Index out of range"), std::string::npos);
}

}  // namespace
