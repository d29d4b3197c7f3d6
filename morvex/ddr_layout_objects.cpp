// Layout objects of a design report: one line per object with its type, name, what it shows and its bounds,
// indented lines for hide conditions, script triggers and conditional formatting; nested objects one TAB
// deeper per level.
#include "morvex/ddr_layout_objects.h"

#include "morvex/catalogue_records.h"
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <stdexcept>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Lowers the shared nesting count when a recursive handler returns.
struct LayoutNestingScope {
    // If enterLayoutNesting throws, the scope was never constructed and its destructor does not
    // run, so the count is lowered only for handlers that raised it.
    explicit LayoutNestingScope(DdrSplitter& splitter) : splitter(splitter) { splitter.enterLayoutNesting(); }
    ~LayoutNestingScope() { --splitter.layoutNesting; }
    // A copy would lower the count a second time for a single increase.
    LayoutNestingScope(const LayoutNestingScope&) = delete;
    LayoutNestingScope& operator=(const LayoutNestingScope&) = delete;
    DdrSplitter& splitter;
};

// Makes one pass from left to right and does not search the joined result again: erasing "self"
// from "seselflf" leaves "self". The piece must not be empty, as the search would then find the
// same position forever.
void eraseAll(std::string& text, const std::string& piece) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at; (at = text.find(piece, from)) != std::string::npos; from = at + piece.size())
        out.append(text, from, at - from);
    out.append(text, from, std::string::npos);
    text.swap(out);
}

// The comparison is exact, including case, so "data" and "Data" are different tags.
bool isOneOf(const std::string& tag, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (tag == name) return true;
    return false;
}

}  // namespace

std::string cleanCssText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Control characters are dropped without a space in their place, so text on both sides of a
    // raw line break is joined. The cast matters where char is signed: UTF-8 bytes from 0x80 up
    // would otherwise be negative and be dropped too.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    eraseAll(out, "&#10;");
    eraseAll(out, "&#09;");
    eraseAll(out, "self");
    return collapseWhitespace(out);
}

// Gives an owned copy, for callers that keep the result longer than the input.
std::string trimTrailingZeros(const std::string& text) { return std::string(trailingZerosTrimmed(text)); }

// The result points into the argument's characters, so it must be used while they still exist.
// "12.500" becomes "12.5", "100.000" becomes "100" and ".000" becomes empty; "100" has no point
// and stays as it is, because its zeros are part of the value.
std::string_view trailingZerosTrimmed(std::string_view text) {
    if (text.find('.') == std::string_view::npos) return text;
    size_t end = text.find_last_not_of('0');
    std::string_view out = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    // Once the zeros are gone the point may be left at the end, as in "100.", and has to go as
    // well.
    if (!out.empty() && out.back() == '.') out.remove_suffix(1);
    return out;
}

// The test comes before the increase, so a refused call leaves the count unchanged. With a limit
// of N, N handlers can be open at once and the next one throws.
void DdrSplitter::enterLayoutNesting() {
    // Layout objects, tab panels and the elements inside field, text and button objects call each other:
    // every open handler counts.
    if (layoutNesting >= maxLayoutNesting) throw layoutNestingError(currentLayoutName);
    ++layoutNesting;
}

