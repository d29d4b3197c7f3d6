/*
 * Converts cell references between text and row and column numbers, and finds the references
 * inside spreadsheet formulas. The small parsers handle one bare reference without $ marks and
 * differ in how they treat bad input: some throw, others return -1. Formula scanning rests on one
 * step that tries a cell or cell range, then whole columns or rows, and appends a span; it returns
 * its start position when nothing matches, so callers compare the result with where they began.
 * Spans hold one-based rows and columns, but a zero-based sheet index. Scanning for cells then
 * reduces each span to its corner cells.
 */
#include "excel/cell_references.h"

#include <stdexcept>

namespace {

// Upper case ASCII only, whatever the locale, so "a1" is not read as a reference by the parsers
// below.
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isFormulaNameChar(c); }

}  // namespace

// Bytes from 0x80 up count as name characters, which keeps a UTF-8 name in one piece. The cast is
// needed because plain char may be signed, and such bytes would then compare as negative. "$", "!"
// and ":" are not name characters, so they end a name.
bool isFormulaNameChar(char c)
{
    return isUpper(c) || isDigit(c) || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Strict parser that returns the row first, then the column, both as written: "B12" gives {12, 2}.
// It refuses $ marks and checks only the 32-bit range, not the sheet limits.
std::pair<int32_t, int32_t> parseCellReference(const std::string& text)
{
    size_t k = 0;
    int64_t column = 0;
    while (k < text.size() && isUpper(text[k])) {
        // Letters are digits from 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28. Testing the limit
        // after each letter keeps the next multiplication far inside 64 bits.
        column = column * 26 + (text[k] - 'A' + 1);
        if (column > INT32_MAX) throw std::invalid_argument("Invalid cell reference: " + text);
        ++k;
    }
    const size_t letters = k;
    int64_t row = 0;
    while (k < text.size() && isDigit(text[k])) {
        row = row * 10 + (text[k] - '0');
        // An oversized row raises out_of_range, while every other failure here raises
        // invalid_argument; a handler for one does not catch the other.
        if (row > INT32_MAX) throw std::out_of_range("stoi argument out of range");
        ++k;
    }
    // Refuses a missing column ("12"), a missing row ("A"), trailing characters ("A1x") and empty
    // text.
    if (letters == 0 || k == letters || k != text.size()) throw std::invalid_argument("Invalid cell reference: " + text);
    return {static_cast<int32_t>(row), static_cast<int32_t>(column)};
}

// A negative number asks for a $ mark on that part: row -5 with column 3 gives "C$5", and row -5
// with column -3 gives "$C$5".
std::string cellReferenceText(int64_t row, int64_t column)
{
    std::string letters;
    // The 1 is subtracted because the letters have no zero digit. For 52, 51 % 26 = 25 gives Z and
    // 51 / 26 = 1 gives A, so the text is "AZ". The last letter comes out first, hence the
    // insertion at the front.
    for (int64_t value = column < 0 ? -column : column; value > 0; value = (value - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (value - 1) % 26));
    std::string text;
    if (column < 0) text += '$';
    text += letters;
    if (row < 0) text += '$';
    text += std::to_string(row < 0 ? -row : row);
    return text;
}

// A text without a colon is returned as both ends, so a single cell works as a range of one. Only
// the first colon splits.
std::pair<std::string, std::string> splitRange(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return {text, text};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// Both end columns count: "B2:D9" gives 4 - 2 + 1 = 3, and a single cell gives 1. Throws what
// parseCellReference throws.
int32_t rangeColumnCount(const std::string& range)
{
    auto [first, second] = splitRange(range);
    return parseCellReference(second).second - parseCellReference(first).second + 1;
}

// Zero-based column of the leading letters; whatever follows them is ignored, so "AB12" gives 27.
// Returns -1 when there is no leading letter or the number leaves the 32-bit range.
int32_t columnLettersToIndex(const std::string& text)
{
    int64_t column = 0;
    size_t k = 0;
    for (; k < text.size() && isUpper(text[k]); ++k) {
        column = column * 26 + (text[k] - 'A' + 1);
        if (column > INT32_MAX) return -1;
    }
    return k == 0 ? -1 : static_cast<int32_t>(column - 1);
}

// Lenient counterpart of parseCellReference: zero-based, never refusing, with -1 for a part that
// is absent. "C7" gives {6, 2}, "C" gives {-1, 2} and "7" gives {6, -1}.
std::pair<int32_t, int32_t> cellRefToIndexes(const std::string& text)
{
    size_t k = 0;
    int64_t column = 0;
    // Clamping at every step, instead of once at the end, keeps a very long run of letters from
    // overflowing the 64-bit sum.
    for (; k < text.size() && isUpper(text[k]); ++k) column = std::min<int64_t>(column * 26 + (text[k] - 'A' + 1), INT32_MAX);
    const size_t letters = k;
    int64_t row = 0;
    for (; k < text.size() && isDigit(text[k]); ++k) row = std::min<int64_t>(row * 10 + (text[k] - '0'), INT32_MAX);
    return {k == letters ? -1 : static_cast<int32_t>(row - 1), letters == 0 ? -1 : static_cast<int32_t>(column - 1)};
}

namespace {

// One reference at text[k] ($ marks allowed): its end, (row, column) and marks; false when none stands there
// or it lies beyond the format's limits.
bool readReference(const std::string& text, size_t k, size_t& end, int32_t& row, int32_t& column, bool& absoluteRow,
                   bool& absoluteColumn)
{
    // The mark outputs are written even when the read fails later; the end, row and column are set
    // only on success.
    absoluteColumn = k < text.size() && text[k] == '$';
    if (absoluteColumn) ++k;
    const size_t lettersStart = k;
    int64_t col = 0;
    while (k < text.size() && isUpper(text[k]) && k - lettersStart < 4) col = col * 26 + (text[k++] - 'A' + 1);
    // The loop takes at most four letters, so a letter still standing here means a longer word and
    // no reference. The digits below are bounded the same way at eight.
    if (k == lettersStart || (k < text.size() && isUpper(text[k]))) return false;
    absoluteRow = k < text.size() && text[k] == '$';
    if (absoluteRow) ++k;
    const size_t digitsStart = k;
    int64_t r = 0;
    while (k < text.size() && isDigit(text[k]) && k - digitsStart < 8) r = r * 10 + (text[k++] - '0');
    if (k == digitsStart || (k < text.size() && isDigit(text[k]))) return false;
    // Row 0 is refused here, although parseCellReference accepts it.
    if (col > kMaxSheetColumns || r < 1 || r > kMaxSheetRows) return false;
    end = k;
    row = static_cast<int32_t>(r);
    column = static_cast<int32_t>(col);
    return true;
}

// Returns the index of the sheet, or -1 when none matches. The callers still record the reference
// then, with -1 as its sheet.
int32_t sheetNamed(const Workbook& workbook, const std::string& name)
{
    for (size_t k = 0; k < workbook.sheets.size(); ++k)
        if (workbook.sheets[k].name == name) return static_cast<int32_t>(k);
    // Spreadsheet programs match sheet names without regard to case; no two sheets differ in case alone.
    const std::u16string folded = foldedSheetName(name);
    for (size_t k = 0; k < workbook.sheets.size(); ++k)
        if (foldedSheetName(workbook.sheets[k].name) == folded) return static_cast<int32_t>(k);
    return -1;
}

// One side of a whole-column or whole-row range at text[k] ($ mark allowed): column letters when `letters`,
// else row digits. False when none stands there or it lies beyond the format's limits.
bool readWholePart(const std::string& text, size_t k, bool letters, size_t& end, int32_t& value, bool& absolute)
{
    absolute = k < text.size() && text[k] == '$';
    if (absolute) ++k;
    const size_t start = k;
    int64_t v = 0;
    while (k < text.size() && k - start < 8 && (letters ? isUpper(text[k]) : isDigit(text[k])))
        v = letters ? v * 26 + (text[k++] - 'A' + 1) : v * 10 + (text[k++] - '0');
    // Eight letters can exceed 32 bits, so the limits are tested on the 64-bit value before it is
    // narrowed.
    if (k == start || v < 1 || v > (letters ? kMaxSheetColumns : kMaxSheetRows)) return false;
    if (k < text.size() && (letters ? isUpper(text[k]) : isDigit(text[k]))) return false;
    end = k;
    value = static_cast<int32_t>(v);
    return true;
}

// A whole-column range (A:C) or whole-row range (3:5) at k; its end, or k when none.
size_t readWholeRange(const std::string& text, size_t k, ReferenceSpan& span)
{
    // Both sides must be of the same kind, so "A:3" matches in neither round.
    for (const bool letters : {true, false}) {
        size_t end, secondEnd;
        int32_t first, second;
        bool absoluteFirst, absoluteSecond;
        // The order of these tests matters: the end position is set only once the first part has
        // been read, and the second part is looked for only after a colon.
        if (!readWholePart(text, k, letters, end, first, absoluteFirst) || end >= text.size() || text[end] != ':' ||
            !readWholePart(text, end + 1, letters, secondEnd, second, absoluteSecond))
            continue;
        span.isRange = true;
        span.wholeColumns = letters;
        span.wholeRows = !letters;
        if (letters) {
            span.column1 = first;
            span.column2 = second;
            span.absoluteColumn1 = absoluteFirst;
            span.absoluteColumn2 = absoluteSecond;
            // The open axis is filled with its full extent, so A:C is also a plain rectangle from
            // row 1 to the last row.
            span.row1 = 1;
            span.row2 = kMaxSheetRows;
        } else {
            span.row1 = first;
            span.row2 = second;
            span.absoluteRow1 = absoluteFirst;
            span.absoluteRow2 = absoluteSecond;
            span.column1 = 1;
            span.column2 = kMaxSheetColumns;
        }
        return secondEnd;
    }
    return k;
}

// The reference or range at k; appends its span and returns the position after it, or k when none.
size_t readReferenceOrRange(const std::string& text, size_t k, int32_t sheet, std::vector<ReferenceSpan>& out)
{
    ReferenceSpan span;
    size_t end;
    size_t after;
    if (readReference(text, k, end, span.row1, span.column1, span.absoluteRow1, span.absoluteColumn1)) {
        size_t secondEnd;
        // When no cell follows the colon, the first cell stands alone and the token ends before
        // the colon.
        span.isRange = end < text.size() && text[end] == ':' &&
                       readReference(text, end + 1, secondEnd, span.row2, span.column2, span.absoluteRow2,
                                     span.absoluteColumn2);
        after = span.isRange ? secondEnd : end;
    } else {
        after = readWholeRange(text, k, span);
        if (after == k) return k;
    }
    // A name continuing past the token (A1B, A1_x) or a function call (LOG10() is no reference.
    if (after < text.size() && (isNameChar(text[after]) || text[after] == '(')) return k;
    // A single cell gets equal corners, so users of a span need not treat it apart. This also
    // overwrites marks that a failed read of a second corner may have left behind.
    if (!span.isRange) {
        span.row2 = span.row1;
        span.column2 = span.column1;
        span.absoluteRow2 = span.absoluteRow1;
        span.absoluteColumn2 = span.absoluteColumn1;
    }
    // The position starts at the reference itself; a sheet prefix lies outside the span.
    span.begin = k;
    span.end = after;
    span.sheet = sheet;
    out.push_back(span);
    return after;
}

}  // namespace

// Walks the formula once and returns the spans in text order, with byte positions into the
// formula. References without a sheet prefix get the default sheet.
std::vector<ReferenceSpan> findFormulaReferences(const std::string& formula, const Workbook& workbook, int32_t defaultSheet)
{
    std::vector<ReferenceSpan> found;
    const std::string& text = formula;
    size_t k = 0;
    while (k < text.size()) {
        const char c = text[k];
        if (c == '"') {  // a string: "" stands for a quote inside it
            for (++k; k < text.size(); ++k) {
                if (text[k] == '"') {
                    if (k + 1 < text.size() && text[k + 1] == '"') ++k;
                    else break;
                }
            }
            // Steps over the closing quote. With an unterminated string the position ends up past
            // the text, which ends the scan.
            ++k;
            continue;
        }
        if (c == '\'') {  // a quoted sheet name: '' stands for an apostrophe
            std::string name;
            size_t j = k + 1;
            for (; j < text.size(); ++j) {
                if (text[j] == '\'') {
                    if (j + 1 < text.size() && text[j + 1] == '\'') { name += '\''; ++j; }
                    else break;
                } else name += text[j];
            }
            // A quoted part counts as a sheet prefix only when "!" follows directly: 'It''s'!B2
            // looks up the sheet It's and reads B2. Otherwise the quoted text is skipped.
            if (j + 1 < text.size() && text[j + 1] == '!') {
                const size_t next = readReferenceOrRange(text, j + 2, sheetNamed(workbook, name), found);
                k = next > j + 2 ? next : j + 2;
            } else k = j + 1;
            continue;
        }
        if (isNameChar(c) || c == '$') {
            // A name token: a sheet prefix before "!", a reference, or a name that is neither.
            if (c != '$') {
                size_t j = k;
                while (j < text.size() && isNameChar(text[j])) ++j;
                if (j < text.size() && text[j] == '!') {
                    const size_t next = readReferenceOrRange(text, j + 1, sheetNamed(workbook, text.substr(k, j - k)), found);
                    // With no reference after the "!", scanning resumes right behind it, so the
                    // position still advances.
                    k = next > j + 1 ? next : j + 1;
                    continue;
                }
            }
            const size_t next = readReferenceOrRange(text, k, defaultSheet, found);
            // When nothing matches, the whole name is skipped, not one character. Otherwise 1E5
            // would be tried again from its second character and yield a reference to E5.
            if (next > k) { k = next; continue; }
            while (k < text.size() && (isNameChar(text[k]) || text[k] == '$')) ++k;
            continue;
        }
        ++k;
    }
    return found;
}

bool findSharedRangeReference(const std::string& range, int32_t defaultSheet, ReferenceSpan& span)
{
    std::vector<ReferenceSpan> found;
    for (size_t j = 0; j < range.size(); ++j) {
        // Tries only positions where a token can begin, so "xA1" does not yield A1. In "Sheet1!B2"
        // the first match is B2, and the prefix has no effect on the sheet.
        if (j > 0 && (isNameChar(range[j - 1]) || range[j - 1] == '$')) continue;
        if (readReferenceOrRange(range, j, defaultSheet, found) > j) {
            span = found.front();
            return true;
        }
    }
    return false;
}

bool readRangeSpan(const std::string& text, ReferenceSpan& span)
{
    std::vector<ReferenceSpan> found;
    // The reference must fill the whole text, so a sheet prefix or trailing characters fail. Empty
    // text needs its own test: the reader would return 0, equal to the size, with nothing in the
    // list for front() to return. The span is assigned only on success.
    if (text.empty() || readReferenceOrRange(text, 0, 0, found) != text.size()) return false;
    span = found.front();
    return true;
}

// Writes the span back as text with its $ marks, but without a sheet name.
std::string referenceSpanText(const ReferenceSpan& span)
{
    std::string text;
    auto part = [&](int32_t row, int32_t column, bool absoluteRow, bool absoluteColumn) {
        if (span.wholeColumns) {
            // Borrows the letter conversion by asking for row 1: column 28 gives "AB1", and
            // dropping the last character leaves "AB".
            std::string letters = cellReferenceText(1, column);
            letters.pop_back();  // the row digit 1
            if (absoluteColumn) text += '$';
            text += letters;
        } else if (span.wholeRows) {
            if (absoluteRow) text += '$';
            text += std::to_string(row);
        } else {
            // Passes each $ mark on as a negative number, the form cellReferenceText expects.
            text += cellReferenceText(absoluteRow ? -int64_t{row} : row, absoluteColumn ? -int64_t{column} : column);
        }
    };
    part(span.row1, span.column1, span.absoluteRow1, span.absoluteColumn1);
    if (span.isRange) {
        text += ':';
        part(span.row2, span.column2, span.absoluteRow2, span.absoluteColumn2);
    }
    return text;
}

// Lists corner cells, not every cell covered: B2:D9 adds B2 and D9, and a single cell adds one
// entry. Entries from the formula come first with the shared flag 0, then those of the shared
// range with 1.
std::vector<CellRef> scanFormulaReferences(const std::string& formula, const std::string& sharedRange,
                                           const Workbook& workbook, int32_t defaultSheet)
{
    std::vector<CellRef> found;
    auto add = [&found](const ReferenceSpan& span, uint8_t shared) {
        found.push_back({span.sheet, span.row1, span.column1, shared});
        if (span.isRange) found.push_back({span.sheet, span.row2, span.column2, shared});
    };
    for (const ReferenceSpan& span : findFormulaReferences(formula, workbook, defaultSheet)) add(span, 0);
    // The shared range: its first reference or range, "$" marks ignored, no sheet prefix.
    ReferenceSpan shared;
    if (findSharedRangeReference(sharedRange, defaultSheet, shared)) add(shared, 1);
    return found;
}

// Removes every $ without parsing, so one inside a quoted sheet name or a string goes too.
// "$A$1:B$2" becomes "A1:B2", whose two ends parseCellReference accepts.
std::string withoutDollarMarks(const std::string& text)
{
    std::string bare;
    bare.reserve(text.size());
    for (char c : text)
        if (c != '$') bare += c;
    return bare;
}
