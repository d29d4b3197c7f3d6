#include "excel/formula_results.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <unordered_map>
#include <utility>

#include "excel/cell_references.h"
#include "excel/row_column_operations.h"

namespace {

// Changes noted between two checks before they are checked at once: past this many a check runs early.
constexpr size_t kMaxNotedChanges = 65536;
// Areas a check may look at for the cells it reaches: past this many (areas that share rows but not columns)
// every formula that reads an area loses its result, which is always safe.
constexpr size_t kMaxAreaVisits = size_t{1} << 24;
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
// Names whose text changed; a formula that names one, through other names too, is noted in `meetsChanged`.
struct ChangedNames {
    std::unordered_set<std::string> names;
    bool met = false;
};

bool readAreas(const std::string& formula, const Workbook& workbook, const NameTexts& names, int32_t sheet,
               std::vector<SheetArea>& areas, int depth, NamesMet& met, int& height, ChangedNames& changed)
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
        if (changed.names.count(name)) changed.met = true;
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
                if (!readAreas(*text, workbook, names, -1, areas, depth + 1, met, textHeight, changed)) return false;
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
                      std::vector<SheetArea>& areas, ChangedNames& changed)
{
    NamesMet met;
    int height = 0;
    return readAreas(formula, workbook, names, sheet, areas, 0, met, height, changed);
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
    bool namesChanged = false;  // it names a defined name whose text a move rewrote
};

std::vector<ReadResult> readResults(Workbook& workbook, const std::vector<std::string>& changedNames)
{
    std::vector<ReadResult> results;
    const NameTexts names = nameTexts(workbook);
    ChangedNames changed;
    for (const std::string& name : changedNames) changed.names.insert(upperAscii(name));
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        Worksheet& sheet = workbook.sheets[s];
        if (!sheet.kept || sheet.kept->cells.empty()) continue;
        const int32_t sheetIndex = static_cast<int32_t>(s);
        for (const FormulaIndexEntry& entry : sheet.formulaIndex) {
            if (entry.row < 0 || entry.column < 0) continue;
            KeptCell* kept = keptCellAt(sheet, entry.row, entry.column);
            const Cell* cell = cellAt(sheet, int64_t{entry.row} + 1, int64_t{entry.column} + 1);
            if (!kept || !kept->cachedResult || !cell || kept->formula != cell->formula) continue;
            ReadResult result{sheetIndex, entry.row + 1, entry.column + 1, kept, {}, true, false, false};
            // A cell of a shared group computes its group's first formula moved by its distance.
            const std::string formula = cellFormulaText(workbook, sheet, entry.row, entry.column);
            if (formula.empty()) result.followed = false;
            changed.met = false;
            if (result.followed) result.followed = readFormulaAreas(formula, workbook, names, sheetIndex, result.reads, changed);
            result.namesChanged = changed.met;
            results.push_back(std::move(result));
        }
    }
    return results;
}

// One area a formula reads, of the formula `reader`.
struct AreaRead {
    SheetArea area;
    size_t reader = 0;
};

// The areas formulas of one sheet read, found by a row they span (an interval tree over the rows): a node holds
// the areas that span its middle row, sorted by first row and by last row, so a row visits only areas that span
// it, and those of the nodes on its way down.
class RowIndex {
public:
    explicit RowIndex(std::vector<AreaRead> reads) { root_ = build(std::move(reads)); }
    template <typename Visit>
    void visit(int32_t row, Visit visit) const
    {
        for (int32_t at = root_; at >= 0;) {
            const Node& node = nodes_[static_cast<size_t>(at)];
            if (row < node.middle) {
                for (size_t k = node.first; k < node.end && byFirstRow_[k].area.firstRow <= row; ++k) visit(byFirstRow_[k]);
                at = node.below;
            } else {
                for (size_t k = node.first; k < node.end && byLastRow_[k].area.lastRow >= row; ++k) visit(byLastRow_[k]);
                at = row > node.middle ? node.above : -1;
            }
        }
    }

private:
    struct Node {
        int32_t middle = 0;
        size_t first = 0, end = 0;  // its areas in byFirstRow_ and byLastRow_
        int32_t below = -1, above = -1;
    };
    int32_t build(std::vector<AreaRead> reads)
    {
        if (reads.empty()) return -1;
        // The middle of the rows the areas begin and end at: at most half of them lie wholly on either side.
        std::vector<int32_t> ends;
        ends.reserve(reads.size() * 2);
        for (const AreaRead& read : reads) {
            ends.push_back(read.area.firstRow);
            ends.push_back(read.area.lastRow);
        }
        std::nth_element(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(reads.size()), ends.end());
        const int32_t middle = ends[reads.size()];
        std::vector<AreaRead> below, above;
        const size_t first = byFirstRow_.size();
        for (AreaRead& read : reads) {
            if (read.area.lastRow < middle) below.push_back(read);
            else if (read.area.firstRow > middle) above.push_back(read);
            else {
                byFirstRow_.push_back(read);
                byLastRow_.push_back(read);
            }
        }
        const size_t end = byFirstRow_.size();
        const auto from = static_cast<std::ptrdiff_t>(first);
        std::sort(byFirstRow_.begin() + from, byFirstRow_.end(),
                  [](const AreaRead& a, const AreaRead& b) { return a.area.firstRow < b.area.firstRow; });
        std::sort(byLastRow_.begin() + from, byLastRow_.end(),
                  [](const AreaRead& a, const AreaRead& b) { return a.area.lastRow > b.area.lastRow; });
        const auto at = static_cast<int32_t>(nodes_.size());
        nodes_.push_back({middle, first, end, -1, -1});
        const int32_t lower = build(std::move(below));
        const int32_t upper = build(std::move(above));
        nodes_[static_cast<size_t>(at)].below = lower;
        nodes_[static_cast<size_t>(at)].above = upper;
        return at;
    }
    std::vector<Node> nodes_;
    std::vector<AreaRead> byFirstRow_, byLastRow_;
    int32_t root_ = -1;
};

}  // namespace

