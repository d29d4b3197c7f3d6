// The script catalogue (names, UUIDs and folders, first in the export) and the script files built from the
// steps that come later under StepsForScripts.
#include "morvex/ddr_splitter.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Else If and Else stand in this list and in closesBlock: such a step prints one level further
// out, and the steps after it move back in. From level 0, If prints at 0 and sets 1, Else prints
// at 0 and sets 1 again, End If prints at 0 and leaves 0.
bool opensBlock(std::string_view step) {
    return step == "If"sv || step == "Else If"sv || step == "Else"sv || step == "Loop"sv || step == "Case"sv;
}

bool closesBlock(std::string_view step) {
    return step == "Else If"sv || step == "Else"sv || step == "End If"sv || step == "End Loop"sv ||
           step == "End Case"sv;
}

}  // namespace

bool SaveAsXmlSplitter::parseScriptCatalog() {
    // A copy, because nextEvent moves on from the event that holds the tag name.
    const std::string endName = currentEvent->text;
    scriptFolderStack.clear();
    std::string folderPath;
    std::cout << ">>> Script Catalog" << std::endl;
    std::string buffer;
    bool inUuid = false;  // the most recent start tag is "UUID"
    ObjectInfo entry;
    while (nextEvent()) {
        const std::string_view name = currentEvent->text;
        switch (currentEvent->type) {
        case START:
            inUuid = name == "UUID"sv;
            buffer.clear();
            if (name == "Script"sv) {
                entry = ObjectInfo{};
                entry.kind = objectKindScript;
                entry.name = attribute("name");
                const std::string& isFolder = attribute("isFolder");
                if (isFolder == "True"sv) {
                    // The folder is pushed before its group is taken, so its own entry already
                    // includes its name. With folder B inside A, B and its scripts get "A / B";
                    // the Marker that ends B pops it first, so the Marker and what follows it get
                    // "A".
                    scriptFolderStack.push_back(entry.name);
                    folderPath = joinStrings(scriptFolderStack, " / ");
                } else if (isFolder == "Marker"sv) {
                    // A Marker with no open folder changes nothing; pop_back on an empty vector
                    // would be undefined behaviour.
                    if (!scriptFolderStack.empty()) scriptFolderStack.pop_back();
                    folderPath = joinStrings(scriptFolderStack, " / ");
                }
                entry.group = folderPath;
            }
            break;
        case TEXT: appendTrimmed(buffer, currentEvent->text); break;
        case END:
            // The UUID stands inside the Script element, so the entry is registered at the end
            // tag, when its uuid has been filled in.
            if (inUuid && name == "UUID"sv) entry.uuid = buffer;
            else if (name == "Script"sv) registerObject(entry);
            else if (name == endName) return true;
            break;
        default: return false;
        }
    }
    return true;
}

bool SaveAsXmlSplitter::parseStepsForScripts() {
    const std::string endName = currentEvent->text;
    // The reader has already gone up one level when it reports an end tag, so the catalogue's own
    // end tag arrives at startDepth - 1. An element of the same name further in does not end the
    // loop.
    const int32_t startDepth = reader.depth;
    std::cout << ">>> Script Catalog - Steps" << std::endl;
    std::string scriptName, scriptUuid, steps;
    bool inScript = false;
    int64_t level = 0;  // may go below 0 and stay there; only the printed indentation stops at 0
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START: {
            const std::string_view name = currentEvent->text;
            if (name == "Step"sv) {
                // Copied before renderStep, which reads past the start tag that carries the
                // attribute.
                const std::string stepName = attribute("name");
                const std::string text = renderStep();
                const int64_t lineLevel = closesBlock(stepName) ? level - 1 : level;
                // Only the value used for printing is clamped and narrowed. The running level
                // keeps its real count, so a surplus End If shifts the later steps of the same
                // script too.
                steps += indentLines(text, static_cast<int32_t>(std::clamp<int64_t>(lineLevel, -1, INT32_MAX)));
                steps += '\n';
                level = opensBlock(stepName) ? lineLevel + 1 : lineLevel;
            } else if (name == "ScriptReference"sv) {
                // renderStep reads the references inside steps itself, so one that arrives here
                // names the script whose steps follow.
                scriptUuid = attribute("UUID");
                scriptName = attribute("name");
                steps.clear();
                inScript = true;
            } else if (name == "Script"sv) {
                level = 0;
                showProgress(false);
            }
            break;
        }
        case TEXT: break;  // text between the steps is not part of any step
        case END:
            // A Script element without a ScriptReference leaves inScript false and gets no file.
            if (inScript && std::string_view(currentEvent->text) == "Script"sv) {
                writeScriptFile(scriptName, scriptUuid, steps);
                inScript = false;
            } else if (currentEvent->text == endName && reader.depth == startDepth - 1) {
                showProgress(true);
                return true;
            }
            break;
        default: return false;
        }
    }
    return true;
}

void SaveAsXmlSplitter::writeScriptFile(const std::string& name, const std::string& uuid, const std::string& steps) {
    // The group is known only if the script catalogue registered this UUID earlier. An unknown
    // UUID or an object of another kind just leaves out the Group line.
    const ObjectInfo* entry = findObjectByUuid(uuid);
    const std::string group = entry && entry->kind == objectKindScript ? entry->group : std::string();
    std::string text;
    text.reserve(steps.size() + 160);
    text += ddrSeparatorLine;
    text += "// Script: " + name + "\n";
    if (!group.empty()) text += "// Group: " + group + "\n";
    text += ddrSeparatorLine;
    text += "\n";
    text += steps;
    registry->write("Scripts", safeFileName(name) + ".txt", std::move(text), false);
}
