#include "excel/formula_results.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "excel/cell_references.h"
#include "excel/row_column_operations.h"

namespace {

// Changes noted between two checks before they are checked at once: past this many a check runs early.
constexpr size_t kMaxNotedChanges = 65536;
// Names that name names: deeper than this they count as cells that cannot be told.
constexpr int kMaxNameDepth = 16;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isFormulaNameChar(c); }

std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The texts of the workbook's defined names by their upper-cased name, every one of that spelling in order
// (a name may stand once per sheet): made once per check.
using NameTexts = std::unordered_map<std::string, std::vector<const std::string*>>;

NameTexts nameTexts(const Workbook& workbook)
{
    NameTexts texts;
    for (const DefinedName& defined : workbook.definedNames) texts[upperAscii(defined.name)].push_back(&defined.value);
    return texts;
}

// What one formula's reading knows of the names it met: a name being expanded has kBeingRead, one whose areas
// are in has how many names deep its texts go. A name that repeats is so expanded once, not once per use.
constexpr int kBeingRead = -1;
using NamesMet = std::unordered_map<std::string, int>;

// Reads the areas of a text `depth` names below the formula; `height` becomes how many names deep it goes.
bool readAreas(const std::string& formula, const Workbook& workbook, const NameTexts& names, int32_t sheet,
               std::vector<SheetArea>& areas, int depth, NamesMet& met, int& height)
{
    height = 0;
    const std::vector<ReferenceSpan> spans = findFormulaReferences(formula, workbook, sheet);
    for (const ReferenceSpan& span : spans) {
        if (span.sheet < 0) return false;  // another workbook, or a sheet this one does not have
        areas.push_back({span.sheet, std::min(span.row1, span.row2), std::min(span.column1, span.column2),
                         std::max(span.row1, span.row2), std::max(span.column1, span.column2)});
    }
    // What the scan did not take for a reference: functions, names, literals.
    const size_t n = formula.size();
    size_t next = 0;
    auto referenceAt = [&](size_t k) {
        while (next < spans.size() && spans[next].end <= k) ++next;
        return next < spans.size() && spans[next].begin == k;
    };
    for (size_t k = 0; k < n;) {
        if (referenceAt(k)) {
            k = spans[next].end;
            continue;
        }
        const char c = formula[k];
        if (c == '"') {  // a string: "" stands for a quote inside it
            for (++k; k < n; ++k)
                if (formula[k] == '"') {
                    if (k + 1 < n && formula[k + 1] == '"') ++k;
                    else break;
                }
            ++k;
            continue;
        }
        if (c == '\'') {  // a quoted sheet name, which a reference follows
            for (++k; k < n; ++k)
                if (formula[k] == '\'') {
                    if (k + 1 < n && formula[k + 1] == '\'') ++k;
                    else break;
                }
            ++k;
            if (k < n && formula[k] == '!') {
                ++k;
                if (!referenceAt(k)) return false;  // a name of that sheet, or a reference of another workbook
            }
            continue;
        }
        if (c == '[') return false;  // another workbook, or the columns of a table
        if (c == '#') {              // an error value: #REF!, #N/A, #DIV/0!, #NAME?
            for (++k; k < n && (isNameChar(formula[k]) || formula[k] == '/'); ++k) {
            }
            if (k < n && (formula[k] == '!' || formula[k] == '?')) ++k;
            continue;
        }
        if (!isNameChar(c)) {
            ++k;
            continue;
        }
        size_t j = k;
        while (j < n && isNameChar(formula[j])) ++j;
        const std::string token = formula.substr(k, j - k);
        k = j;
        if (isDigit(token[0]) || token[0] == '.') continue;  // a number
        if (j < n && formula[j] == '!') {                      // a sheet prefix, which a reference follows
            k = j + 1;
            if (!referenceAt(k)) return false;
            continue;
        }
        std::string name = upperAscii(token);
        if (j < n && formula[j] == '(') {
            for (const char* prefix : {"_XLFN.", "_XLWS."})
                if (name.rfind(prefix, 0) == 0) name.erase(0, std::char_traits<char>::length(prefix));
            // Functions that reach cells their arguments compute.
            if (name == "INDIRECT" || name == "OFFSET") return false;
            continue;
        }
        if (name == "TRUE" || name == "FALSE") continue;
        // A defined name: the cells of every name of that spelling.
        if (depth >= kMaxNameDepth) return false;
        int below = 0;  // how deep the name's texts go
        if (const auto seen = met.find(name); seen != met.end()) {
            if (seen->second == kBeingRead) return false;  // a name that names itself
            below = seen->second;                          // its areas are in already
        } else {
            const auto texts = names.find(name);
            if (texts == names.end()) return false;
            met.emplace(name, kBeingRead);
            for (const std::string* text : texts->second) {
                int textHeight = 0;
                if (!readAreas(*text, workbook, names, -1, areas, depth + 1, met, textHeight)) return false;
                below = std::max(below, textHeight);
            }
            met[name] = below;
        }
        // The same depth limit wherever the name is met, as if it were expanded here again.
        if (depth + 1 + below > kMaxNameDepth) return false;
        height = std::max(height, below + 1);
    }
    return true;
}

