// Layout objects of an FMSaveAsXML export: one line per object in layoutBody with its display type, name,
// what it shows and its bounds; hide conditions and script triggers on extra lines; nested objects two spaces
// deeper per level.
#include "morvex/catalogue_records.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <stdexcept>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Objects nested directly in one object beyond this end the run (after the Debugg files are written).
constexpr int32_t maxNestedLayoutObjects = 3000;

// Turns the LayoutObject elements of a layout into indented text in layoutBody. parseLayoutObject
// writes the opening of its line at once, gathers field, text, button and bounds in local strings
// while it reads, and writes what is left of them at its end tag; a nested object calls it again,
// directly or through parseGroupedButton. Indentlevel carries the depth between these calls, so a
// call that raises it has to lower it again. scriptTriggersText and buttonActionText instead
// return their text, leaving the caller to place it.
const char* tabLocationText(int32_t location) {
    switch (location) {
    case 0: return "Left";
    case 1: return "Right";
    case 2: return "Center";
    case 3: return "Full width";
    default: return "Unknown";
    }
}

}  // namespace

std::string SaveAsXmlSplitter::indentText() const {
    // A negative level counts as 0, because the cast to size_t would turn -1 into an enormous
    // length. Level 2 gives four spaces.
    return std::string(2 * static_cast<size_t>(Indentlevel < 0 ? 0 : Indentlevel), ' ');
}

std::string SaveAsXmlSplitter::layoutObjectTypeName(const std::string& type) {
    static const std::pair<const char*, const char*> displayTypes[] = {
        {"Field", "Edit Box"},         {"Text", "Text"},          {"Button", "Button"},
        {"Portal", "Portal"},          {"CheckBoxSet", "Checkbox Set"}, {"RadioButtonSet", "Radio Set"},
        {"PopoverButton", "Popover Button"},
    };
    for (const auto& [attributeValue, shown] : displayTypes)
        if (type == attributeValue) return shown;
    return type;
}

