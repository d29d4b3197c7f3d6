// The parameter text of one script step (what stands between " [ " and " ]"), and the storage options of
// Insert File that go below the step line.
#include "morvex/catalogue_records.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Returned in place of the parameter text when the stream ends or an unexpected event arrives
// before the closing tag; the items gathered so far are then dropped.
const char* const paramParseError = "!!ParamParseError";

// The caption prefix of a dialog button parameter.
std::string buttonPrefix(const std::string& type) {
    if (type == "Button1"sv) return "Default Button: ";
    if (type == "Button2"sv) return "Button 2: ";
    if (type == "Button3"sv) return "Button 3: ";
    return type + ": ";
}

}  // namespace

// Each Parameter child is turned into entries of items. Its children leave their result in text or
// nameText, and the Parameter's end tag decides how the two are combined. Parameters whose reader
// consumes the end tag as well have to add their entry at the start tag instead.
std::string SaveAsXmlSplitter::renderStepParameters() {
    const std::string startName = currentEvent->text;
    std::vector<std::string> items;
    // type, paramValue, repetition and comment outlive their Parameter; text, nameText and buffer do not.
    std::string type, paramValue, text, nameText, repetition, comment, buffer;
    bool inWindowReference = false;
    bool inText = false;  // the most recent start tag is "Text"
    while (nextEvent()) {
        switch (currentEvent->type) {
        case TEXT: appendTrimmed(buffer, currentEvent->text); break;
        case START: {
            // A view into the current event. The branches compare it before they call a reader
            // that moves the stream on; afterwards only copies such as type may be used.
            const std::string_view currentTag = currentEvent->text;
            inText = currentTag == "Text"sv;
            if (currentTag == "Parameter"sv) {
                type = attribute("type");
                paramValue = attribute("value");
                if (type == "Options"sv) {
                    // These lines go below the step, not between its brackets, so they bypass
                    // items.
                    stepExtraText = insertFileOptions();
                } else if (type == "Text"sv) {
                    text = " \"" + readElementText() + "\" ";
                    // FileMaker separates lines with a carriage return; the output uses line
                    // feeds.
                    std::replace(text.begin(), text.end(), '\r', '\n');
                    items.push_back(text);
                } else if (type == "ImportField"sv) {
                    text = renderImportOptions();
                    items.push_back(text);
                } else if (type == "Related"sv) {
                    text = renderRelatedRecords();
                    items.push_back(text);
                }
                // These readers take the whole Parameter, its end tag included: what it left is emptied here.
                if (type == "Options"sv || type == "Text"sv || type == "ImportField"sv || type == "Related"sv) {
                    nameText.clear();
                    text.clear();
                    buffer.clear();
                }
            } else if (currentTag == "Name"sv) {
                // An object's name is the parameter's whole content and goes to text. Otherwise
                // the name is kept apart in nameText, so that a value can follow it. A variable's
                // name is a plain attribute, the others are calculations.
                if (type == "Object"sv) text = renderCalculation();
                else if (type == "Variable"sv) nameText = attribute("value");
                else nameText = renderCalculation();
            } else if (currentTag == "ScriptReference"sv) {
                text = curlyQuote(attribute("name"));
            } else if (currentTag == "LayoutReference"sv) {
                text = layoutReferenceText();
            } else if (currentTag == "CustomMenuSetReference"sv) {
                text = "\"" + attribute("name") + "\"";
            } else if (currentTag == "WindowReference"sv) {
                inWindowReference = true;
            } else if (currentTag == "Select"sv) {
                // Select and Rename count only inside a WindowReference. The break leaves the
                // switch, so elsewhere the element is read on like an unknown one.
                if (!inWindowReference) break;
                const std::string selectType = attribute("type");
                if (selectType == "current"sv) {
                    text = "Current Window";
                } else if (selectType == "Calculated"sv) {
                    // Window parts are chained in the order they arrive: a calculated name A
                    // followed by a Rename to B gives "A ; B". A current window replaces the text
                    // gathered so far.
                    if (!text.empty()) text += " ; ";
                    text += readElementText();
                }
            } else if (currentTag == "Rename"sv) {
                if (!inWindowReference) break;
                if (!text.empty()) text += " ; ";
                text += readElementText();
            } else if (currentTag == "List"sv) {
                text = attribute("name");
            } else if (currentTag == "Label"sv) {
                text = readElementText();
            } else if (currentTag == "repetition"sv) {
                repetition = renderCalculation();
            } else if (currentTag == "FieldReference"sv) {
                text = renderFieldReference();
            } else if (currentTag == "FindRequestSet"sv) {
                text = renderFindRequests();
            } else if (currentTag == "Comment"sv) {
                comment = attribute("value");
            } else if (currentTag == "UniversalPathList"sv) {
                text = renderPathList();
            } else if (currentTag == "Variable"sv) {
                text = type + ": \"" + attribute("value") + "\"";
            } else if (currentTag == "Boolean"sv) {
                const bool on = attribute("value") == "True"sv;
                // A Parameter with a value of its own is a dialog button: type Button1, value OK
                // and a Boolean of type Commit set to True give Default Button: OK, Commit: Yes,
                // with both values in curly quotes. Without a value, only a Parameter of type
                // Boolean produces text here; under other types the element is ignored.
                if (!paramValue.empty())
                    text = buttonPrefix(type) + curlyQuote(paramValue) + ", " + attribute("type") + ": " +
                           curlyQuote(on ? "Yes" : "No");
                else if (type == "Boolean"sv)
                    text = onOffText(attribute("type"), on, leadingDecimalInt32(attribute("id")), stepOptions);
            } else if (currentTag == "ChunkList"sv) {
                // Skipped whole, so that neither its character data reaches buffer nor its child
                // tags match a branch above.
                skipElement();
            }
            break;
        }
        case END: {
            const std::string_view name = currentEvent->text;
            if (name == "Name"sv) {
            } else if (name == "Text"sv && inText) {
                // Applies only if no other element started inside this Text. Emptying buffer keeps
                // this content out of the next Text in the same Parameter.
                text = trimWhitespace(buffer);
                buffer.clear();
            } else if (name == "Parameter"sv) {
                if (type == "Object"sv) {
                    // An object takes up to two entries, and its name is listed even when empty.
                    // Title and Message are likewise listed without text, whereas other types add
                    // nothing if both text and nameText are empty.
                    items.push_back("Object Name: " + text);
                    if (!repetition.empty()) items.push_back("Repetition: " + repetition);
                } else if (type == "Title"sv || type == "Message"sv) {
                    items.push_back(type + ": " + text);
                } else if (!text.empty()) {
                    // A name $n with the text 5 becomes "$n; Value:5"; without a name the text
                    // stands alone.
                    items.push_back(nameText.empty() ? text : nameText + "; Value:" + text);
                } else if (!nameText.empty()) {
                    items.push_back(nameText);
                }
                // Emptied for the next Parameter, which would otherwise inherit this one's name or
                // value.
                nameText.clear();
                text.clear();
                buffer.clear();
            } else if (name == startName) {
                // A comment replaces the whole list, whatever else was gathered. This test comes
                // after those for Name, Text and Parameter, so the method must be entered at an
                // element with a different name; at a Parameter it would not find its end.
                return comment.empty() ? joinStrings(items, "; ") : comment;
            } else if (name == "WindowReference"sv) {
                inWindowReference = false;
            }
            break;
        }
        default: return paramParseError;
        }
    }
    return paramParseError;
}

