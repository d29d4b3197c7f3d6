#include "morvex/chat_request.h"

#include "common/utf8_check.h"
#include "morvex/api_key.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

std::string chatBaseUrl() {
    const char* url = std::getenv("MORVEX_AI_BASE_URL");
    return url && *url ? url : "https://api.openai.com";
}

// An error reply as the error's text quotes it: its first few kilobytes, cut where a character begins. The key is
// masked before the cut, and a beginning of it that the cut leaves at the end is masked too: a key split by the
// cut would otherwise be shown all but its last bytes.
std::string quotedErrorBody(const std::string& text, const std::string& key) {
    std::string masked = maskApiKey(text, key);
    if (masked.size() <= quotedErrorBodyLimit) return masked;
    std::string kept(utf8Prefix(masked, quotedErrorBodyLimit));
    for (size_t length = std::min(key.size(), kept.size()); length > 0; --length)
        if (kept.compare(kept.size() - length, length, key, 0, length) == 0) {
            kept = maskApiKey(kept.substr(0, kept.size() - length) + key, key);
            break;
        }
    return kept + "\xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

HttpResponse httpsRequest(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                          const std::string& method) {
    HttpTransferOptions options;
    options.bodyLimit = chatReplyLimit;
    options.httpsOnly = true;
    // A service that never completes the connection must not hang the run either.
    options.connectWithinStall = true;
    return httpTransfer(url, &body, headers, &method, options);
}

HttpResponse postChatRequest(const std::string& key, const nlohmann::json& request) {
    std::vector<std::string> headers{"Authorization: Bearer " + key, "Content-Type: application/json"};
    HttpResponse response = httpsRequest(chatBaseUrl() + "/v1/chat/completions", request.dump(), headers, "POST");
    for (std::string& line : headers) line.assign(line.size(), '\0');  // the key's copy is not left behind
    return response;
}

std::string chatCompletion(const std::string& key, const std::string& model, const std::string& systemPrompt,
                           const std::string& userContent) {
    nlohmann::json request = {
        {"model", model},
        {"temperature", 0.2},
        {"messages", nlohmann::json::array({{{"role", "system"}, {"content", systemPrompt}},
                                             {{"role", "user"}, {"content", userContent}}})}};
    HttpResponse response = postChatRequest(key, request);
    if (response.code != 200)
        throw std::runtime_error("OpenAI HTTP " + std::to_string(response.code) + ": " + quotedErrorBody(response.text, key));
    nlohmann::json reply = nlohmann::json::parse(response.text);
    auto choices = reply.is_object() ? reply.find("choices") : reply.end();
    if (!reply.is_object() || choices == reply.end() || choices->is_null() || choices->empty())
        throw std::runtime_error("OpenAI: response missing 'choices'");
    const nlohmann::json& first = choices->at(0);
    if (!first.is_object() || !first.contains("message") || !first["message"].is_object() ||
        !first["message"].contains("content"))
        throw std::runtime_error("OpenAI: response missing 'message.content'");
    std::string content = first["message"]["content"].get<std::string>();
    if (content.empty()) throw std::runtime_error("OpenAI: empty 'message.content'");
    // A NUL has no PO form: written raw it breaks the file, and in the MO it splits a translation.
    if (content.find('\0') != std::string::npos) throw std::runtime_error("OpenAI: 'message.content' holds a NUL byte");
    return content;
}
