#include "plugin/fm_parameters.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "core/global_tables.h"
#include "plugin/host_services_fm.h"
#include "library/date_builtins.h"
#include "library/date_parsing.h"
#include "plugin/call_helpers.h"
#include "plugin/fm_objects.h"
#include "vm/virtual_machine.h"

namespace {

int64_t dayCount(int32_t year, int32_t month, int32_t day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    return tmToSeconds(fields);
}

int64_t secondsOfDate(FMDateTime* scratch) {
    return dayCount(fmCall(FM_DateTime_GetYear, scratch), fmCall(FM_DateTime_GetMonth, scratch),
                    fmCall(FM_DateTime_GetDay, scratch));
}

int64_t secondsOfTime(FMDateTime* scratch) {
    return int64_t{fmCall(FM_DateTime_GetHour, scratch)} * 3600 + fmCall(FM_DateTime_GetMinute, scratch) * 60 +
           fmCall(FM_DateTime_GetSecond, scratch);
}

// The date-time object the conversions of one call share, made when a parameter first needs it.
class DateScratch {
 public:
    FMDateTime* get() {
        if (!made_) made_.emplace();
        return made_->get();
    }

 private:
    std::optional<FmDateTime> made_;
};

int64_t dateSeconds(const FMData* parameter, DateScratch& scratch) {
    fmCall(FM_DateTime_SetDate, scratch.get(), fmCall(FM_Data_GetAsDate, parameter));
    return secondsOfDate(scratch.get());
}

int64_t timeSeconds(const FMData* parameter, DateScratch& scratch) {
    fmCall(FM_DateTime_SetTime, scratch.get(), fmCall(FM_Data_GetAsTime, parameter));
    return secondsOfTime(scratch.get());
}

std::string parameterText(const FMData* parameter) {
    return fmTextToUtf8(fmCall(FM_Data_GetAsText, parameter));
}

// A date, time or timestamp given as text reads as the converters read it; the empty text (an empty field)
// converts as it always has. names and i name the parameter in the message of a text none reads.
int64_t dateTimeFromText(var_types type, const std::string& text, const std::vector<std::string>& names, size_t i) {
    if (!text.empty()) return parameterTextToDateTime(type, text, names, i);
    if (type == DATE) return parseFormattedDateTime(text, 0, standardDateFormat);
    if (type == TIME) return parseTimeText(text, 0, "%H:%M:%S");
    return parseFormattedDateTime(text, 0, standardDateFormat + " %H:%M:%S");
}

// The types convertPlainParameter reads: the usual parameters, which need neither the native type nor the
// date scratch.
constexpr bool isPlainParameterType(var_types type) {
    return type == INTEGER || type == LONG || type == DOUBLE || type == BOOL || type == STRING;
}

// A parameter of a plain type (isPlainParameterType) into value, a fresh value of that type, as
// convertParameter reads it.
[[gnu::always_inline]] inline void convertPlainParameter(const FMData* parameter, RuntimeValue& value) {
    switch (value.type) {
    case INTEGER:
        value.intValue = fmCall(FM_FixPt_AsLong, fmCall(FM_Data_GetAsNumber, parameter));
        break;
    case LONG:
        value.longValue = fmCall(FM_FixPt_AsLong64, fmCall(FM_Data_GetAsNumber, parameter));
        break;
    case DOUBLE:
        value.doubleValue = fmCall(FM_FixPt_AsFloat, fmCall(FM_Data_GetAsNumber, parameter));
        break;
    case BOOL:
        value.intValue = fmCall(FM_Data_GetAsBoolean, parameter) ? 1 : 0;
        break;
    default:  // STRING
        fmTextToUtf8Into(fmCall(FM_Data_GetAsText, parameter), value.text);
        break;
    }
}

// One parameter in its FileMaker form into value, a fresh value of the declared type.
[[gnu::noinline]] void convertParameter(VirtualMachine& machine, const FMData* parameter, RuntimeValue& value,
                                        DateScratch& scratch, const std::vector<std::string>& names, size_t i) {
    const var_types type = value.type;
    if (isPlainParameterType(type)) {
        convertPlainParameter(parameter, value);
        return;
    }
    // Only dates, times and containers depend on the native type; the other types are not asked for it.
    const bool typed = type == DATE || type == TIME || type == TIMESTAMP || type == CONTAINER;
    const FMNativeType native = typed ? fmCall(FM_Data_GetNativeType, parameter) : kFMTypeInvalid;
    const bool isDate = native == kFMTypeDate;
    const bool isTime = native == kFMTypeTime;
    const bool isTimestamp = native == kFMTypeTimeStamp;
    switch (type) {
    case DATE:
        value.longValue = isDate || isTimestamp ? dateSeconds(parameter, scratch)
                                                : dateTimeFromText(DATE, parameterText(parameter), names, i);
        break;
    case TIME:
        value.longValue = isTime || isTimestamp ? timeSeconds(parameter, scratch)
                                                : dateTimeFromText(TIME, parameterText(parameter), names, i);
        break;
    case TIMESTAMP:
        if (isDate || isTimestamp) {
            value.longValue = dateSeconds(parameter, scratch);
            if (isTimestamp) value.longValue += timeSeconds(parameter, scratch);
        } else {
            value.longValue = dateTimeFromText(TIMESTAMP, parameterText(parameter), names, i);
        }
        break;
    case XML:
    case JSON:
        break;
    case CONTAINER:
        value.intValue = -1;
        if (native == kFMTypeBinary) {
            machine.containers.push_back(
                std::make_shared<ContainerEntry>(std::make_unique<FmHostContainer>(fmCall(FM_Data_GetBinaryData, parameter))));
            value.intValue = static_cast<int32_t>(machine.containers.size()) - 1;
        }
        break;
    default:
        throw std::runtime_error("Unsupported parameter type.");
    }
}

// Onto the top of the stack. A slot above the stack's records (always so on a fresh machine) takes the value
// itself; a record already there takes it by the machine's push.
void pushConverted(VirtualMachine& machine, RuntimeValue&& value) {
    if (machine.rsp + 1 == static_cast<int32_t>(machine.valueStack.size())) {
        machine.valueStack.push_back(std::move(value));
        ++machine.rsp;
        return;
    }
    machine.push(value);
}

}  // namespace

