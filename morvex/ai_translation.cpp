#include "morvex/ai_translation.h"

#include "common/utf8_check.h"
#include "morvex/api_key.h"
#include "morvex/chat_request.h"
#include "morvex/language_tags.h"
#include "morvex/text_utils.h"
#include "pocatalog/po_catalog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

namespace {

constexpr size_t batchSize = 50;
// The format flags whose directives a proposal must keep.
constexpr const char* checkedFormatFlags[] = {"c-format", "python-format", "sh-format"};

bool endsInWhitespace(const std::string& text) { return !text.empty() && isSplitterWhitespace(text.back()); }

// The entry of key, made from the key when the catalogue lacks it.
PoEntry& entryFor(PoFile& file, const std::string& key) {
    auto found = file.entries.find(key);
    if (found != file.entries.end()) return found->second;
    PoEntry entry;
    size_t separator = key.find('\x04');
    if (separator == std::string::npos) {
        entry.msgid = key;
    } else {
        entry.msgctxt = key.substr(0, separator);
        entry.msgid = key.substr(separator + 1);
    }
    file.keyOrder.push_back(key);
    return file.entries.emplace(key, std::move(entry)).first->second;
}

// Whether one of the entry's flags lines names the flag (lines such as "fuzzy, c-format" hold several).
bool hasFlag(const PoEntry& entry, std::string_view flag) {
    for (const std::string& line : entry.flags) {
        size_t start = 0;
        while (start <= line.size()) {
            size_t comma = line.find(',', start);
            if (comma == std::string::npos) comma = line.size();
            if (trimWhitespace(line.substr(start, comma - start)) == flag) return true;
            start = comma + 1;
        }
    }
    return false;
}

}  // namespace

std::string translationPrompt(const std::string& label, const std::string& name) {
    return "You are a professional software localization translator.\nTARGET LANGUAGE: " + label +
           ".\n- Always output " + name +
           ", not any other language.\nYou will receive a PO fragment with one or more entries. For each entry:\n"
           "1) Translate ONLY the msgstr lines. NEVER modify msgid, msgctxt, or msgid_plural.\n"
           "2) Preserve placeholders and formatting EXACTLY:\n"
           "   - Keep tokens like %1, %2, %s, %d, {name}, {0}, <tags>, HTML entities (&amp;), \\n, \\\" etc.\n"
           "   - Do not add or remove trailing spaces or line breaks.\n"
           "3) If a clear, correct translation is NOT possible, add the line \"#, fuzzy\" before the entry and still "
           "provide your best attempt in msgstr.\n"
           "4) Return STRICT PO text with the SAME entries in the SAME ORDER.\n"
           "   - Keep the \"# index: N\" comment for each entry.\n"
           "   - Do NOT add any commentary outside the PO syntax.\n";
}

void aiTranslateLanguage(PoFile& file, const std::string& key, const std::string& model, const std::string& language,
                         const PoFile* pot) {
    std::vector<AiWorkItem> items = collectUntranslated(file, pot);
    if (items.empty()) return;
    std::string tag = normalizeLanguageTag(cleanLanguageTag(language));
    std::string prompt = translationPrompt(languageLabel(tag), languageDisplayName(tag));
    for (const std::vector<AiWorkItem>& batch : makeBatches(items)) {
        // The reply's texts reach the file (a rejected one in its comment): a key the service echoes back is hidden.
        const std::string reply = maskApiKey(chatCompletion(key, model, prompt, buildPoFragment(batch)), key);
        mergeAiResults(file, batch, parsePoFragment(reply));
    }
}

