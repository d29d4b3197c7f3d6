#pragma once
// send_email: a JSON mail request sent to an SMTP server through libcurl, or written to a debug file.
#include <nlohmann/json.hpp>

#include "net/mime_message.h"  // mailMessageLimit

#include <string>
#include <vector>

// "OK", "could not create an curl instance" or "Send mail failed: " + libcurl's text + "\n". A message past
// limit bytes is not sent (nor written): "Send mail failed: the message would exceed <limit> bytes\n", at once
// when the attachments' files alone pass it. A bad request throws: the JSON library's type errors, the
// missing-field errors, a useSSL that is no yes or no word, a bad address, an unreadable file.
std::string Send_Mail(const nlohmann::json& request, size_t limit = mailMessageLimit);

// A text split at "," (for "to", "cc" and "bcc" at commas and semicolons outside quotes and angle brackets), or
// the split texts of an array (other elements skipped); anything else is empty.
std::vector<std::string> readMailList(const nlohmann::json& request, const std::string& key);

struct MailBodies {
    std::string html, plain;
};
MailBodies selectMailBodies(const nlohmann::json& request);
std::string stripHtmlTags(const std::string& text);

// libcurl's read callback: one whole line of the MessageLines per call.
size_t uploadLineCallback(char* buffer, size_t size, size_t count, void* lines);
