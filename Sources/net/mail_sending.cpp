/*
 * Turns a JSON mail request into one synchronous SMTP transfer through libcurl, or into a file
 * holding the same lines. Send_Mail reads and checks the request, sets up the curl handle, has the
 * message built in memory and wraps it in a MessageLines, which is then drained once: by the debug
 * loop or, during curl_easy_perform, by uploadLineCallback. A malformed request leaves as an
 * exception, while a failed transfer, a failed debug file or a message past the limit comes back
 * as text.
 */
#include "net/mail_sending.h"
#include "common/files/file_layer.h"

#include <curl/curl.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "ca_bundle/ca_bundle.h"
#include "common/console_output.h"
#include "common/text_room.h"
#include "library/text_builtins.h"
#include "net/http_client.h"
#include "net/mime_message.h"

namespace {

struct HandleCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Has static lifetime because member returns a reference to it for an absent key.
const nlohmann::json nullValue;

constexpr size_t debugWriteBatch = size_t{64} << 10;

// The member, or null when the value is no object or lacks the key.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullValue;
    const auto found = object.find(key);
    return found == object.end() ? nullValue : *found;
}

// The fallback stands in only for an absent key. A present value of another type throws the
// library's type error: "port": "465" is read, "port": 465 is not. A value that is no object
// throws too, since member then yields null.
std::string textMember(const nlohmann::json& object, const char* key, const std::string& fallback) {
    const nlohmann::json& value = member(object, key);
    if (object.is_object() && !object.contains(key)) return fallback;
    return value.get<std::string>();
}

// Whether useSSL asks for TLS. Only a word that plainly says no gives a plain session; a yes word asks for TLS,
// and any other text is refused before anything is sent, so that a spelling nobody foresaw never sends the
// password in the clear. Letter case and the spaces around the word do not count.
bool asksForTls(const std::string& value) {
    std::string word = value;
    trimText(word, 0);
    // Only ASCII letters are lowered, by hand, so the process's locale cannot change which words
    // match.
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const char* const noWords[] = {"no", "false", "0", "off", "none", ""};
    static const char* const yesWords[] = {"yes", "true", "1", "on", "y", "tls", "ssl", "starttls"};
    for (const char* no : noWords)
        if (word == no) return false;
    for (const char* yes : yesWords)
        if (word == yes) return true;
    throw std::runtime_error("Invalid useSSL value in Send_mail server object (neither yes nor no): " + value);
}

