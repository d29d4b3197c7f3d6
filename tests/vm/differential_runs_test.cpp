// Every program run twice, in the decoded code with its joined steps and instruction by instruction, must leave
// the same result, error text and pc, console, stack (every slot, also those above the top), live locals and
// frames, and step budget, at every budget along the run: the examples with the arguments their headers give,
// every function of the tests' fixtures, and generated programs of loops, tests, arithmetic and calls.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "excel/workbook_model.h"
#include "joined_and_plain_runs.h"
#include "vm/runtime_tables.h"

namespace {

std::string fieldsOf(const RuntimeValue& v) {
    return "tag " + std::to_string(v.type) + " int " + std::to_string(v.intValue) + " long " +
           std::to_string(v.longValue) + " double " + std::to_string(v.doubleValue) + " text '" + v.text.substr(0, 60) +
           "'";
}

// What a run leaves outside the machine put back as it was before the run: the package's globals, and no open
// workbook, archive or handle (whose numbers the next run's would follow).
class RunState {
public:
    explicit RunState(int32_t package) : package_(package), globals_(loadedPackages.at(package).globalValues) {}
    ~RunState() { restore(); }
    void restore() {
        LoadedPackage& placed = loadedPackages.at(package_);
        for (ZipArchiveEntry& entry : placed.openZipArchives)
            if (entry.open && closeZipArchiveEntry) closeZipArchiveEntry(entry);
        placed.openZipArchives.clear();
        placed.globalValues = globals_;
        workbooks.clear();
        clearRuntimeTables();
        clearConsoleOutput();
    }

private:
    int32_t package_;
    std::vector<RuntimeValue> globals_;
};

RunOutcome runFromState(RunState& state, int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments,
                        int64_t budget, bool joined) {
    state.restore();
    RunOutcome outcome = runOnce(package, function, arguments, budget, joined);
    state.restore();
    return outcome;
}

// Both runs of the function under the budget, compared in all they leave.
void expectSameOutcomes(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments, int64_t budget,
                        const std::string& what) {
    RunState state(package);
    const RunOutcome joined = runFromState(state, package, function, arguments, budget, true);
    const RunOutcome plain = runFromState(state, package, function, arguments, budget, false);
    const std::string label = what + " budget " + std::to_string(budget);
    EXPECT_TRUE(sameFields(joined.result, plain.result))
        << label << ": " << joined.result.text << " / " << joined.result.intValue << " / "
        << joined.result.doubleValue << " against " << plain.result.text << " / " << plain.result.intValue << " / "
        << plain.result.doubleValue;
    EXPECT_EQ(joined.console, plain.console) << label;
    EXPECT_EQ(joined.pc, plain.pc) << label;
    EXPECT_EQ(joined.rsp, plain.rsp) << label;
    EXPECT_EQ(joined.jumpBudget, plain.jumpBudget) << label;
    // The slots above the top too, but for a run that an error ended: the run is over and no PUSH can raise the
    // stack over them.
    const bool ended = plain.result.text.rfind("ERROR", 0) == 0;
    const size_t compared = ended ? static_cast<size_t>(std::max(plain.rsp + 1, 0)) : plain.stack.size();
    ASSERT_TRUE(ended || joined.stack.size() == plain.stack.size()) << label;
    for (size_t i = 0; i < compared && i < joined.stack.size() && i < plain.stack.size(); ++i)
        EXPECT_TRUE(sameFields(joined.stack[i], plain.stack[i]))
            << "slot " << i << " " << label << ": " << fieldsOf(joined.stack[i]) << " against "
            << fieldsOf(plain.stack[i]);
    expectSameFrames(joined, plain, label);
}

// The budgets a comparison runs under: the cap, then every budget up to the first dozen jumps of the run, then
// spaced ones up to the run's whole spend (a run that spends more than the cap is stopped there).
std::vector<int64_t> budgetsAlong(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments,
                                  int64_t cap) {
    RunState state(package);
    const RunOutcome whole = runFromState(state, package, function, arguments, cap, true);
    const int64_t spent = cap - whole.jumpBudget;
    // The whole run under the cap rather than without a limit: where the two differ, the plain run may not end.
    std::vector<int64_t> budgets{cap};
    for (int64_t budget = 0; budget <= std::min<int64_t>(spent, 12); ++budget) budgets.push_back(budget);
    for (int64_t budget = 16; budget <= spent; budget += std::max<int64_t>(spent / 8, 1)) budgets.push_back(budget);
    budgets.push_back(spent);
    return budgets;
}

void expectSameOutcomesAlongTheRun(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments,
                                   const std::string& what, int64_t cap = 200000) {
    for (const int64_t budget : budgetsAlong(package, function, arguments, cap))
        expectSameOutcomes(package, function, arguments, budget, what);
}

// A header's argument as zevhost reads it: a number, or else a text (a date and a path among them), paths below
// /tmp moved into the scratch folder.
RuntimeValue headerArgument(const std::string& word, const std::string& scratch) {
    std::string text = word.size() >= 2 && word.front() == '"' ? word.substr(1, word.size() - 2) : word;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size()) {
        if (number == std::floor(number) && std::fabs(number) < 2e9) return intValue(static_cast<int32_t>(number));
        return doubleValue(number);
    }
    if (text.rfind("/tmp/", 0) == 0) text = scratch + text.substr(5);
    return textValue(text);
}

