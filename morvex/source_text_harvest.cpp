// The harvest of translatable texts: the literal arguments of _("...") and _n("...", "...") calls, found by a
// byte scan that knows nothing of the scanned language's comments or strings.
#include "pocatalog/po_catalog.h"

#include <algorithm>
#include <string_view>

namespace {

using LiteralRules = PoCatalog::LiteralRules;

// A return between FileMaker's tokens is white space as a line feed is; ZEV text has lost its returns already.
bool isHarvestBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipBlanks(const std::string& text, size_t pos) {
    while (pos < text.size() && isHarvestBlank(text[pos])) ++pos;
    return pos;
}

constexpr std::string_view pilcrow = "\xC2\xB6";

// Past the parenthesis that closes a call whose literal ended at pos (depth 1 there).
size_t endOfCall(const std::string& text, size_t pos) {
    int depth = 1;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '(') ++depth;
        else if (c == ')' && --depth == 0) break;
    }
    return pos;
}

// Reads one FileMaker text literal starting at pos, as a calculation reads it; on success pos is past the
// closing quote.
bool readFileMakerLiteral(const std::string& text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    std::string value;
    for (size_t i = pos + 1; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            out += value;
            pos = i + 1;
            return true;
        }
        if (text.compare(i, pilcrow.size(), pilcrow) == 0) {
            value += '\r';
            i += pilcrow.size();
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= text.size()) return false;
            const char escaped = text[i + 1];
            if (escaped == '"' || escaped == '\\') {
                value += escaped;
                i += 2;
            } else if (text.compare(i + 1, pilcrow.size(), pilcrow) == 0) {
                value += pilcrow;
                i += 1 + pilcrow.size();
            } else {
                value += c;  // no escape: the backslash is part of the text
                ++i;
            }
            continue;
        }
        value += c;
        ++i;
    }
    return false;
}

// Reads one C-style string literal starting at pos; on success pos is past the closing quote.
bool readCStringLiteral(const std::string& text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    size_t i = pos + 1;
    std::string value;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            out += value;
            pos = i + 1;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= text.size()) return false;
            char escaped = text[i + 1];
            switch (escaped) {
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            default: value += escaped;  // \" \\ and every other byte stand for themselves
            }
            i += 2;
            continue;
        }
        value += c;
        ++i;
    }
    return false;
}

}  // namespace

bool PoCatalog::parseText(const std::string& input, LiteralRules rules) {
    std::string text = input;
    if (rules == LiteralRules::zev) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    auto readLiteral = rules == LiteralRules::zev ? readCStringLiteral : readFileMakerLiteral;
    size_t scan = 0;
    while (scan < text.size()) {
        size_t underscore = text.find('_', scan);
        if (underscore == std::string::npos) break;
        scan = underscore + 1;
        if (scan >= text.size()) break;
        bool plural = text[scan] == 'n';
        size_t paren = plural ? underscore + 2 : underscore + 1;
        if (paren >= text.size() || text[paren] != '(') continue;
        size_t pos = skipBlanks(text, paren + 1);
        std::string first;
        if (!readLiteral(text, pos, first)) continue;
        if (!plural) {
            scan = endOfCall(text, pos);
            add(first);
            continue;
        }
        pos = skipBlanks(text, pos);
        if (pos >= text.size() || (text[pos] != ',' && text[pos] != ';')) continue;
        pos = skipBlanks(text, pos + 1);
        std::string second;
        if (!readLiteral(text, pos, second)) continue;
        scan = endOfCall(text, pos);
        add(first);
        add(second);
    }
    return true;
}
