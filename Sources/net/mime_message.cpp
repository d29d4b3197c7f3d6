#include "net/mime_message.h"
#include "common/files/file_layer.h"
#include <fcntl.h>
#include <sys/stat.h>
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
#include "common/text_room.h"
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
template <class Out>
void appendEncoded(Out& out, unsigned char c, char escape = '=') {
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

// The message as it is built, held to its limit: every piece is counted before its room is taken, and the
// text grows within the limit a step at a time (text_room.h), so that it is never held twice while it grows.
// Past the limit it raises TextLimitReached.
class MessageText {
public:
    explicit MessageText(size_t limit) : limit_(limit) {}
    MessageText& operator+=(std::string_view piece) {
        if (piece.size() > limit_ - text_.size()) throw TextLimitReached(limit_);
        makeRoomWithin(text_, piece.size(), limit_);
        text_.append(piece);
        return *this;
    }
    MessageText& operator+=(char c) { return *this += std::string_view(&c, 1); }
    // Room for about more bytes still to come, taken at once (within the limit), so that a large part does
    // not make the text grow by doubling.
    void expect(uint64_t more) {
        makeRoomWithin(text_, static_cast<size_t>(std::min<uint64_t>(more, limit_ - text_.size())), limit_);
    }
    std::string take() { return std::move(text_); }

private:
    size_t limit_;
    std::string text_;
};

// Quoted-printable of a body (encodeHeaderWord with header mode off), appended to out.
template <class Out>
void appendQuotedPrintable(Out& out, const std::string& text, int32_t startColumn) {
    const size_t n = text.size();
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
            // A CR of its own too: a server may take it for a line end, and a "." behind it for the end of the
            // data.
            appendEncoded(out, c);
            k += 3;
        }
        if (k >= 76) {
            out += "=\r\n";
            k = 0;
        }
    }
}

// Wrapped base64 (base64EncodeWrapped) of the bytes that fill gives, appended to out a chunk at a time, so that
// the bytes are never held whole beside their text. fill appends up to the given count of the next bytes to its
// text and gives fewer only at the end. Every chunk but the last is a whole number of lines and of 3-byte
// groups, so the chunks' texts joined by line feeds are the text of all the bytes.
constexpr size_t base64ChunkBytes = base64WrappedLineLength / 4 * 3 * 1024;
template <class Fill>
void appendBase64Chunks(MessageText& out, Fill&& fill) {
    std::string chunk;
    for (bool first = true;; first = false) {
        chunk.clear();
        fill(chunk, base64ChunkBytes);
        if (chunk.empty()) return;
        if (!first) out += '\n';
        out += base64EncodeWrapped(chunk);
        if (chunk.size() < base64ChunkBytes) return;
    }
}

void appendBase64(MessageText& out, std::string_view bytes) {
    size_t at = 0;
    appendBase64Chunks(out, [&](std::string& chunk, size_t most) {
        const size_t count = std::min(most, bytes.size() - at);
        chunk.append(bytes.substr(at, count));
        at += count;
    });
}

// The file's bytes as wrapped base64, read a chunk at a time. Opened through the file layer: a folder, a FIFO or a
// device is refused at once, never waited on. A file that cannot be opened is "Cannot open file: " + path and the
// reason when it is there; a read that fails, "Cannot open file: " + path.
void appendFileBase64(MessageText& out, const std::string& path) {
    files::Descriptor file;
    if (const files::Failure failed = files::openForReading(path, file))
        throw std::runtime_error("Cannot open file: " + path + failed.reasonUnlessMissing());
    appendBase64Chunks(out, [&](std::string& chunk, size_t most) {
        while (chunk.size() < most) {
            size_t got = 0;
            if (files::readSome(file.get(), chunk, most - chunk.size(), got))
                throw std::runtime_error("Cannot open file: " + path);
            if (got == 0) return;
        }
    });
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

// Whether a byte of the kind stands outside the name's quoted strings; `leftOpen` tells whether the last
// quoted string is never closed.
template <typename Kind>
bool unquotedByte(const std::string& name, Kind kind, bool& leftOpen) {
    leftOpen = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (leftOpen) {
            if (c == '\\') ++i;
            else if (c == '"') leftOpen = false;
        } else if (c == '"') {
            leftOpen = true;
        } else if (kind(c)) {
            return true;
        }
    }
    return false;
}

// Whether the name reads as one display name as written: every special character inside a closed quoted
// string, so that a comma or a semicolon never splits the header's address list.
bool readsAsOneName(const std::string& name) {
    bool leftOpen = false;
    return !unquotedByte(name, isNameSpecial, leftOpen) && !leftOpen;
}