// Expects currentEvent on an Object start tag and consumes everything up to its end tag. The head
// goes straight into objectText and nested objects append theirs while reading; name text,
// formula, hide condition and triggers wait in local variables and follow after the last child.
void DdrSplitter::parseLayoutObject() {
    LayoutNestingScope scope(*this);
    ++objectDepth;
    const std::string type = attribute("type");
    const std::string name = attribute("name");
    if (verbose) logVerbose("Parsing Layoutobject: " + type + "/" + name);
    // objectDepth has already been raised for this object, hence the minus one: at depth 1 the
    // line has no TAB, at depth 3 it has two.
    const size_t indent = static_cast<size_t>(objectDepth - 1);
    objectText.append(indent, '\t');
    objectText += '[';
    objectText += type;
    objectText += ']';
    if (!name.empty()) {
        objectText += ", name=\xC2\xAB";
        objectText += name;
        objectText += "\xC2\xBB";
    }
    objectText += '\t';

    std::string lastTag = "Object";
    std::string nameText, calcText, tabText, labelText, boundsText, hideText, triggersText;
    bool inTitleCalc = false, inLabelCalc = false, inHideCondition = false;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == END) {
            // This is always the object's own end tag, because a nested Object is consumed whole
            // by the handler it is passed to.
            if (event.text == "Object"sv) break;
            if (event.text == "TitleCalc"sv) inTitleCalc = false;
            else if (event.text == "LabelCalc"sv) inLabelCalc = false;
            continue;
        }
        if (event.type == TEXT) {
            // lastTag is local, so after a nested object it still says "Object" and the white
            // space that follows is not taken for a name or a formula.
            if (lastTag == "Name"sv) {
                appendCollapsedWhitespace(nameText, event.text);
            } else if (lastTag == "Calculation"sv) {
                appendCollapsedWhitespace(inTitleCalc ? tabText : inLabelCalc ? labelText : calcText, event.text);
            }
            continue;
        }
        if (event.type != START) continue;
        // Copied rather than referenced, since the nested handlers called below move currentEvent
        // on.
        lastTag = event.text;
        const std::string& tag = lastTag;
        if (tag == "Bounds"sv) {
            // The bounds are held back until the next element handled by parseLayoutSubObject has
            // written its text. The values "10.000", "5.50", "30" and "100.0" give
            // "(10,5.5,30,100)".
            boundsText.assign(", Bounds (T/L/B/R):(");
            boundsText += trailingZerosTrimmed(attribute("top"));
            boundsText += ',';
            boundsText += trailingZerosTrimmed(attribute("left"));
            boundsText += ',';
            boundsText += trailingZerosTrimmed(attribute("bottom"));
            boundsText += ',';
            boundsText += trailingZerosTrimmed(attribute("right"));
            boundsText += ") ";
            // Ends the head line of a tab control before its panels write their own lines.
            if (type == "TabControl"sv) objectText += "\n";
        } else if (tag == "TitleCalc"sv) {
            inTitleCalc = true;
        } else if (tag == "LabelCalc"sv) {
            inLabelCalc = true;
        } else if (tag == "Name"sv) {
            nameText.clear();
        } else if (tag == "ScriptTriggers"sv) {
            triggersText = parseScriptTriggers();
        } else if (tag == "Object"sv) {
            parseLayoutObject();
        } else if (tag == "HideCondition"sv) {
            inHideCondition = true;
        } else if (tag == "Calculation"sv && inHideCondition) {
            hideText = elementText();
        } else if (isOneOf(tag, {"CustomStyles", "Styles", "ExtendedAttributes", "DisplayCalculation"})) {
            skipElement();
        } else {
            // For a tag it does not know, parseLayoutSubObject returns without reading on, so the
            // children of that element arrive in this loop. That is how a plain Calculation gets
            // here: the call does nothing, and the text that follows is sorted by lastTag.
            parseLayoutSubObject();
            // A title or label formula is complete once a further element starts. Each text is
            // cleared after writing, so later elements do not repeat it.
            if (!tabText.empty()) {
                objectText += "\t\tTabText: ";
                objectText += tabText;
                objectText += '\n';
                tabText.clear();
            }
            if (!labelText.empty()) {
                objectText += "\t\tLabel: ";
                objectText += labelText;
                objectText += '\n';
                labelText.clear();
            }
            if (!boundsText.empty()) {
                objectText += boundsText;
                objectText += " --\n";
                boundsText.clear();
            }
        }
    }
    if (!nameText.empty()) {
        objectText += ' ';
        objectText += nameText;
    }
    if (!calcText.empty()) {
        objectText += " Calculation: ";
        objectText += reindentLines(calcText, 2);
    }
    if (!hideText.empty()) {
        objectText += '\n';
        objectText.append(indent, '\t');
        objectText += "\tHide object when: ";
        objectText += trimmedView(hideText);
    }
    if (!triggersText.empty()) {
        objectText += '\n';
        objectText.append(indent, '\t');
        objectText += "\tScriptTriggers: ";
        objectText += reindentLines(triggersText, 2);
    }
    // Guarantees that the next object starts on a line of its own, whichever of the optional parts
    // above were written.
    ensureTrailingNewline(objectText);
    // The scope object restores only layoutNesting; objectDepth, which sets the indentation, has
    // to be lowered by hand.
    --objectDepth;
}

