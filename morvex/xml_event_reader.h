#pragma once
// A pull reader over expat: the handlers queue events into a fixed ring, the splitters take them one at a time
// with next(), and the reader feeds, pauses and resumes expat so that the ring neither runs dry nor overflows.
#include <expat.h>

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

enum XmlEventType : int32_t { START = 1, END = 2, TEXT = 3 };

using XmlAttribute = std::pair<std::string, std::string>;

// The attributes of a START event. A ring slot keeps its strings from event to event (only count changes),
// so refilling a slot reuses their buffers instead of allocating again.
struct XmlAttributeList {
    std::vector<XmlAttribute> slots;
    size_t count = 0;

    const XmlAttribute* begin() const { return slots.data(); }
    const XmlAttribute* end() const { return slots.data() + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const XmlAttribute& operator[](size_t i) const { return slots[i]; }
    const XmlAttribute& at(size_t i) const;
    std::vector<XmlAttribute> copy() const { return {begin(), end()}; }
    operator std::vector<XmlAttribute>() const { return copy(); }  // for holders that keep a copy
};

struct XmlEvent {
    int32_t type = 0;  // 0 in a slot never filled
    std::string text;  // element name for START and END, the character data for TEXT
    XmlAttributeList attributes;  // START only, in document order
    bool cdata = false;                                           // TEXT only: inside a CDATA section
    bool absorbed = false;  // a TEXT piece merged into a later slot; skipped when handed out again
};

class XmlEventReader {
public:
    static constexpr int32_t ringSize = 256;
    static constexpr size_t chunkSize = 0x4000;
    // No FileMaker object has a name or attribute near this size; a tag longer than it is refused.
    static constexpr size_t maxTokenBytes = size_t(64) << 20;

    XmlEventReader();
    ~XmlEventReader();
    XmlEventReader(const XmlEventReader&) = delete;
    XmlEventReader& operator=(const XmlEventReader&) = delete;

    // Gives expat the next chunk of input. Owners call it once to prime the queue; after that next() feeds.
    void feed();
    // The next event, or nullptr at the end of the document. The event stays valid until the following call.
    // A parse error is raised once the events queued before it have been handed out.
    XmlEvent* next();
    // Reads a whole document from the stream; the events are then taken with next(), which streams the rest.
    void parseAll(std::istream& stream);
    // Bookmark for a look-ahead inside an element; rewind() hands out the events since mark() once more.
    // rewind() throws when the ring no longer holds them.
    void mark();
    void rewind();
    void traceEvent(const XmlEvent& event);

    std::istream* input = nullptr;
    bool inCdata = false;
    bool verbose = false;
    std::ostringstream echoBuffer;
    std::ostringstream traceBuffer;
    uint32_t evtCnt = 0;
    int32_t depth = 0;
    bool mergeText = true;

private:
    friend struct XmlEventReaderHandlers;

    XmlEvent* slotForPush();  // nullptr when the event must be dropped
    void afterPush();
    // One step of refilling: resume a paused parser or feed one chunk. False when nothing more can come.
    bool refill();
    void raisePending();
    void recordParseError(const char* reason = nullptr);
    void advanceRead();
    void takeUntilQueued();

    std::vector<XmlEvent> ring;
    int32_t readIndex = -1;
    int32_t writeIndex = 0;
    int32_t queued = 0;
    int32_t markIndex = 0;
    bool markActive = false;
    bool markLost = false;       // a slot handed out since the mark has been refilled
    int32_t handedSinceMark = 0;  // slots moved past since the mark
    uint32_t chunksFed = 0;
    int64_t bytesFed = 0;
    int32_t parserDepth = 0;
    bool stopped = false;
    bool finalSent = false;  // expat has had its final call
    std::string pendingError;
    XML_Parser parser = nullptr;
    std::string mergedText;
};

std::string xmlEscape(const std::string& text);
// The text as CDATA, in two sections wherever it holds "]]>" (a merged text may carry one from an escaped
// piece), so that no section ends before the text does.
std::string cdataSection(const std::string& text);
std::string cEscape(const std::string& text);
