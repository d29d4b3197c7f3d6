/*
 * Drives the XML event reader from raw bytes to delivered events: merging of text, encodings,
 * chunk limits, parse errors and rewinding, plus two escaping helpers at the end. Many tests go
 * through one helper that sets the options and the input, feeds once and pulls events until null,
 * turning a thrown parse error into a last entry. Tests that look at attributes, marks or an unfed
 * reader do the same steps by hand: input, feed, next. Several document sizes are computed from
 * the reader's chunk and ring constants, so that they keep hitting the same limits when those
 * change.
 */
#include "morvex/xml_event_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Holds copies of an event's fields, because the reader that owns the events is local to readAll
// and gone when the results are examined.
struct Seen {
    int32_t type;
    std::string text;
    bool cdata;
};

// Reads the whole document; a parse error is recorded as a last pseudo-event of type -1.
std::vector<Seen> readAll(const std::string& xml, bool mergeText = true) {
    // The stream must outlive the reading loop, as the reader holds only a pointer to it. The
    // options and the input are set before feed, which starts the parsing.
    std::istringstream in(xml);
    XmlEventReader reader;
    reader.mergeText = mergeText;
    reader.input = &in;
    reader.feed();
    std::vector<Seen> seen;
    // The vector lives outside the try block, so the events delivered before an error are kept.
    // Exceptions other than std::runtime_error pass through and fail the test.
    try {
        while (XmlEvent* event = reader.next()) seen.push_back({event->type, event->text, event->cdata});
    } catch (const std::runtime_error& e) {
        seen.push_back({-1, e.what(), false});
    }
    return seen;
}

// Adds the comparison result as 0 or 1 for each entry.
size_t countType(const std::vector<Seen>& seen, int32_t type) {
    size_t n = 0;
    for (const Seen& s : seen) n += s.type == type;
    return n;
}

// Joins the text events in order, so a document gives the same string whether its text came in one
// event or in several.
std::string textOf(const std::vector<Seen>& seen) {
    std::string out;
    for (const Seen& s : seen)
        if (s.type == TEXT) out += s.text;
    return out;
}

TEST(XmlEventReader, EmptyElementGivesStartAndEnd) {
    // The four events are start a, start b, end b, end a; the short form of b still gets its own
    // end event.
    auto seen = readAll("<a><b/></a>");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].type, START);
    EXPECT_EQ(seen[1].text, "b");
    EXPECT_EQ(seen[2].type, END);
    EXPECT_EQ(seen[2].text, "b");
}

// The name z stands before b, so a sorted list would fail here. The character reference 233 is
// U+00E9, which is C3 A9 in UTF-8, and the empty single-quoted value still counts as an attribute.
TEST(XmlEventReader, AttributesInDocumentOrderWithEntitiesReplaced) {
    std::istringstream in("<a z=\"1\" b=\"x &amp; &lt;y&gt; &#233;\" m=''/>");
    XmlEventReader reader;
    reader.input = &in;
    reader.feed();
    XmlEvent* event = reader.next();
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->attributes.size(), 3u);
    EXPECT_EQ(event->attributes[0].first, "z");
    EXPECT_EQ(event->attributes[1].first, "b");
    EXPECT_EQ(event->attributes[1].second, "x & <y> \xC3\xA9");
    EXPECT_EQ(event->attributes[2].second, "");
}

TEST(XmlEventReader, SplitTextArrivesAsOneEventUnlessMergingIsOff) {
    // Entity references and line breaks make expat deliver several pieces.
    std::string xml = "<a>one &amp; two\nthree&#10;four</a>";
    auto merged = readAll(xml);
    ASSERT_EQ(countType(merged, TEXT), 1u);
    EXPECT_EQ(textOf(merged), "one & two\nthree\nfour");
    auto pieces = readAll(xml, false);
    // Only more than one piece is required, since the exact number depends on how expat cuts the
    // text.
    EXPECT_GT(countType(pieces, TEXT), 1u);
    EXPECT_EQ(textOf(pieces), "one & two\nthree\nfour");
}

TEST(XmlEventReader, TextAcrossChunkBoundariesIsOneEvent) {
    // The text alone is longer than three chunks, so it crosses at least three chunk boundaries
    // and must still arrive whole.
    std::string longText(3 * XmlEventReader::chunkSize + 77, 'x');
    auto seen = readAll("<a>" + longText + "</a>");
    ASSERT_EQ(countType(seen, TEXT), 1u);
    EXPECT_EQ(textOf(seen), longText);
}

TEST(XmlEventReader, CdataSectionIsFlaggedAndMergedWithItsNeighbours) {
    // Start, one text and end make three events; the comment after the root gives none. The flag
    // covers the whole merged text, although its first character x stood outside the CDATA
    // section.
    auto seen = readAll("<a>x<![CDATA[<b>&]]></a><!-- -->");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].text, "x<b>&");
    EXPECT_TRUE(seen[1].cdata);
}