std::vector<AiWorkItem> collectUntranslated(const PoFile& file, const PoFile* pot) {
    std::vector<AiWorkItem> items;
    const size_t pluralForms = pluralFormCount(file);
    std::optional<std::vector<bool>> oftenForms;  // read for the first plural entry
    for (const std::string& key : file.keyOrder) {
        auto found = file.entries.find(key);
        if (found == file.entries.end()) continue;
        const PoEntry& entry = found->second;
        bool untranslated = std::all_of(entry.msgstr.begin(), entry.msgstr.end(),
                                        [](const std::string& form) { return form.empty(); });
        if (!untranslated && !entry.fuzzy) continue;
        AiWorkItem item;
        item.key = key;
        item.hasPlural = !entry.msgidPlural.empty();
        item.formCount = item.hasPlural ? pluralForms : std::max(entry.msgstr.size(), size_t(1));
        item.msgctxt = entry.msgctxt;
        item.msgid = entry.msgid;
        item.msgidPlural = entry.msgidPlural;
        item.extractedComments = entry.extractedComments;
        if (item.hasPlural) {
            if (!oftenForms) oftenForms = oftenPluralForms(file);
            item.oftenForms = *oftenForms;
        }
        // A new entry has no flags of its own: the template's entry tells which format its texts are.
        const PoEntry* inTemplate = nullptr;
        if (pot) {
            auto inPot = pot->entries.find(key);
            if (inPot != pot->entries.end()) inTemplate = &inPot->second;
        }
        for (const char* flag : checkedFormatFlags)
            if (hasFlag(entry, flag) || (inTemplate && hasFlag(*inTemplate, flag))) item.formatFlags.push_back(flag);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::vector<AiWorkItem>> makeBatches(const std::vector<AiWorkItem>& items) {
    std::vector<std::vector<AiWorkItem>> batches;
    for (size_t start = 0; start < items.size(); start += batchSize)
        batches.emplace_back(items.begin() + start, items.begin() + std::min(items.size(), start + batchSize));
    return batches;
}

// The fragment is PO text: every text in it is escaped as the catalogue's own files are.
std::string escapeFragmentText(const std::string& text) { return poEscape(text); }

std::string buildPoFragment(const std::vector<AiWorkItem>& batch) {
    std::string out;
    for (size_t i = 0; i < batch.size(); ++i) {
        const AiWorkItem& item = batch[i];
        out += "# index: " + std::to_string(i) + "\n";
        for (const std::string& comment : item.extractedComments) out += "#. " + comment + "\n";
        if (!item.msgctxt.empty()) out += "msgctxt \"" + escapeFragmentText(item.msgctxt) + "\"\n";
        out += "msgid \"" + escapeFragmentText(item.msgid) + "\"\n";
        if (item.hasPlural) {
            out += "msgid_plural \"" + escapeFragmentText(item.msgidPlural) + "\"\n";
            for (size_t j = 0; j < item.formCount; ++j) out += "msgstr[" + std::to_string(j) + "] \"\"\n";
        } else {
            out += "msgstr \"\"\n";
        }
        out += "\n";
    }
    return out;
}

std::optional<uint32_t> findIndexComment(const std::vector<std::string>& comments) {
    for (const std::string& text : comments) {
        size_t at = text.find("index:");
        if (at == std::string::npos) continue;
        size_t pos = at + 6;
        while (pos < text.size() && isSplitterWhitespace(text[pos])) ++pos;
        uint32_t value = 0;
        auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
        if (error == std::errc()) return value;
    }
    return std::nullopt;
}

std::vector<AiResult> parsePoFragment(const std::string& reply) {
    PoFile fragment;
    parsePo(fragment, reply);
    std::vector<AiResult> results;
    for (const std::string& key : fragment.keyOrder) {
        const PoEntry& entry = fragment.entries.at(key);
        std::optional<uint32_t> index;
        for (const auto* list : {&entry.translatorComments, &entry.extractedComments, &entry.flags,
                                 &entry.references, &entry.previous})
            if (!index) index = findIndexComment(*list);
        if (!index) continue;
        results.push_back({*index, key, entry.msgstr, entry.fuzzy});
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const AiResult& a, const AiResult& b) { return a.index < b.index; });
    return results;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isNameCharacter(char c) { return isAsciiLetter(c) || isDigit(c) || c == '_'; }

size_t skipDigits(const std::string& text, size_t pos) {
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    return pos;
}

// The end of the placeholder that starts at pos, or pos when none does. The alternatives are tried in this
// order: "%N$x", "%N", "%s" or "%d", "%.Ns" or "%.Nd", "{name}", "<tag>", "&entity;", and a backslash before
// 'n' or 't'.
// nextClose is the first '>' at or after a position, kept across calls so that a run of '<' costs no more than
// one pass.
size_t placeholderEnd(const std::string& text, size_t pos, size_t& nextClose) {
    const size_t size = text.size();
    char c = text[pos];
    if (c == '%') {
        size_t digitsEnd = skipDigits(text, pos + 1);
        if (digitsEnd > pos + 1) {
            if (digitsEnd + 1 < size && text[digitsEnd] == '$' && isAsciiLetter(text[digitsEnd + 1])) return digitsEnd + 2;
            return digitsEnd;
        }
        if (pos + 1 < size && (text[pos + 1] == 's' || text[pos + 1] == 'd')) return pos + 2;
        if (pos + 1 < size && text[pos + 1] == '.') {
            size_t after = skipDigits(text, pos + 2);
            if (after < size && (text[after] == 's' || text[after] == 'd')) return after + 1;
        }
        return pos;
    }
    if (c == '{' || c == '&') {
        size_t nameEnd = pos + 1;
        while (nameEnd < size && (c == '{' ? isNameCharacter(text[nameEnd]) : isAsciiLetter(text[nameEnd]))) ++nameEnd;
        if (nameEnd > pos + 1 && nameEnd < size && text[nameEnd] == (c == '{' ? '}' : ';')) return nameEnd + 1;
        return pos;
    }
    if (c == '<') {
        if (nextClose <= pos) nextClose = text.find('>', pos + 1);
        if (nextClose == std::string::npos || nextClose == pos + 1) return pos;
        return nextClose + 1;
    }
    if (c == '\\' && pos + 1 < size && (text[pos + 1] == 'n' || text[pos + 1] == 't')) return pos + 2;
    return pos;
}

// printf takes "%s" and "%d" (and "%.2s") in the order they stand: these must keep it in a translation. The
// numbered "%1$s" and every other placeholder may move.
bool isUnnumberedPrintf(const std::string& placeholder) {
    return placeholder.size() >= 2 && placeholder[0] == '%' && placeholder.find('$') == std::string::npos &&
           (placeholder.back() == 's' || placeholder.back() == 'd');
}

struct PlaceholderSet {
    std::vector<std::string> ordered;    // unnumbered printf placeholders, in order
    std::vector<std::string> unordered;  // the others, sorted
    bool operator==(const PlaceholderSet&) const = default;
};

PlaceholderSet placeholderSet(const std::string& text) {
    PlaceholderSet set;
    for (std::string& placeholder : placeholdersOf(text))
        (isUnnumberedPrintf(placeholder) ? set.ordered : set.unordered).push_back(std::move(placeholder));
    std::sort(set.unordered.begin(), set.unordered.end());
    return set;
}

bool endsInLineFeed(const std::string& text) { return !text.empty() && text.back() == '\n'; }

}  // namespace

std::vector<std::string> placeholdersOf(const std::string& text) {
    std::vector<std::string> found;
    size_t nextClose = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = placeholderEnd(text, pos, nextClose);
        if (end == pos) {
            ++pos;
            continue;
        }
        found.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return found;
}

PlaceholderVerdict checkPlaceholders(const std::string& msgid, const std::vector<std::string>& forms) {
    PlaceholderSet expected = placeholderSet(msgid);
    for (const std::string& form : forms) {
        if (placeholderSet(form) != expected) return {false, "Placeholder mismatch"};
        if (endsInWhitespace(form) != endsInWhitespace(msgid) || endsInLineFeed(form) != endsInLineFeed(msgid))
            return {false, "Trailing whitespace differs"};
    }
    return {true, ""};
}

namespace {

// The arguments that the printf directives of a text take, by position, each as its type (length modifier and
// conversion class), as gettext's C format check reads them; none when the text is no valid format string (a
// conversion printf does not have, %n, numbered and unnumbered directives mixed, a position left out or taken
// with two types).
std::optional<std::vector<std::string>> printfArguments(const std::string& text) {
    std::map<size_t, std::string> byPosition;
    size_t sequential = 0;
    bool numbered = false, unnumbered = false, clash = false;
    auto readNumber = [&text](size_t& pos, size_t& value) {
        const size_t start = pos;
        value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
            value = value * 10 + static_cast<size_t>(text[pos++] - '0');
        return pos > start;
    };
    // "N$" at pos names a position (pos moves past it); else 0, the next argument.
    auto readPosition = [&](size_t& pos) {
        size_t at = pos, position = 0;
        if (readNumber(at, position) && at < text.size() && text[at] == '$' && position > 0) {
            pos = at + 1;
            return position;
        }
        return size_t{0};
    };
    auto store = [&](size_t position, const std::string& type) {
        if (position == 0) {
            position = ++sequential;
            unnumbered = true;
        } else {
            numbered = true;
        }
        auto [it, added] = byPosition.try_emplace(position, type);
        if (!added && it->second != type) clash = true;
    };
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != '%') continue;
        ++pos;
        if (pos < text.size() && text[pos] == '%') continue;
        const size_t position = readPosition(pos);  // taken once the conversion is known, after '*' arguments
        while (pos < text.size() && std::string_view("-+ #0'I").find(text[pos]) != std::string_view::npos) ++pos;
        size_t ignored = 0;
        for (bool precision : {false, true}) {
            if (precision) {
                if (pos >= text.size() || text[pos] != '.') break;
                ++pos;
            }
            if (pos < text.size() && text[pos] == '*') {
                ++pos;
                store(readPosition(pos), "int");
            } else {
                readNumber(pos, ignored);
            }
        }
        std::string type;
        while (pos < text.size() && std::string_view("hlLqjzZt").find(text[pos]) != std::string_view::npos)
            type += text[pos++];
        if (pos >= text.size()) return std::nullopt;
        const char conversion = text[pos];
        if (conversion == 'd' || conversion == 'i') type += "int";
        else if (std::string_view("ouxX").find(conversion) != std::string_view::npos) type += "unsigned";
        else if (std::string_view("eEfFgGaA").find(conversion) != std::string_view::npos) type += "double";
        else if (std::string_view("cCsSp").find(conversion) != std::string_view::npos) type += conversion;
        else return std::nullopt;  // %n writes through its argument; any other letter printf does not know
        store(position, type);
    }
    if (clash || (numbered && unnumbered)) return std::nullopt;
    std::vector<std::string> arguments;
    for (const auto& [position, type] : byPosition) {
        if (position != arguments.size() + 1) return std::nullopt;  // an argument that no directive takes
        arguments.push_back(type);
    }
    return arguments;
}