// Whether an "@" stands outside the name's quotes: "x@x.org y@y.org" is two addresses, never a name and an
// address.
bool nameHoldsAnAddress(const std::string& name) {
    bool leftOpen = false;
    return unquotedByte(name, [](unsigned char c) { return c == '@'; }, leftOpen);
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

// A body part in quoted-printable.
void appendMimePart(MessageText& out, const std::string& boundary, const char* contentType, const std::string& body) {
    out += "--";
    out += boundary;
    out += "\r\nContent-Type: ";
    out += contentType;
    out += "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    appendQuotedPrintable(out, body, 0);
    out += "\r\n";
}

void appendImagePart(MessageText& out, const std::string& boundary, const InlineImage& image) {
    out += "--" + boundary + "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: inline; " +
           fileNameParameter("filename", image.fileName) + "\r\nContent-Type: " + image.mimeType + "; " +
           fileNameParameter("name", image.fileName) + "\r\nContent-ID: <" + image.contentId + ">\r\n\r\n";
    appendBase64(out, image.content);
    out += "\r\n";
}

// An attachment part up to its base64 text.
std::string attachmentHeader(const std::string& mixed, const std::string& path) {
    return "--" + mixed +
           "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; " +
           fileNameParameter("filename", fileNameOfPath(path)) + "\r\n\r\n";
}

// The attachments' parts and the closing boundary; encodedSize is what their files' texts take by the sizes
// the files showed. Each file is opened and encoded as it comes, a chunk at a time: its bytes are never held
// whole.
void appendAttachmentParts(MessageText& out, const std::string& mixed, const std::vector<std::string>& paths,
                           uint64_t encodedSize) {
    uint64_t expected = encodedSize + mixed.size() + 6;
    for (const std::string& path : paths) expected += attachmentHeader(mixed, path).size() + 2;
    out.expect(expected);
    for (const std::string& path : paths) {
        out += attachmentHeader(mixed, path);
        appendFileBase64(out, path);
        out += "\r\n";
    }
    out += "--" + mixed + "--\r\n";
}

// The base64 text the attachments take, from the sizes their files show now, before any is read: a message
// whose attachments alone pass the limit is refused at once. (What a file holds when it is read is bounded
// again as it is encoded.) A path that names no regular file counts nothing here and fails when it is opened.
uint64_t attachmentsEncodedSize(const std::vector<std::string>& paths) {
    uint64_t total = 0;
    for (const std::string& path : paths) {
        struct stat status;
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
            total += base64EncodedSize(static_cast<uint64_t>(status.st_size), 0);
    }
    return total;
}

}  // namespace

std::string encodeHeaderWord(const std::string& text, int32_t startColumn, bool headerMode) {
    if (headerMode) return headerWords(text, startColumn, false);
    std::string out;
    appendQuotedPrintable(out, text, startColumn);
    return out;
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
        } else if (c == ',' || c == ';') {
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
    // Two addresses run together would reach the server as one (or the first as the second's name): refused, so
    // that no recipient is lost without a word.
    if (std::count(match[2].first, match[2].second, '@') != 1 || nameHoldsAnAddress(name))
        throw std::runtime_error("Invalid e-mail address: " + text);
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on "<" + a temporary text.
    std::string address = "<";
    address += match[2].str();
    address += '>';
    if (!displayForm || name.empty()) return address;
    return displayNameText(name) + " " + address;
}