bool formulaReadAreas(const std::string& formula, const Workbook& workbook, int32_t sheet, std::vector<SheetArea>& areas)
{
    ChangedNames none;
    return readFormulaAreas(formula, workbook, nameTexts(workbook), sheet, areas, none);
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
    if (!workbook.kept || (workbook.kept->changedAreas.empty() && workbook.kept->changedNames.empty())) return;
    KeptWorkbookParts& kept = *workbook.kept;
    std::vector<SheetArea> changes = std::move(kept.changedAreas);
    kept.changedAreas.clear();
    const std::vector<std::string> changedNames = std::move(kept.changedNames);
    kept.changedNames.clear();
    std::vector<ReadResult> results = readResults(workbook, changedNames);
    if (results.empty()) return;
    // Formulas reading single cells are found by those cells, those reading areas by the rows of the areas.
    std::unordered_map<int32_t, std::unordered_map<uint64_t, std::vector<size_t>>> byCell;
    std::map<int32_t, std::vector<AreaRead>> areaReads;
    std::vector<size_t> byArea;
    for (size_t k = 0; k < results.size(); ++k) {
        bool area = false;
        for (const SheetArea& read : results[k].reads) {
            if (isCell(read)) {
                byCell[read.sheet][cellKey(read.firstRow, read.firstColumn)].push_back(k);
            } else {
                area = true;
                areaReads[read.sheet].push_back({read, k});
            }
        }
        if (area) byArea.push_back(k);
    }
    std::unordered_map<int32_t, RowIndex> byRow;
    for (auto& [sheet, reads] : areaReads) byRow.emplace(sheet, RowIndex(std::move(reads)));
    areaReads.clear();
    std::vector<SheetArea> reached;
    // A dropped result changes what its readers read: its cell joins the cells to follow.
    auto drop = [&kept, &reached](ReadResult& result) {
        result.dropped = true;
        if (forgetCachedResult(*result.kept)) kept.resultsDropped = true;
        reached.push_back({result.sheet, result.row, result.column, result.row, result.column});
    };
    // Changed areas (a move's) are met once; changed cells start the walk below.
    ChangeSet areas;
    for (const SheetArea& change : changes) {
        if (isCell(change)) reached.push_back(change);
        else areas.add(change);
    }
    for (ReadResult& result : results) {
        if (!result.followed || result.namesChanged) {
            drop(result);
            continue;
        }
        if (areas.empty()) continue;
        for (const SheetArea& read : result.reads)
            if (areas.meets(read)) {
                drop(result);
                break;
            }
    }
    // Every cell reached drops the results of the formulas that read it, whose cells are reached in turn.
    size_t areaVisits = 0;
    for (size_t k = 0; k < reached.size(); ++k) {
        const SheetArea cell = reached[k];
        if (const auto sheet = byCell.find(cell.sheet); sheet != byCell.end())
            if (const auto readers = sheet->second.find(cellKey(cell.firstRow, cell.firstColumn)); readers != sheet->second.end())
                for (size_t reader : readers->second)
                    if (!results[reader].dropped) drop(results[reader]);
        if (areaVisits > kMaxAreaVisits) continue;
        const auto index = byRow.find(cell.sheet);
        if (index == byRow.end()) continue;
        index->second.visit(cell.firstRow, [&](const AreaRead& read) {
            ++areaVisits;
            ReadResult& result = results[read.reader];
            if (!result.dropped && read.area.firstColumn <= cell.firstColumn && cell.firstColumn <= read.area.lastColumn) drop(result);
        });
        if (areaVisits > kMaxAreaVisits)
            for (size_t reader : byArea)
                if (!results[reader].dropped) drop(results[reader]);
    }
}