// The arguments of a Python format string as gettext's check reads them: by name, "(name)" and the type, sorted
// by name; or by position, each its type. None when the text is no valid format string (an unknown conversion,
// names and positions mixed, a name taken with two types).
std::optional<std::vector<std::string>> pythonArguments(const std::string& text) {
    std::map<std::string, std::string> named;
    std::vector<std::string> unnamed;
    const size_t size = text.size();
    for (size_t pos = 0; pos < size; ++pos) {
        if (text[pos] != '%') continue;
        ++pos;
        std::optional<std::string> name;
        if (pos < size && text[pos] == '(') {
            const size_t start = ++pos;
            for (size_t depth = 0; pos < size; ++pos) {
                if (text[pos] == '(') ++depth;
                else if (text[pos] == ')' && depth-- == 0) break;
            }
            if (pos >= size) return std::nullopt;
            name = text.substr(start, pos++ - start);
        }
        while (pos < size && std::string_view("-+ #0").find(text[pos]) != std::string_view::npos) ++pos;
        if (pos < size && text[pos] == '*') {
            ++pos;
            unnamed.push_back("int");
        } else {
            pos = skipDigits(text, pos);
        }
        bool zeroPrecision = false;
        if (pos < size && text[pos] == '.') {
            ++pos;
            if (pos < size && text[pos] == '*') {
                ++pos;
                unnamed.push_back("int");
            } else {
                const size_t digits = pos;
                pos = skipDigits(text, pos);
                zeroPrecision = pos > digits && text.find_first_not_of('0', digits) >= pos;
            }
        }
        if (pos < size && (text[pos] == 'h' || text[pos] == 'l' || text[pos] == 'L')) ++pos;
        if (pos >= size) return std::nullopt;
        const char conversion = text[pos];
        std::string type;
        if (conversion == '%') continue;
        if (conversion == 'c') type = "char";
        else if (conversion == 's' || conversion == 'r') type = zeroPrecision ? "any" : "string";
        else if (std::string_view("iduoxX").find(conversion) != std::string_view::npos) type = "int";
        else if (std::string_view("eEfFgG").find(conversion) != std::string_view::npos) type = "float";
        else return std::nullopt;
        if (!name) {
            unnamed.push_back(type);
            continue;
        }
        auto [it, added] = named.try_emplace(*name, type);
        if (added || it->second == type || type == "any") continue;
        if (it->second != "any") return std::nullopt;
        it->second = type;
    }
    if (!named.empty() && !unnamed.empty()) return std::nullopt;
    for (const auto& [name, type] : named) unnamed.push_back("(" + name + ")" + type);
    return unnamed;
}