// Design reports are often UTF-16 with a byte-order mark; the events carry UTF-8.
TEST(XmlEventReader, Utf16InputArrivesAsUtf8) {
    std::u16string source = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><a n=\"\u00E9\">\u20AC</a>";
    std::string bytes;
    for (char16_t unit : source) {
        // Low byte first makes this little-endian: U+20AC is stored as AC 20 and the mark U+FEFF
        // as FF FE. In UTF-8 the same euro sign becomes E2 82 AC.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::istringstream in(bytes);
    XmlEventReader reader;
    reader.input = &in;
    reader.feed();
    XmlEvent* start = reader.next();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->attributes.at(0).second, "\xC3\xA9");
    EXPECT_EQ(reader.next()->text, "\xE2\x82\xAC");
}

TEST(XmlEventReader, FreshReaderGivesNothingUntilFed) {
    std::istringstream in("<a/>");
    XmlEventReader reader;
    reader.input = &in;
    // Setting the input is not enough: next does not fetch the first chunk on its own, so null
    // here means not started rather than finished.
    EXPECT_EQ(reader.next(), nullptr);
}

// Many events, near the root and deep down, pass the ring's pause and resume without loss.
TEST(XmlEventReader, LargeDocumentsAreReadCompletely) {
    struct Case {
        const char* name;
        int depth;
    } cases[] = {{"shallow", 1}, {"deep", 8}};
    for (const Case& c : cases) {
        std::string open, close;
        for (int d = 0; d < c.depth; ++d) {
            // Opening tags are appended and closing tags put in front, which keeps the nesting
            // right: depth 2 gives <d0><d1> and </d1></d0>.
            open += "<d" + std::to_string(d) + ">";
            close = "</d" + std::to_string(d) + ">" + close;
        }
        std::string xml = "<root>" + open;
        const int items = 60000;
        for (int i = 0; i < items; ++i) xml += "<i n=\"" + std::to_string(i) + "\"/>";
        xml += close + "</root>";
        auto seen = readAll(xml);
        // A last event of type END also rules out the -1 entry of a parse error.
        ASSERT_EQ(seen.back().type, END) << c.name;
        // The extra elements are the wrappers and the root: 60000 + 8 + 1 = 60009 for the deep
        // case, 60002 for the shallow one.
        EXPECT_EQ(countType(seen, START), static_cast<size_t>(items + c.depth + 1)) << c.name;
        EXPECT_EQ(countType(seen, END), static_cast<size_t>(items + c.depth + 1)) << c.name;
    }
}

// Long stretches without events (a comment, a DOCTYPE) must not end the stream early.
TEST(XmlEventReader, LongStretchesWithoutEventsDoNotEndTheStream) {
    // Some 120 chunks in a row yield no event, so a feed that produces nothing must not be taken
    // for the end of input. The three documents place the gap before the root, inside it and in
    // the DOCTYPE.
    std::string filler(120 * XmlEventReader::chunkSize, 'c');
    std::string documents[] = {
        "<!--" + filler + "--><a><b/></a>",
        "<a><b/><!--" + filler + "--><c/></a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!--" + filler + "-->]><a><b/><c/></a>",
    };
    for (const std::string& xml : documents) {
        auto seen = readAll(xml);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().type, END);
        EXPECT_EQ(seen.back().text, "a");
    }
}

// A document cut off where a chunk ends must still be reported as unfinished.
TEST(XmlEventReader, InputEndingOnAChunkBoundaryGetsTheFinalCheck) {
    std::string head = "<a><b>";
    // The six bytes of the head are subtracted so that the whole input is exactly two chunks. The
    // last read is then full, and the unclosed elements show up only if the parser is still told
    // that the input has ended.
    std::string xml = head + std::string(2 * XmlEventReader::chunkSize - head.size(), 'x');
    ASSERT_EQ(xml.size() % XmlEventReader::chunkSize, 0u);
    auto seen = readAll(xml);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().type, -1);
    EXPECT_NE(seen.back().text.find("Parse error at line 1"), std::string::npos) << seen.back().text;

    // The two tags take 3 + 4 = 7 bytes, which makes this document exactly one chunk; being
    // complete, it must pass that same final check without an error.
    std::string complete = "<a>" + std::string(XmlEventReader::chunkSize - 7, 'y') + "</a>";
    ASSERT_EQ(complete.size(), XmlEventReader::chunkSize);
    auto whole = readAll(complete);
    EXPECT_EQ(whole.back().type, END);
}

// An event source that simply ends in the middle of the document: the events up to there, then the error.
TEST(XmlEventReader, TruncatedInputHandsOutEventsThenRaises) {
    std::string xml = "<a>";
    for (int i = 0; i < 3000; ++i) xml += "<i>" + std::to_string(i) + "</i>";
    // The first cut ends between elements with only the root open. The second drops the last five
    // bytes, leaving <i>299 of the last item, so it ends inside an element's text.
    for (size_t cut : {xml.size(), xml.size() - 5}) {
        auto seen = readAll(xml.substr(0, cut));
        ASSERT_EQ(seen.back().type, -1);
        EXPECT_GE(countType(seen, START), 2900u);
        EXPECT_NE(seen.back().text.find("Parse error at line"), std::string::npos);
    }
}

