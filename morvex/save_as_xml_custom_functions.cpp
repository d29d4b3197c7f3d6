// Custom functions come in two passes: the catalogue with names, UUIDs and parameters early in the export,
// their calculations later; the second pass joins them by UUID and writes one file per function.
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

// Reads custom functions out of the event stream in two loops. The first gathers name, UUID and
// parameter names into one ObjectInfo and hands it to registerObject at the function's end tag;
// the second looks that object up by UUID, adds the calculation text and writes the file. The
// catalogue must therefore be read before the calculations, since a calculation whose UUID is not
// found yields no file.
bool SaveAsXmlSplitter::parseCustomFunctionsCatalog() {
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    ObjectInfo function;
    while (nextEvent()) {
        const std::string_view name = currentEvent->text;
        switch (currentEvent->type) {
        case START:
            if (name == "CustomFunction"sv) {
                function = ObjectInfo{};
                function.kind = objectKindCustomFunction;
                function.name = attribute("name");
            } else if (name == "UUID"sv) {
                function.uuid = readElementText();
            } else if (name == "Display"sv) {
                readElementText();  // read through: the files show the name, never the display text
            } else if (name == "Parameter"sv) {
                ObjectInfo parameter;
                parameter.kind = objectKindParameter;
                parameter.name = attribute("name");
                function.parameters.push_back(std::move(parameter));
            }
            break;
        case TEXT: break;
        case END:
            // The depth has already dropped when an end event arrives: a catalogue opened at depth
            // 4 closes at 3, so an inner element of the same name does not end the loop.
            if (name == endName && reader.depth == startDepth - 1) return true;
            if (name == "CustomFunction"sv) registerObject(function);
            break;
        default: return false;
        }
    }
    return true;
}

// Reference and Text are only remembered as they come; the file is written at the end tag of
// CustomFunctionCalc, so their order does not matter.
bool SaveAsXmlSplitter::parseCalcsForCustomFunctions() {
    std::cout << ">>> Parsing Custom Functions Catalog\n";
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    const ObjectInfo* function = nullptr;
    std::string calculation;
    while (nextEvent()) {
        const std::string_view name = currentEvent->text;
        switch (currentEvent->type) {
        case START:
            if (name == "CustomFunctionCalc"sv) {
                // layoutBody is shared with the layout export, so it is emptied before it serves
                // as scratch space here.
                layoutBody.str({});
                layoutBody.clear();
                function = nullptr;
                calculation.clear();  // a calculation without Text is empty, never the one before
            } else if (name == "CustomFunctionReference"sv) {
                const ObjectInfo* found = findObjectByUuid(attribute("UUID"));
                // An unknown UUID, or one that belongs to another kind of object, leaves function
                // null, and the end tag then writes nothing.
                function = found && found->kind == objectKindCustomFunction ? found : nullptr;
            } else if (name == "Text"sv) {
                calculation = readElementText();
            }
            break;
        case TEXT: break;
        case END:
            if (name == endName && reader.depth == startDepth - 1) return true;
            if (name == "CustomFunctionCalc"sv && function) {
                std::vector<std::string> parameters;
                parameters.reserve(function->parameters.size());
                for (const ObjectInfo& parameter : function->parameters) parameters.push_back(parameter.name);
                layoutBody << customFunctionFileText(function->name, parameters, {calculation}) << std::flush;
                registry->write("CustomFunctions", safeFileName(function->name) + ".txt", layoutBody.str(), false);
                function = nullptr;
            }
            break;
        default: return false;
        }
    }
    return true;
}
