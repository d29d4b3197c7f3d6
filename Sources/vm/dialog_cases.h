#pragma once
// What the run loop needs for the dialog cases (dialog_cases.inc): the opcode list and the text conversion.
#include <string>

#include "common/wide_text.h"
#include "vm/host_services.h"

#define ZEV_DIALOG_OPCODES(X) X(ALERT) X(CONFIRM) X(REQUEST)

namespace dialog {

// The text field of a stack value, as it stands, in UTF-16 (invalid sequences skipped).
inline std::u16string wideText(const RuntimeValue& value) { return utf8ToUtf16Skipping(value.text); }

}  // namespace dialog