// What a consumer sees before the error must not depend on where the chunks fall.
TEST(XmlEventReader, EventsBeforeAParseErrorDoNotDependOnChunking) {
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "<i>" + std::to_string(i) + "</i>";
    std::vector<size_t> startsSeen;
    // The padding shifts the faulty tag to other places within the chunks. The spaces become text
    // and do not affect the count, which is the root plus 2000 items, 2001 each time.
    for (size_t pad : {0, 1000, 9000}) {
        std::string xml = "<a>" + std::string(pad, ' ') + body + "<broken</a>";
        auto seen = readAll(xml);
        ASSERT_EQ(seen.back().type, -1);
        startsSeen.push_back(countType(seen, START));
    }
    EXPECT_EQ(startsSeen[0], 2001u);
    EXPECT_EQ(startsSeen[1], 2001u);
    EXPECT_EQ(startsSeen[2], 2001u);
}

TEST(XmlEventReader, ParseErrorTextNamesLineColumnAndCounters) {
    // Counted from zero, column 5 of the second line is the c in </c>. Both counters stay at 0
    // because the chunk that fails is not added to them.
    std::string xml = "<a>\n<b></c>\n</a>";
    auto seen = readAll(xml);
    ASSERT_EQ(seen.back().type, -1);
    EXPECT_EQ(seen.back().text,
              "Parse error at line 2, column 5: mismatched tag\nChunks Fed: 0, bytes Fed: 0 (Before this exception)");
}

TEST(XmlEventReader, HostileDocumentsEndWithAnErrorOrWithoutOutsideData) {
    // Each entity refers ten times to the one before it. The first stands for 10 characters and k,
    // the eleventh, for 10 to the power of 11, so expanding it would exhaust memory. Both
    // documents must stop at the declaration, before any text is delivered.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    std::string previous = "a";
    for (char name = 'b'; name <= 'k'; ++name) {
        std::string ref;
        for (int i = 0; i < 10; ++i) ref += "&" + previous + ";";
        bomb += "<!ENTITY " + std::string(1, name) + " \"" + ref + "\">";
        previous = std::string(1, name);
    }
    bomb += "]><l>&k;</l>";
    std::string external = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>";
    for (const std::string& xml : {bomb, external}) {
        auto seen = readAll(xml);
        ASSERT_EQ(seen.back().type, -1);
        EXPECT_NE(seen.back().text.find("entity declarations are not accepted"), std::string::npos);
        EXPECT_EQ(textOf(seen), "");
    }
}

TEST(XmlEventReader, RewindHandsOutTheSameEventsAgain) {
    std::istringstream in("<a><b k=\"v\">one &amp; two</b><c/></a>");
    XmlEventReader reader;
    reader.input = &in;
    reader.feed();
    ASSERT_EQ(reader.next()->text, "a");
    // The mark is set after the root's start event, so rewinding returns to the start of b and not
    // to the beginning of the document.
    reader.mark();
    std::vector<std::string> first, second;
    for (int i = 0; i < 5; ++i) first.push_back(reader.next()->text);
    reader.rewind();
    for (int i = 0; i < 5; ++i) second.push_back(reader.next()->text);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[1], "one & two");
    // Once the five events are replayed, reading goes on with the root's end event and then null,
    // with nothing lost or repeated.
    EXPECT_EQ(reader.next()->text, "a");
    EXPECT_EQ(reader.next(), nullptr);
}

TEST(XmlEventReader, RewindPastTheRingsReachIsAnError) {
    std::string xml = "<a>";
    for (int i = 0; i < 30000; ++i) xml += "<i/>";
    xml += "</a>";
    std::istringstream in(xml);
    XmlEventReader reader;
    reader.input = &in;
    reader.feed();
    reader.next();
    reader.mark();
    // Reading two rings' worth of events overwrites the marked place, so rewind has to throw
    // instead of handing out newer events as old ones.
    for (int i = 0; i < 2 * XmlEventReader::ringSize; ++i) ASSERT_NE(reader.next(), nullptr);
    EXPECT_THROW(reader.rewind(), std::runtime_error);
}

TEST(XmlEscaping, EscapesTheMarkupAndControlBytes) {
    // The first function leaves bytes above ASCII alone, while the second writes them as
    // hexadecimal escapes; the tilde, the last printable ASCII character, stays as it is.
    EXPECT_EQ(xmlEscape("a\"&'<>\xC3\xA9"), "a&quot;&amp;&apos;&lt;&gt;\xC3\xA9");
    EXPECT_EQ(cEscape("t\tn\nr\r\"q\\\x01\xC3\xA9~"), "t\\tn\\nr\\r\\\"q\\\\\\x01\\xC3\\xA9~");
}

}  // namespace
