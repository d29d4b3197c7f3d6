// Generates a catalogue of 20,000 entries (plain, with context, plural; comments, references and flags) as a POT
// and a PO file translating three quarters of it, then times the --update-pos work on them (read and parse both,
// merge, write the PO, compile the MO, save both) beside GNU msgfmt compiling the same PO file in a child
// process, and prints the ratio with the figures and the peak memory of each. Each side runs three times in a
// child process of its own; the best time and the highest peak count.
//
//   bench_po_update [entries] [--keep]   (default 20000; --keep leaves the generated files)
#include "bench_split_common.h"
#include "morvex/output_registry.h"
#include "morvex/po_file.h"

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

extern char** environ;

namespace fs = std::filesystem;

namespace {

void generate(const fs::path& pot, const fs::path& po, int entries) {
    std::string potText = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    std::string poText =
        "msgid \"\"\nmsgstr \"\"\n\"Language: nb\\n\"\n\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n"
        "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
    for (int i = 0; i < entries; ++i) {
        std::string n = std::to_string(i);
        std::string head = "#. Shown in layout " + n + " of the \"Sales\" solution\n#: Scripts/Script " + n + ".txt:" +
                           std::to_string(i % 400 + 1) + "\n";
        std::string id, translated;
        switch (i % 5) {
        case 0:
            head += "msgctxt \"menu " + std::to_string(i % 50) + "\"\n";
            id = "msgid \"Open record number " + n + " in a new window\"\n";
            translated = "msgstr \"\xC3\x85pne post nummer " + n + " i et nytt vindu\"\n";
            break;
        case 1:
            id = "msgid \"%d record in table " + n + "\"\nmsgid_plural \"%d records in table " + n + "\"\n";
            translated = "msgstr[0] \"%d post i tabell " + n + "\"\nmsgstr[1] \"%d poster i tabell " + n + "\"\n";
            break;
        default:
            id = "msgid \"The value of field " + n + " must be \\\"unique\\\"\\tand not empty\"\n";
            translated = "msgstr \"Verdien i felt " + n + " m\xC3\xA5 v\xC3\xA6re \\\"unik\\\"\\tog ikke tom\"\n";
            break;
        }
        std::string untranslated = i % 5 == 1 ? "msgstr[0] \"\"\nmsgstr[1] \"\"\n" : "msgstr \"\"\n";
        potText += head + id + untranslated + "\n";
        if (i % 4 != 3) poText += (i % 7 == 0 ? "#, c-format\n" : "") + head + id + translated + "\n";
    }
    std::ofstream(pot, std::ios::binary) << potText;
    std::ofstream(po, std::ios::binary) << poText;
}

// The best time and the highest peak memory of three runs, each in a child process.
split_bench::Measurement bestOfThree(const std::function<int()>& work) {
    return split_bench::bestOfRounds(3, [&](int) { return split_bench::inChild(work); }).best;
}

// msgfmt through posix_spawn, so that its peak memory is its own and not that of a copy of this process.
split_bench::Measurement runMsgfmt(const std::string& moPath, const std::string& poPath) {
    std::string command[] = {"msgfmt", "-o", moPath, poPath};
    char* argv[] = {command[0].data(), command[1].data(), command[2].data(), command[3].data(), nullptr};
    split_bench::Measurement m;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return m;
    return split_bench::waitForChild(pid, start);
}

}  // namespace

int main(int argc, char** argv) {
    int entries = 20000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else entries = std::max(1, std::atoi(argv[i]));
    }
    std::string pattern = (fs::temp_directory_path() / "bench-po-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path dir = pattern;
    fs::path pot = dir / "messages.pot", po = dir / "nb.po", work = dir / "work_nb.po";
    generate(pot, po, entries);
    std::string original;
    readWholeFile(po, original);

    // The merge's count of added entries comes back through a pipe from the first child.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 1;
    split_bench::Measurement ours = bestOfThree([&] {
        fs::copy_file(po, work, fs::copy_options::overwrite_existing);
        std::string potText, poText;
        readWholeFile(pot, potText);
        readWholeFile(work, poText);
        PoFile potFile, poFile;
        parsePo(potFile, potText);
        parsePo(poFile, poText);
        size_t before = poFile.entries.size();
        mergePot(potFile, poFile, true, false, false);
        uint64_t added = poFile.entries.size() - before;
        saveAtomically(work.string(), writePo(poFile));
        saveAtomically((dir / "work_nb.mo").string(), compileMo(poFile));
        return ::write(pipeEnds[1], &added, sizeof added) == sizeof added ? 0 : 1;
    });
    close(pipeEnds[1]);
    uint64_t added = 0;
    if (::read(pipeEnds[0], &added, sizeof added) != sizeof added) added = 0;
    close(pipeEnds[0]);
    const std::string moPath = (dir / "msgfmt.mo").string(), poPath = po.string();
    split_bench::Measurement msgfmt =
        split_bench::bestOfRounds(3, [&](int) { return runMsgfmt(moPath, poPath); }).best;

    std::printf("input: %d entries, PO %.1f KB, %llu added by the merge; best of 3 runs each\n", entries,
                original.size() / 1024.0, static_cast<unsigned long long>(added));
    std::printf("Morvex read, merge, write, MO : %7.3f s cpu (%.3f s wall)  peak %7ld KB (exit %d)\n", ours.seconds,
                ours.wallSeconds, ours.peakKilobytes, ours.code);
    std::printf("msgfmt on the PO file         : %7.3f s cpu (%.3f s wall)  peak %7ld KB (exit %d)\n", msgfmt.seconds,
                msgfmt.wallSeconds, msgfmt.peakKilobytes, msgfmt.code);
    std::printf("Morvex / msgfmt = %.2f  (%.3f s / %.3f s)\n", ours.seconds / msgfmt.seconds, ours.seconds,
                msgfmt.seconds);
    std::fflush(stdout);
    if (keep) std::fprintf(stderr, "kept %s\n", dir.c_str());
    else fs::remove_all(dir);
    return ours.code == 0 && msgfmt.code == 0 ? 0 : 1;
}
