// The parameter text of one script step (what stands between " [ " and " ]"), and the storage options of
// Insert File that go below the step line.
#include "morvex/catalogue_records.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <string_view>

namespace {

const char* const paramParseError = "!!ParamParseError";

// The caption prefix of a dialog button parameter.
std::string buttonPrefix(const std::string& type) {
    if (type == "Button1") return "Default Button: ";
    if (type == "Button2") return "Button 2: ";
    if (type == "Button3") return "Button 3: ";
    return type + ": ";
}

}  // namespace

std::string SaveAsXmlSplitter::renderStepParameters() {
    const std::string startName = currentEvent->text;
    std::vector<std::string> items;
    // type, paramValue, repetition and comment outlive their Parameter; text, nameText and buffer do not,
    // except after the four types whose readers consume the whole Parameter.
    std::string type, paramValue, text, nameText, repetition, comment, buffer;
    bool inWindowReference = false;
    bool inText = false;  // the most recent start tag is "Text"
    while (nextEvent()) {
        switch (currentEvent->type) {
        case TEXT: appendTrimmed(buffer, currentEvent->text); break;
        case START: {
            const std::string_view currentTag = currentEvent->text;
            inText = currentTag == "Text";
            if (currentTag == "Parameter") {
                type = attribute("type");
                paramValue = attribute("value");
                if (type == "Options") {
                    stepExtraText = insertFileOptions();
                } else if (type == "Text") {
                    text = " \"" + readElementText() + "\" ";
                    std::replace(text.begin(), text.end(), '\r', '\n');
                    items.push_back(text);
                } else if (type == "ImportField") {
                    text = renderImportOptions();
                    items.push_back(text);
                } else if (type == "Related") {
                    text = renderRelatedRecords();
                    items.push_back(text);
                }
            } else if (currentTag == "Name") {
                if (type == "Object") text = renderCalculation();
                else if (type == "Variable") nameText = attribute("value");
                else nameText = renderCalculation();
            } else if (currentTag == "ScriptReference") {
                text = curlyQuote(attribute("name"));
            } else if (currentTag == "LayoutReference") {
                text = layoutReferenceText();
            } else if (currentTag == "CustomMenuSetReference") {
                text = "\"" + attribute("name") + "\"";
            } else if (currentTag == "WindowReference") {
                inWindowReference = true;
            } else if (currentTag == "Select") {
                if (!inWindowReference) break;
                const std::string selectType = attribute("type");
                if (selectType == "current") {
                    text = "Current Window";
                } else if (selectType == "Calculated") {
                    if (!text.empty()) text += " ; ";
                    text += readElementText();
                }
            } else if (currentTag == "Rename") {
                if (!inWindowReference) break;
                if (!text.empty()) text += " ; ";
                text += readElementText();
            } else if (currentTag == "List") {
                text = attribute("name");
            } else if (currentTag == "Label") {
                text = readElementText();
            } else if (currentTag == "repetition") {
                repetition = renderCalculation();
            } else if (currentTag == "FieldReference") {
                text = renderFieldReference();
            } else if (currentTag == "FindRequestSet") {
                text = renderFindRequests();
            } else if (currentTag == "Comment") {
                comment = attribute("value");
            } else if (currentTag == "UniversalPathList") {
                text = renderPathList();
            } else if (currentTag == "Variable") {
                text = type + ": \"" + attribute("value") + "\"";
            } else if (currentTag == "Boolean") {
                const bool on = attribute("value") == "True";
                if (!paramValue.empty())
                    text = buttonPrefix(type) + curlyQuote(paramValue) + ", " + attribute("type") + ": " +
                           curlyQuote(on ? "Yes" : "No");
                else if (type == "Boolean")
                    text = onOffText(attribute("type"), on, leadingDecimalInt32(attribute("id")), stepOptions);
            } else if (currentTag == "ChunkList") {
                skipElement();
            }
            break;
        }
        case END: {
            const std::string_view name = currentEvent->text;
            if (name == "Name") {
            } else if (name == "Text" && inText) {
                text = trimWhitespace(buffer);
                buffer.clear();
            } else if (name == "Parameter") {
                if (type == "Object") {
                    items.push_back("Object Name: " + text);
                    if (!repetition.empty()) items.push_back("Repetition: " + repetition);
                } else if (type == "Title" || type == "Message") {
                    items.push_back(type + ": " + text);
                } else if (!text.empty()) {
                    items.push_back(nameText.empty() ? text : nameText + "; Value:" + text);
                } else if (!nameText.empty()) {
                    items.push_back(nameText);
                }
                nameText.clear();
                text.clear();
                buffer.clear();
            } else if (name == startName) {
                return comment.empty() ? joinStrings(items, "; ") : comment;
            } else if (name == "WindowReference") {
                inWindowReference = false;
            }
            break;
        }
        default: return paramParseError;
        }
    }
    return paramParseError;
}

std::string SaveAsXmlSplitter::insertFileOptions() {
    const std::string startName = currentEvent->text;
    std::vector<std::string> options;
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START:
            if (std::string_view(currentEvent->text) == "Options") {
                std::string option = insertFileOptionText();
                if (!option.empty()) options.push_back(option);
            }
            break;
        case END:
            if (currentEvent->text == startName) return joinStrings(options, "\n");
            break;
        case TEXT: break;
        default: return {};
        }
    }
    return {};
}

std::string SaveAsXmlSplitter::insertFileOptionText() {
    const std::string startName = currentEvent->text;
    std::string option;  // a later child replaces an earlier child's text
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START: {
            const std::string_view tag = currentEvent->text;
            if (tag == "Title") {
                option = attribute("name");
                if (option == "default") option.clear();
            } else if (tag == "Storage") {
                if (attribute("value") == "0") option = "Storage method: Let user choose";
            } else if (tag == "Display") {
                if (attribute("value") == "0") option = "Display icon";
            } else if (tag == "Compress") {
                if (attribute("value") == "0") option = "Compression: Let user choose";
            }
            break;
        }
        case END:
            if (currentEvent->text == startName) return option.empty() ? std::string() : "[ " + option + " ]";
            break;
        case TEXT: break;
        default: return {};
        }
    }
    return {};
}
