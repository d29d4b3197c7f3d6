#pragma once
// The chat-completion request of the AI translation: the JSON body, the endpoint with its two header lines and
// Morvex's HTTPS routine, which sends through the tree's one HTTP client with the bounds of one batch's reply.
#include "net/http_transfer.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The longest reply taken: a batch of 50 entries comes back in far less, so an endless or huge answer fails as
// "Response too large" instead of taking all memory.
constexpr size_t chatReplyLimit = size_t{8} << 20;
// The most of an error reply quoted in the error's text.
constexpr size_t quotedErrorBodyLimit = 4096;

// The reply's "message.content"; a status other than 200 or a malformed reply throws.
std::string chatCompletion(const std::string& key, const std::string& model, const std::string& systemPrompt,
                           const std::string& userContent);
// POST to $MORVEX_AI_BASE_URL (default https://api.openai.com) + "/v1/chat/completions".
HttpResponse postChatRequest(const std::string& key, const nlohmann::json& request);
// HTTPS only (the key travels only over verified TLS), no redirects, a reply of at most chatReplyLimit bytes, the
// stall and total-time limits of every transfer; the status is the response's code, -1 with the failure's text
// when there is none. Never throws for network or HTTP failures.
HttpResponse httpsRequest(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                          const std::string& method);