bool readFormulaAreas(const std::string& formula, const Workbook& workbook, const NameTexts& names, int32_t sheet,
                      std::vector<SheetArea>& areas)
{
    NamesMet met;
    int height = 0;
    return readAreas(formula, workbook, names, sheet, areas, 0, met, height);
}

bool overlaps(const SheetArea& a, const SheetArea& b)
{
    return a.sheet == b.sheet && a.firstRow <= b.lastRow && b.firstRow <= a.lastRow && a.firstColumn <= b.lastColumn &&
           b.firstColumn <= a.lastColumn;
}

bool isCell(const SheetArea& area) { return area.firstRow == area.lastRow && area.firstColumn == area.lastColumn; }

uint64_t cellKey(int32_t row, int32_t column)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(column);
}

// Changed cells, by sheet and position, and changed areas: what a formula's areas are checked against.
class ChangeSet {
public:
    void add(const SheetArea& area)
    {
        if (isCell(area)) cells_[area.sheet].emplace(area.firstRow, area.firstColumn);
        else areas_.push_back(area);
    }
    bool empty() const { return cells_.empty() && areas_.empty(); }
    bool meets(const SheetArea& area) const
    {
        for (const SheetArea& changed : areas_)
            if (overlaps(changed, area)) return true;
        const auto found = cells_.find(area.sheet);
        if (found == cells_.end()) return false;
        const std::set<std::pair<int32_t, int32_t>>& cells = found->second;
        // Only the rows that hold changed cells are visited, whole columns or not.
        auto at = cells.lower_bound({area.firstRow, area.firstColumn});
        while (at != cells.end() && at->first <= area.lastRow) {
            if (at->second >= area.firstColumn && at->second <= area.lastColumn) return true;
            at = at->second < area.firstColumn ? cells.lower_bound({at->first, area.firstColumn})
                                               : cells.lower_bound({at->first + 1, area.firstColumn});
        }
        return false;
    }

private:
    std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> cells_;
    std::vector<SheetArea> areas_;
};

// One read formula that still has its result.
struct ReadResult {
    int32_t sheet = 0;
    int32_t row = 0, column = 0;  // 1-based
    KeptCell* kept = nullptr;
    std::vector<SheetArea> reads;
    bool followed = true;
    bool dropped = false;
};

std::vector<ReadResult> readResults(Workbook& workbook)
{
    std::vector<ReadResult> results;
    const NameTexts names = nameTexts(workbook);
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        Worksheet& sheet = workbook.sheets[s];
        if (!sheet.kept || sheet.kept->cells.empty()) continue;
        const int32_t sheetIndex = static_cast<int32_t>(s);
        // The first cell of each shared group: the others compute its formula moved by their distance.
        std::unordered_map<int32_t, std::pair<int32_t, int32_t>> groups;
        for (const FormulaIndexEntry& entry : sheet.formulaIndex)
            if (const Cell* cell = cellAt(sheet, int64_t{entry.row} + 1, int64_t{entry.column} + 1))
                if (cell->sharedFormula && !cell->formula.empty()) groups.emplace(cell->sharedFormulaIndex, std::pair{entry.row, entry.column});
        for (const FormulaIndexEntry& entry : sheet.formulaIndex) {
            if (entry.row < 0 || entry.column < 0) continue;
            KeptCell* kept = keptCellAt(sheet, entry.row, entry.column);
            const Cell* cell = cellAt(sheet, int64_t{entry.row} + 1, int64_t{entry.column} + 1);
            if (!kept || !kept->cachedResult || !cell || kept->formula != cell->formula) continue;
            ReadResult result{sheetIndex, entry.row + 1, entry.column + 1, kept, {}, true, false};
            std::string formula = cell->formula;
            if (formula.empty() && cell->sharedFormula) {
                const auto group = groups.find(cell->sharedFormulaIndex);
                if (group == groups.end()) {
                    result.followed = false;
                } else {
                    const auto [row, column] = group->second;
                    formula = sharedFormulaAt(cellAt(sheet, int64_t{row} + 1, int64_t{column} + 1)->formula, workbook,
                                              sheetIndex, entry.row - row, entry.column - column);
                }
            }
            if (result.followed) result.followed = readFormulaAreas(formula, workbook, names, sheetIndex, result.reads);
            results.push_back(std::move(result));
        }
    }
    return results;
}

}  // namespace

