// The custom function catalogue of a design report: one file per function in "CustomFunctions" with its
// parameters and its formula.
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <iostream>

void DdrSplitter::parseCustomFunctionCatalog() {
    std::cout << ">>> Parsing Custom Functions Catalog\n";
    bool inFunction = false, inCalculation = false;
    std::string name, calculation, text;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START && event.text == "CustomFunction") {
            if (!verbose) std::cout << "\r" << ++progressCount << std::flush;
            inFunction = true;
            calculation.clear();
            name = attribute("name");
            std::string parameters = attribute("parameters");
            std::replace(parameters.begin(), parameters.end(), ';', '\n');
            text = std::string(ddrSeparatorLine) + "// Custom Function: " + name + "\n// Parameters: \n";
            for (const std::string& parameter : splitNonEmptyLines(parameters)) text += "//     " + parameter + "\n";
            text += ddrSeparatorLine;
        } else if (event.type == START && event.text == "Calculation" && inFunction) {
            inCalculation = true;
            calculation.clear();
        } else if (event.type == TEXT && inCalculation) {
            calculation += event.text;
        } else if (event.type == END && event.text == "Calculation") {
            inCalculation = false;
            text += indentLinesTab(calculation) + "\n";
        } else if (event.type == END && event.text == "CustomFunction") {
            text += std::string(ddrSeparatorLine) + "\n";
            registry->write("CustomFunctions", safeFileName(name) + ".txt", text, false);
            inFunction = false;
        } else if (event.type == END && event.text == "CustomFunctionCatalog") {
            break;
        }
    }
}
