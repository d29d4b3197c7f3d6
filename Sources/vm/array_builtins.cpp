// sort_array, Min_ and Max_ (array_cases.h).
#include <algorithm>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "vm/array_cases.h"

namespace {

// A stable merge sort of the row permutation: the row order compares texts in a way that is no strict weak
// order, which std::sort may answer by reading outside the range.
void mergeSortRows(VirtualMachine& machine, std::vector<int32_t>& rows, const std::vector<int32_t>& handles,
                   const std::vector<int32_t>& directions) {
    // Each pass merges neighbouring runs of `width` rows from rows into scratch. However
    // inconsistent the comparisons are, every row number is copied exactly once per pass and the
    // indices stay within their runs.
    std::vector<int32_t> scratch(rows.size());
    // No pass is made for zero or one row, which are already in order.
    for (size_t width = 1; width < rows.size(); width *= 2) {
        for (size_t low = 0; low < rows.size(); low += 2 * width) {
            // The limits are clamped for a last run that is short or has no partner. With 5 rows
            // and width 2, low = 4 gives middle = high = 5, so row 4 is just copied over.
            const size_t middle = std::min(low + width, rows.size());
            const size_t high = std::min(low + 2 * width, rows.size());
            size_t left = low;
            size_t right = middle;
            size_t out = low;
            while (left < middle && right < high) {
                // The right row goes first only when it is strictly less. Equal rows therefore
                // keep their order, which makes the sort stable.
                if (machine.arrayRowLess(rows[right], rows[left], handles, directions)) scratch[out++] = rows[right++];
                else scratch[out++] = rows[left++];
            }
            while (left < middle) scratch[out++] = rows[left++];
            while (right < high) scratch[out++] = rows[right++];
        }
        // The pass has filled scratch completely, so swapping makes it the input of the next pass
        // without copying.
        rows.swap(scratch);
    }
}

// Element k of the array becomes the element of row rows[k], with its key and nested list, so that a keyed
// read still finds the value stored under its key.
void applyPermutation(UserArray& array, const std::vector<int32_t>& rows) {
    // Arrays whose elements are arrays or containers keep their order, even when they are listed
    // among the columns.
    if (array.elementType == ARRAY || array.elementType == CONTAINER) return;
    array.permute(rows);
}

// A number of the sort order as an int32; a floating number is truncated as the machine truncates,
// anything that is no number is the library's type error.
int32_t sortOrderNumber(const nlohmann::json& number) {
    if (number.is_number_float()) return doubleToInt32(number.get<double>());
    // Unsigned has to be asked before integer, because the library's is_number_integer is also
    // true for unsigned numbers.
    if (number.is_number_unsigned()) return static_cast<int32_t>(number.get<uint64_t>());
    if (number.is_number_integer()) return static_cast<int32_t>(number.get<int64_t>());
    return number.get<int32_t>();
}

}  // namespace

void sort_array(VirtualMachine& machine, const std::vector<int32_t>& handles, const std::vector<int32_t>& directions) {
    // The empty case must be refused before handles[0] is read below.
    if (handles.size() != directions.size() || handles.empty())
        throw std::runtime_error("Multisort arrays with mismatched or empty parameters");
    for (const int32_t handle : handles)
        if (!isValidIndex(machine.User_arrays, handle)) throw std::runtime_error("Referenced array in sort_array not found");
    const size_t rowCount = machine.User_arrays[static_cast<size_t>(handles[0])].size();
    // The row numbers are used as indices into each listed array, so all of them need the same
    // number of elements.
    for (const int32_t handle : handles)
        if (machine.User_arrays[static_cast<size_t>(handle)].size() != rowCount)
            throw std::runtime_error("Arrays in multisort do not have the same size");
    std::vector<int32_t> rows(rowCount);
    for (size_t i = 0; i < rowCount; ++i) rows[i] = static_cast<int32_t>(i);
    // The whole order is settled before any array is moved, since the comparison is given the
    // handles of these same arrays.
    mergeSortRows(machine, rows, handles, directions);
    // An array listed twice is rearranged once.
    std::vector<int32_t> done;
    for (const int32_t handle : handles) {
        // A second pass would spoil the order: with rows {1, 2, 0}, the values 30, 10, 20 become
        // 10, 20, 30, but applying it again would give 20, 30, 10.
        if (std::find(done.begin(), done.end(), handle) != done.end()) continue;
        done.push_back(handle);
        applyPermutation(machine.User_arrays[static_cast<size_t>(handle)], rows);
    }
}