bool formulaReadAreas(const std::string& formula, const Workbook& workbook, int32_t sheet, std::vector<SheetArea>& areas)
{
    return readFormulaAreas(formula, workbook, nameTexts(workbook), sheet, areas);
}

void noteAreaChanged(Workbook& workbook, const SheetArea& area)
{
    if (!workbook.kept) return;
    workbook.kept->changedAreas.push_back(area);
    if (workbook.kept->changedAreas.size() >= kMaxNotedChanges) dropStaleResults(workbook);
}

void noteCellChanged(Workbook& workbook, int32_t sheet, int32_t row, int32_t column)
{
    noteAreaChanged(workbook, {sheet, row, column, row, column});
}

void dropStaleResults(Workbook& workbook)
{
    if (!workbook.kept || workbook.kept->changedAreas.empty()) return;
    KeptWorkbookParts& kept = *workbook.kept;
    std::vector<SheetArea> changes = std::move(kept.changedAreas);
    kept.changedAreas.clear();
    std::vector<ReadResult> results = readResults(workbook);
    if (results.empty()) return;
    // Formulas reading single cells are found by those cells; the others are checked against each round's cells.
    std::unordered_map<int32_t, std::unordered_map<uint64_t, std::vector<size_t>>> byCell;
    std::vector<size_t> byArea;
    for (size_t k = 0; k < results.size(); ++k) {
        bool area = false;
        for (const SheetArea& read : results[k].reads) {
            if (isCell(read)) byCell[read.sheet][cellKey(read.firstRow, read.firstColumn)].push_back(k);
            else area = true;
        }
        if (area) byArea.push_back(k);
    }
    std::vector<SheetArea> frontier;
    // A dropped result changes what its readers read: its cell joins the cells to follow.
    auto drop = [&kept](ReadResult& result, std::vector<SheetArea>& reached) {
        result.dropped = true;
        if (forgetCachedResult(*result.kept)) kept.resultsDropped = true;
        reached.push_back({result.sheet, result.row, result.column, result.row, result.column});
    };
    // Changed areas (a move's) are met once; changed cells start the rounds below.
    ChangeSet areas;
    for (const SheetArea& change : changes) {
        if (isCell(change)) frontier.push_back(change);
        else areas.add(change);
    }
    for (ReadResult& result : results) {
        if (!result.followed) {
            drop(result, frontier);
            continue;
        }
        if (areas.empty()) continue;
        for (const SheetArea& read : result.reads)
            if (areas.meets(read)) {
                drop(result, frontier);
                break;
            }
    }
    // Each round: the closure through single-cell readers, then the area readers of the cells it reached.
    std::vector<SheetArea> round;
    while (!frontier.empty()) {
        round = std::move(frontier);
        frontier.clear();
        for (size_t k = 0; k < round.size(); ++k) {
            const SheetArea cell = round[k];
            const auto sheet = byCell.find(cell.sheet);
            if (sheet == byCell.end()) continue;
            const auto readers = sheet->second.find(cellKey(cell.firstRow, cell.firstColumn));
            if (readers == sheet->second.end()) continue;
            for (size_t reader : readers->second)
                if (!results[reader].dropped) drop(results[reader], round);
        }
        ChangeSet reached;
        for (const SheetArea& cell : round) reached.add(cell);
        for (size_t reader : byArea) {
            ReadResult& result = results[reader];
            if (result.dropped) continue;
            for (const SheetArea& read : result.reads)
                if (!isCell(read) && reached.meets(read)) {
                    drop(result, frontier);
                    break;
                }
        }
    }
}