// The "zevhost run examples/NAME.zev FUNCTION ARGUMENTS" lines of an example's header.
std::vector<std::vector<std::string>> headerRuns(const std::string& path, const std::string& name) {
    std::vector<std::vector<std::string>> runs;
    std::ifstream source(path);
    const std::string marker = "zevhost run examples/" + name + " ";
    for (std::string line; std::getline(source, line) && line.rfind("//", 0) == 0;) {
        const size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + marker.size()));
        std::vector<std::string> run;
        for (std::string word; words >> word;) run.push_back(word);
        if (!run.empty()) runs.push_back(run);
    }
    return runs;
}

void clearFolder(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
}

TEST(DifferentialRuns, EveryExampleGivesThePlainOutcomeAtEveryBudget) {
    const std::string scratch = zevtest::processScratchFolder("zev_differential_") + "examples/";
    std::filesystem::create_directories(scratch);
    int runs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEV_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".zev") continue;
        const std::string name = entry.path().filename().string();
        const int32_t package = placeWithNumbers(zevtest::readFile(entry.path()));
        for (const auto& run : headerRuns(entry.path().string(), name)) {
            const int32_t function = placedFunction(package, run.front());
            if (function < 0) continue;
            std::vector<RuntimeValue> arguments;
            for (size_t k = 1; k < run.size(); ++k) arguments.push_back(headerArgument(run[k], scratch));
            for (const int64_t budget : budgetsAlong(package, function, arguments, 200000)) {
                clearFolder(scratch);
                expectSameOutcomes(package, function, arguments, budget, name + " " + run.front());
            }
            ++runs;
        }
    }
    clearFolder(scratch);
    EXPECT_GE(runs, 12);
}

TEST(DifferentialRuns, EveryFunctionOfTheTestFixturesGivesThePlainOutcomeAtEveryBudget) {
    const std::string scratch = zevtest::processScratchFolder("zev_differential_") + "fixtures/";
    std::filesystem::create_directories(scratch);
    int functions = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ZEV_SOURCE_DIR) + "/tests")) {
        if (entry.path().extension() != ".zev") continue;
        const std::string name = entry.path().filename().string();
        const int32_t package = placeWithNumbers(zevtest::readFile(entry.path()));
        // Without arguments: a parameter is then its type's empty value (a path among them names no file).
        for (size_t function = 0; function < loadedPackages.at(package).functions.size(); ++function) {
            const std::string what = name + " " + loadedPackages.at(package).functions[function].name;
            for (const int64_t budget : budgetsAlong(package, static_cast<int32_t>(function), {}, 200000)) {
                clearFolder(scratch);
                expectSameOutcomes(package, static_cast<int32_t>(function), {}, budget, what);
            }
            ++functions;
        }
    }
    clearFolder(scratch);
    EXPECT_GE(functions, 16);
}

// Small programs drawn at random from a fixed seed: counted loops bounded by constants, parameters, other
// locals and their own counter, while loops with breaks, ifs of every relation, int, long and double sums,
// mod, int and floor of quotients pushed and stored, and calls of helpers with number and text parameters in
// loops and in expressions.
class ProgramGenerator {
public:
    explicit ProgramGenerator(uint32_t seed) : random_(seed) {}

