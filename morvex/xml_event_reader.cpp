/*
 * Turns a stream of XML into events taken one at a time, using expat as the parser and a ring of
 * 256 reusable slots as the queue between them. Expat's callbacks write slots through
 * slotForPush() and afterPush(), which suspends the parser once enough events wait. next() empties
 * the ring and calls refill(), which resumes a suspended parser or feeds another chunk. The first
 * feed() must come from the owner or parseAll(), because refill() feeds only a parser that has
 * already started. Errors are kept in pendingError and thrown by next() after the events queued
 * before them.
 */
#include "morvex/xml_event_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Refilling starts below 50 waiting events and pausing above 100 or 150, so the parser is not
// stopped and resumed for each event. The room between 150 and the ring's limit takes callbacks
// that expat still delivers after a pause is requested.
constexpr int32_t refillBelow = 50;
constexpr int32_t pauseAbove = 150;
constexpr int32_t pauseAboveNearRoot = 100;
constexpr int32_t nearRootDepth = 6;
const char* const tooLong = "a tag, attribute or comment longer than 64 MB is not accepted";

const char* eventKindName(int32_t type) {
    switch (type) {
    case START: return "START";
    case END: return "END";
    case TEXT: return "TEXT";
    default: return "NONE";
    }
}

static_assert((XmlEventReader::ringSize & (XmlEventReader::ringSize - 1)) == 0, "the ring wraps by a mask");
// Steps an index round the ring: (255 + 1) & 255 is 0. The initial readIndex of -1 also steps to
// slot 0.
constexpr int32_t ringMask = XmlEventReader::ringSize - 1;

// Replaces target's bytes with text's; a slot's strings keep their buffers, so this rarely allocates.
inline void assignText(std::string& target, const char* text, size_t length) {
    target.clear();
    target.append(text, length);
}

inline void assignText(std::string& target, const char* text) { assignText(target, text, std::strlen(text)); }

}  // namespace

const XmlAttribute& XmlAttributeList::at(size_t i) const {
    // Checked against count, not slots.size(): a slot that once held five attributes and now holds
    // two still has old strings at index 3.
    if (i >= count) throw std::out_of_range("XmlAttributeList::at");
    return slots[i];
}

// The expat callbacks: each queues one event into the reader's ring.
struct XmlEventReaderHandlers {
    static XmlEventReader& reader(void* userData) { return *static_cast<XmlEventReader*>(userData); }

    static void startElement(void* userData, const XML_Char* name, const XML_Char** atts) {
        XmlEventReader& r = reader(userData);
        // The list alternates names and values and ends with a null, so this loop measures both.
        // It runs before a slot is taken, so a refused tag queues nothing.
        for (const XML_Char** att = atts; *att; ++att)
            if (std::strlen(*att) > XmlEventReader::maxTokenBytes) {
                r.recordParseError(tooLong);
                XML_StopParser(r.parser, XML_FALSE);
                return;
            }
        XmlEvent* event = r.slotForPush();
        if (event) {
            event->type = START;
            assignText(event->text, name);
            size_t count = 0;
            while (atts[2 * count]) ++count;
            std::vector<XmlAttribute>& slots = event->attributes.slots;
            // The vector only grows; entries past count are leftovers from earlier events in this
            // slot.
            if (slots.size() < count) slots.resize(count);
            for (size_t i = 0; i < count; ++i) {
                assignText(slots[i].first, atts[2 * i]);
                assignText(slots[i].second, atts[2 * i + 1]);
            }
            event->attributes.count = count;
            r.afterPush();
        }
        // Raised after the push here and lowered before the push in endElement, so both tags of an
        // element are judged at the same depth in afterPush(); for the root that is 0.
        ++r.parserDepth;
    }

    static void endElement(void* userData, const XML_Char* name) {
        XmlEventReader& r = reader(userData);
        --r.parserDepth;
        if (XmlEvent* event = r.slotForPush()) {
            event->type = END;
            assignText(event->text, name);
            // The slot may have held a START event before, whose attributes would otherwise show
            // through.
            event->attributes.count = 0;
            r.afterPush();
        }
    }

