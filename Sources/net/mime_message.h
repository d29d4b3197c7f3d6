#pragma once
// The Internet message of a mail request: the header block, the MIME body for plain text, HTML with inline
// images and attachments, and the cut into the lines the SMTP upload sends.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/container_types.h"  // fileNameOfPath

// The longest message a mail request builds unless the caller gives its own bound: the machine's text limit.
constexpr size_t mailMessageLimit = size_t{1} << 30;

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

// The lines of a message as the server reads them, each ending in CR LF, made one at a time from the message,
// which it holds: the message is never held a second time as its lines. A line ends at LF, CR LF or a CR of
// its own. Lines above 800 bytes are cut before a space, which begins the next piece, so a cut header line
// becomes a folded continuation and nothing is lost.
class MessageLines {
public:
    static constexpr size_t maximumLineLength = 800;
    explicit MessageLines(std::string message);
    // The next line into line; false at the end of the message.
    bool next(std::string& line);
    std::string current;  // the line the upload is handing out

private:
    std::string message_;
    size_t position_ = 0;                    // where the next line of the message starts
    size_t lineStart_ = 0, lineEnd_ = 0;     // the long line being cut, without its line end
    size_t lineLength_ = 0;                  // its length with its CR
    size_t cutFrom_ = std::string::npos;     // where its next piece starts; npos when no line is being cut
};

// The message held to limit bytes: a message whose attachments alone pass it, from the sizes of their files
// before any is read, is refused at once, and every part is counted as it is appended (the attachments are
// read and encoded a chunk at a time, their bytes never held whole); past it, TextLimitReached. Throws
// "Invalid e-mail address: " + text or "Cannot open file: " + path.
std::string buildMailMessage(MailContent content, size_t limit = mailMessageLimit);
MessageLines messageLines(std::string message);
// Quoted-printable (header mode off) or RFC 2047 encoded words folded before column 76 (header mode on); an
// encoded word never splits a UTF-8 character.
std::string encodeHeaderWord(const std::string& text, int32_t startColumn, bool headerMode);
// "<address>" (display form off) or the name and " <address>"; a text that is not one address throws
// std::runtime_error "Invalid e-mail address: " + text (so is an address with two "@" and a name with an "@"
// outside quotes, two addresses run together). The name stays as written where it reads as one name;
// one with a comma or another special character outside quotes is written quoted, one that needs encoding
// as encoded words of its unquoted text (specials encoded too).
std::string parseMailAddress(const std::string& text, bool displayForm);
// An address list cut at each comma or semicolon (Outlook's separator) outside quotes and angle brackets:
// "Lee, Ann" <a@x>; b@y gives two pieces. No empty last piece after a final separator; the pieces keep their
// spaces.
std::vector<std::string> splitAddressList(const std::string& text);
// Rewrites every <img ... src="file://path"> whose file is a picture stb_image knows to <img src="cid:id">, one
// image a match, in order; any other file's tag stays as written. A file that cannot be read throws
// "Cannot open file: " + path. The pictures' base64 texts together are held to limit bytes: a picture past
// what is left raises TextLimitReached before it is read.
std::vector<InlineImage> inlineImagesToCid(std::string& html, size_t limit = mailMessageLimit);
std::string mimeTypeForFile(const std::string& fileName);
// A file-name parameter of Content-Disposition ("filename") or Content-Type ("name"): a quoted string with
// quotes and backslashes escaped, or, for a name holding bytes outside printable ASCII, RFC 2231's
// attribute*=utf-8''percent-encoded form, so that mail readers get back exactly the name given.
std::string fileNameParameter(const std::string& attribute, const std::string& name);
std::string makeMessageId(const std::string& envelopeSender);
std::string mailDateText();
// The whole file into bytes when it is a picture the picture reader knows; false, with only its header read,
// when it is not. A file that cannot be read throws "Cannot open file: " + path; a picture of more than limit
// bytes raises TextLimitReached before it is read.
bool readPictureFile(const std::string& path, std::string& bytes, size_t limit = mailMessageLimit);
// The file's bytes as wrapped base64, read a chunk at a time; a text past limit raises TextLimitReached.
std::string readFileBase64(const std::string& path, size_t limit = mailMessageLimit);

// Test seam: when set, these replace the random UUIDs and the clock (seconds since 1970, UTC) of messages.
extern std::function<std::string()> mailUuidSource;
extern std::function<int64_t()> mailClockSource;
