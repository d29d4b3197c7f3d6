/*
 * Builds a JSON request for the desktop layer in each dialog function, sends it through ask and
 * turns the pressed button's id into a return value. Texts come in as UTF-16 and travel as UTF-8.
 * A reply that is broken, or names a button that was not offered, ends up like a closed dialog, so
 * callers test for the ids they accept and treat the rest alike. The open and save dialogs also
 * write lastErrorCode, which the callback's frame then hands to FileMaker; the other dialogs leave
 * it alone.
 */
#include "plugin/dialog_services.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/wide_text.h"
#include "platform/desktop/desktop.h"
#include "plugin/call_helpers.h"

namespace {

constexpr size_t inputCapacity = 512;  // UTF-16 units, the terminator included
constexpr uint32_t folderChooserOptions = 0x51;
constexpr uint32_t openDialogOptions = 0x9A40;
constexpr uint32_t saveDialogOptions = 0x9840;
constexpr int16_t pathNotFoundCode = 2;  // the low 16 bits of 0x80070002

std::string utf8(const std::u16string& text) { return utf16ToUtf8Skipping(text); }

// The id comes back in the reply and decides the outcome; the label is just shown, so a caller may
// word it freely.
nlohmann::json button(const char* id, const std::u16string& label) {
    return nlohmann::json{{"id", id}, {"label", utf8(label)}};
}

// The request's answer, and whether it names one of the request's buttons (any other counts as closing).
struct DialogAnswer {
    std::string button;
    nlohmann::json reply;
};

DialogAnswer ask(const nlohmann::json& request) {
    // The `false` turns parse exceptions off: malformed text gives a discarded value, which is no
    // object, and the answer stays empty.
    nlohmann::json reply = nlohmann::json::parse(zevdesktop::showDialog(request.dump()), nullptr, false);
    DialogAnswer answer;
    if (!reply.is_object()) return answer;
    const auto found = reply.find("button");
    if (found != reply.end() && found->is_string()) answer.button = found->get<std::string>();
    if (request.contains("buttons")) {
        bool offered = false;
        for (const auto& b : request["buttons"]) offered = offered || b["id"] == answer.button;
        // A reply without a button arrives here with an empty id and becomes "close" too, as does
        // "yes" to a request that offered just "ok".
        if (!offered) answer.button = "close";
    }
    answer.reply = std::move(reply);
    return answer;
}

std::u16string cutToInput(std::u16string text) {
    if (text.size() > inputCapacity - 1) text.resize(inputCapacity - 1);
    return text;
}

// The field's text after the answer: a reply without a text leaves the field as it was shown.
std::string replyText(const nlohmann::json& reply, const std::string& shown) {
    // An empty string is a text as well: a field the user cleared gives "", not the default.
    const auto found = reply.find("text");
    return found != reply.end() && found->is_string() ? found->get<std::string>() : shown;
}

// A window id of the desktop, null when there is none.
nlohmann::json ownerId(zevdesktop::WindowId window) {
    return window == 0 ? nlohmann::json(nullptr) : nlohmann::json(window);
}

std::vector<std::string> replyPaths(const nlohmann::json& reply) {
    std::vector<std::string> paths;
    const auto found = reply.find("paths");
    if (found == reply.end() || !found->is_array()) return paths;
    for (const auto& path : *found)
        if (path.is_string()) paths.push_back(path.get<std::string>());
    return paths;
}

bool isExistingFolder(const std::u16string& folder) {
    // With an error code, is_directory reports a missing or unreadable path as false instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(utf8(folder)), error);
}

// A chooser with "ok" and "cancel" buttons; the accepted answer's paths.
std::vector<std::string> choose(nlohmann::json request, zevdesktop::WindowId owner) {
    request["owner"] = ownerId(owner);
    request["buttons"] = nlohmann::json::array({button("ok", u"OK"), button("cancel", u"Cancel")});
    const DialogAnswer answer = ask(request);
    // Cancelled, closed and failed all give an empty list, the same as an OK without paths.
    if (answer.button != "ok") return {};
    return replyPaths(answer.reply);
}

}  // namespace

