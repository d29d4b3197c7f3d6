#include "net/mime_message.h"
#include "common/files/file_layer.h"
#include <fcntl.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>
#include <istream>

#include <boost/regex.hpp>

#include <algorithm>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/random_uuid.h"
#include "library/container_types.h"
#include "library/image_size.h"

std::function<std::string()> mailUuidSource;
std::function<int64_t()> mailClockSource;

namespace {

constexpr const char* plainType = "text/plain; charset=\"UTF-8\"";
constexpr const char* htmlType = "text/html; charset=\"UTF-8\"";
constexpr const char* encodedWordStart = "=?UTF-8?Q?";

// ECMAScript's meaning of "." and "^" (no line terminator matched, no line-start anchors), without the
// recursion of std::regex, so that a body of megabytes cannot exhaust the stack.
const boost::match_flag_type ecmaFlags = boost::match_single_line | boost::match_not_dot_newline;

std::string uuidText() { return mailUuidSource ? mailUuidSource() : randomUuidText(); }

bool isLiteral(unsigned char c) {
    return c == '\n' || c == '\r' || (c >= 0x21 && c <= 0x7E && c != '=' && c != '@');
}
bool isBlank(unsigned char c) { return c == '\t' || c == ' '; }

// "=" and two upper-case hex digits (quoted-printable), or "%" and the digits (RFC 2231).
void appendEncoded(std::string& out, unsigned char c, char escape = '=') {
    static const char digits[] = "0123456789ABCDEF";
    out += escape;
    out += digits[c >> 4];
    out += digits[c & 0x0F];
}

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "To: " or "Cc: " and the display forms, folded before the running width reaches 74.
std::string addressHeader(const char* name, const std::vector<std::string>& addresses) {
    std::string line = name;
    size_t width = 0;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const std::string shown = parseMailAddress(addresses[i], true);
        if (i == 0) {
            line += shown;
            width = line.size();
        } else if (width + shown.size() < 74) {
            line += ", " + shown;
            width += shown.size() + 2;
        } else {
            line += ",\r\n\t" + shown;
            width = shown.size() + 6;
        }
    }
    return line + "\r\n";
}

std::string qp(const std::string& text) { return encodeHeaderWord(text, 0, false); }

// The characters that end a word of a display name (RFC 5322's specials; "." is allowed in names).
bool isNameSpecial(unsigned char c) { return std::string_view("()<>[]:;@\\,\"").find(static_cast<char>(c)) != std::string_view::npos; }

// RFC 2047 Q-encoded words of a header text (or the text itself where it needs none, see encodeHeaderWord).
// In a `phrase` (a display name) the specials are encoded too, since a reader splits the address list at them.
std::string headerWords(const std::string& text, int32_t startColumn, bool phrase) {
    const size_t n = text.size();
    bool plain = true;
    for (unsigned char c : text)
        if (c == '\r' || c == '\n' || (!isLiteral(c) && !isBlank(c))) plain = false;
    if (plain && static_cast<int64_t>(startColumn) + 12 + static_cast<int64_t>(n) - 1 < 76) return text;
    std::string out = encodedWordStart;
    int64_t k = static_cast<int64_t>(startColumn) + 12;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool literal = isLiteral(c) && c != '\r' && c != '\n' && c != '?' && c != '_' && !(phrase && isNameSpecial(c));
        if (literal) {
            out += static_cast<char>(c);
            k += 1;
        } else {
            appendEncoded(out, c);
            k += 3;
        }
        // A word ends only after the last byte of a character, so every word decodes to whole characters.
        if (k >= 76 && i + 1 < n && !isContinuationByte(static_cast<unsigned char>(text[i + 1]))) {
            out += "?=\r\n\t";
            out += encodedWordStart;
            k = 15;
        }
    }
    return out + "?=";
}

// The name as written, without the quotes when it is one quoted string ("Lee, Ann" is Lee, Ann).
std::string unquotedName(const std::string& name) {
    if (name.size() < 2 || name.front() != '"' || name.back() != '"') return name;
    std::string text;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        if (name[i] == '\\' && i + 2 < name.size()) ++i;
        else if (name[i] == '"') return name;  // two quoted strings, or a quote escaping the last one
        text += name[i];
    }
    return text;
}

