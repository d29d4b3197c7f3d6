#pragma once
// Developer tools over large exports: --extract copies the first element that matches a simple path expression,
// --listnodes lists every matching element with its attributes. Both stream the input through the pull reader.
#include "morvex/xml_event_reader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PathStep {
    std::string tag;
    std::string attributeName;  // empty: no attribute condition
    std::string attributeValue;
};

struct OpenElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Matches found by the last tool run; reset by the caller before each run.
extern uint32_t matchCount;

std::vector<PathStep> parsePathExpression(const std::string& text);
bool pathMatches(const std::vector<PathStep>& steps, const std::vector<OpenElement>& stack);
bool hasAttributeValue(const OpenElement& entry, const std::string& name, const std::string& value);
std::string elementPathText(const std::vector<OpenElement>& stack);
// Reads on inside the element that startEvent opened until a nested element satisfies the first step of
// inner (true: the reader stands at that nested start tag) or the element ends (false). When recorded is
// given, every event read is appended to it as XML and levelAtMatch receives the nesting at the match.
bool elementContainsInnerMatch(XmlEventReader& reader, const XmlEvent& startEvent, const std::string& inner,
                               std::string* recorded = nullptr, int32_t* levelAtMatch = nullptr);
bool extractElements(const std::string& inputFile, const std::string& path, const std::string& inner,
                     const std::string& outputFile);
bool listNodes(const std::string& inputFile, const std::string& path, const std::string& outputFile);