namespace arrays {

// Takes one JSON text from the stack, resolves its column numbers to array handles and sorts. A
// member missing from the JSON leaves its list empty, which sort_array refuses.
void sortArrays(VirtualMachine& m, int32_t localBase) {
    m.checkStackDepth(1, m.pc);
    const nlohmann::json sortOrder = nlohmann::json::parse(m.getstringfromstack(m.rsp));
    std::vector<int32_t> handles;
    std::vector<int32_t> directions;
    if (sortOrder.contains("sortColumns")) {
        for (const auto& column : sortOrder.at("sortColumns")) {
            const int32_t operand = sortOrderNumber(column);
            const RuntimeValue* variable = nullptr;
            // Negative numbers name globals by their complement, so that global 0 can be
            // expressed: -1 is global 0 and -3 is global 2. Numbers from 0 up are offsets from
            // localBase.
            if (operand < 0) {
                LoadedPackage* package = m.currentPackage;
                if (package == nullptr || !isValidIndex(package->globalValues, ~operand))
                    throwArrayCheckError(~operand, m.pc);
                variable = &package->globalValues[static_cast<size_t>(~operand)];
            } else {
                // Added in 64 bits so that a large operand cannot overflow before the range check.
                const int64_t slot = int64_t{localBase} + operand;
                if (m.frameIndex < 0 || !holdsIndex(m.local_stack, slot)) throwArrayCheckError(slot, m.pc);
                variable = &m.local_stack[static_cast<size_t>(slot)];
            }
            // A variable that holds no array is passed on as -1, leaving the refusal to the handle
            // check in sort_array.
            handles.push_back(variable->type == ARRAY ? variable->intValue : -1);
        }
    }
    if (sortOrder.contains("sortDirections"))
        for (const auto& direction : sortOrder.at("sortDirections")) directions.push_back(sortOrderNumber(direction));
    // The text is popped only after everything has been read from it; the sort itself pushes no
    // result.
    --m.rsp;
    sort_array(m, handles, directions);
}

// Replaces the top `count` stack values by their largest or smallest, computed in the result type.
// With a count of 0 the loops do not run and the starting value is the result, for example the
// lowest int32 for an INTEGER maximum.
void minMax(VirtualMachine& m, int32_t count, int32_t resultType, bool maximum) {
    if (count < 0) throwArrayCheckError(count, m.pc);
    m.checkStackDepth(count, m.pc);
    RuntimeValue result;
    result.type = static_cast<var_types>(resultType);
    switch (resultType) {
    case INTEGER: {
        int32_t best = maximum ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
        // Walks down from the top: with rsp 7 and count 3 it reads slots 7, 6 and 5. The values
        // stay on the stack until the result is known.
        for (int32_t index = m.rsp; index > m.rsp - count; --index) {
            const int32_t value = m.getintfromstack(index);
            if (maximum ? value > best : value < best) best = value;
        }
        result.intValue = best;
        break;
    }
    case LONG: {
        int64_t best = maximum ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        for (int32_t index = m.rsp; index > m.rsp - count; --index) {
            const int64_t value = m.getlongfromstack(index);
            if (maximum ? value > best : value < best) best = value;
        }
        result.longValue = best;
        break;
    }
    case DOUBLE: {
        // lowest() is needed here because min() of a floating type is the smallest positive value,
        // which would beat all negative numbers.
        double best = maximum ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
        auto consider = [&](double value) {
            // Comparisons with NaN are false, so a NaN never replaces the best value.
            if (maximum ? value > best : value < best) best = value;
        };
        for (int32_t index = m.rsp; index > m.rsp - count; --index) {
            const RuntimeValue& value = m.valueStack[static_cast<size_t>(index)];
            // Unlike the integer cases, this one chooses by the type of each value: an array
            // contributes its elements one by one, and an empty array contributes nothing.
            switch (value.type) {
            case INTEGER: case LONG: case STRING: case DOUBLE: case DATE: case TIME: case TIMESTAMP:
                consider(m.getfloatfromstack(index));
                break;
            case ARRAY: {
                if (!isValidIndex(m.User_arrays, value.intValue))
                    throw std::runtime_error(maximum ? "Max_ array parameter range error" : "Min_ array parameter range error");
                const UserArray& array = m.User_arrays[static_cast<size_t>(value.intValue)];
                RuntimeValue scratch;
                for (size_t k = 0; k < array.size(); ++k)
                    consider(valueToDoubleOrInf(array.valueRef(k, scratch), !maximum));
                break;
            }
            default:
                break;  // BOOL, documents, references, containers
            }
        }
        result.doubleValue = best;
        break;
    }
    default:
        throw std::runtime_error(maximum ? "Unknown type expected in Max_" : "Unknown type expected in Min_");
    }
    // The arguments are dropped together and one result takes their place. The throws above come
    // earlier, so they leave rsp as it was.
    m.rsp -= count;
    m.push(result);
}

}  // namespace arrays