int showMessageBox(const std::u16string& caption, const std::u16string& text, const std::u16string& first,
                   const std::u16string& second, const std::u16string& third) {
    nlohmann::json buttons = nlohmann::json::array();
    // The second text decides first: without it a third text is ignored and one button is shown.
    if (second.empty()) {
        buttons.push_back(button("ok", first));
    } else if (third.empty()) {
        buttons.push_back(button("ok", first));
        buttons.push_back(button("cancel", second));
    } else {
        // With "Save", "Cancel" and "Discard" as the three texts, "Discard" gets the id "no" and
        // answers 2, while "Cancel" answers 0.
        buttons.push_back(button("yes", first));
        buttons.push_back(button("no", third));
        buttons.push_back(button("cancel", second));
    }
    const nlohmann::json request{{"kind", "message"},
                                 {"owner", ownerId(zevdesktop::foregroundWindow())},
                                 {"caption", utf8(caption)},
                                 {"text", utf8(text)},
                                 {"buttons", buttons}};
    const DialogAnswer answer = ask(request);
    if (answer.button == "ok" || answer.button == "yes") return 1;
    if (answer.button == "no") return 2;
    return 0;
}

std::string showInputRequest(const std::u16string& prompt, const std::u16string& defaultText,
                             const std::u16string& okText, const std::u16string& cancelText) {
    // Cut before it is shown, so the text in the field and the fallback of replyText are the same.
    const std::string shown = utf8(cutToInput(defaultText));
    const nlohmann::json request{
        {"kind", "input"},
        {"owner", ownerId(zevdesktop::activeWindow())},
        {"caption", "Input Request"},
        {"prompt", utf8(prompt)},
        {"default", shown},
        {"buttons", nlohmann::json::array({button("ok", okText.empty() ? u"OK" : okText),
                                           button("cancel", cancelText.empty() ? u"Cancel" : cancelText)})}};
    const DialogAnswer answer = ask(request);
    if (answer.button != "ok") return {};
    // The limit counts UTF-16 units, so the UTF-8 reply is converted, cut and converted back; 600
    // units become 511.
    return utf8(cutToInput(utf8ToUtf16Skipping(replyText(answer.reply, shown))));
}

std::u16string chooseFolder(const std::u16string& title, const std::u16string& startFolder) {
    const std::vector<std::string> paths =
        choose({{"kind", "folder"}, {"title", utf8(title)}, {"start", utf8(startFolder)},
                {"options", folderChooserOptions}},
               zevdesktop::activeWindow());
    return paths.empty() ? std::u16string() : utf8ToUtf16Skipping(paths.front());
}

std::u16string showOpenFileDialog(const std::u16string& title, const std::u16string& startFolder) {
    if (!startFolder.empty() && !isExistingFolder(startFolder)) {
        // Stored directly, over a code kept earlier. A frame that then finishes with 0 still
        // answers 2, because setLastError prefers the kept code.
        lastErrorCode = pathNotFoundCode;
        return {};
    }
    const std::vector<std::string> paths =
        choose({{"kind", "open"}, {"title", utf8(title)}, {"start", utf8(startFolder)}, {"options", openDialogOptions}},
               zevdesktop::foregroundWindow());
    std::string joined;
    for (size_t i = 0; i < paths.size(); ++i) joined += (i > 0 ? "\r" : "") + paths[i];
    // Also wipes a code kept earlier in the call, so cancelling reads as success.
    lastErrorCode = 0;
    return utf8ToUtf16Skipping(joined);
}

std::u16string showSaveFileDialog(const std::u16string& title, const std::u16string& fileName,
                                  const std::u16string& startFolder) {
    if (!startFolder.empty() && !isExistingFolder(startFolder)) {
        lastErrorCode = pathNotFoundCode;
        return {};
    }
    const std::vector<std::string> paths = choose({{"kind", "save"},
                                                   {"title", utf8(title)},
                                                   {"name", utf8(fileName)},
                                                   {"start", utf8(startFolder)},
                                                   {"options", saveDialogOptions}},
                                                  zevdesktop::foregroundWindow());
    // Reached after a cancel too; the empty result is what tells it from a chosen file.
    lastErrorCode = 0;
    return paths.empty() ? std::u16string() : utf8ToUtf16Skipping(paths.front());
}
