/*
 * Turns the command line into one set of options and runs the job they ask for: a source scan, a
 * PO update, a look into a large XML file, or the split of an export into folders. parseOptions
 * fills a MorvexOptions from the option table, and runMain passes that object on to the job. A
 * step that returns an empty optional<int> lets the run go on, while a number in it is the exit
 * code. runSplit probes the input type first, because the type decides which splitter runs and
 * whether a summary must be read. Exceptions derived from std::exception end in runMorvex as exit
 * code 1.
 */
#include "morvex/command_line.h"

#include "common/utf8_encoder.h"
#include "morvex/ddr_splitter.h"
#include "morvex/element_path_tools.h"
#include "morvex/git_auto_commit.h"
#include "morvex/output_registry.h"
#include "morvex/text_utils.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/translation_folders.h"
#include "morvex/update_pos.h"
#include "pocatalog/po_catalog.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const saveAsXmlBetaNotice = "The FMSaveAsXML format is in Beta";

// Option rows reach these fields through member pointers. The defaults are what a job sees when an
// option is absent; runSplit alone changes a field later, filling an empty outputFolder.
struct MorvexOptions {
    std::string inputFile;
    std::string outputFolder;
    bool verbose = false;
    bool probeRequested = false;
    bool harvest = false;
    // Shared by --extract and --listnodes, so the one given last sets the path. With both given,
    // runMain still extracts.
    std::string elementPath;
    bool extractRequested = false;
    std::string innerMatch;
    bool listRequested = false;
    std::string outputFile;
    bool cleanRequested = false;
    bool autoCommit = false;
    std::string commitMessage = "Update DDR output";
    bool updateRequested = false;
    bool createMo = false;
    // Comma-separated, as in "en,nb"; empty means that no language filter is passed on.
    std::string languageList;
    std::vector<std::string> scanPatterns;
    bool recursive = false;
    std::string apiKeyReference;
    bool baseTableAlternate = false;
};

// The kinds flag and value are handled through the row's pointers alone. The others have a case of
// their own in parseOptions, and version, help and devinfo end the program there.
enum class OptionKind { flag, value, version, help, devinfo, gitCommit, scan };

// A flag row must have a flag pointer and a value row a text pointer, since parseOptions uses them
// unchecked. Only the flag pointer of a value row may be null.
struct OptionRow {
    const char* name;
    OptionKind kind;
    bool MorvexOptions::*flag;         // set on (value options: also on when the value is taken)
    std::string MorvexOptions::*text;  // receives the value
    bool missingIsUnknown;             // a value option without its argument is an unknown option
};

// Compared in this order; the first row whose name equals the argument acts.
const OptionRow optionRows[] = {
    {"-i", OptionKind::value, nullptr, &MorvexOptions::inputFile, true},
    {"-f", OptionKind::value, nullptr, &MorvexOptions::outputFolder, true},
    {"-v", OptionKind::flag, &MorvexOptions::verbose, nullptr, false},
    {"--probe", OptionKind::flag, &MorvexOptions::probeRequested, nullptr, false},
    {"-t", OptionKind::flag, &MorvexOptions::harvest, nullptr, false},
    {"--version", OptionKind::version, nullptr, nullptr, false},
    {"--extract", OptionKind::value, &MorvexOptions::extractRequested, &MorvexOptions::elementPath, false},
    {"--innermatch", OptionKind::value, nullptr, &MorvexOptions::innerMatch, false},
    {"--listnodes", OptionKind::value, &MorvexOptions::listRequested, &MorvexOptions::elementPath, false},
    {"-o", OptionKind::value, nullptr, &MorvexOptions::outputFile, true},
    {"--clean", OptionKind::flag, &MorvexOptions::cleanRequested, nullptr, false},
    {"--git-auto-commit", OptionKind::gitCommit, &MorvexOptions::autoCommit, &MorvexOptions::commitMessage, false},
    {"-h", OptionKind::help, nullptr, nullptr, false},
    {"--devinfo", OptionKind::devinfo, nullptr, nullptr, false},
    {"--update-pos", OptionKind::flag, &MorvexOptions::updateRequested, nullptr, false},
    {"--create_mo", OptionKind::flag, &MorvexOptions::createMo, nullptr, false},
    {"--lang", OptionKind::value, nullptr, &MorvexOptions::languageList, false},
    {"--scan", OptionKind::scan, nullptr, nullptr, false},
    {"-r", OptionKind::flag, &MorvexOptions::recursive, nullptr, false},
    {"--use-openAI-apikey", OptionKind::value, nullptr, &MorvexOptions::apiKeyReference, false},
    {"-b", OptionKind::flag, &MorvexOptions::baseTableAlternate, nullptr, false},
};

