#pragma once
// The frame both splitters share: the export read through the pull reader with its current event, the
// solution's output registry, the console line that opens a solution and the run over the export's top-level
// elements.
#include "morvex/output_registry.h"
#include "morvex/xml_event_reader.h"

#include <functional>
#include <memory>
#include <string>

class SplitFrame {
public:
    XmlEventReader reader;  // first: destroyed last
    std::string xmlPath;
    std::string targetPath;
    std::string fileName;  // the solution's name as the export states it, once read
    bool verbose = false;
    XmlEvent* currentEvent = nullptr;
    std::unique_ptr<OutputRegistry> registry;

    // Stores the reader's next event as the current one; false at the end of the stream.
    bool nextEvent() {
        currentEvent = reader.next();
        return currentEvent != nullptr;
    }
    // The name the export states, else the one its path gives.
    std::string solutionName() const;

protected:
    // The paths, the registry and its text harvest, and the ">>> Parsing Solution:" line.
    void beginSolution(const std::string& xmlPath, const std::string& targetPath, bool verbose, bool harvest);
    // Opens the export and hands every START event that no handler consumed to onStart (the tag is the current
    // event's); then runs afterStream and prints the registry's summary. False when the export cannot be opened
    // or the registry refused the solution folder.
    bool readExport(const std::function<void(const std::string& tag)>& onStart,
                    const std::function<void()>& afterStream = {});
};