// The variables of a shell format string ("$name" or "${name}", as envsubst reads them), sorted and each once;
// none when a '$' starts no plain variable name.
std::optional<std::vector<std::string>> shellVariables(const std::string& text) {
    std::set<std::string> names;
    const size_t size = text.size();
    for (size_t pos = 0; pos < size; ++pos) {
        if (text[pos] != '$') continue;
        if (++pos >= size) return std::nullopt;
        const bool braced = text[pos] == '{';
        const size_t start = braced ? pos + 1 : pos;
        size_t end = start;
        while (end < size && isNameCharacter(text[end])) ++end;
        if (end == start || isDigit(text[start])) return std::nullopt;
        if (braced && (end >= size || text[end] != '}')) return std::nullopt;
        names.insert(text.substr(start, end - start));
        pos = braced ? end : end - 1;
    }
    return std::vector<std::string>(names.begin(), names.end());
}

bool startsWithLineFeed(const std::string& text) { return !text.empty() && text.front() == '\n'; }

// The form as a comment line can hold it: NUL, 0x04 and bytes that are no UTF-8 as escapes.
std::string shownForm(const std::string& form) {
    std::string shown;
    std::string_view rest = form;
    while (!rest.empty()) {
        const size_t bad = invalidUtf8Offset(rest);
        for (char c : rest.substr(0, bad)) {
            if (c == '\0') shown += "\\000";
            else if (c == '\x04') shown += "\\004";
            else shown += c;
        }
        if (bad == std::string_view::npos) break;
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(rest[bad]));
        shown += escaped;
        rest.remove_prefix(bad + 1);
    }
    return shown;
}

}  // namespace