    static void characterData(void* userData, const XML_Char* data, int length) {
        XmlEventReader& r = reader(userData);
        if (XmlEvent* event = r.slotForPush()) {
            event->type = TEXT;
            assignText(event->text, data, static_cast<size_t>(length));
            event->attributes.count = 0;
            // Must follow slotForPush(), which resets the flag.
            event->cdata = r.inCdata;
            r.afterPush();
        }
    }

    // FileMaker exports declare no entities. A document that does is refused: entity expansion is the road to
    // expansion bombs, and a pause inside an expansion does not resume correctly in expat.
    static void entityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*) {
        XmlEventReader& r = reader(userData);
        r.recordParseError("entity declarations are not accepted");
        XML_StopParser(r.parser, XML_FALSE);
    }

    static void startCdata(void* userData) { reader(userData).inCdata = true; }
    static void endCdata(void* userData) { reader(userData).inCdata = false; }
};

// Expat keeps this object's address as its user data, so the reader must stay where it was built.
// The ring gets its full size here and is not resized, which keeps the event pointers handed out
// by next() from dangling.
XmlEventReader::XmlEventReader() : ring(ringSize) {
    parser = XML_ParserCreate(nullptr);
    if (!parser) throw std::bad_alloc();
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, XmlEventReaderHandlers::startElement, XmlEventReaderHandlers::endElement);
    XML_SetCharacterDataHandler(parser, XmlEventReaderHandlers::characterData);
    XML_SetCdataSectionHandler(parser, XmlEventReaderHandlers::startCdata, XmlEventReaderHandlers::endCdata);
    XML_SetEntityDeclHandler(parser, XmlEventReaderHandlers::entityDeclaration);
    // No external entities, no parameter entities: a document never makes the parser read another file.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlEventReader::~XmlEventReader() { XML_ParserFree(parser); }

// Offers the next slot to write without queuing it; the event counts only once afterPush() runs.
// On overflow it stops the parser for good and returns null, and the callbacks then skip the
// event.
XmlEvent* XmlEventReader::slotForPush() {
    // The slot of the event handed out last stays untouched until the following next().
    if (queued >= ringSize - 1) {
        if (pendingError.empty()) pendingError = "XML event queue overflow: an event could not be queued";
        XML_StopParser(parser, XML_FALSE);
        return nullptr;
    }
    // The slot about to be written lies handedSinceMark + queued + 1 places after the marked one.
    // With 100 handed out and 155 waiting that is 256, the marked slot itself, so from here on a
    // rewind is refused.
    if (markActive && handedSinceMark + queued + 1 >= ringSize) markLost = true;
    XmlEvent& event = ring[writeIndex];
    event.cdata = false;
    event.absorbed = false;
    return &event;
}

void XmlEventReader::afterPush() {
    writeIndex = (writeIndex + 1) & ringMask;
    ++queued;
    // The stopped flag keeps later callbacks of the same parse call from asking for a second
    // pause.
    if (!stopped && (queued > pauseAbove || (queued > pauseAboveNearRoot && parserDepth < nearRootDepth))) {
        XML_StopParser(parser, XML_TRUE);  // fails harmlessly when the parser is not parsing
        stopped = true;
    }
}

// The counters are those before the chunk in which the error lies.
void XmlEventReader::recordParseError(const char* reason) {
    // The first reason wins. When a callback stops the parser, the parse call also returns an
    // error, and feed() or refill() would otherwise replace the specific reason with expat's
    // general one.
    if (!pendingError.empty()) return;
    pendingError = "Parse error at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                   std::to_string(XML_GetCurrentColumnNumber(parser)) + ": " +
                   (reason ? reason : XML_ErrorString(XML_GetErrorCode(parser))) + "\nChunks Fed: " +
                   std::to_string(chunksFed) + ", bytes Fed: " + std::to_string(bytesFed) + " (Before this exception)";
}