// Entered at the Parameter of type Options, it consumes that element including its end tag, which
// is why the caller clears its buffers itself. Each Options child that yields text becomes one
// line.
std::string SaveAsXmlSplitter::insertFileOptions() {
    const std::string startName = currentEvent->text;
    std::vector<std::string> options;
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START:
            if (std::string_view(currentEvent->text) == "Options"sv) {
                std::string option = insertFileOptionText();
                // Options left at their defaults come back empty and would otherwise show as blank
                // lines.
                if (!option.empty()) options.push_back(option);
            }
            break;
        case END:
            if (currentEvent->text == startName) return joinStrings(options, "\n");
            break;
        case TEXT: break;
        // Unlike renderStepParameters, a broken stream gives an empty result here and no error
        // marker, so the step simply has no extra lines.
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
            if (tag == "Title"sv) {
                option = attribute("name");
                // The default title needs no mention; clearing it also lets the whole option
                // vanish if no later child sets a text.
                if (option == "default"sv) option.clear();
            } else if (tag == "Storage"sv) {
                // Only the value 0 sets a text here and in the two branches below; other values
                // leave the earlier one in place. Title "Pick" followed by Storage 0 gives "[
                // Storage method: Let user choose ]", while Storage 1 keeps "[ Pick ]".
                if (attribute("value") == "0"sv) option = "Storage method: Let user choose";
            } else if (tag == "Display"sv) {
                if (attribute("value") == "0"sv) option = "Display icon";
            } else if (tag == "Compress"sv) {
                if (attribute("value") == "0"sv) option = "Compression: Let user choose";
            }
            break;
        }
        case END:
            // The brackets are added only around real text, so that the caller can recognise an
            // option without content by the empty string.
            if (currentEvent->text == startName) return option.empty() ? std::string() : "[ " + option + " ]";
            break;
        case TEXT: break;
        default: return {};
        }
    }
    return {};
}
