/*
 * Builds FileMaker calculations as text and runs them through the host for EVAL, and answers
 * FILEINFO's selectors. For an assignment, the typed value becomes a number, text or date literal,
 * is wrapped in a Let and goes to host.evaluate. The decimal separator, the server flag and the
 * application version are globals that probeHostFormats fills, so the probe has to come first for
 * them to reflect the host.
 */
#include "vm/host_builtins.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "core/global_tables.h"
#include "library/number_text.h"
#include "library/text_builtins.h"
#include "vm/file_builtins.h"
#include "vm/host_services.h"
#include "vm/virtual_machine.h"

namespace {

// A number literal FileMaker reads back as the same value: "%f" when that is exact, every digit otherwise.
std::string numberLiteral(const RuntimeValue& value, double asDouble) {
    std::string text;
    // From 2^53 on, a double no longer holds every integer: 9007199254740993 would come out ending
    // in 992, so a large LONG is written from longValue.
    if (value.type == LONG && std::fabs(asDouble) >= 9007199254740992.0) {
        text = std::to_string(value.longValue);
    } else {
        text = doubleToText(asDouble);
        double readBack = 0;
        std::from_chars(text.data(), text.data() + text.size(), readBack);
        // 0.5 becomes 0.500000, reads back equal and stays. 0.0000001 becomes 0.000000, reads back
        // as 0 and is written again with the digits it needs.
        if (std::isfinite(asDouble) && readBack != asDouble) {
            char buffer[400];
            auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, asDouble, std::chars_format::fixed);
            if (error == std::errc()) text.assign(buffer, end);
        }
    }
    // Comes last because from_chars above accepts only a point.
    if (hostDecimalSeparator == ",") text = replaceAll(text, ".", ",");
    return text;
}
// A FileMaker text literal: backslashes and double quotes escaped, so the data stays inside the quotes.
std::string textLiteral(const std::string& text) {
    std::string literal = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

// Dates and times are counted as UTC, like every other conversion of the machine.
std::tm utcFields(int64_t seconds) {
    std::tm fields{};
    const auto t = static_cast<std::time_t>(seconds);
    gmtime_r(&t, &fields);
    return fields;
}

std::string dateLiteral(int64_t seconds) {
    const std::tm f = utcFields(seconds);
    // tm_mon counts from 0 and tm_year from 1900, so 0 seconds gives Date(1;1;1970).
    return "Date(" + std::to_string(f.tm_mon + 1) + ";" + std::to_string(f.tm_mday) + ";" +
           std::to_string(f.tm_year + 1900) + ")";
}

std::string timeLiteral(int64_t seconds) {
    // Whole days drop out: 90000 seconds gives Time(1;0;0).
    const std::tm f = utcFields(seconds);
    return "Time(" + std::to_string(f.tm_hour) + ";" + std::to_string(f.tm_min) + ";" + std::to_string(f.tm_sec) +
           ")";
}

}  // namespace

std::string assignmentCalculation(VirtualMachine& machine, const std::string& name, int32_t valueIndex) {
    const RuntimeValue& value = machine.valueStack.at(static_cast<size_t>(valueIndex));
    switch (value.type) {
    case INTEGER:
    case LONG:
    case DOUBLE:
    case BOOL:
        return "Let(" + name + "=" + numberLiteral(value, machine.getfloatfromstack(valueIndex)) + ";1)";
    case STRING:
        // The closing 1 is the answer of the Let, so assigning the text "?" does not look like a
        // failure to evalBuiltin.
        return "Let(" + name + "=" + textLiteral(value.text) + ";1)";
    case DATE:
        return "Let(" + name + "=" + dateLiteral(value.longValue) + ";1)";
    case TIME:
        return "Let(" + name + "=" + timeLiteral(value.longValue) + ";1)";
    case TIMESTAMP:
        return "Let(" + name + "=Timestamp ( " + dateLiteral(value.longValue) + ";" + timeLiteral(value.longValue) +
               ");1)";
    default:
        throw std::invalid_argument("EVAL:Datatype not implemented yet:  ");
    }
}

void evalBuiltin(VirtualMachine& machine, int32_t operandCount) {
    // Every form reads at least the top value.
    machine.checkStackDepth(operandCount == 0 ? 1 : operandCount, machine.pc);
    if (operandCount >= 2) throw std::invalid_argument("Eval with wrong number of pars:  " + std::to_string(operandCount));
    HostServices& host = requireHost("EVAL");
    std::string calculation;
    std::string answer;
    if (operandCount == 0) {
        RuntimeValue& top = machine.valueStack[static_cast<size_t>(machine.rsp)];
        // Copied because top.text is overwritten below while the error message still needs the
        // expression.
        calculation = top.text;
        answer = host.evaluate(machine.hostEnvironment, calculation);
        top.text = answer;
    } else {
        machine.checkStackDepth(2, machine.pc);
        const std::string name = machine.valueStack[static_cast<size_t>(machine.rsp)].text;
        calculation = assignmentCalculation(machine, name, machine.rsp - 1);
        // The calculation is built first as it reads rsp - 1. From here both operands are gone,
        // even if the host then fails.
        machine.rsp -= 2;
        answer = host.evaluate(machine.hostEnvironment, calculation);
    }
    // By now the form with operandCount 0 has already put the "?" on the stack in place of the
    // expression.
    if (answer == "?") throw std::invalid_argument("Eval returned error(?) for the expression: " + calculation);
}
namespace {

void pushBool(VirtualMachine& machine, bool truth) {
    RuntimeValue value(BOOL);
    value.intValue = truth ? 1 : 0;
    machine.push(value);
}

void pushText(VirtualMachine& machine, const std::string& text) {
    RuntimeValue value(STRING);
    value.text = text;
    machine.push(value);
}

}  // namespace

void fileInfoBuiltin(VirtualMachine& machine, int32_t selector, int32_t argumentCount) {
    machine.checkStackDepth(argumentCount, machine.pc);
    switch (selector) {
    case 300: pushBool(machine, false); return;  // ismac
    case 301: pushBool(machine, false); return;  // iswindows
    case 302: pushBool(machine, true); return;   // islinux
    case 303: pushBool(machine, isFileMakerServer); return;
    case 304: pushText(machine, hostApplicationVersion); return;
    case 305: pushText(machine, pluginVersionText); return;
    default:
        fileQueryBuiltin(machine, selector, argumentCount);  // other selectors do nothing
        return;
    }
}