    std::string program(int index) {
        std::ostringstream out;
        out << "package generated" << index << ";\n\n"
            << "function helper(int x, double y, long z)\n  int k;\n  k = x * 2;\n  if (k > 7) then\n"
               "    k = k - 3;\n  endif\n  return k + y + z;\nend\n\n"
            << "function joined(string p, string q)\n  return p + q;\nend\n\n"
            << "function small(int x)\n  return x * 3 + 1;\nend\n\n"
            << "function generated(int a, int b)\n  int i;\n  int j;\n  int s;\n  int t;\n  long l;\n"
               "  double d;\n  string w;\n  s = 0;\n  t = a;\n  l = 0;\n  d = 0.5;\n  w = \"\";\n";
        for (int n = pick(2, 4); n > 0; --n) out << statement(1, 0);
        out << "  return string(s) + \" \" + string(t) + \" \" + string(l) + \" \" + string(d) + \" \" + w;\n"
            << "end\n";
        return out.str();
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    template <size_t N>
    const char* oneOf(const char* const (&choices)[N]) {
        return choices[pick(0, static_cast<int>(N) - 1)];
    }

    std::string integerOperand(int loops) {
        static const char* const outside[] = {"a", "b", "s", "t", "0", "1", "-5", "3", "7"};
        static const char* const inside[] = {"a", "b", "s", "t", "i", "0", "-5", "2", "i", "j"};
        return loops == 0 ? oneOf(outside) : oneOf(inside);
    }

    std::string integerExpression(int loops, int depth = 0) {
        const std::string x = integerOperand(loops);
        const std::string y = integerOperand(loops);
        switch (depth > 1 ? 0 : pick(0, 9)) {
        case 0: return x;
        case 1: return x + " + " + y;
        case 2: return x + " - " + y;
        case 3: return x + " * " + integerExpression(loops, depth + 1);
        case 4: return "mod(" + x + ", " + y + ")";
        case 5: return "int(" + x + " / " + y + ")";
        case 6: return "abs(" + x + ")";
        case 7: return "small(" + x + ")";
        case 8: return "(" + integerExpression(loops, depth + 1) + ") + " + y;
        default: return x + " + " + std::to_string(pick(-3, 3));
        }
    }

    std::string condition(int loops) {
        static const char* const relations[] = {"<", "<=", ">", ">=", "==", "!="};
        return integerExpression(loops, 1) + " " + oneOf(relations) + " " + integerExpression(loops, 1);
    }

    std::string assignment(int loops, const std::string& pad) {
        const std::string x = integerOperand(loops);
        const std::string y = integerOperand(loops);
        switch (pick(0, 11)) {
        case 0: return pad + "s = s + " + integerExpression(loops) + ";\n";
        case 1: return pad + "t = " + integerExpression(loops) + ";\n";
        case 2: return pad + "l = l + " + integerExpression(loops) + ";\n";
        case 3: return pad + "d = d + " + x + " * 0.5;\n";
        case 4: return pad + "d = floor(" + x + " / " + y + ");\n";
        case 5: return pad + "w = w + string(floor(" + x + " / " + y + ")) + \",\";\n";
        case 6: return pad + "w = w + string(1 / (floor(" + x + " / " + y + ") * 1.0)) + \",\";\n";
        case 7: return pad + "d = d + helper(" + x + ", d, l);\n";
        case 8: return pad + "w = joined(w, string(" + x + "));\n";
        case 9: return pad + "s = s + 1;\n";
        case 10: return pad + "l = l + " + x + " * 1000000;\n";
        default: return pad + "t = t + " + std::to_string(pick(1, 3)) + ";\n";
        }
    }

    std::string statement(int depth, int loops) {
        const std::string pad(2 * static_cast<size_t>(depth), ' ');
        const int kind = depth > 2 ? 0 : pick(0, 5);
        std::string body;
        switch (kind) {
        case 1: {  // a counted loop
            static const char* const bounds[] = {"a", "b", "t", "5", "i", "-2", "3"};
            const std::string counter = loops == 0 ? "i" : "j";
            std::string bound = oneOf(bounds);
            if (bound == "i") bound = counter;
            body = pad + "for (" + counter + " = " + std::to_string(pick(-1, 2)) + ", " + bound + ")\n";
            for (int n = pick(1, 3); n > 0; --n) body += statement(depth + 1, loops + 1);
            body += pad + "  if (s > " + std::to_string(pick(3, 40)) + ") then\n" + pad + "    break;\n" + pad +
                    "  endif\n";
            return body + pad + "endfor\n";
        }
        case 2: {  // a while loop that ends by its count or a break
            body = pad + "while (" + condition(loops) + ")\n" + pad + "  s = s + 1;\n";
            for (int n = pick(0, 2); n > 0; --n) body += statement(depth + 1, loops);
            body += pad + "  if (s > " + std::to_string(pick(5, 30)) + ") then\n" + pad + "    break;\n" + pad +
                    "  endif\n";
            return body + pad + "endwhile\n";
        }
        case 3: {  // an if with or without else
            body = pad + "if (" + condition(loops) + ") then\n" + statement(depth + 1, loops);
            if (pick(0, 1) == 1) body += pad + "else\n" + statement(depth + 1, loops);
            return body + pad + "endif\n";
        }
        default: return assignment(loops, pad);
        }
    }

    std::mt19937 random_;
};

TEST(DifferentialRuns, GeneratedProgramsGiveThePlainOutcomeAtEveryBudget) {
    ProgramGenerator generator(20261218);
    const std::pair<int32_t, int32_t> arguments[] = {{0, -5}, {3, 4}, {-2, 7}, {6, 0}};
    for (int index = 0; index < 120; ++index) {
        const std::string source = generator.program(index);
        const int32_t package = placeWithNumbers(source);
        const int32_t function = placedFunction(package, "generated");
        const auto [a, b] = arguments[index % 4];
        SCOPED_TRACE(source);
        expectSameOutcomesAlongTheRun(package, function, {intValue(a), intValue(b)},
                                      "generated " + std::to_string(index), 3000);
        if (::testing::Test::HasFailure()) break;  // one program's listing is enough to read
    }
}

}  // namespace
