// Routing of run errors: the innermost armed TRY block takes them, otherwise the run ends with an error
// result.
#include "common/console_output.h"
#include "vm/virtual_machine.h"

bool isFileMakerServer = false;

bool findCatchHandler(VirtualMachine& machine, const std::string& message) {
    VirtualMachine& m = machine;
    for (int32_t i = m.tryIndex; i >= 0; --i) {
        TryFrame& frame = m.tryFrames[i];
        if (frame.inCatch || !isValidIndex(m.callFrames, frame.frameIndex) || frame.frameIndex > m.frameIndex) {
            m.tryIndex = i - 1;  // in its catch block (or stale): closed, the search goes outward
            continue;
        }
        m.tryIndex = i;
        frame.lastError = message;
        m.pc = frame.catchPc;
        if (frame.frameIndex < m.frameIndex) {
            // Calls were unwound: the package is the one of the frame that opened the TRY.
            LoadedPackage* owner = m.callFrames[frame.frameIndex + 1].callerPackage;
            if (owner != nullptr) m.currentPackage = owner;
        }
        m.frameIndex = frame.frameIndex;
        const CallFrame& owner = m.callFrames[frame.frameIndex];
        m.rsp = frame.savedRsp;
        m.localTop = owner.localTop;
        return true;
    }
    m.tryIndex = -1;
    return false;
}

void makeErrorResult(RuntimeValue& result, const std::string& message) {
    const std::string prefix =
        message.find("ERROR - Exception: ") == std::string::npos ? "ERROR - Exception: " : "";
    consoleOutput << prefix << message << "\n";
    if (isFileMakerServer) consoleOutput << prefix << message << "\n";
    RuntimeValue text(STRING);
    text.text = prefix + message;
    result = std::move(text);
}
