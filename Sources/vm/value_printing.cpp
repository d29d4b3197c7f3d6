/*
 * Writes one value to the console output, using its tag to choose which field is read; the three
 * date and time tags all hand longValue to formatSeconds and differ only in the pattern.
 */
#include "vm/value_printing.h"

#include "common/console_output.h"
#include "core/global_tables.h"
#include "library/number_text.h"
#include "vm/date_formatting.h"

void printValue(const RuntimeValue& v) {
    switch (v.type) {
    // A flag prints as the number in intValue, not as a word.
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        consoleOutput << v.intValue;
        break;
    case LONG:
        consoleOutput << v.longValue;
        break;
    case STRING:
        consoleOutput << v.text;
        break;
    case DOUBLE:
        consoleOutput << doubleToShortText(v.doubleValue);
        break;
    case DATE:
        consoleOutput << formatSeconds(v.longValue, standardDateFormat);
        break;
    case TIME:
        consoleOutput << formatSeconds(v.longValue, "%H:%M:%S");
        break;
    case TIMESTAMP:
        consoleOutput << formatSeconds(v.longValue, standardDateFormat + " %H:%M:%S");
        break;
    default:
        break;
    }
}