namespace {

// A plural formula read as gettext reads it: C's operators (?:, ||, &&, ==, !=, <, >, <=, >=, +, -, *, /, %, !)
// on unsigned integers, the count n, numbers and parentheses. Only the branch taken is computed, as in gettext.
struct PluralFormulaReader {
    std::string_view text;
    unsigned long n = 0;
    size_t pos = 0;
    bool failed = false;
    int depth = 0;

    bool take(std::string_view token) {
        while (pos < text.size() && isSplitterWhitespace(text[pos])) ++pos;
        if (text.substr(pos, token.size()) != token) return false;
        pos += token.size();
        return true;
    }
    unsigned long conditional(bool live) {
        if (++depth > 200) failed = true;  // nesting this deep is no formula
        if (failed) return 0;
        const unsigned long condition = logicalOr(live);
        unsigned long value = condition;
        if (take("?")) {
            const unsigned long chosen = conditional(live && condition != 0);
            if (!take(":")) failed = true;
            const unsigned long other = conditional(live && condition == 0);
            value = condition != 0 ? chosen : other;
        }
        --depth;
        return value;
    }
    unsigned long logicalOr(bool live) {
        unsigned long value = logicalAnd(live);
        while (!failed && take("||")) value = logicalAnd(live && value == 0) != 0 || value != 0;
        return value;
    }
    unsigned long logicalAnd(bool live) {
        unsigned long value = equality(live);
        while (!failed && take("&&")) value = equality(live && value != 0) != 0 && value != 0;
        return value;
    }
    unsigned long equality(bool live) {
        unsigned long value = relational(live);
        while (!failed) {
            if (take("==")) value = value == relational(live);
            else if (take("!=")) value = value != relational(live);
            else break;
        }
        return value;
    }
    unsigned long relational(bool live) {
        unsigned long value = additive(live);
        while (!failed) {
            if (take("<=")) value = value <= additive(live);
            else if (take(">=")) value = value >= additive(live);
            else if (take("<")) value = value < additive(live);
            else if (take(">")) value = value > additive(live);
            else break;
        }
        return value;
    }
    unsigned long additive(bool live) {
        unsigned long value = multiplicative(live);
        while (!failed) {
            if (take("+")) value += multiplicative(live);
            else if (take("-")) value -= multiplicative(live);
            else break;
        }
        return value;
    }
    unsigned long multiplicative(bool live) {
        unsigned long value = unary(live);
        while (!failed) {
            const bool times = take("*");
            const bool divide = !times && take("/");
            if (!times && !divide && !take("%")) break;
            const char op = times ? '*' : divide ? '/' : '%';
            const unsigned long right = unary(live);
            if (!live) continue;
            if (op != '*' && right == 0) {
                failed = true;  // gettext reports an arithmetic exception
                break;
            }
            value = op == '*' ? value * right : op == '/' ? value / right : value % right;
        }
        return value;
    }
    unsigned long unary(bool live) {
        if (++depth > 200) failed = true;
        if (failed) return 0;
        unsigned long value = 0;
        if (take("!")) {
            value = unary(live) == 0;
        } else if (take("(")) {
            value = conditional(live);
            if (!take(")")) failed = true;
        } else if (take("n")) {
            value = n;
        } else if (pos < text.size() && isDigit(text[pos])) {
            while (pos < text.size() && isDigit(text[pos])) value = value * 10 + static_cast<unsigned long>(text[pos++] - '0');
        } else {
            failed = true;
        }
        --depth;
        return value;
    }
};

}  // namespace

