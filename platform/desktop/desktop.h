#pragma once
// The headless desktop that the plug-in and zevhost share (one shared library, so both see one desktop).
// Dialogs are finished requests answered from a queue that the host or a test fills; nothing ever blocks.
#include <string>
#include <vector>

#define ZEVDESKTOP_API __attribute__((visibility("default")))

namespace zevdesktop {

// ---- Dialogs ---------------------------------------------------------------------------------------------------
// A request is a JSON object: "kind" (message, input, folder, open, save), "owner" (a window id or null),
// "caption" or "title", "text" or "prompt", "default", "name", "start", "options", "buttons" in display order
// as {"id": "ok"|"yes"|"no"|"cancel", "label": ...}. The request is recorded, and the answer is the next one
// queued, a JSON object {"button": ..., "text": ..., "paths": [...]}; with an empty queue the dialog was
// closed ({"button": "close"}). The lines of the file named by ZEV_UI_SCRIPT join the queue at first use.
ZEVDESKTOP_API std::string showDialog(const std::string& requestJson);
// Queues an answer; false (and nothing queued) when the text is not a JSON object.
ZEVDESKTOP_API bool queueDialogAnswer(const std::string& answerJson);
// The requests since the last call, one JSON text each.
ZEVDESKTOP_API std::vector<std::string> takeDialogLog();

// ---- Clipboard (UTF-16) ----------------------------------------------------------------------------------------
ZEVDESKTOP_API void setClipboardText(const std::u16string& text);
// False when the clipboard holds no text.
ZEVDESKTOP_API bool clipboardText(std::u16string& text);

// Forgets queued answers, the log and the clipboard (tests).
ZEVDESKTOP_API void resetDesktop();

}  // namespace zevdesktop
