#include "morvex/split_frame.h"

#include "morvex/ddr_splitter.h"

#include <fstream>
#include <iostream>

std::string SplitFrame::solutionName() const { return fileName.empty() ? solutionNameFromPath(xmlPath) : fileName; }

void SplitFrame::beginSolution(const std::string& xmlPathIn, const std::string& targetPathIn, bool verboseIn,
                               bool harvest) {
    xmlPath = xmlPathIn;
    targetPath = targetPathIn;
    verbose = verboseIn;
    registry = std::make_unique<OutputRegistry>(targetPath);
    registry->EnableTranslation(harvest);
    std::cout << ">>> Parsing Solution:" << solutionName() << std::endl << std::endl;
}

bool SplitFrame::readExport(const std::function<void(const std::string& tag)>& onStart,
                            const std::function<void()>& afterStream) {
    if (registry->linkedRoot) return false;  // reported by the registry; nothing to split into
    // The export the user names is streamed as it comes, outside the file layer's whole-file reads: it may be
    // gigabytes, or a pipe the user feeds on purpose.
    std::ifstream in(xmlPath, std::ios::binary);
    if (!in) {
        std::cerr << "Error opening file: " << xmlPath << "\n";
        return false;
    }
    reader.input = &in;
    try {
        reader.feed();
        while (nextEvent())
            if (currentEvent->type == START) onStart(currentEvent->text);
        reader.input = nullptr;
        if (afterStream) afterStream();
    } catch (...) {
        // The files handed over before the error are on disk when it reaches the caller; an error the writer
        // ran into came first, so it is the one that goes on.
        reader.input = nullptr;
        registry->drain();
        throw;
    }
    registry->printSummary();
    return true;
}