// The version line is a literal of its own; --version prints morvexVersion instead.
const char* const usageLines[] = {
    "Version 1.4.1",
    "",
    "Purpose: Parse FileMaker DDR or SaveAsXML files and split them into a structured folder",
    "         layout for Git tracking and searchability using standard text editors.",
    "",
    "Usage:",
    "  Morvex -i <input file> [-f <target folder>] [options]",
    "",
    "Main options:",
    "  -i <file>               Input DDR Summary.xml or SaveAsXML .xml file",
    "  -f <folder>             Output folder for split files (optional)",
    "  -t                      Harvest _(...) strings and create POT file",
    "  -v                      Verbose output",
    "  --version               Show version info only",
    "  -b                      Enable BaseTable alternate output (Exp and Num format)",
    "  --clean                 Remove obsolete files from output directories",
    "  --git-auto-commit \"msg\"  Automatically commit changes to Git with given message",
    "  -h                      Show this help",
    "",
    "Translation tools:",
    "  --update-pos            Scan -f folder for PO's to update from POT files in this folder",
    "  --scan <files>          Scan extra files for translatable strings, like zev-source code files",
    "  -r                      recursive scanning",
    "  --lang <language list>  Optional: only process the list of languages, ie. en,nb",
    "  --use-openAI-apikey <API-key>  Optional: Translate missing strings",
    "  --create_mo             Compile each .po file updated to .mo",
    "",
    "Developer tools:",
    "  --probe                 Examine the input file and report its type (DDR or SaveAsXML)",
    "  --devinfo               Show SaveAsXML support level and diagnostic info",
    "",
    "  --extract <path>        Extract a specific element from large XML and output to console or file",
    "  --innermatch <path>     Used with --extract: only match if the element contains a nested tag",
    "                          with the given name and attribute",
    "  --listnodes <path>      List tag names and their attributes that match the path expression",
    "  -o <output file>        Used with --extract to write output to file instead of console",
    "",
    "Path expressions:",
    "  Match paths use simplified syntax, e.g.:",
    "     /FMPReport/ScriptCatalog/Scripts/Script",
    "     /FMSaveAsXML/*/ScriptReference:name=\"InitZEV\"",
    "  - Wildcards '*' match any number of intermediate levels",
    "  - Attributes may be written with or without quotes (e.g. name=InitZEV or name=\"InitZEV\")",
    "",
};

// The size test comes first because the subtraction is unsigned: for a text shorter than the
// suffix it would wrap to a huge position and compare would throw.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads the options; an exit code when parsing ends the program.
std::optional<int> parseOptions(int argc, char** argv, MorvexOptions& options) {
    // Options that take arguments advance i themselves, so a value already taken is not read again
    // as an option.
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool hasNext = i + 1 < argc;
        const OptionRow* row = nullptr;
        // The whole argument must match, case included: "-i=a.xml" or "-I" is an unknown option.
        for (const OptionRow& candidate : optionRows)
            if (argument == candidate.name) {
                row = &candidate;
                break;
            }
        // A value option standing last has nothing to take. "Morvex -i" ends with "Unknown option:
        // -i" and exit code 1, while "Morvex -i a.xml --lang" goes on as if --lang were absent.
        if (row && row->kind == OptionKind::value && !hasNext) {
            if (!row->missingIsUnknown) continue;  // silently ignored
            row = nullptr;
        }
        if (!row) {
            std::cerr << "Unknown option: " << argument << "\n";
            printUsage();
            return 1;
        }
        switch (row->kind) {
        case OptionKind::flag: options.*(row->flag) = true; break;
        case OptionKind::value:
            // The next argument is taken whatever it looks like, so "-i -v" makes "-v" the input
            // file. Repeating an option overwrites its earlier value.
            options.*(row->text) = argv[++i];
            if (row->flag) options.*(row->flag) = true;
            break;
        // This case and the next two return at once, so options further right are neither read nor
        // checked.
        case OptionKind::version: std::cout << "Morvex v" << morvexVersion << std::endl; return 0;
        case OptionKind::help: printUsage(); return 0;
        case OptionKind::devinfo: std::cout << saveAsXmlBetaNotice << std::endl; return 0;
        // The message is optional: "--git-auto-commit -v" keeps the default text and leaves -v to
        // be read as an option. A message therefore cannot begin with a dash, but an empty one is
        // taken as given.
        case OptionKind::gitCommit:
            options.autoCommit = true;
            if (hasNext && argv[i + 1][0] != '-') options.commitMessage = argv[++i];
            else options.commitMessage = "Update DDR output";
            break;
        // Takes every argument up to the next one that starts with a dash, so a pattern list
        // expanded by the shell works. Repeated --scan options add to the list. An empty argument
        // also ends it and is then refused as an unknown option. Without patterns the list stays
        // empty and runMain starts no scan.
        case OptionKind::scan:
            while (i + 1 < argc && argv[i + 1][0] != '\0' && argv[i + 1][0] != '-') options.scanPatterns.push_back(argv[++i]);
            break;
        }
    }
    return std::nullopt;
}