std::vector<bool> oftenPluralForms(const PoFile& file) {
    const std::string forms = headerField(file.header, "Plural-Forms");
    const size_t at = forms.find("plural=");
    if (at == std::string::npos) return {};
    std::string_view formula(forms);
    formula = formula.substr(at + 7);
    formula = formula.substr(0, formula.find(';'));
    const size_t count = pluralFormCount(file);
    std::vector<int> picked(count, 0);
    for (unsigned long n = 0; n <= 1000; ++n) {
        PluralFormulaReader reader{formula, n};
        const unsigned long form = reader.conditional(true);
        while (reader.pos < formula.size() && isSplitterWhitespace(formula[reader.pos])) ++reader.pos;
        if (reader.failed || reader.pos < formula.size() || form >= count) return {};
        ++picked[form];
    }
    std::vector<bool> often(count);
    for (size_t form = 0; form < count; ++form) often[form] = picked[form] >= 5;
    return often;
}

namespace {

// Whether a form's arguments fit the msgid_plural's as msgfmt -c lets a form of few counts fit: some arguments may
// be left out, none added or changed (printf: the first ones by position; Python: the same positions, or some of
// the names, a type of "%.0s" fitting any; shell: some of the variables).
bool argumentsFitLoosely(const std::string& flag, const std::vector<std::string>& expected,
                         const std::vector<std::string>& found) {
    if (flag == "c-format")
        return found.size() <= expected.size() && std::equal(found.begin(), found.end(), expected.begin());
    if (flag == "sh-format") return std::includes(expected.begin(), expected.end(), found.begin(), found.end());
    // python-format: "(name)type" by name, or the types by position.
    auto named = [](const std::vector<std::string>& arguments) {
        return !arguments.empty() && arguments.front().front() == '(';
    };
    auto typesFit = [](const std::string& a, const std::string& b) { return a == b || a == "any" || b == "any"; };
    auto nameOf = [](const std::string& argument) { return argument.substr(0, argument.rfind(')') + 1); };
    if (found.empty()) return expected.empty() || named(expected);
    if (!named(found)) {
        if (named(expected) || found.size() != expected.size()) return false;
        for (size_t i = 0; i < found.size(); ++i)
            if (!typesFit(found[i], expected[i])) return false;
        return true;
    }
    for (const std::string& argument : found) {
        const std::string name = nameOf(argument);
        auto match = std::find_if(expected.begin(), expected.end(),
                                  [&](const std::string& candidate) { return nameOf(candidate) == name; });
        if (match == expected.end() || !typesFit(argument.substr(name.size()), match->substr(name.size())))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> formatArguments(const std::string& flag, const std::string& text) {
    if (flag == "c-format") return printfArguments(text);
    if (flag == "python-format") return pythonArguments(text);
    if (flag == "sh-format") return shellVariables(text);
    return std::nullopt;
}

PlaceholderVerdict checkCatalogueCanHold(const AiWorkItem& item, const std::vector<std::string>& forms) {
    struct Expected {
        const std::string* flag;
        std::optional<std::vector<std::string>> msgid, msgidPlural;
    };
    std::vector<Expected> expected;
    for (const std::string& flag : item.formatFlags) {
        Expected arguments{&flag, formatArguments(flag, item.msgid), std::nullopt};
        if (item.hasPlural) arguments.msgidPlural = formatArguments(flag, item.msgidPlural);
        // A msgid that is no format string itself is msgfmt's complaint whatever the translation says.
        if (arguments.msgid || arguments.msgidPlural) expected.push_back(std::move(arguments));
    }
    for (size_t index = 0; index < forms.size(); ++index) {
        const std::string& form = forms[index];
        if (!isWellFormedUtf8(form)) return {false, "Not valid UTF-8"};
        if (form.find_first_of(std::string_view("\0\x04", 2)) != std::string::npos)
            return {false, "Holds a NUL or 0x04 byte"};
        if (startsWithLineFeed(form) != startsWithLineFeed(item.msgid)) return {false, "Leading line feed differs"};
        // msgfmt -c holds a plural entry's forms to msgid_plural: strictly when the formula picks the form for many
        // counts (or there is one form only), else some arguments may be left out.
        const bool strict = forms.size() < 2 || (index < item.oftenForms.size() && item.oftenForms[index]);
        for (const Expected& arguments : expected) {
            std::optional<std::vector<std::string>> found = formatArguments(*arguments.flag, form);
            bool fits = false;
            if (!found) fits = false;
            else if (!arguments.msgidPlural) fits = found == arguments.msgid;
            else if (strict) fits = found == arguments.msgidPlural;
            else fits = argumentsFitLoosely(*arguments.flag, *arguments.msgidPlural, *found);
            if (!fits) return {false, "Format directives differ"};
        }
    }
    return {true, ""};
}

void mergeAiResults(PoFile& file, const std::vector<AiWorkItem>& batch, const std::vector<AiResult>& results) {
    if (results.size() != batch.size()) throw std::runtime_error("Result size mismatch");
    for (size_t i = 0; i < batch.size(); ++i) {
        const AiWorkItem& item = batch[i];
        const AiResult& result = results[i];
        if (result.key != item.key) addTranslatorComment(file, item.key, "AI: key mismatch detected; merged by order.");
        // Another number of plural forms than the catalogue's Plural-Forms breaks the file for msgfmt and gettext.
        PlaceholderVerdict verdict = item.hasPlural && result.msgstr.size() != item.formCount
                                         ? PlaceholderVerdict{false, "Plural form count differs"}
                                         : checkPlaceholders(item.msgid, result.msgstr);
        if (verdict.accepted) verdict = checkCatalogueCanHold(item, result.msgstr);
        if (verdict.accepted) {
            setEntryForms(file, item.key, result.msgstr);
            setEntryFuzzy(file, item.key, result.fuzzy);
            addTranslatorComment(file, item.key, "AI translated (review recommended).");
        } else {
            std::string first = result.msgstr.empty() ? "" : shownForm(result.msgstr.front());
            addTranslatorComment(file, item.key, "AI attempt rejected: " + first + " [" + verdict.reason + "]");
            setEntryFuzzy(file, item.key, true);
        }
    }
}

void setEntryForms(PoFile& file, const std::string& key, const std::vector<std::string>& forms) {
    entryFor(file, key).msgstr = forms;
}

void setEntryFuzzy(PoFile& file, const std::string& key, bool fuzzy) {
    PoEntry& entry = entryFor(file, key);
    entry.fuzzy = fuzzy;
    if (fuzzy) {
        if (std::find(entry.flags.begin(), entry.flags.end(), "fuzzy") == entry.flags.end())
            entry.flags.push_back("fuzzy");
        return;
    }
    // The word goes from every item that holds it, or the saved file would read back fuzzy ("fuzzy, c-format").
    std::vector<std::string> kept;
    for (const std::string& item : entry.flags) {
        std::vector<std::string> words;
        bool removed = false;
        size_t start = 0;
        while (start <= item.size()) {
            size_t comma = item.find(',', start);
            if (comma == std::string::npos) comma = item.size();
            std::string word = trimWhitespace(item.substr(start, comma - start));
            if (word == "fuzzy") removed = true;
            else if (!word.empty()) words.push_back(word);
            start = comma + 1;
        }
        if (!removed) kept.push_back(item);
        else if (!words.empty()) kept.push_back(joinStrings(words, ", "));
    }
    entry.flags = std::move(kept);
}

void addTranslatorComment(PoFile& file, const std::string& key, const std::string& comment) {
    entryFor(file, key).translatorComments.push_back(comment);
}