// curl_slist_append returns null on failure and leaves the old list alone, so the unique_ptr still
// owns and frees it. On success it returns the list's head, which after the first append is the
// pointer already held; without the release, reset would free the very list it is being given.
void appendRecipient(std::unique_ptr<curl_slist, ListCloser>& list, const std::string& address) {
    curl_slist* grown = curl_slist_append(list.get(), address.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

// Fixes the separator, so that this split has the same signature as splitAddressList and
// readMailList can pick either through one function pointer.
std::vector<std::string> splitAtEveryComma(const std::string& text) { return splitString(text, ','); }

}  // namespace

std::vector<std::string> readMailList(const nlohmann::json& request, const std::string& key) {
    const nlohmann::json& value = member(request, key.c_str());
    // A path is cut at every comma; an address list only between addresses ("Lee, Ann" <ann@x> is one).
    std::vector<std::string> (*const split)(const std::string&) = key == "attachments" ? splitAtEveryComma : splitAddressList;
    std::vector<std::string> list;
    if (value.is_string()) return split(value.get_ref<const std::string&>());
    if (!value.is_array()) return list;
    for (const nlohmann::json& element : value) {
        if (!element.is_string()) continue;
        for (std::string& piece : split(element.get_ref<const std::string&>())) list.push_back(std::move(piece));
    }
    return list;
}

std::string stripHtmlTags(const std::string& text) {
    // Each "<" up to the next ">" goes; a "<" without a later ">" ends the tags.
    std::string out;
    // The result is never longer than the input, so this one reservation is enough. "a<b>c</b> <
    // d" becomes "ac < d".
    out.reserve(text.size());
    size_t from = 0;
    for (;;) {
        const size_t open = text.find('<', from);
        // Without a "<", close becomes npos as well, so the single test below covers both a
        // missing "<" and a missing ">".
        const size_t close = open == std::string::npos ? open : text.find('>', open + 1);
        if (close == std::string::npos) {
            out.append(text, from, std::string::npos);
            return out;
        }
        out.append(text, from, open - from);
        from = close + 1;
    }
}

// An object names its bodies itself, and the plain one is derived from the HTML only when it is
// absent or empty. A string counts as HTML only when it contains exactly "<html>". Any other kind
// of value leaves both bodies empty, which buildMailMessage turns into an empty text/plain mail.
MailBodies selectMailBodies(const nlohmann::json& request) {
    MailBodies bodies;
    const nlohmann::json& body = member(request, "body");
    if (body.is_object()) {
        if (body.contains("html")) bodies.html = body["html"].get<std::string>();
        if (body.contains("plain")) bodies.plain = body["plain"].get<std::string>();
        if (!bodies.html.empty() && bodies.plain.empty()) bodies.plain = stripHtmlTags(bodies.html);
    } else if (body.is_string()) {
        const std::string& text = body.get_ref<const std::string&>();
        if (text.find("<html>") != std::string::npos) {
            bodies.html = text;
            bodies.plain = stripHtmlTags(text);
        } else {
            bodies.plain = text;
        }
    }
    return bodies;
}

size_t uploadLineCallback(char* buffer, size_t size, size_t count, void* data) {
    auto& lines = *static_cast<MessageLines*>(data);
    if (size == 0 || count == 0 || size * count == 0) return 0;
    // Returning 0 tells libcurl that the upload is complete.
    if (!lines.next(lines.current)) return 0;
    const std::string& line = lines.current;
    // next has already moved past this line and no remainder is kept, so a line larger than
    // libcurl's buffer cannot be continued in a later call. The abort makes curl_easy_perform fail
    // instead of sending a shortened line.
    if (size * count < line.size()) return CURL_READFUNC_ABORT;
    std::memcpy(buffer, line.data(), line.size());
    return line.size();
}

std::string Send_Mail(const nlohmann::json& request, size_t limit) {
    std::unique_ptr<CURL, HandleCloser> handle(curl_easy_init());
    if (!handle) return "could not create an curl instance";
    CURL* h = handle.get();

    // An absent subject or from throws the type error here, before the server object is looked at;
    // the "Missing the tags" check below therefore sees only an empty from or an empty recipient
    // list.
    const std::string subject = member(request, "subject").get<std::string>();
    const std::string from = member(request, "from").get<std::string>();
    const std::vector<std::string> to = readMailList(request, "to");
    const std::vector<std::string> cc = readMailList(request, "cc");
    const std::vector<std::string> bcc = readMailList(request, "bcc");
    const std::vector<std::string> attachments = readMailList(request, "attachments");
    // The key's presence alone selects the debug file; the server object and its login are still
    // required and checked.
    const bool debugging = request.is_object() && request.contains("debugg");
    const std::string debugPath = debugging ? request["debugg"].get<std::string>() : std::string();

    if (!request.is_object() || !request.contains("server")) throw std::runtime_error("Missing server config in Send_Mail function");
    const nlohmann::json& server = request["server"];
    server.get<nlohmann::json::object_t>();  // anything else fails with the library's type error
    const std::string host = textMember(server, "host", "");
    const std::string user = textMember(server, "user", "");
    const std::string password = textMember(server, "password", "");
    const std::string port = textMember(server, "port", "587");
    const std::string useSsl = textMember(server, "useSSL", "Yes");
    if (host.empty() || user.empty() || password.empty())
        throw std::runtime_error("Missing host, user or password in Send_mail server object");
    if (from.empty() || to.empty()) throw std::runtime_error("Missing the tags: from or to, in Send_mail JSON object");
    const bool tls = asksForTls(useSsl);

    selectCaBundle(h);
    std::string url;
    if (tls) {
        // On 587 STARTTLS is required, never tried: a server or a man in the middle that offers none must not
        // receive the login in the clear.
        url = (port == "587" ? "smtp://" : "smtps://") + host + ":" + port;
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    } else {
        url = "smtp://" + host + ":" + port;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());

    // The envelope's recipients: to, cc and bcc alike, each reduced to the bare "<address>" form.
    // libcurl keeps only the pointer to this list, so it must live until curl_easy_perform has
    // returned.
    std::unique_ptr<curl_slist, ListCloser> recipients;
    for (const auto* list : {&to, &cc, &bcc})
        for (const std::string& address : *list) appendRecipient(recipients, parseMailAddress(address, false));
    const std::string sender = parseMailAddress(from, false);
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);

    MailBodies bodies = selectMailBodies(request);
    // The bcc list is deliberately not passed on, so those addresses appear in the envelope but in
    // no header. The values are matched to fields by position, and neighbours share a type:
    // swapping to with cc, or html with plain, would still compile.
    MailContent content{from, to, cc, subject, std::move(bodies.html), std::move(bodies.plain), attachments};
    std::string message;
    // Only the size limit becomes an answer here; a bad address or an unreadable attachment passes
    // through to the caller as an exception.
    try {
        message = buildMailMessage(std::move(content), limit);
    } catch (const TextLimitReached&) {
        return "Send mail failed: the message would exceed " + std::to_string(limit) + " bytes\n";
    }
    MessageLines lines(std::move(message));

    // The debug branch returns before curl_easy_perform, so no connection is made and "OK" means
    // the file was written.
    if (debugging) {
        files::ReplacingFile file;
        if (file.begin(debugPath)) {
            consoleOutput << "Error opening debug file: " << debugPath << "\n";
            return "Send mail failed: Cannot write debug file: " + debugPath + "\n";
        }
        // Written a batch of lines at a time: a message of a gigabyte is some fourteen million lines.
        files::Failure failed;
        std::string batch;
        while (!failed && lines.next(lines.current)) {
            batch += lines.current;
            // A batch may pass 65536 bytes by part of its last line; what remains after the loop
            // is written below.
            if (batch.size() >= debugWriteBatch) {
                failed = file.write(batch);
                batch.clear();
            }
        }
        if (!failed && !batch.empty()) failed = file.write(batch);
        // A full disk shows only here: the message is not in the file, so the send has failed.
        if (failed || file.commit()) return "Send mail failed: Cannot write debug file: " + debugPath + "\n";
        return "OK";
    }
    curl_easy_setopt(h, CURLOPT_READFUNCTION, uploadLineCallback);
    // libcurl hands this pointer back to uploadLineCallback as its data argument, so it must point
    // to a MessageLines that outlives the transfer.
    curl_easy_setopt(h, CURLOPT_READDATA, &lines);
    applyTransferLimits(h);
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) return std::string("Send mail failed: ") + curl_easy_strerror(result) + "\n";
    return "OK";
}
