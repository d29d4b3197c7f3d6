// Reading stack values as numbers, texts and dates; truth, comparison, the machine's locale and the run
// options; the small numeric helpers of the math opcodes.
#include <boost/locale.hpp>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <map>
#include <mutex>

#include "common/gcc_false_positives.h"
#include "core/document_holders.h"
#include "core/global_tables.h"
#include "core/numeric_text.h"
#include "library/date_builtins.h"
#include "library/document_text.h"
#include "library/number_text.h"
#include "vm/virtual_machine.h"

namespace {

bool isSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Optional white space, a sign and decimal digits; beyond the range the nearest limit.
template <class Int>
Int leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isSpaceByte(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    using Wide = std::make_unsigned_t<Int>;
    const Wide limit = negative ? Wide(std::numeric_limits<Int>::max()) + 1 : Wide(std::numeric_limits<Int>::max());
    Wide value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const Wide digit = static_cast<Wide>(text[i] - '0');
        if (overflow || value > (limit - digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (overflow) return negative ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
    if (negative) return value == Wide(std::numeric_limits<Int>::max()) + 1 ? std::numeric_limits<Int>::min()
                                                                            : -static_cast<Int>(value);
    return static_cast<Int>(value);
}

locale_t classicCLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Generated locales, one per name for the whole process: generating is slow.
std::mutex localeCacheLock;
std::map<std::string, std::locale>& localeCache() {
    static std::map<std::string, std::locale> cache;
    return cache;
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether the name has the shape language[_territory[_variant]][.codeset][@modifier] with parts of at most 8 letters
// or digits (a codeset up to 15, with '-'). ICU, under the locale library, crashes the process on some longer
// parts and other characters (a language of 12 letters, a codeset of 16, "key=value" modifiers); such names are
// refused before they reach it.
bool isSafeLocaleName(const std::string& name) {
    size_t at = 0;
    // The length of the run of letters and digits (and '-' where allowed) from at, which moves past it.
    const auto part = [&](bool dashes) {
        const size_t start = at;
        while (at < name.size() && (isAsciiAlnum(name[at]) || (dashes && name[at] == '-'))) ++at;
        return at - start;
    };
    if (part(false) > 8) return false;
    for (int subtags = 0; at < name.size() && name[at] == '_'; ++subtags) {
        ++at;
        const size_t length = part(false);
        if (subtags == 2 || length == 0 || length > 8) return false;
    }
    if (at < name.size() && name[at] == '.') {
        ++at;
        const size_t length = part(true);
        if (length == 0 || length > 15) return false;
    }
    if (at < name.size() && name[at] == '@') {
        ++at;
        const size_t length = part(false);
        if (length == 0 || length > 15) return false;
    }
    return at == name.size();
}

std::locale generatedLocale(const std::string& name) {
    if (!isSafeLocaleName(name)) throw std::runtime_error("Invalid locale name: " + name);
    std::lock_guard<std::mutex> guard(localeCacheLock);
    auto& cache = localeCache();
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    boost::locale::localization_backend_manager backends = boost::locale::localization_backend_manager::global();
    backends.select("icu");
    boost::locale::generator generator(backends);
    std::locale made = generator(name);
    cache.emplace(name, made);
    return made;
}

// "de_DE", "de_DE.ISO-8859-1" and "de_DE.UTF-8" all name German in Germany; the texts keep UTF-8.
std::string utf8LocaleName(const std::string& name) {
    const size_t modifier = name.find('@');
    std::string base = name.substr(0, modifier);
    base = base.substr(0, base.find('.'));
    // GCC 12's -Wrestrict is a false positive on this std::string assignment (GCC bugs 105329, 105651).
    ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
    if (base.empty()) base = "C";
    ZEV_RESTRICT_FALSE_POSITIVE_END
    return base + ".UTF-8" + (modifier == std::string::npos ? std::string() : name.substr(modifier));
}

template <class T>
bool relationHolds(int32_t relation, const T& left, const T& right) {
    switch (relation) {
    case 13: return left > right;
    case 14: return left < right;
    case 15: return left == right;
    case 16: return left != right;
    case 17: return left >= right;
    case 18: return left <= right;
    default: return false;
    }
}

}  // namespace

int32_t leadingInt32(const std::string& text) { return leadingInteger<int32_t>(text); }
int64_t leadingInt64(const std::string& text) { return leadingInteger<int64_t>(text); }

double leadingDouble(const std::string& text) { return strtod_l(text.c_str(), nullptr, classicCLocale()); }

int32_t textToInt32(const std::string& text) {
    int64_t parsed = 0;
    return parseIntegerText(text, parsed) ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(parsed)))
                                          : 0;
}

int64_t textToInt64(const std::string& text) {
    int64_t parsed = 0;
    return parseIntegerText(text, parsed) ? parsed : 0;
}

double textToDouble(const std::string& text) {
    double parsed = 0.0;
    if (text.find(',') == std::string::npos) return parseDoubleText(text, parsed) ? parsed : 0.0;
    std::string number = text;  // a decimal comma reads as a point
    for (char& c : number)
        if (c == ',') c = '.';
    return parseDoubleText(number, parsed) ? parsed : 0.0;
}

bool textToFlag(const std::string& text) {
    const std::string word = trimWhiteSpace(text);
    const auto is = [&](std::string_view name) {
        if (word.size() != name.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if ((word[i] | 0x20) != name[i]) return false;
        return true;
    };
    if (is("t") || is("true")) return true;
    if (is("f") || is("false")) return false;
    const double number = textToDouble(word);
    return number != 0.0 && !std::isnan(number);
}

std::string& globalLocaleName() { return localeName; }

std::string VirtualMachine::getstringfromstack(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(valueStack.size()))
        throwGetterRange("getstringfromstack", index);
    if (valueStack[index].type == TEXTref) return textAt(index);
    return textOfValue(valueStack[index]);
}

namespace {

const std::string noText;

}  // namespace

// A slot of a lent local names a slot of local_stack; one that names none (a damaged package's stack read
// again after an error) reads as the empty text.
const std::string& VirtualMachine::textAt(int32_t index) const {
    if (!holdsIndex(valueStack, index)) throwGetterRange("textAt", index);
    return slotText(valueStack[static_cast<size_t>(index)]);
}

const std::string& VirtualMachine::lentText(const RuntimeValue& v) const {
    return holdsIndex(local_stack, v.intValue) ? local_stack[static_cast<size_t>(v.intValue)].text : noText;
}

// Shorter texts are walked from their start: cheap, and a short text lies inside its variable, where a new one
// of the same size would take its place unseen by the check of the text's address.
constexpr size_t shortestWalkedText = 64;

TextWalk& VirtualMachine::textWalkAt(int32_t index, TextWalk& scratch) {
    const RuntimeValue& v = valueStack[static_cast<size_t>(index)];
    if (v.type != TEXTref || !holdsIndex(local_stack, v.intValue)) return scratch;
    const RuntimeValue& local = local_stack[static_cast<size_t>(v.intValue)];
    if (local.text.size() < shortestWalkedText) return scratch;
    for (LentTextWalk& lent : textWalks)
        if (lent.owner == &local && lent.data == local.text.data() && lent.size == local.text.size()) return lent.walk;
    LentTextWalk& fresh = textWalks[nextTextWalk++ % textWalks.size()];
    fresh = {&local, local.text.data(), local.text.size(), TextWalk{}};
    return fresh.walk;
}

std::string VirtualMachine::textOfValue(const RuntimeValue& v) const {
    switch (v.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        return std::to_string(v.intValue);
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return std::to_string(v.longValue);
    case STRING:
        return v.text;
    case DOUBLE:
        return doubleToText(v.doubleValue);
    case JSON: {
        // A JSON value read as text is its JSON text, as string(j) gives it.
        if (v.json() == nullptr) return "null";
        std::string text = jsonToText(v.json()->document, textLimit);
        requireTextFits("getstringfromstack", text.size());
        return text;
    }
    default:
        return "1";
    }
}

int64_t VirtualMachine::getdatetimefromstack(int32_t index, int32_t target) const {
    if (index < 0 || index >= static_cast<int32_t>(valueStack.size()))
        throwGetterRange("getdatetimefromstack", index);
    return secondsOfValue(valueStack[index], target);
}

int64_t secondsOfValue(const RuntimeValue& v, int32_t target) {
    switch (v.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        return v.intValue;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return v.longValue;
    case DOUBLE:
        return doubleToInt64(v.doubleValue);
    case STRING:
        // As date(), time() and timestamp() read a text.
        if (target == DATE) return textToDate(v.text);
        if (target == TIME) return textToTime(v.text);
        return textToTimestamp(v.text);
    default:
        return 1;
    }
}

bool VirtualMachine::valueTruth(int32_t index) const {
    if (index < 0) checkStackDepth(rsp - index + 1, pc);
    if (index >= static_cast<int32_t>(valueStack.size())) throwGetterRange("valueTruth", index);
    const RuntimeValue& v = valueStack[index];
    switch (v.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        return v.intValue != 0;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return v.longValue != 0;
    case STRING:
        return !v.text.empty();
    case DOUBLE:
        return v.doubleValue != 0.0;  // NaN is true
    default:
        return false;  // arrays, documents, references and containers
    }
}

bool VirtualMachine::isZeroValue() const {
    if (rsp < 0 || rsp >= static_cast<int32_t>(valueStack.size())) return false;
    const RuntimeValue& v = valueStack[rsp];
    switch (v.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        return v.intValue == 0;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return v.longValue == 0;
    case STRING:
        return v.text.empty();
    case DOUBLE:
        return v.doubleValue == 0.0;
    default:
        return false;
    }
}

// Equal means the same text: where the collation calls two different texts equal (letters that differ only
// in case, a letter composed or decomposed), their bytes decide, so that exactly one of <, == and > holds.
int VirtualMachine::compareTexts(const std::string& left, const std::string& right) {
    const size_t shorter = std::min(left.size(), right.size());
    for (size_t i = 0; i < shorter; ++i) {
        const auto a = static_cast<unsigned char>(left[i]);
        const auto b = static_cast<unsigned char>(right[i]);
        if (a >= 0x80 || b >= 0x80) {
            const auto& collator = std::use_facet<boost::locale::collator<char>>(machineLocale());
            const int order = collator.compare(boost::locale::collate_level::secondary, left, right);
            if (order != 0) return order < 0 ? -1 : 1;
            const int bytes = left.compare(right);
            return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
        }
        if (a != b) return a < b ? -1 : 1;
    }
    if (left.size() == right.size()) return 0;
    return left.size() < right.size() ? -1 : 1;
}

bool VirtualMachine::compareTopTexts(int32_t relation) {
    checkStackDepth(2, pc);
    return relationHolds(relation, compareTexts(slotText(valueStack[rsp - 1]), slotText(valueStack[rsp])), 0);
}

bool VirtualMachine::compareTopDoubles(int32_t relation) const {
    checkStackDepth(2, pc);
    return relationHolds(relation, valueStack[rsp - 1].doubleValue, valueStack[rsp].doubleValue);
}

bool VirtualMachine::compareTopInts(int32_t relation) const {
    checkStackDepth(2, pc);
    return relationHolds(relation, valueStack[rsp - 1].intValue, valueStack[rsp].intValue);
}

bool VirtualMachine::compareTopLongs(int32_t relation) const {
    checkStackDepth(2, pc);
    return relationHolds(relation, valueStack[rsp - 1].longValue, valueStack[rsp].longValue);
}

bool VirtualMachine::arrayRowLess(int32_t rowA, int32_t rowB, const std::vector<int32_t>& keys,
                                  const std::vector<int32_t>& directions) {
    for (size_t k = 0; k < keys.size() && k < directions.size(); ++k) {
        const int32_t direction = directions[k];
        if (direction == 0 || !isValidIndex(User_arrays, keys[k])) continue;
        const UserArray& array = User_arrays[keys[k]];
        if (!isValidIndex(array, rowA) || !isValidIndex(array, rowB)) continue;
        const auto a = static_cast<size_t>(rowA);
        const auto b = static_cast<size_t>(rowB);
        int order = 0;  // -1 x < y, 1 x > y, 2 unordered (NaN)
        switch (array.elementType) {
        case INTEGER:
            {
            const int32_t x = array.intField(a);
            const int32_t y = array.intField(b);
            order = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
            break;
        case LONG:
        case DATE:
        case TIME:
        case TIMESTAMP:
            {
            const int64_t x = array.longField(a);
            const int64_t y = array.longField(b);
            order = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
            break;
        case DOUBLE:
{
            const double x = array.doubleField(a);
            const double y = array.doubleField(b);
            if (x < y) order = -1;
            else if (x > y) order = 1;
            else if (x == y) order = 0;
            else order = 2;
            break;
        }
        case STRING:
            order = compareTexts(array.textField(a), array.textField(b));
            break;
        default:
            continue;
        }
        if (order == 0) continue;
        if (direction == 1) return order == -1;
        if (direction == -1) return order == 1;
        return false;
    }
    return false;
}

void VirtualMachine::buildMachineLocale() {
    locale = generatedLocale(globalLocaleName());
    textLocale = generatedLocale(utf8LocaleName(globalLocaleName()));
    localeReady = true;
}

void VirtualMachine::setOption(int32_t mode) {
    checkStackDepth(1, pc);
    const std::string& option = valueStack[rsp].text;
    switch (mode) {
    case 0:
        markdownCssPath = option;
        break;
    case 1:
        markdownHtmlRoot = option;
        break;
    case 2: {
        // The name changes only once its locale could be made.
        std::locale made = generatedLocale(option);
        std::locale madeForTexts = generatedLocale(utf8LocaleName(option));
        globalLocaleName() = option;
        locale = made;
        textLocale = madeForTexts;
        localeReady = true;
        break;
    }
    default:
        return;
    }
    --rsp;
}

double valueToDoubleOrInf(const RuntimeValue& value, bool high) {
    const double infinity = high ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    switch (value.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        return value.intValue;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return static_cast<double>(value.longValue);
    case DOUBLE:
        return value.doubleValue;
    case STRING: {
        char* end = nullptr;
        errno = 0;
        const double read = strtod_l(value.text.c_str(), &end, classicCLocale());
        if (end == value.text.c_str() || errno == ERANGE || std::isnan(read)) return infinity;
        return read;
    }
    default:
        return infinity;
    }
}

double roundToDigits(double x, double digits) {
    if (std::isnan(digits) || !std::isfinite(x) || x == 0.0) return x;
    // Past 400 digits either way every double gives the same answer as at 400.
    const double n = std::trunc(std::clamp(digits, -400.0, 400.0));
    const double scale = std::pow(10.0, n);
    if (scale == 0.0) return std::copysign(0.0, x);  // so far below zero that nothing is left
    const double scaled = x * scale;
    // From 2^52 on every double is whole: the digits asked for lie past what x holds.
    if (!(std::fabs(scaled) < 4503599627370496.0)) return x;
    return std::round(scaled) / scale;
}

int64_t factorial(int32_t n) {
    int64_t product = 1;
    for (int32_t k = 2; k <= std::min(n, maxFactorialArgument); ++k) product *= k;
    return product;
}

bool scalarText(const RuntimeValue& v, std::string& text) {
    switch (v.type) {
    case INTEGER: text = std::to_string(v.intValue); return true;
    case LONG: text = std::to_string(v.longValue); return true;
    case DOUBLE: text = doubleToText(v.doubleValue); return true;
    case BOOL: text.assign(1, v.intValue != 0 ? 'T' : 'F'); return true;
    case DATE: text = dateToText(v.longValue); return true;
    case TIME: text = timeToText(v.longValue); return true;
    case TIMESTAMP: text = timestampToText(v.longValue); return true;
    default: return false;
    }
}