namespace {

// The failure of parameter i (counted from 0) on standard error; the exception being handled goes on.
[[noreturn]] void reportParameterFailure(size_t i, const std::exception& error) {
    std::fprintf(stderr, "Error processing parameter %zu: %s\n", i + 1, error.what());
    throw;
}

// pushFileMakerParameters from parameter `from` on, for every type.
[[gnu::noinline]] void pushParametersFrom(size_t from, VirtualMachine& machine, const FMDataVect* parameters,
                                          uint32_t firstIndex, const std::vector<var_types>& types,
                                          const std::vector<std::string>& names) {
    DateScratch scratch;
    for (size_t i = from; i < types.size(); ++i) {
        try {
            const FMData* parameter = fmCall(FM_DataVect_At, parameters, firstIndex + static_cast<uint32_t>(i));
            if (machine.rsp + 1 == static_cast<int32_t>(machine.valueStack.size())) {
                // Converted in the new top slot itself (always so on a fresh machine); a failed conversion
                // ends the call before the run, so the slot above rsp is never read.
                RuntimeValue& value = machine.valueStack.emplace_back(types[i]);
                convertParameter(machine, parameter, value, scratch, names, i);
                ++machine.rsp;
            } else {
                RuntimeValue value(types[i]);
                convertParameter(machine, parameter, value, scratch, names, i);
                machine.push(value);
            }
        } catch (const std::exception& error) {
            reportParameterFailure(i, error);
        }
    }
}

}  // namespace

void pushFileMakerParameters(VirtualMachine& machine, const FMDataVect* parameters, uint32_t firstIndex,
                             const std::vector<var_types>& types, const std::vector<std::string>& names) {
    // Parameters of the plain types straight into new top slots (always so on a fresh machine), as long as
    // they come; a failed conversion ends the call before the run, so the slot above rsp is never read.
    size_t i = 0;
    for (; i < types.size(); ++i) {
        const var_types type = types[i];
        std::vector<RuntimeValue>& stack = machine.valueStack;
        if (!isPlainParameterType(type) || static_cast<size_t>(int64_t{machine.rsp} + 1) != stack.size()) break;
        try {
            const FMData* parameter = fmCall(FM_DataVect_At, parameters, firstIndex + static_cast<uint32_t>(i));
            convertPlainParameter(parameter, stack.emplace_back(type));
            ++machine.rsp;
        } catch (const std::exception& error) {
            reportParameterFailure(i, error);
        }
    }
    if (i < types.size()) pushParametersFrom(i, machine, parameters, firstIndex, types, names);
}

void pushTypedText(VirtualMachine& machine, var_types type, const std::string& text, const std::vector<std::string>& names,
                   size_t index) {
    RuntimeValue value(type);
    switch (type) {
    case NOT_DEFINED:
    case INTEGER:
        value.intValue = leadingInt32(text);
        break;
    case LONG:
        value.longValue = leadingInt64(text);
        break;
    case STRING:
        value.text = text;
        break;
    case BOOL:
        value.intValue = text == "1" || text == "T" || text == "True" ? 1 : 0;
        break;
    case DOUBLE: {
        std::string number = text;
        if (hostDecimalSeparator == ",") {
            const size_t comma = number.rfind(',');
            if (comma != std::string::npos) number[comma] = '.';
        }
        value.doubleValue = leadingDouble(number);
        break;
    }
    case DATE:
    case TIME:
    case TIMESTAMP:
        value.longValue = dateTimeFromText(type, text, names, index);
        break;
    default:
        break;  // arrays, documents, references and containers: the bare tag
    }
    pushConverted(machine, std::move(value));
}