// --scan: harvests the source files into the POT catalogue of the translation folder.
std::optional<int> runScan(const MorvexOptions& options) {
    std::string folder = translationFolderForScan(options.inputFile, options.outputFolder);
    if (folder.empty()) {
        std::cerr << "--scan requires a folder via -f <path>\n";
        return 1;
    }
    PoCatalog catalogue;
    std::vector<fs::path> pots, pos;
    listCatalogueFiles(folder, pots, pos);  // a folder that cannot be listed has no POT yet
    // With no POT in the folder a new messages.pot is started; otherwise the scan adds to the
    // chosen one.
    fs::path potFile = pots.empty() ? fs::path(folder) / "messages.pot" : choosePotFile(pots);
    // The error-code overloads keep a failing file test from throwing. symlink_status looks at the
    // link itself, so a dangling link counts as an existing POT and must pass load, not be taken
    // for a missing file.
    std::error_code ec;
    // A POT that is refused (a charset that does not convert) or cannot be read (no regular file, an I/O error)
    // is kept as it is rather than rewritten without its entries.
    if (fs::exists(fs::symlink_status(potFile, ec)) && !catalogue.load(potFile.string())) {
        if (!catalogue.loadError.empty())
            std::cerr << "\xE2\x9D\x8C Could not read POT file: " << potFile << ": " << catalogue.loadError << "\n";
        else
            std::cerr << "\xE2\x9D\x8C Could not write POT file: " << potFile << "\n";
        return 1;
    }

    // A pattern list that matches nothing is only a warning: the POT is still written and the run
    // goes on.
    std::vector<fs::path> files = expandScanPatterns(options.scanPatterns, options.recursive);
    if (files.empty()) std::cerr << "Warning: no files matched for --scan\n";
    for (const fs::path& file : files) {
        if (!fs::exists(file, ec)) {
            std::cerr << "Warning: extra scan file does not exist (skipped): " << file << "\n";
            continue;
        }
        std::cout << "Scanning: " << file << std::endl;
        std::string text;
        // Whatever a failed read left in the text is dropped, so half a file is not harvested.
        if (!readWholeFile(file, text)) text.clear();
        // Each file is parsed into the same catalogue, on top of the entries loaded from the POT.
        catalogue.parseText(text);
    }
    // Written once, after the last file. A failure ends the run here, so a following --update-pos
    // does not merge the old POT.
    if (!writeOwnedFile(potFile, catalogue.potText())) {
        std::cerr << "\xE2\x9D\x8C Could not write POT file: " << potFile << "\n";
        return 1;
    }
    std::cout << "Successfully updated POT file: " << potFile << "\n";
    return std::nullopt;
}

// --update-pos: merges the folder's POT into its PO files (and compiles them with --create_mo).
int runUpdatePos(const MorvexOptions& options) {
    // Without --lang this stays empty, which differs from a list without entries: "--lang ," gives
    // an existing list that names no language.
    std::optional<std::vector<std::string>> languages;
    if (!options.languageList.empty()) {
        languages.emplace();
        size_t pos = 0;
        while (pos <= options.languageList.size()) {
            // The min turns "not found" into the end of the text. For "en,nb" the commas are taken
            // at 2 and 5, giving "en" and "nb"; pos then becomes 6, past the size of 5, and the
            // loop ends. Empty pieces, as in "en,,nb", are skipped, and spaces are not trimmed.
            size_t comma = std::min(options.languageList.find(',', pos), options.languageList.size());
            if (comma > pos) languages->push_back(options.languageList.substr(pos, comma - pos));
            pos = comma + 1;
        }
    }
    std::string folder = translationFolderForUpdate(options.inputFile, options.outputFolder);
    if (folder.empty()) {
        std::cerr << "--update-pos requires a folder via -f <path>\n";
        return 1;
    }
    return updatePos(folder, languages, {true, false, false}, options.apiKeyReference, options.createMo);
}

