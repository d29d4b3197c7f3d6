#pragma once
// The Internet message of a mail request: the header block, the MIME body for plain text, HTML with inline
// images and attachments, and the cut into the lines the SMTP upload sends.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/container_types.h"  // fileNameOfPath

struct MailContent {
    std::string from;
    std::vector<std::string> to, cc;  // bcc never reaches the message
    std::string subject, html, plain;
    std::vector<std::string> attachments;
};

struct InlineImage {
    std::string path, fileName, contentId, mimeType;
    std::string content;  // the file's bytes, read once when the picture was recognised
};

// The lines of a message, each ending in CR LF, and how many the upload has handed out.
struct MessageLines {
    std::vector<std::string> lines;
    size_t readPosition = 0;
};

// Throws "Invalid e-mail address: " + text or "Cannot open file: " + path.
std::string buildMailMessage(MailContent content);
// Lines above 800 bytes are cut before a space, which begins the next piece, so a cut header line becomes a
// folded continuation and nothing is lost.
MessageLines messageLines(const std::string& message);
// Quoted-printable (header mode off) or RFC 2047 encoded words folded before column 76 (header mode on); an
// encoded word never splits a UTF-8 character.
std::string encodeHeaderWord(const std::string& text, int32_t startColumn, bool headerMode);
// "<address>" (display form off) or the name and " <address>"; a text that is not one address throws
// std::runtime_error "Invalid e-mail address: " + text. The name stays as written where it reads as one name;
// one with a comma or another special character outside quotes is written quoted, one that needs encoding
// as encoded words of its unquoted text (specials encoded too).
std::string parseMailAddress(const std::string& text, bool displayForm);
// An address list cut at each comma outside quotes and angle brackets (RFC 5322): "Lee, Ann" <a@x>, b@y gives
// two pieces. No empty last piece after a final comma; the pieces keep their spaces.
std::vector<std::string> splitAddressList(const std::string& text);
std::string mimePart(const std::string& boundary, const std::string& contentType, const std::string& body);
// Rewrites every <img ... src="file://path"> whose file is a picture stb_image knows to <img src="cid:id">, one
// image a match, in order; any other file's tag stays as written. A file that cannot be read throws
// "Cannot open file: " + path.
std::vector<InlineImage> inlineImagesToCid(std::string& html);
std::string mimeTypeForFile(const std::string& fileName);
// A file-name parameter of Content-Disposition ("filename") or Content-Type ("name"): a quoted string with
// quotes and backslashes escaped, or, for a name holding bytes outside printable ASCII, RFC 2231's
// attribute*=utf-8''percent-encoded form, so that mail readers get back exactly the name given.
std::string fileNameParameter(const std::string& attribute, const std::string& name);
std::string makeMessageId(const std::string& envelopeSender);
std::string mailDateText();
// The whole file into bytes when it is a picture the picture reader knows; false, with only its header read,
// when it is not. A file that cannot be read throws "Cannot open file: " + path.
bool readPictureFile(const std::string& path, std::string& bytes);
std::string readFileBase64(const std::string& path);

// Test seam: when set, these replace the random UUIDs and the clock (seconds since 1970, UTC) of messages.
extern std::function<std::string()> mailUuidSource;
extern std::function<int64_t()> mailClockSource;