// Whether the name reads as one display name as written: every special character inside a closed quoted
// string, so that a comma or a semicolon never splits the header's address list.
bool readsAsOneName(const std::string& name) {
    bool quoted = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (isNameSpecial(c)) {
            return false;
        }
    }
    return !quoted;
}

// A display name in a header: as written when it reads as one name and needs no encoding; quoted (with "\"
// before each quote and backslash) when a special character stands outside quotes; as encoded words of the
// unquoted name when it needs encoding, the specials encoded too, since an encoded word in a quoted string
// is not decoded.
std::string displayNameText(const std::string& name) {
    const std::string text = unquotedName(name);
    std::string encoded = headerWords(text, 0, true);
    if (encoded != text) return encoded;
    if (readsAsOneName(name)) return name;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// RFC 2231's attribute-char: printable ASCII except the specials of a parameter value, "*", "'" and "%".
bool isAttributeCharacter(unsigned char c) {
    return c > 0x20 && c < 0x7F && std::string_view("()<>@,;:\\\"/[]?=*'%").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string imagePart(const std::string& boundary, const InlineImage& image) {
    return "--" + boundary + "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: inline; " +
           fileNameParameter("filename", image.fileName) + "\r\nContent-Type: " + image.mimeType + "; " +
           fileNameParameter("name", image.fileName) + "\r\nContent-ID: <" + image.contentId + ">\r\n\r\n" +
           base64EncodeWrapped(image.content) + "\r\n";
}

std::string attachmentParts(const std::string& mixed, const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& path : paths) {
        const std::string data = readFileBase64(path);
        out += "--" + mixed +
               "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; " +
               fileNameParameter("filename", fileNameOfPath(path)) + "\r\n\r\n" + data + "\r\n";
    }
    return out + "--" + mixed + "--\r\n";
}

}  // namespace

std::string encodeHeaderWord(const std::string& text, int32_t startColumn, bool headerMode) {
    const size_t n = text.size();
    std::string out;
    if (!headerMode) {
        int64_t k = startColumn;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n') {
                out += '\n';
                k = 0;
                continue;
            }
            if (isBlank(c)) {
                const bool beforeBreak = i + 1 == n || text[i + 1] == '\r' || text[i + 1] == '\n';
                if (beforeBreak) {
                    appendEncoded(out, c);
                    k += 3;
                } else {
                    out += static_cast<char>(c);
                    k += 1;
                }
            } else if (isLiteral(c) && (c != '\r' || (i + 1 < n && text[i + 1] == '\n'))) {
                out += static_cast<char>(c);
                k += 1;
            } else {
                // A CR of its own too: a server may take it for a line end, and a "." behind it for the end
                // of the data.
                appendEncoded(out, c);
                k += 3;
            }
            if (k >= 76) {
                out += "=\r\n";
                k = 0;
            }
        }
        return out;
    }
    return headerWords(text, startColumn, false);
}