// One report to split: the path to read, and the name from which solutionFolder makes its output
// folder.
struct ReportToSplit {
    fs::path path;
    std::string solutionName;
};

// Reads the report list of a DDR summary; an exit code when the summary cannot be read.
std::optional<int> readSummary(const MorvexOptions& options, std::vector<ReportToSplit>& reports) {
    fs::path input(options.inputFile);
    if (options.verbose) std::cout << "Parsing summary file: " << input << "\n";
    // The summary the user names is streamed, as the exports are (see split_frame.cpp).
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "Error: Unable to open Summary.xml\n";
        return 1;
    }
    try {
        // On the heap, as the reader's ring is too large for the stack.
        auto reader = std::make_unique<XmlEventReader>();
        reader->parseAll(in);
        std::string link, name;
        // A File element gives its link and name at its start, and the report is recorded at the
        // next end tag. A File without a link adds no report.
        while (XmlEvent* event = reader->next()) {
            if (event->type == START && event->text == "File") {
                for (const auto& [key, value] : event->attributes) {
                    if (key == "link") link = value;
                    else if (key == "name") name = value;
                }
            } else if (event->type == END && !link.empty()) {
                // Links are relative to the summary's own folder: "./Sales.xml" named in
                // /ddr/Summary.xml becomes /ddr/Sales.xml. An absolute link replaces that folder.
                // The path is tidied as text only, without looking at the disk.
                fs::path reportPath = (input.parent_path() / link).lexically_normal();
                reports.push_back({reportPath, name});
                if (options.verbose)
                    std::cout << "\xE2\x86\x92 Found solution: " << name << "\n   Path: " << reportPath.string() << "\n";
                // An empty link marks the report as recorded; without this the closing tags that
                // follow would add it again.
                link.clear();
            }
        }
    } catch (const std::exception& e) {
        // Reports found before the error are not split either, since the caller ends the run on
        // this code.
        std::cerr << "Error while parsing: " << e.what() << "\n";
        return 1;
    }
    return std::nullopt;
}

// The solution folder below the output folder; refused when the name would not give a folder of its own.
std::optional<fs::path> solutionFolder(const std::string& outputFolder, const std::string& name) {
    // stem drops leading folders and the last extension: "Sales.fmp12" gives "Sales", and
    // "a/Sales.fmp12" does too.
    fs::path stem = fs::path(name).stem();
    // "." would be the output folder itself and ".." its parent, so the split, and --clean after
    // it, would work outside a folder of their own.
    if (stem.empty() || stem == "." || stem == "..") return std::nullopt;
    return fs::path(outputFolder) / diskFileName(stem.string());
}

// Splits every report; false when a file could not be written or a report had no usable name.
bool splitReports(const MorvexOptions& options, const std::vector<ReportToSplit>& reports) {
    // A failed report clears this flag but does not stop the loop, so the remaining reports are
    // still split.
    bool allWritten = true;
    // Holds normalised paths, so two spellings of one folder compare equal. The reports
    // "Sales.fmp12" and "Sales.xml" both lead to the folder Sales, and the second is skipped.
    std::set<fs::path> usedFolders;
    for (const ReportToSplit& report : reports) {
        std::optional<fs::path> target = solutionFolder(options.outputFolder, report.solutionName);
        if (!target) {
            std::cerr << "\xE2\x9D\x8C Invalid solution name for " << report.path << ": \"" << report.solutionName
                      << "\"\n";
            allWritten = false;
            continue;
        }
        // A second report in the same folder would overwrite the first one's files, and --clean remove them.
        if (!usedFolders.insert(target->lexically_normal()).second) {
            std::cerr << "\xE2\x9D\x8C Skipped " << report.path << ": its solution folder " << *target
                      << " is already used by another report of this run\n";
            allWritten = false;
            continue;
        }
        // The context holds the reader's ring: far too large for the stack.
        auto splitter = std::make_unique<DdrSplitter>();
        bool opened = splitter->parseSolution(report.path.string(), target->string(), options.verbose,
                                              options.baseTableAlternate, options.harvest);
        // Translation is finalised before the cleaning, which stays the last step. Cleaning also
        // needs an opened report: without one, the output of an earlier run could be taken for
        // obsolete.
        if (options.harvest) splitter->registry->FinalizeTranslation();
        if (options.cleanRequested && opened) splitter->registry->clean();
        if (splitter->registry->failed > 0 || splitter->registry->potFailed || splitter->registry->linkedRoot)
            allWritten = false;
    }
    return allWritten;
}

