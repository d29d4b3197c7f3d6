/*
 * Plays the part of dialogs and the clipboard on a desktop with no user. Each request is logged
 * and answered at once from a first-in, first-out queue of JSON objects, filled from a script file
 * and by queueDialogAnswer. One static state holds queue, log and clipboard until resetDesktop
 * empties them.
 */
#include <cstdlib>
#include <deque>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/desktop/desktop.h"

namespace zevdesktop {
namespace {

struct DialogState {
    std::deque<nlohmann::json> answers;
    std::vector<std::string> log;
    bool scriptRead = false;
    bool hasClipboard = false;
    std::u16string clipboard;
};

DialogState& state() {
    static DialogState instance;
    return instance;
}

void readScriptOnce(DialogState& s) {
    if (s.scriptRead) return;
    // Set before the file is tried, so a missing variable or unreadable file is not tried again.
    s.scriptRead = true;
    const char* path = std::getenv("ZEV_UI_SCRIPT");
    if (path == nullptr || *path == '\0') return;
    // The test host's answer script, named by the environment; outside the plug-in's file layer.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a malformed or blank line gives a discarded value, which is not an
        // object and is skipped.
        const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
        if (answer.is_object()) s.answers.push_back(answer);
    }
}

}  // namespace

std::string showDialog(const std::string& requestJson) {
    DialogState& s = state();
    readScriptOnce(s);
    s.log.push_back(requestJson);
    if (s.answers.empty()) return R"({"button":"close"})";
    nlohmann::json answer = std::move(s.answers.front());
    s.answers.pop_front();
    return answer.dump();
}

bool queueDialogAnswer(const std::string& answerJson) {
    DialogState& s = state();
    // Reading the script first keeps scripted answers ahead of this one.
    readScriptOnce(s);
    const nlohmann::json answer = nlohmann::json::parse(answerJson, nullptr, false);
    if (!answer.is_object()) return false;
    s.answers.push_back(answer);
    return true;
}

std::vector<std::string> takeDialogLog() {
    std::vector<std::string> taken;
    taken.swap(state().log);
    return taken;
}

void setClipboardText(const std::u16string& text) {
    state().clipboard = text;
    state().hasClipboard = true;
}

bool clipboardText(std::u16string& text) {
    if (!state().hasClipboard) return false;
    text = state().clipboard.substr(0, state().clipboard.find(u'\0'));  // a block ends at its terminator
    return true;
}

void resetDesktop() {
    // scriptRead stays set, so scripted answers do not come back after a reset.
    DialogState& s = state();
    s.answers.clear();
    s.log.clear();
    s.clipboard.clear();
    s.hasClipboard = false;
}

}  // namespace zevdesktop
