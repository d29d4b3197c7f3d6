// The custom function catalogue of a design report: one file per function in "CustomFunctions" with its
// parameters and its formula.
#include "morvex/catalogue_records.h"
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

// Reads the functions one after another and writes each one's file at its closing tag, so the
// local variables hold one function at a time. The opening tag resets them; formula text is
// gathered in pieces and joins the list at the Calculation end tag, before the function's end tag
// passes the list on. Reading stops at the catalogue's end tag or the end of the input.
void DdrSplitter::parseCustomFunctionCatalog() {
    std::cout << ">>> Parsing Custom Functions Catalog\n";
    bool inFunction = false, inCalculation = false;
    std::string name, calculation;
    std::vector<std::string> parameters, calculations;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START && event.text == "CustomFunction"sv) {
            if (!verbose) std::cout << "\r" << ++progressCount << std::flush;
            inFunction = true;
            calculation.clear();
            calculations.clear();
            name = attribute("name");
            std::string parameterText = attribute("parameters");
            // The parameters arrive in one attribute separated by semicolons; turning "a;b" into
            // two lines lets the line splitter return "a" and "b".
            std::replace(parameterText.begin(), parameterText.end(), ';', '\n');
            parameters = splitNonEmptyLines(parameterText);
        } else if (event.type == START && event.text == "Calculation"sv && inFunction) {
            inCalculation = true;
            calculation.clear();
        } else if (event.type == TEXT && inCalculation) {
            calculation += event.text;
        } else if (event.type == END && event.text == "Calculation"sv) {
            inCalculation = false;
            calculations.push_back(calculation);
        } else if (event.type == END && event.text == "CustomFunction"sv) {
            registry->write("CustomFunctions", safeFileName(name) + ".txt",
                            customFunctionFileText(name, parameters, calculations), false);
            inFunction = false;
        } else if (event.type == END && event.text == "CustomFunctionCatalog"sv) {
            break;
        }
    }
}