// Splits an FMSaveAsXML export into the folder named after its file (Sales.fmp12.xml gives Sales.fmp12); false
// when a file could not be written, none when the file name gives no folder of its own.
std::optional<bool> splitSaveAsXml(const MorvexOptions& options) {
    const std::string fileName = fs::path(options.inputFile).filename().string();
    std::optional<fs::path> target = solutionFolder(options.outputFolder, fileName);
    if (!target) {
        std::cerr << "\xE2\x9D\x8C Invalid solution name for " << fs::path(options.inputFile) << ": \"" << fileName
                  << "\"\n";
        // No value makes runSplit stop at once with exit code 1, whereas false lets it reach the
        // closing messages first.
        return std::nullopt;
    }
    // The context holds the reader's ring: far too large for the stack.
    auto splitter = std::make_unique<SaveAsXmlSplitter>();
    bool opened = splitter->parseSolution(options.inputFile, target->string(), options.verbose,
                                          options.baseTableAlternate, options.harvest);
    if (options.harvest) splitter->registry->FinalizeTranslation();
    if (options.cleanRequested && opened) splitter->registry->clean();
    return splitter->registry->failed == 0 && !splitter->registry->potFailed && !splitter->registry->linkedRoot;
}

// The options are not const because a missing output folder is filled in here and read later by
// the splitters and the commit.
int runSplit(MorvexOptions& options, std::chrono::steady_clock::time_point started) {
    fs::path input(options.inputFile);
    if (options.outputFolder.empty()) {
        // /data/Summary.xml gives /data/split, and a bare Summary.xml gives split below the
        // current folder.
        options.outputFolder = (input.parent_path() / "split").string();
        if (options.verbose) std::cout << "Output folder not specified. Using: " << options.outputFolder << "\n";
    }
    std::error_code ec;
    if (!fs::exists(input, ec)) {
        std::cerr << "Error: Could not find inputfile at: " << input << "\n";
        return 1;
    }
    std::string kind = probeInputType(options.inputFile);
    if (kind == "Other") {
        std::cerr << "Input file is not DDR file, export using the DDR export tool in FileMaker\n";
        return 1;
    }
    if (kind == "Error") {
        std::cerr << "Could not open input file\n";
        return 1;
    }
    bool allWritten = true;
    if (kind == "FMSaveAsXML") {
        std::cout << "INFO: " << saveAsXmlBetaNotice << "\n";
        std::optional<bool> written = splitSaveAsXml(options);
        if (!written) return 1;
        allWritten = *written;
    } else {
        std::vector<ReportToSplit> reports;
        // A single report needs no summary: its file is the only entry and its name comes from the
        // file name, so Sales_fmp12.xml is split as "Sales".
        if (kind == "DDR_Report") reports.push_back({input, solutionNameFromFile(options.inputFile)});
        else if (std::optional<int> failed = readSummary(options, reports)) return *failed;
        // A summary that lists no reports splits nothing and counts as written.
        allWritten = splitReports(options, reports);
    }
    // A wrapper in cron or CI must learn that the split is not committed. A run in which a file could not be
    // written commits nothing: the old files are whole, and the commit would record a split that did not happen.
    const bool committed =
        !options.autoCommit || (allWritten && gitAutoCommit(options.outputFolder, options.commitMessage) == 0);
    // Counted from the start of runMain, so a scan before the split and the commit after it are
    // included. Dividing nanoseconds by 1e9 keeps the fraction of a second.
    double seconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                         .count() / 1e9;
    std::cout << "\n\xE2\x9C\x85 Done. Executed in " << seconds << " seconds.\n";
    // Tested before the commit result: an incomplete split gives 1, and gitCommitFailedExitCode is
    // left for a complete split whose commit failed.
    if (!allWritten) {
        std::cerr << "\xE2\x9D\x8C Some output files could not be written\n";
        return 1;
    }
    return committed ? 0 : gitCommitFailedExitCode;
}