std::vector<InlineImage> inlineImagesToCid(std::string& html, size_t limit) {
    static const boost::regex pattern(R"re(<img[^>]+src\s*=\s*"file://([^"]+)")re", boost::regex::ECMAScript);
    std::vector<InlineImage> images;
    uint64_t encoded = 0;  // the base64 text of the pictures read so far
    size_t from = 0;
    boost::smatch match;
    while (from <= html.size() &&
           boost::regex_search(html.cbegin() + static_cast<std::ptrdiff_t>(from), html.cend(), match, pattern, ecmaFlags)) {
        const size_t start = static_cast<size_t>(match[0].first - html.cbegin());
        InlineImage image;
        image.path = match[1].str();
        // The HTML may come from data: only a picture leaves with the mail, never any file the host can read.
        // At most the bytes whose text still fits: a picture past that is refused before it is read.
        const uint64_t room = limit - encoded;
        if (!readPictureFile(image.path, image.content, static_cast<size_t>(room / 4 * 3 + 2))) {
            from = start + static_cast<size_t>(match.length(0));
            continue;
        }
        encoded += base64EncodedSize(image.content.size(), 0);
        if (encoded > limit) throw TextLimitReached(limit);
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

// The rest of the open file, up to limit bytes (TextLimitReached past it, before the memory is taken);
// "Cannot open file: " + path when it cannot be read.
std::string readRest(const files::Descriptor& file, const std::string& path, size_t limit) {
    std::string bytes;
    const files::Failure failed = files::readAll(file.get(), bytes, limit);
    if (failed.step == files::Failure::tooLarge) throw TextLimitReached(limit);
    if (failed) throw std::runtime_error("Cannot open file: " + path + failed.reasonUnlessMissing());
    return bytes;
}

}  // namespace

bool readPictureFile(const std::string& path, std::string& bytes, size_t limit) {
    // A device or FIFO is no picture: the src stays as written, as for any other file that is none.
    files::Descriptor file;
    const files::Failure failed = files::openForReading(path, file);
    if (failed.step == files::Failure::notRegular && failed.error != EISDIR) return false;
    if (failed) throw std::runtime_error("Cannot open file: " + path + failed.reasonUnlessMissing());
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
    bytes = readRest(file, path, limit);
    return true;
}

std::string readFileBase64(const std::string& path, size_t limit) {
    MessageText text(limit);
    appendFileBase64(text, path);
    return text.take();
}

std::string buildMailMessage(MailContent content, size_t limit) {
    const uint64_t attachmentsSize = attachmentsEncodedSize(content.attachments);
    if (attachmentsSize > limit) throw TextLimitReached(limit);
    MessageText message(limit);
    message += "From: " + parseMailAddress(content.from, true) + "\r\n";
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
    const std::vector<InlineImage> images = hasHtml ? inlineImagesToCid(content.html, limit) : std::vector<InlineImage>{};
    const bool hasImages = !images.empty();
    const bool hasAttachments = !content.attachments.empty();

    // Every part is appended in its place, the attachments last.
    if (!hasHtml) {
        if (!hasAttachments) {
            message += "Content-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n\r\n";
            appendQuotedPrintable(message, content.plain, 0);
            return message.take();
        }
        message += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n\r\n\r\n";
        appendMimePart(message, mixed, plainType, content.plain);
    } else if (!hasImages) {
        if (hasAttachments) message += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n\r\n\r\n--" + mixed + "\r\n";
        message += "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"\r\n\r\n\r\n";
        appendMimePart(message, alternative, plainType, content.plain);
        appendMimePart(message, alternative, htmlType, content.html);
        message += "--" + alternative + "--\r\n\r\n\r\n";
    } else {
        if (hasAttachments)
            message += "Content-Type: multipart/mixed;\r\n\tboundary=\"" + mixed + "\"\r\n\r\n\r\n--" + mixed +
                       "\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + alternative +
                       "\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
        else
            message += "Content-Type: multipart/alternative;\r\n\tboundary=\"" + alternative + "\"\r\n\r\n\r\n";
        appendMimePart(message, alternative, plainType, content.plain);
        message += "--" + alternative + "\r\nContent-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" +
                   related + "\"\r\n\r\n\r\n";
        appendMimePart(message, related, htmlType, content.html);
        for (const InlineImage& image : images) appendImagePart(message, related, image);
        message += "--" + related + "--\r\n\r\n--" + alternative + "--\r\n\r\n";
        if (hasAttachments) message += "\r\n";
    }
    if (hasAttachments) appendAttachmentParts(message, mixed, content.attachments, attachmentsSize);
    return message.take();
}

MessageLines::MessageLines(std::string message) : message_(std::move(message)) {}

bool MessageLines::next(std::string& line) {
    if (cutFrom_ == std::string::npos) {
        if (position_ >= message_.size()) return false;
        // A line ends at LF, CR LF or a CR of its own (the last byte too); each becomes CR LF.
        const size_t end = message_.find_first_of("\r\n", position_);
        lineStart_ = position_;
        lineEnd_ = end == std::string::npos ? message_.size() : end;
        size_t after = lineEnd_;
        if (end != std::string::npos) after = message_.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        // The line's length as the server reads it, its CR counted.
        lineLength_ = lineEnd_ - lineStart_ + (end == std::string::npos ? 0 : 1);
        position_ = after;
        if (lineLength_ <= maximumLineLength) {
            line.assign(message_, lineStart_, lineEnd_ - lineStart_);
            line += "\r\n";
            return true;
        }
        cutFrom_ = 0;
    }
    // A long line, cut before the first space at least 800 bytes on; that space begins the next piece.
    const std::string_view body(message_.data() + lineStart_, lineEnd_ - lineStart_);
    const size_t s = cutFrom_;
    const size_t space = lineLength_ - s <= maximumLineLength ? std::string_view::npos : body.find(' ', s + maximumLineLength);
    line.assign(body.substr(s, space == std::string_view::npos ? std::string_view::npos : space - s));
    line += "\r\n";
    cutFrom_ = space;
    return true;
}

MessageLines messageLines(std::string message) { return MessageLines(std::move(message)); }
