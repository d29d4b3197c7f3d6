/*
 * Answers the FILEINFO selectors for platform, host and version by pushing one bool or string on
 * the machine's stack; file and folder selectors end in an exception instead.
 */
#include "library/file_information.h"

#include <stdexcept>

#include "plugin/host_probe.h"
#include "vm/virtual_machine.h"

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

// The ranges have gaps: 54 counts as a file query and makes the caller throw, while 55 does not.
bool isFileQuery(int32_t selector) {
    return (selector >= 1 && selector <= 6) || (selector >= 50 && selector <= 54) ||
           (selector >= 100 && selector <= 102);
}

}  // namespace

void fileInfoBuiltin(VirtualMachine& machine, int32_t selector, int32_t argumentCount) {
    // Runs before the switch, so it applies to every selector, even an unknown one.
    machine.checkStackDepth(argumentCount, machine.pc);
    switch (selector) {
    case 300: pushBool(machine, false); return;  // ismac
    case 301: pushBool(machine, false); return;  // iswindows
    case 302: pushBool(machine, true); return;   // islinux
    case 303: pushBool(machine, isFileMakerServer); return;
    case 304: pushText(machine, hostApplicationVersion); return;
    case 305: pushText(machine, pluginVersionText); return;
    default:
        // The file and folder queries come with the file built-ins.
        if (isFileQuery(selector)) throw std::runtime_error("Instruction FILEINFO is not available in this build");
        // An unknown selector, such as 55, pushes nothing and raises no error.
        return;
    }
}