std::vector<std::string> splitAddressList(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    bool quoted = false, bracketed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (bracketed) {
            bracketed = c != '>';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            bracketed = true;
        } else if (c == ',') {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::string parseMailAddress(const std::string& text, bool displayForm) {
    static const boost::regex pattern(R"((.*?)\s*(?:<)?([^<\s]+@[^>\s]+)(?:>)?)", boost::regex::ECMAScript);
    boost::smatch match;
    if (!boost::regex_match(text, match, pattern, ecmaFlags)) throw std::runtime_error("Invalid e-mail address: " + text);
    const std::string name = trimBlanks(match[1].str());
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on "<" + a temporary text.
    std::string address = "<";
    address += match[2].str();
    address += '>';
    if (!displayForm || name.empty()) return address;
    return displayNameText(name) + " " + address;
}

std::string mimePart(const std::string& boundary, const std::string& contentType, const std::string& body) {
    return "--" + boundary + "\r\nContent-Type: " + contentType +
           "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + body + "\r\n";
}

std::vector<InlineImage> inlineImagesToCid(std::string& html) {
    static const boost::regex pattern(R"re(<img[^>]+src\s*=\s*"file://([^"]+)")re", boost::regex::ECMAScript);
    std::vector<InlineImage> images;
    size_t from = 0;
    boost::smatch match;
    while (from <= html.size() &&
           boost::regex_search(html.cbegin() + static_cast<std::ptrdiff_t>(from), html.cend(), match, pattern, ecmaFlags)) {
        const size_t start = static_cast<size_t>(match[0].first - html.cbegin());
        InlineImage image;
        image.path = match[1].str();
        // The HTML may come from data: only a picture leaves with the mail, never any file the host can read.
        if (!readPictureFile(image.path, image.content)) {
            from = start + static_cast<size_t>(match.length(0));
            continue;
        }
        image.fileName = fileNameOfPath(image.path);
        image.contentId = uuidText();
        image.mimeType = mimeTypeForFile(image.fileName);
        const std::string replacement = "<img src=\"cid:" + image.contentId + "\"";
        html.replace(start, static_cast<size_t>(match.length(0)), replacement);
        from = start + replacement.size();
        images.push_back(std::move(image));
    }
    return images;
}

std::string fileNameParameter(const std::string& attribute, const std::string& name) {
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F;
    });
    if (plain) {
        std::string quoted = attribute + "=\"";
        for (char c : name) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }
    std::string extended = attribute + "*=utf-8''";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAttributeCharacter(byte)) extended += c;
        else appendEncoded(extended, byte, '%');
    }
    return extended;
}

std::string mimeTypeForFile(const std::string& fileName) {
    static const std::map<std::string, std::string> types = {
        {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},   {"gif", "image/gif"},
        {"html", "text/html"}, {"htm", "text/html"},   {"txt", "text/plain"}, {"pdf", "application/pdf"}};
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    std::string extension = fileName.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto found = types.find(extension);
    return found == types.end() ? "application/octet-stream" : found->second;
}

std::string makeMessageId(const std::string& envelopeSender) {
    std::string domain;
    const size_t at = envelopeSender.find('@');
    if (at != std::string::npos) {
        domain = envelopeSender.substr(at + 1);
        domain = domain.substr(0, domain.find('>'));
    }
    std::string id = "<";  // appended piece by piece, as the address above
    id += uuidText();
    id += '@';
    id += domain;
    id += '>';
    return id;
}

