#include "morvex/chat_request.h"

#include "morvex/trust_anchors.h"

#include <curl/curl.h>

#include <cstdlib>
#include <stdexcept>

namespace {

std::string chatBaseUrl() {
    const char* url = std::getenv("MORVEX_AI_BASE_URL");
    return url && *url ? url : "https://api.openai.com";
}

}  // namespace

size_t appendResponseBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

HttpResponse httpsRequest(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                          const std::string& method) {
    CURL* handle = curl_easy_init();
    if (!handle) return {-1, "Failed to initialize libcurl."};
    curl_slist* headerList = nullptr;
    for (const std::string& line : headers) headerList = curl_slist_append(headerList, line.c_str());
    if (headerList) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);
    prepareTransfer(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // The Bearer key never travels in the clear, nor to a place a redirect names.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!body.empty()) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
    }
    std::string received;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendResponseBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    CURLcode code = curl_easy_perform(handle);
    HttpResponse response{-1, ""};
    if (code != CURLE_OK) {
        response.text = curl_easy_strerror(code);
    } else {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        response = {static_cast<int32_t>(status), std::move(received)};
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(headerList);
    return response;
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
    if (response.status != 200)
        throw std::runtime_error("OpenAI HTTP " + std::to_string(response.status) + ": " + response.text);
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