void XmlEventReader::feed() {
    if (!input || finalSent || !pendingError.empty()) return;
    XML_ParsingStatus status;
    XML_GetParsingStatus(parser, &status);
    if (status.parsing == XML_SUSPENDED || status.parsing == XML_FINISHED) return;
    // expat scans a token it has not seen the end of (a start tag with a huge attribute, a long comment) from
    // its start again on every call. Reading as much again as it holds keeps that linear: the token's bytes
    // are scanned a bounded number of times, not once per chunk.
    size_t size = chunkSize;
    const XML_Index tokenStart = XML_GetCurrentByteIndex(parser);  // before XML_GetBuffer, which moves it
    // A negative index means expat has no current position, as before the first chunk; the plain
    // chunk size is then used.
    if (tokenStart >= 0 && tokenStart < bytesFed) {
        const size_t held = static_cast<size_t>(bytesFed - tokenStart);
        if (held > maxTokenBytes) {
            recordParseError(tooLong);
            finalSent = true;
            return;
        }
        // With 48 KB fed and a token starting at 16 KB, 32 KB are held and 32 KB more are read.
        // The second bound limits held plus new bytes to maxTokenBytes + chunkSize, and cannot
        // underflow because a larger held was refused above.
        size = std::max(size, std::min(held, maxTokenBytes + chunkSize - held));
    }
    // The chunk is read straight into expat's own buffer, which saves copying it there.
    void* chunk = XML_GetBuffer(parser, static_cast<int>(size));
    if (!chunk) throw std::bad_alloc();
    input->read(static_cast<char*>(chunk), static_cast<std::streamsize>(size));
    std::streamsize count = input->gcount();
    bool atEnd = input->eof();
    // Nothing read without reaching the end means the stream failed. Treating it as the end would
    // report a truncated document instead of a read error.
    if (count == 0 && !atEnd) {
        pendingError = "Read error after " + std::to_string(bytesFed) + " bytes of XML input";
        finalSent = true;
        return;
    }
    // Cleared before parsing, since the callbacks run inside the next call and may set it again.
    stopped = false;
    // An input that ends on a chunk boundary still gets its final (empty) call, so the end checks run.
    XML_Status result = XML_ParseBuffer(parser, static_cast<int>(count), atEnd ? XML_TRUE : XML_FALSE);
    if (atEnd) finalSent = true;
    if (result == XML_STATUS_ERROR) {
        recordParseError();
        return;
    }
    ++chunksFed;
    bytesFed += count;
}

bool XmlEventReader::refill() {
    if (!pendingError.empty()) return false;
    XML_ParsingStatus status;
    XML_GetParsingStatus(parser, &status);
    // Tested before finalSent: the last chunk can be suspended too, and its remaining events come
    // only from resuming.
    if (status.parsing == XML_SUSPENDED) {
        stopped = false;
        if (XML_ResumeParser(parser) == XML_STATUS_ERROR) recordParseError();
        return true;
    }
    if (status.parsing == XML_PARSING && input && !finalSent) {
        feed();
        return true;
    }
    return false;
}

void XmlEventReader::raisePending() {
    if (pendingError.empty()) return;
    std::string message;
    // Swapping empties pendingError, so the next call to next() returns null instead of throwing
    // again.
    message.swap(pendingError);
    // Raised once; afterwards the stream simply ends.
    finalSent = true;
    input = nullptr;
    throw std::runtime_error(message);
}

void XmlEventReader::advanceRead() {
    // The index and count move before the refill, because the callbacks it runs rely on both. The
    // slot just taken is no longer counted in queued, but the limit of 255 waiting events keeps it
    // from being overwritten.
    readIndex = (readIndex + 1) & ringMask;
    --queued;
    if (markActive) ++handedSinceMark;
    if (queued < refillBelow) refill();
}

// Keeps refilling until an event waits or nothing more can come.
void XmlEventReader::takeUntilQueued() {
    // One step may yield no event, for example when a chunk ends inside a long tag, hence the
    // loop.
    while (queued == 0 && refill()) {
    }
}