// Handles the element currentEvent stands on. Known tags are read up to their end tag; for others
// nothing is consumed and the caller's loop goes on with their children.
void DdrSplitter::parseLayoutSubObject() {
    if (!currentEvent || currentEvent->type != START) return;
    // This call counts in addition to parseLayoutObject's own. An object directly inside another
    // adds one to the count, but one inside a FieldObj adds three: the FieldObj call, the call for
    // the Object tag and parseLayoutObject.
    LayoutNestingScope scope(*this);
    logVerbose("Parsing LayoutSubObject: ");
    // A copy, because the loops below advance currentEvent while the tag is still being compared.
    const std::string tag = currentEvent->text;
    std::string lastTag, textData, fieldNameText, valueListText, buttonAction;
    if (tag == "Object"sv) {
        parseLayoutObject();
    } else if (tag == "TabControlObj"sv || tag == "SlideControlObj"sv) {
        parseTabControl();
    } else if (tag == "ConditionalFormatting"sv) {
        parseConditionalFormatting();
    } else if (tag == "FieldObj"sv) {
        while (nextEvent()) {
            const XmlEvent& event = *currentEvent;
            if (event.type == END && event.text == "FieldObj"sv) break;
            if (event.type == TEXT) {
                if (lastTag == "Name"sv) appendCollapsedWhitespace(fieldNameText, event.text);
                else if (lastTag == "ValueList"sv) appendCollapsedWhitespace(valueListText, event.text);
            } else if (event.type == START) {
                // Name and ValueList start afresh at their start tag; Script and CustomStyles are
                // skipped so that names inside them cannot replace the field's.
                lastTag = event.text;
                if (lastTag == "ValueList"sv) valueListText.clear();
                else if (lastTag == "Name"sv) fieldNameText.clear();
                else if (lastTag == "Script"sv || lastTag == "CustomStyles"sv) skipElement();
                else parseLayoutSubObject();
            }
        }
    } else if (tag == "TextObj"sv) {
        while (nextEvent()) {
            const XmlEvent& event = *currentEvent;
            if (event.type == END && event.text == "TextObj"sv) break;
            if (event.type == TEXT) {
                if (lastTag == "Data"sv) appendCollapsedWhitespace(textData, event.text);
            } else if (event.type == START) {
                lastTag = event.text;
                // The lower-case "data", CharacterStyleVector and Style are mere wrappers: the
                // loop steps into them and meets their children itself, while "Data" holds the
                // text to show.
                if (isOneOf(lastTag, {"Styles", "ExtendedAttributes", "Script"})) skipElement();
                else if (isOneOf(lastTag, {"data", "CharacterStyleVector", "Style"})) continue;
                else if (lastTag == "Data"sv) textData.clear();
                else parseLayoutSubObject();
            }
        }
    } else if (tag == "ButtonObj"sv) {
        // Only the text inside StepText is the action: the white space after its end tag would replace it.
        bool inStepText = false;
        while (nextEvent()) {
            const XmlEvent& event = *currentEvent;
            if (event.type == END && event.text == "ButtonObj"sv) break;
            if (event.type == END && event.text == "StepText"sv) inStepText = false;
            if (event.type == TEXT) {
                if (inStepText) buttonAction = event.text;
            } else if (event.type == START) {
                lastTag = event.text;
                inStepText = lastTag == "StepText"sv;
                if (inStepText) buttonAction.clear();
                else if (lastTag == "Script"sv) skipElement();
                else if (lastTag == "Step"sv) continue;
                else parseLayoutSubObject();
            }
        }
    }
    // Written after the element has closed, so whatever nested handlers added to objectText stands
    // before it. A value list appears only behind a field name, as in "Orders::Status, ValueList:
    // States".
    if (!textData.empty()) objectText += textData;
    if (!fieldNameText.empty()) {
        objectText += fieldNameText;
        if (!valueListText.empty()) {
            objectText += ", ValueList: ";
            objectText += valueListText;
        }
    }
    if (!buttonAction.empty()) {
        objectText += " Button action: ";
        objectText += buttonAction;
    }
}