bool SaveAsXmlSplitter::parseLayoutObject() {
    // Each nested object is one more call: a layout nested beyond any real one is refused before the stack is.
    if (Indentlevel >= maxLayoutNesting) throw layoutNestingError(currentLayoutName);
    const std::string tag = currentEvent->text;
    const std::string type = attribute("type");
    const std::string name = attribute("name");
    layoutBody << indentText() << "[" << layoutObjectTypeName(type) << "]\t";
    if (!name.empty()) layoutBody << " (" << name << ")";
    // Raised after the object's own line has begun: its extra lines and nested objects sit one
    // level deeper than its bracketed type.
    ++Indentlevel;
    if (reader.verbose)
        reader.traceBuffer << "parseLayoutObject() entered at evtCnt=" << reader.evtCnt << ", tag=" << tag
                           << ", Indentlevel = " << Indentlevel << std::endl;

    const int32_t startDepth = reader.depth;
    int32_t childCount = 0;
    bool inConditions = false, inLabel = false, inTooltip = false, inTabPanel = false, hideSeen = false;
    std::string fieldRefText, textData, buttonText, boundsText, fromTable, hideCondition, triggersText;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == END) {
            const std::string& endTag = event.text;
            if (endTag == tag && reader.depth == startDepth - 1) {
                // Whatever is still pending is written in this fixed order, regardless of its
                // order in the export.
                if (!fieldRefText.empty()) layoutBody << fieldRefText;
                if (!textData.empty()) layoutBody << curlyQuote(textData);
                if (!buttonText.empty()) layoutBody << buttonText;
                if (!boundsText.empty()) layoutBody << ", " << boundsText;
                // The line appears even when the calculation is empty, since hideSeen and not the
                // text decides.
                if (hideSeen) layoutBody << "\n\t" << indentText() << "Hide object when: " << hideCondition;
                if (!triggersText.empty()) layoutBody << "\n" << indentLines(triggersText, Indentlevel);
                --Indentlevel;
                // With nested objects the line was already ended before the first of them.
                if (childCount == 0) layoutBody << "\n";
                return true;
            }
            if (endTag == "Conditions"sv) inConditions = false;
            else if (endTag == "Label"sv) inLabel = false;
            else if (endTag == "Tooltip"sv) inTooltip = false;
            else if (endTag == "TabPanel"sv) inTabPanel = false;
            continue;
        }
        if (event.type != START) continue;
        const std::string& element = event.text;
        if (element == "LayoutObject"sv) {
            // The parent's line must be complete before a child begins, so its table and bounds
            // are written now and cleared, or the end tag would write the bounds a second time.
            if (!fromTable.empty()) {
                layoutBody << "From table: " << fromTable;
                fromTable.clear();
            }
            if (!boundsText.empty()) {
                layoutBody << ", " << boundsText;
                boundsText.clear();
            }
            const std::string_view written = layoutBody.view();
            // Adds a line break only if the text does not already end in one, which avoids blank
            // lines between siblings.
            if (written.empty() || written.back() != '\n') layoutBody << "\n";
            parseLayoutObject();
            // The count is tested after the child was parsed: 3000 direct children pass, and the
            // 3001st ends the run. The buffers are written before the throw because the layout's
            // own file is written only at its end tag, which is then never reached.
            if (++childCount > maxNestedLayoutObjects) {
                registry->write("Debugg", "DebuggText.xml", reader.echoBuffer.str(), false);
                registry->write("Debugg", "outpuText.txt", layoutBody.str(), false);
                registry->write("Debugg", "LoggText.txt", reader.traceBuffer.str(), false);
                throw std::runtime_error("Too many layoutobjects");
            }
        } else if (element == "FieldReference"sv) {
            fieldRefText = renderFieldReference();
        } else if (element == "Button"sv) {
            // buttonActionText reads through to the end of Button, so the Data, Step and
            // ScriptReference elements inside never reach this loop.
            buttonText = buttonActionText();
        } else if (element == "GroupedButton"sv) {
            // Bounds read so far go into the group's heading and are cleared so that the end tag
            // does not repeat them.
            layoutBody << "\n" << indentText() << "[Grouped Button]" << boundsText << "\n";
            boundsText.clear();
            parseGroupedButton();
        } else if (element == "LocalCSS"sv || element == "ExtendedAttributes"sv) {
            skipElement();
        } else if (element == "Tooltip"sv) {
            inTooltip = true;
        } else if (element == "Conditions"sv) {
            inConditions = true;
        } else if (element == "TabControl"sv) {
            // 64 bits: a default tab of 2147483647 still shows as the next number.
            const int64_t defaultTab = leadingDecimalInt32(attribute("default"));
            const int32_t location = leadingDecimalInt32(attribute("Location"));
            const int32_t height = leadingDecimalInt32(attribute("height"));
            layoutBody << "Default tab: " << defaultTab + 1 << ", Tab height: " << height
                       << ", Location: " << tabLocationText(location);
        } else if (element == "TabPanel"sv) {
            inTabPanel = true;
        } else if (element == "SlideControl"sv) {
            // A nested object raises Indentlevel once more before it reads its SlidePanel, hence
            // the + 1. A control whose object raised the level to 1 resets entry 2, and its panel
            // objects, running at level 2, take 1, 2, 3 from it.
            panelLevels[Indentlevel + 1] = 1;
        } else if (element == "SlidePanel"sv) {
            int32_t& next = panelLevels[Indentlevel];
            const int32_t slide = next;
            next = slide + 1;
            layoutBody << "Slide no: " << slide;
        } else if (element == "Hide"sv && inConditions) {
            hideSeen = true;
        } else if (element == "Label"sv) {
            inLabel = true;
        } else if (element == "Text"sv) {
            const std::string text = readElementText();
            if (text.empty()) continue;
            // The first matching flag decides: a label's text inside a TabPanel shows as tab text,
            // and a hide condition is held back for the end tag.
            if (inConditions) hideCondition = text;
            else if (inTabPanel) layoutBody << "Tab text: " << text;
            else if (inLabel) layoutBody << "Label: " << text;
            else if (inTooltip) layoutBody << " Tooltip: [" << text << "] ";
            else layoutBody << "Text: " << text;
        } else if (element == "ScriptTriggers"sv) {
            triggersText = scriptTriggersText();
        } else if (element == "Bounds"sv) {
            boundsText = "[" + attribute("top") + "," + attribute("left") + "," + attribute("bottom") + "," +
                         attribute("right") + "]";
        } else if (element == "TableOccurrenceReference"sv) {
            fromTable = attribute("name");
        } else if (element == "Data"sv && type == "Text"sv) {
            textData = readElementText();
        } else if (element == "Accessibility"sv || element == "ChunkList"sv) {
            // Skipped whole, or a Text element inside would be written as if it belonged to the
            // object.
            skipElement();
        }
    }
    return true;
}