int runMain(int argc, char** argv) {
    auto started = std::chrono::steady_clock::now();
    MorvexOptions options;
    if (std::optional<int> code = parseOptions(argc, argv, options)) return *code;

    // The scan comes first so that an update in the same run merges the POT it has just written.
    if (!options.scanPatterns.empty())
        if (std::optional<int> code = runScan(options)) return *code;
    // An update ends the run: an input file given with it is not split.
    if (options.updateRequested) return runUpdatePos(options);
    if (options.inputFile.empty()) {
        // A scan needs no input file, so a run that only scans has succeeded by now.
        if (!options.scanPatterns.empty()) return 0;
        printUsage();
        return 1;
    }
    // The answer is the printed word; the exit code is 0 even for "Error" and "Other".
    if (options.probeRequested) {
        std::cout << probeInputType(options.inputFile) << "\n";
        return 0;
    }
    if (options.extractRequested || options.listRequested) {
        // Reset before the search, because it is read afterwards to tell "no match" from a result.
        matchCount = 0;
        bool ok = options.extractRequested
                      ? extractElements(options.inputFile, options.elementPath, options.innerMatch, options.outputFile)
                      : listNodes(options.inputFile, options.elementPath, options.outputFile);
        // Only a failed search gives exit code 1. A search that works but matches nothing reports
        // so and returns 0.
        if (!ok) {
            std::cerr << (options.extractRequested ? "Element extraction failed.\n" : "Element Listing failed.\n");
            return 1;
        }
        if (matchCount == 0)
            std::cout << "Did not find any match for '" << options.elementPath << "'" << std::endl;
        else if (!options.outputFile.empty())
            std::cout << (options.extractRequested ? "Element extracted to: " : "Element Listed to: ")
                      << options.outputFile << "\n";
        return 0;
    }
    return runSplit(options, started);
}

}  // namespace

void printUsage() {
    for (const char* line : usageLines) std::cout << line << "\n";
    std::cout.flush();
}

// Answers "DDR_Summary", "DDR_Report", "FMSaveAsXML", "Other", or "Error" when the file cannot be
// opened. runSplit compares these exact spellings.
std::string probeInputType(const std::string& path) {
    // Only the first 1024 bytes of the input the user names; streamed as the exports are.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "Error";
    char bytes[1024];
    in.read(bytes, sizeof bytes);
    // A file shorter than the buffer makes read set the fail state, so the count, not the stream
    // state, tells how much arrived. An empty file gives 0 and ends as "Other".
    size_t length = static_cast<size_t>(in.gcount());
    std::string text;
    // The casts are needed where char is signed: the byte FF would be -1 there and never equal
    // 0xFF.
    if (length >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // UTF-16 little-endian: each unit on its own; only the ASCII markup matters here.
        for (size_t i = 2; i + 1 < length; i += 2) {
            // The low byte comes first: 3C 00 gives 0x3C, which is "<". A full buffer holds 511
            // units after the two mark bytes, and an odd last byte is left out.
            appendUtf8(text, static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
    } else {
        text.assign(bytes, length);
    }
    // The search strings below are lower case, so they match only in this lowered copy.
    text = lowerAscii(text);
    if (text.find("<fmpreport") != std::string::npos) {
        // The type is looked for anywhere in the bytes read, not just inside the root tag, and it
        // must be written with double quotes and no spaces around the equals sign.
        if (text.find("type=\"summary\"") != std::string::npos) return "DDR_Summary";
        if (text.find("type=\"report\"") != std::string::npos) return "DDR_Report";
        return "Other";
    }
    return text.find("<fmsaveasxml") != std::string::npos ? "FMSaveAsXML" : "Other";
}

std::string solutionNameFromFile(const std::string& path) {
    // Both separators are accepted on every platform, so a path written with backslashes also
    // loses its folders.
    size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string lower = lowerAscii(name);
    // The endings are tested in lower case but cut from the original, so "Sales_FMP12.XML" gives
    // "Sales". Both are 10 characters long. They must come before the plain ".xml" test, which
    // would match too and leave "Sales_FMP12".
    if (endsWith(lower, ".fmp12.xml") || endsWith(lower, "_fmp12.xml")) return name.substr(0, name.size() - 10);
    if (endsWith(lower, ".xml")) return name.substr(0, name.size() - 4);
    return name;
}

int runMorvex(int argc, char** argv) {
    // Numbers on the console never follow the process locale.
    std::cout.imbue(std::locale::classic());
    std::cerr.imbue(std::locale::classic());
    try {
        return runMain(argc, argv);
    } catch (const std::exception& e) {
        // Flushed first so that the normal output printed so far appears ahead of the error when
        // both streams go to the same place.
        std::cout.flush();
        std::cerr << "\n\xE2\x9D\x8C Error: " << e.what() << "\n";
        return 1;
    }
}
