#pragma once
// The chat-completion request of the AI translation: the JSON body, the endpoint with its two header lines and
// Morvex's one HTTPS routine.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct HttpResponse {
    int32_t status;    // the HTTP status, or -1 when no response was obtained
    std::string text;  // the body, or libcurl's error text for -1
};

// The reply's "message.content"; a status other than 200 or a malformed reply throws.
std::string chatCompletion(const std::string& key, const std::string& model, const std::string& systemPrompt,
                           const std::string& userContent);
// POST to $MORVEX_AI_BASE_URL (default https://api.openai.com) + "/v1/chat/completions".
HttpResponse postChatRequest(const std::string& key, const nlohmann::json& request);
// HTTPS only, no redirects; never throws for network or HTTP failures.
HttpResponse httpsRequest(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                          const std::string& method);
size_t appendResponseBody(char* data, size_t size, size_t count, void* body);