std::string mailDateText() {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = mailClockSource ? static_cast<time_t>(mailClockSource()) : std::time(nullptr);
    std::tm fields{};
    gmtime_r(&now, &fields);
    // Names from our own tables: the host process may have set any locale.
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[fields.tm_wday], fields.tm_mday,
                  months[fields.tm_mon], fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

namespace {

// The rest of the open file (up to the layer's limit); "Cannot open file: " + path when it cannot be read.
std::string readRest(const files::Descriptor& file, const std::string& path) {
    std::string bytes;
    if (files::readAll(file.get(), bytes)) throw std::runtime_error("Cannot open file: " + path);
    return bytes;
}

}  // namespace

bool readPictureFile(const std::string& path, std::string& bytes) {
    // A device or FIFO is no picture: the src stays as written, as for any other file that is none.
    files::Descriptor file;
    const files::Failure failed = files::openForReading(path, file);
    if (failed.step == files::Failure::notRegular && failed.error != EISDIR) return false;
    if (failed) throw std::runtime_error("Cannot open file: " + path);
    {
        // Judged from the header alone, so that no other file is read whole; the stream reads a second
        // descriptor of the same open file, which it closes.
        const int judged = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
        if (judged < 0) throw std::runtime_error("Cannot open file: " + path);
        __gnu_cxx::stdio_filebuf<char> buffer(judged, std::ios::in | std::ios::binary);
        std::istream header(&buffer);
        if (!isKnownPicture(header)) return false;
    }
    if (::lseek(file.get(), 0, SEEK_SET) != 0) throw std::runtime_error("Cannot open file: " + path);
    bytes = readRest(file, path);
    return true;
}

std::string readFileBase64(const std::string& path) {
    // Through the file layer: a folder, a FIFO or a device is refused at once, never waited on.
    files::Descriptor file;
    if (files::openForReading(path, file)) throw std::runtime_error("Cannot open file: " + path);
    return base64EncodeWrapped(readRest(file, path));
}

std::string buildMailMessage(MailContent content) {
    std::string message = "From: " + parseMailAddress(content.from, true) + "\r\n";
    message += addressHeader("To: ", content.to);
    if (!content.cc.empty()) message += addressHeader("Cc: ", content.cc);
    message += "Message-ID: " + makeMessageId(parseMailAddress(content.from, false)) + "\r\n";
    message += "Date: " + mailDateText() + "\r\n";
    message += "Subject: " + encodeHeaderWord(content.subject, 9, true) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "X-Mailer: ZEV-Plugin for Claris FileMaker (1.7.8.4)\r\n";

    const std::string mixed = "ZEV-Plugin-Mail=MX_" + uuidText() + "_";
    const std::string alternative = "ZEV-Plugin-Mail=ALT_" + uuidText() + "_";
    const std::string related = "ZEV-Plugin-Mail=REL_" + uuidText() + "_";
    const bool hasHtml = !content.html.empty();
    const std::vector<InlineImage> images = hasHtml ? inlineImagesToCid(content.html) : std::vector<InlineImage>{};
    const bool hasImages = !images.empty();
    const bool hasAttachments = !content.attachments.empty();

    if (!hasHtml) {
        if (!hasAttachments)
            return message + "Content-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n\r\n" +
                   qp(content.plain);
        return message + "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n\r\n\r\n" +
               mimePart(mixed, plainType, qp(content.plain)) + attachmentParts(mixed, content.attachments);
    }
    if (!hasImages) {
        const std::string section = "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"\r\n\r\n\r\n" +
                                    mimePart(alternative, plainType, qp(content.plain)) +
                                    mimePart(alternative, htmlType, qp(content.html)) + "--" + alternative + "--\r\n\r\n\r\n";
        if (!hasAttachments) return message + section;
        return message + "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n\r\n\r\n" + "--" + mixed + "\r\n" +
               section + attachmentParts(mixed, content.attachments);
    }
    std::string withImages = mimePart(alternative, plainType, qp(content.plain)) + "--" + alternative + "\r\n" +
                             "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + related +
                             "\"\r\n\r\n\r\n" + mimePart(related, htmlType, qp(content.html));
    for (const InlineImage& image : images) withImages += imagePart(related, image);
    withImages += "--" + related + "--\r\n\r\n" + "--" + alternative + "--\r\n\r\n";
    if (!hasAttachments)
        return message + "Content-Type: multipart/alternative;\r\n\tboundary=\"" + alternative + "\"\r\n\r\n\r\n" + withImages;
    return message + "Content-Type: multipart/mixed;\r\n\tboundary=\"" + mixed + "\"\r\n\r\n\r\n" + "--" + mixed + "\r\n" +
           "Content-Type: multipart/alternative;\r\n\tboundary=\"" + alternative + "\"\r\n" +
           "Content-Transfer-Encoding: 7bit\r\n\r\n" + withImages + "\r\n" + attachmentParts(mixed, content.attachments);
}

MessageLines messageLines(const std::string& message) {
    std::string normal;
    normal.reserve(message.size() + message.size() / 32);
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) normal += '\r';
        normal += message[i];
        // Every line the server reads ends in CR LF: a CR of its own ends one as well.
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] != '\n') normal += '\n';
    }
    MessageLines result;
    size_t start = 0;
    while (start < normal.size()) {
        size_t end = normal.find('\n', start);
        if (end == std::string::npos) end = normal.size();
        const std::string_view line(normal.data() + start, end - start);
        start = end + 1;
        const bool endsWithCr = !line.empty() && line.back() == '\r';
        if (line.size() <= 800) {
            result.lines.emplace_back(line);
            result.lines.back() += endsWithCr ? "\n" : "\r\n";
            continue;
        }
        const std::string_view body = endsWithCr ? line.substr(0, line.size() - 1) : line;
        size_t s = 0;
        for (;;) {
            const size_t space = line.size() - s < 801 ? std::string_view::npos : body.find(' ', s + 800);
            if (space == std::string_view::npos) {
                result.lines.emplace_back(body.substr(s));
                result.lines.back() += "\r\n";
                break;
            }
            result.lines.emplace_back(body.substr(s, space - s));
            result.lines.back() += "\r\n";
            s = space;  // the space begins the next piece: a folded continuation
        }
    }
    return result;
}
