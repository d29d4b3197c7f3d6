// The script catalogue of a design report: one file per script in "Scripts", the header naming the script and
// its folders, then one line per step, indented two spaces per block level.
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Writes each script as an indented listing. parseScriptCatalog keeps the folder path in
// groupStack and passes each Script to parseScript, which prints the ready-made StepText of a
// step, except for Insert Text, which renderInsertText builds from the step's elements. The two
// block tests steer the indentation: a step in the first list lowers the level before its line is
// printed, one in the second raises it afterwards. Else and Else If are in both, so they line up
// with their If while the steps below them stay indented.
bool closesOrSplitsBlock(const std::string& step) {
    return step == "End If"sv || step == "End Loop"sv || step == "End Case"sv || step == "Else"sv ||
           step == "Else If"sv;
}

bool opensBlock(const std::string& step) {
    return step == "If"sv || step == "Else If"sv || step == "Else"sv || step == "Loop"sv || step == "Case"sv;
}

}  // namespace

// The stack is shared with the layout catalogue, so it starts empty here. A Group end tag without
// an open group is ignored, as pop_back on an empty vector is undefined.
void DdrSplitter::parseScriptCatalog() {
    std::cout << ">>> Parsing ScriptCatalog\n";
    groupStack.clear();
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START && event.text == "Group"sv) {
            groupStack.push_back(attribute("name"));
        } else if (event.type == END && event.text == "Group"sv) {
            if (!groupStack.empty()) groupStack.pop_back();
        } else if (event.type == START && event.text == "Script"sv) {
            parseScript();
        } else if (event.type == END && event.text == "ScriptCatalog"sv) {
            break;
        }
    }
    finishProgressLine();
}

// Reads from the Script start tag through its end tag and writes the file once, after the last
// step.
void DdrSplitter::parseScript() {
    std::string name = attribute("name");
    if (name.empty()) {
        std::cerr << "\xE2\x9A\xA0\xEF\xB8\x8F Script missing name attribute.\n";
        name = "UnnamedScript";
    }
    if (!verbose) std::cout << "\r" << ++progressCount << std::flush;

    std::string text = std::string(ddrSeparatorLine) + "// Script: " + name + "\n";
    if (!groupStack.empty()) text += "// Group: " + joinStrings(groupStack, " / ") + "\n";
    text += std::string(ddrSeparatorLine) + "\n";

    // Unbalanced closing steps never drive the level below the left margin.
    int32_t stepLevel = 1;
    std::string stepName;
    std::string pendingStepText;
    bool inStepList = false;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == TEXT) {
            pendingStepText += trimmedView(event.text);
        } else if (event.type == START) {
            if (event.text == "StepList"sv) {
                inStepList = true;
            } else if (event.text == "Step"sv) {
                stepName = attribute("name");
                // Lowered at the start tag because the line is printed later, at the end of
                // StepText. From level 1, If prints at 1, its body at 2, Else at 1 again, and End
                // If at 1.
                if (closesOrSplitsBlock(stepName)) stepLevel = std::max(0, stepLevel - 1);
                if (stepName == "Insert Text"sv) {
                    text += trimWhitespace(indentLines(renderInsertText(), stepLevel)) + "\n";
                    // renderInsertText has already consumed this step's end tag, so the clearing
                    // done there is repeated here.
                    stepName.clear();
                }
            } else if (event.text == "StepText"sv) {
                // Text is collected wherever it occurs; dropping it here keeps text from outside
                // StepText out of the line.
                pendingStepText.clear();
            }
        } else if (event.type == END) {
            if (event.text == "Step"sv) {
                if (opensBlock(stepName)) ++stepLevel;
                stepName.clear();
            } else if (event.text == "StepText"sv) {
                text.append(2 * static_cast<size_t>(stepLevel), ' ');
                text += pendingStepText;
                text += '\n';
            } else if (event.text == "StepList"sv) {
                inStepList = false;
            } else if (event.text == "Script"sv && !inStepList) {
                // While the step list is open, a Script end tag belongs to an element inside a
                // step and must not end the script.
                break;
            }
        }
    }
    registry->write("Scripts", safeFileName(name) + ".txt", std::move(text), false);
    if (verbose) std::cout << "\xE2\x9C\x85 Script saved: " << name << "\n";
}

// Must be entered at the step's start tag: tag and depth are noted there, and the step ends at the
// same tag one level up. Returns an empty string if the events run out first.
std::string DdrSplitter::renderInsertText() {
    const std::string stepTag = currentEvent->text;
    const int32_t startDepth = reader.depth;
    bool selectAll = false;
    std::string insertText, targetText, fieldTable, fieldName, lastTag, gathered;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START) {
            lastTag = event.text;
            gathered.clear();
            if (event.text == "SelectAll"sv) {
                selectAll = attribute("state") == "True"sv;
            } else if (event.text == "Field"sv) {
                fieldTable = attribute("table");
                fieldName = attribute("name");
            }
        } else if (event.type == TEXT) {
            // Only text directly following a Text or Field start tag counts; a start tag of
            // another element in between stops the gathering.
            if (lastTag == "Text"sv || lastTag == "Field"sv) gathered += trimmedView(event.text);
        } else if (event.type == END) {
            if (event.text == "Text"sv) {
                insertText = gathered;
                gathered.clear();
            } else if (event.text == "Field"sv) {
                // A Field without text leaves targetText alone, so its table and name attributes
                // can supply the target.
                if (!gathered.empty()) {
                    targetText = trimWhitespace(gathered);
                    gathered.clear();
                }
            } else if (event.text == stepTag && reader.depth == startDepth - 1) {
                std::string target = targetText;
                // The text of the Field wins over its attributes. Table "Orders" and name "Note"
                // give "Orders::Note"; if either is empty, the placeholder is used.
                if (target.empty())
                    target = !fieldTable.empty() && !fieldName.empty() ? fieldTable + "::" + fieldName
                                                                       : "<UnknownTarget>";
                std::replace(insertText.begin(), insertText.end(), '\r', '\n');
                return "Insert Text [ " + std::string(selectAll ? "Select; " : "") + "Target: " + target + "; " +
                       curlyQuote(insertText) + " ]";
            }
        }
    }
    return {};
}