// Serves both objects and layouts. Values are collected until a trigger's end tag and then become
// two lines, for example Script Trigger: OnTap, Script: Open, followed by a tabbed line with Yes
// or No for the two modes.
std::string SaveAsXmlSplitter::scriptTriggersText() {
    const std::string tag = currentEvent->text;
    const int32_t startDepth = reader.depth;
    std::string out, action, script, param;
    bool browse = false, find = false;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START) {
            if (event.text == "ScriptTrigger"sv) {
                action = attribute("action");
                browse = attribute("browseMode") == "True"sv;
                find = attribute("findMode") == "True"sv;
            } else if (event.text == "ScriptReference"sv) {
                script = attribute("name");
            } else if (event.text == "Text"sv) {
                param = readElementText();
            }
        } else if (event.type == END) {
            if (event.text == "ScriptTrigger"sv) {
                out += "Script Trigger: " + action;
                if (!script.empty()) out += ", Script: " + script;
                if (!param.empty()) out += ", Param: " + curlyQuote(param);
                out += std::string("\n\tin Browsemode: ") + (browse ? "Yes" : "No") +
                       ", in Findmode: " + (find ? "Yes" : "No") + "\n";
                // Cleared so that a trigger without a script or parameter does not show those of
                // the one before.
                action.clear();
                script.clear();
                param.clear();
                browse = find = false;
            } else if (event.text == tag && reader.depth == startDepth - 1) {
                return out;
            }
        }
    }
    return out;
}

// If an element occurs more than once, the last one counts. Missing parts leave no stray comma:
// script Open with no data gives Script: Open, and with data the quoted data comes first, then a
// comma.
std::string SaveAsXmlSplitter::buttonActionText() {
    const std::string tag = currentEvent->text;
    const int32_t startDepth = reader.depth;
    std::string data, script, step;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == END && event.text == tag && reader.depth == startDepth - 1) break;
        if (event.type != START) continue;
        if (event.text == "Data"sv) data = readElementText();
        else if (event.text == "ScriptReference"sv) script = attribute("name");
        else if (event.text == "Step"sv) step = renderStep();
    }
    std::string result;
    if (!data.empty()) result = curlyQuote(data);
    if (!script.empty()) result += (result.empty() ? "" : ", ") + std::string("Script: ") + script;
    if (!step.empty()) result += (result.empty() ? "" : ", ") + std::string("Scriptstep: ") + step;
    return result;
}

// Counts against the same nesting limit as parseLayoutObject, because the two call each other and
// each call uses stack.
bool SaveAsXmlSplitter::parseGroupedButton() {
    if (Indentlevel >= maxLayoutNesting) throw layoutNestingError(currentLayoutName);
    const std::string tag = currentEvent->text;
    const int32_t startDepth = reader.depth;
    ++Indentlevel;
    // Only a ScriptReference inside an action element is written; others are passed over.
    bool inAction = false;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START) {
            if (event.text == "action"sv) inAction = true;
            else if (event.text == "ScriptReference"sv && inAction)
                layoutBody << "\n" << indentText() << "Action: " << attribute("name") << "\n";
            else if (event.text == "LayoutObject"sv) parseLayoutObject();
        } else if (event.type == END) {
            if (event.text == tag && reader.depth == startDepth - 1) {
                --Indentlevel;
                return true;
            }
            if (event.text == "action"sv) inAction = false;
        }
    }
    return false;
}