// Serves tab and slide controls alike. The panels' objects go through parseLayoutObject and are
// therefore indented one TAB deeper than the control; a control nested in one of them is consumed
// there, so the first end tag seen here is this control's own.
void DdrSplitter::parseTabControl() {
    LayoutNestingScope scope(*this);
    logVerbose("Parsing TabControlObject: ");
    std::string lastTag, panelName;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == END && (event.text == "TabControlObj"sv || event.text == "SlideControlObj"sv)) break;
        if (event.type == TEXT) {
            if (lastTag == "Name"sv) appendCollapsedWhitespace(panelName, event.text);
        } else if (event.type == START) {
            lastTag = event.text;
            if (lastTag == "Object"sv) parseLayoutObject();
            else if (lastTag == "Styles"sv || lastTag == "ExtendedAttributes"sv) skipElement();
            else if (lastTag == "Name"sv) panelName.clear();
            else parseLayoutSubObject();
        }
    }
    if (!panelName.empty()) objectText += " " + panelName;
}

// Collects conditions and styles in document order and writes them at the element's end tag,
// directly into objectText and so ahead of the object's hide and trigger lines. It calls no other
// layout handler and therefore needs no nesting scope.
void DdrSplitter::parseConditionalFormatting() {
    logVerbose("Parsing ConditionalFormatting: ");
    std::string result, condition, css;
    bool inCalc = false, inCss = false;
    // The line break goes between entries only, so the block has no empty line at its start or
    // end.
    auto addEntry = [&result](const std::string& entry) {
        if (!result.empty()) result += "\n";
        result += entry;
    };
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START) {
            if (event.text == "Calculation"sv) {
                inCalc = true;
                condition.clear();
            } else if (event.text == "LocalCSS"sv) {
                inCss = true;
                css.clear();
            }
        } else if (event.type == TEXT) {
            if (inCalc) appendCollapsedWhitespace(condition, event.text);
            else if (inCss) appendCollapsedWhitespace(css, event.text);
        } else if (event.type == END) {
            if (event.text == "Calculation"sv) {
                inCalc = false;
                if (!condition.empty()) addEntry("Condition: " + condition);
            } else if (event.text == "LocalCSS"sv) {
                inCss = false;
                std::string cleaned = cleanCssText(css);
                // The test is made on the cleaned text: a style that held nothing but removed
                // characters gets no line.
                if (!cleaned.empty()) addEntry("CSS: " + cleaned);
            } else if (event.text == "ConditionalFormatting"sv) {
                // Without any entry the heading is left out too.
                if (!result.empty()) {
                    objectText += reindentLines("Conditional formatting:\n" + result, objectDepth);
                    ensureTrailingNewline(objectText);
                }
                return;
            }
        }
    }
}

// Returns the text instead of appending it, because parseLayoutObject places the triggers after
// the hide condition once all children are written.
std::string DdrSplitter::parseScriptTriggers() {
    logVerbose("Parsing ScriptTriggers: ");
    std::string label, scriptName, out;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == END && event.text == "ScriptTriggers"sv) break;
        if (event.type == START) {
            label = event.text;
            if (event.text == "Trigger"sv) {
                scriptName.clear();
            } else if (event.text == "Script"sv) {
                std::string triggerEvent = attribute("event");
                // The event name is the label where there is one; otherwise the tag name "Script"
                // stays. The event "OnObjectEnter" with the script "Check" gives: >>OnObjectEnter:
                // Perform Script [ "Check" ].
                if (!triggerEvent.empty()) label = triggerEvent;
                scriptName = attribute("name");
            } else {
                skipElement();
            }
        } else if (event.type == END && event.text == "Trigger"sv) {
            // scriptName was cleared at the Trigger start tag, so a trigger without a script adds
            // no line and cannot repeat the previous one.
            if (!label.empty() && !scriptName.empty())
                out += ">>" + label + ": Perform Script [ \"" + scriptName + "\" ]\n";
        }
    }
    return collapseWhitespace(out);
}