XmlEvent* XmlEventReader::next() {
    for (;;) {
        takeUntilQueued();
        if (queued == 0) {
            raisePending();
            return nullptr;
        }
        advanceRead();
        XmlEvent* event = &ring[readIndex];
        if (event->absorbed) continue;  // merged into a later slot the first time round
        ++evtCnt;
        if (event->type == START) ++depth;
        else if (event->type == END) --depth;
        if (event->type != TEXT) {
            if (verbose) traceEvent(*event);
            return event;
        }
        if (!mergeText) return event;
        bool merged = false;
        for (;;) {
            // A run of text can continue in the next chunk, so an empty queue does not yet end it.
            // If an error ends it, the text is returned first and the following call throws.
            takeUntilQueued();
            if (queued == 0) break;
            XmlEvent& following = ring[(readIndex + 1) & ringMask];
            if (following.type != TEXT || following.absorbed) break;
            if (!merged) mergedText.assign(ring[readIndex].text);
            merged = true;
            // Expat splits text at entities and line breaks, so "a&b" may arrive as "a", "&" and
            // "b". The first two slots are marked absorbed and the last receives the whole text,
            // so after a rewind the run comes out once, not in pieces. The cdata flag is that of
            // the last piece.
            ring[readIndex].absorbed = true;
            mergedText += following.text;
            advanceRead();
        }
        event = &ring[readIndex];
        if (merged) event->text.swap(mergedText);
        if (verbose) traceEvent(*event);
        return event;
    }
}

// Only the first chunk is parsed here and the stream's address is kept, so the stream must outlive
// the calls to next(). A parse error in that chunk also surfaces there.
void XmlEventReader::parseAll(std::istream& stream) {
    input = &stream;
    feed();
}

void XmlEventReader::mark() {
    // Marks the event handed out last; a rewind starts with the one after it.
    markIndex = readIndex;
    markActive = true;
    markLost = false;
    handedSinceMark = 0;
}

void XmlEventReader::rewind() {
    if (!markActive) return;
    // A mark serves one rewind, even one that throws; another call without a new mark() does
    // nothing.
    markActive = false;
    if (markLost || handedSinceMark >= ringSize)
        throw std::runtime_error("Cannot rewind the XML reader: the events since the mark are no longer held");
    readIndex = markIndex;
    // The events handed out since the mark count as waiting again: 3 handed out and 60 queued give
    // 63.
    queued = std::min(queued + handedSinceMark, ringSize);
}

// Keeps two records: traceBuffer gets a numbered entry per event, with its text escaped to stay on
// one line, while echoBuffer rebuilds the markup.
void XmlEventReader::traceEvent(const XmlEvent& event) {
    if (!verbose) return;
    traceBuffer << "[" << eventKindName(event.type) << "]\t" << evtCnt << "\t" << cEscape(event.text) << "\n";
    if (event.type == START)
        for (const auto& [name, value] : event.attributes)
            traceBuffer << "\t" << name << "=\"" << xmlEscape(value) << "\"\n";
    traceBuffer.flush();
    switch (event.type) {
    case START:
        echoBuffer << "<" << event.text;
        for (const auto& [name, value] : event.attributes) echoBuffer << " " << name << "=\"" << xmlEscape(value) << "\"";
        echoBuffer << ">";
        break;
    case END: echoBuffer << "</" << event.text << ">"; break;
    case TEXT:
        if (event.cdata) echoBuffer << cdataSection(event.text);
        else echoBuffer << xmlEscape(event.text);
        break;
    default: break;
    }
}

std::string xmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // A single pass over the input, so the ampersands it writes are not escaped again. Bytes of
    // multi-byte UTF-8 characters match no case and pass through unchanged.
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string cdataSection(const std::string& text) {
    std::string out = "<![CDATA[";
    out.reserve(text.size() + 12);
    size_t from = 0;
    // For "a]]>b" the match is at 1: the first section gets "a]]", from becomes 3, and the second
    // gets ">b".
    for (size_t end = text.find("]]>"); end != std::string::npos; end = text.find("]]>", from)) {
        out.append(text, from, end + 2 - from);  // "]]" ends this section, ">" starts the next
        out += "]]><![CDATA[";
        from = end + 2;
    }
    out.append(text, from, std::string::npos);
    out += "]]>";
    return out;
}

std::string cEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative; the unsigned copy makes the range
        // test and the hex digits come out right. The UTF-8 bytes C3 A9 become \xC3\xA9.
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte < 0x20 || byte > 0x7E) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}
