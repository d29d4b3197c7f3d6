#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "core/package_records.h"
#include "core/package_sections.h"
#include "core/portable_archive.h"
#include "test_bytes.h"

namespace {

template <class T>
std::string bareBytes(const T& value) {
    std::ostringstream stream;
    {
        portable_oarchive archive(stream, boost::archive::no_header);
        archive << value;
    }
    return stream.str();
}

template <class T>
T readBare(const std::string& bytes) {
    std::istringstream stream(bytes);
    portable_iarchive archive(stream, boost::archive::no_header);
    T value{};
    archive >> value;
    return value;
}

// The message of whatever loading `bytes` as a T (with the archive header) throws; "" when nothing is thrown.
template <class T>
std::string loadError(const std::string& bytes) {
    try {
        T value{};
        loadSection(value, bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

template <class T>
std::string bareLoadError(const std::string& bytes) {
    try {
        readBare<T>(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct IntegerCase {
    const char* what;
    std::string bytes;      // as written
    std::string expected;   // hex
};

TEST(PortableArchive, IntegersInSignAndSizeForm) {
    std::vector<IntegerCase> cases = {
        {"0 int32", bareBytes(int32_t{0}), "00"},
        {"0 uint64", bareBytes(uint64_t{0}), "00"},
        {"1 int16", bareBytes(int16_t{1}), "01 01"},
        {"-1 int32", bareBytes(int32_t{-1}), "FF FF"},
        {"255 int32", bareBytes(int32_t{255}), "01 FF"},
        {"255 uint32", bareBytes(uint32_t{255}), "01 FF"},
        {"200 int32", bareBytes(int32_t{200}), "01 C8"},
        {"-56 int32", bareBytes(int32_t{-56}), "FF C8"},
        {"-256 int32", bareBytes(int32_t{-256}), "FF 00"},
        {"256 int32", bareBytes(int32_t{256}), "02 00 01"},
        {"-257 int32", bareBytes(int32_t{-257}), "FE FF FE"},
        {"65535 uint16", bareBytes(uint16_t{65535}), "02 FF FF"},
        {"-32768 int16", bareBytes(int16_t{-32768}), "FE 00 80"},
        {"-2 int64", bareBytes(int64_t{-2}), "FF FE"},
        {"max uint64", bareBytes(UINT64_MAX), "08 FF FF FF FF FF FF FF FF"},
        {"min int64", bareBytes(INT64_MIN), "F8 00 00 00 00 00 00 00 80"},
        {"0xFC580C int32", bareBytes(int32_t{0xFC580C}), "03 0C 58 FC"},
        {"char A", bareBytes('A'), "01 41"},
        {"char 0xE9", bareBytes(static_cast<char>(0xE9)), "FF E9"},
        {"enum", bareBytes(JSON), "01 0B"},
        {"false", bareBytes(false), "00"},
        {"true", bareBytes(true), "01 54"},
        {"empty text", bareBytes(std::string()), "00"},
        {"text", bareBytes(std::string("ab")), "01 02 61 62"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexBytes(c.bytes), c.expected) << c.what;
    EXPECT_EQ(hexBytes(bareBytes(std::string(300, 'x')).substr(0, 3)), "02 2C 01");
}

TEST(PortableArchive, IntegersReadBack) {
    for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{127}, int64_t{-128}, int64_t{200}, int64_t{-257},
                      int64_t{1} << 40, -(int64_t{1} << 40), INT64_MAX, INT64_MIN})
        EXPECT_EQ(readBare<int64_t>(bareBytes(v)), v) << v;
    for (int32_t v : {0, 1, -1, 65535, -65536, INT32_MAX, INT32_MIN}) EXPECT_EQ(readBare<int32_t>(bareBytes(v)), v);
    for (int16_t v : {int16_t{0}, int16_t{-32768}, int16_t{32767}, int16_t{-2}})
        EXPECT_EQ(readBare<int16_t>(bareBytes(v)), v);
    EXPECT_EQ(readBare<uint64_t>(bareBytes(UINT64_MAX)), UINT64_MAX);
    EXPECT_EQ(readBare<uint16_t>(bytesFromHex("02 FF FF")), 65535);
    EXPECT_TRUE(readBare<bool>(bytesFromHex("01 54")));
    EXPECT_FALSE(readBare<bool>(bytesFromHex("00")));
    EXPECT_EQ(readBare<std::string>(bytesFromHex("01 03 61 62 63")), "abc");
    EXPECT_EQ(readBare<var_types>(bytesFromHex("01 0B")), JSON);
}

TEST(PortableArchive, RefusesIntegersThatDoNotFit) {
    EXPECT_EQ(bareLoadError<uint32_t>(bytesFromHex("FF 01")), "cannot read a negative number into an unsigned type");
    EXPECT_EQ(bareLoadError<int32_t>(bytesFromHex("05 01 02 03 04 05")),
              "requested integer size exceeds type size: 5");
    EXPECT_EQ(bareLoadError<int32_t>(bytesFromHex("FB 01 02 03 04 05")),
              "requested integer size exceeds type size: -5");
    EXPECT_EQ(bareLoadError<int64_t>(bytesFromHex("F7 01 02 03 04 05 06 07 08 09")),
              "requested integer size exceeds type size: -9");
    EXPECT_EQ(bareLoadError<bool>(bytesFromHex("02 54")), "requested integer size exceeds type size: 2");
    EXPECT_EQ(bareLoadError<int32_t>(bytesFromHex("02 01")), "input stream error");
    EXPECT_EQ(bareLoadError<std::string>(bytesFromHex("01 05 61 62")),
              "text length exceeds the bytes left: 5");
}

TEST(PortableArchive, HeaderAndVectorFraming) {
    std::vector<int16_t> words = {1, 2, 3};
    EXPECT_EQ(hexBytes(saveSection(words)), "7F 01 13 01 03 00 01 01 01 02 01 03");
    // Vectors of texts and of type tags carry the class preamble (tracking 00, version 00).
    EXPECT_EQ(hexBytes(saveSection(std::vector<std::string>{"a"})), "7F 01 13 00 00 01 01 00 01 01 61");
    EXPECT_EQ(hexBytes(saveSection(std::vector<variable>{})), "7F 01 13 00 00 00 00");
    EXPECT_EQ(hexBytes(saveSection(std::string("hi"))), "7F 01 13 01 02 68 69");

    file_header header;
    header.signature = packageSignature;
    header.package_name[0] = 'b';
    EXPECT_EQ(hexBytes(saveSection(header)).substr(0, 38), "7F 01 13 00 00 03 0C 58 FC 01 64 01 62");

    std::vector<int16_t> back;
    std::string bytes = saveSection(words);
    loadSection(back, bytes.data(), bytes.size());
    EXPECT_EQ(back, words);
}

// Class preambles come once per class per archive: the vector, the first label, the first vector of type tags
// and the first vector of texts; the second vector of texts in the same label carries none.
TEST(PortableArchive, LabelSectionFraming) {
    label function;
    function.name = "f";
    function.nameCS = "F";
    function.entry_point = 1;
    function.par_count = 1;
    function.return_type = STRING;
    function.parameter_types = {STRING};
    function.parameter_names = {"a"};
    function.parameter_namesCS = {"A"};
    EXPECT_EQ(hexBytes(saveSection(std::vector<label>{function, function})),
              "7F 01 13 00 00 01 02 00 "
              "00 00 01 01 66 01 01 46 01 01 01 01 01 03 00 00 01 01 00 01 03 00 00 01 01 00 01 01 61 "
              "01 01 00 01 01 41 00 00 "
              "01 01 66 01 01 46 01 01 01 01 01 03 01 01 00 01 03 01 01 00 01 01 61 "
              "01 01 00 01 01 41 00 00");
}

TEST(PortableArchive, RefusesBadHeadersAndShortInput) {
    EXPECT_EQ(loadError<std::string>(bytesFromHex("7F 01 14 00")), "unsupported version");
    EXPECT_EQ(loadError<std::string>(bytesFromHex("7E 01 13 00")), "invalid signature");
    EXPECT_EQ(loadError<std::string>(bytesFromHex("7F 01 12 00")), "");  // older versions are accepted
    EXPECT_EQ(loadError<std::string>(""), "input stream error");
    // A section that ends in the middle of a value.
    std::string words = saveSection(std::vector<int16_t>{1000, 2000});
    EXPECT_EQ(loadError<std::vector<int16_t>>(words.substr(0, words.size() - 1)), "input stream error");
    // A count larger than the bytes left is refused before anything is allocated.
    EXPECT_EQ(loadError<std::vector<int16_t>>(bytesFromHex("7F 01 13 08 FF FF FF FF FF FF FF 0F 00")),
              "element count exceeds the bytes left: 1152921504606846975");
    EXPECT_EQ(loadError<std::vector<std::string>>(bytesFromHex("7F 01 13 00 00 04 00 00 00 10 00")),
              "element count exceeds the bytes left: 268435456");
    // Archives of old library versions keep their counts in another width; the check holds there too.
    EXPECT_EQ(loadError<std::vector<std::string>>(bytesFromHex("7F 01 05 00 00 04 00 00 00 10 00")),
              "element count exceeds the bytes left: 268435456");
}

// Counts constructions, to see how many elements a load makes.
struct CountedRecord {
    static inline int constructed = 0;
    int32_t value = 0;
    CountedRecord() { ++constructed; }
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& BOOST_SERIALIZATION_NVP(value);
    }
};

TEST(PortableArchive, VectorsGrowOnlyWithTheElementsRead) {
    // A count of 200 with one element and 200 bytes of padding that is no element (a size byte 09).
    std::string bytes = bytesFromHex("7F 01 13 00 00 01 C8 00 00 00 01 05") + std::string(200, '\x09');
    CountedRecord::constructed = 0;
    EXPECT_EQ(loadError<std::vector<CountedRecord>>(bytes), "requested integer size exceeds type size: 9");
    EXPECT_LE(CountedRecord::constructed, 3);

    std::vector<CountedRecord> records(3);
    records[2].value = -7;
    std::string saved = saveSection(records);
    std::vector<CountedRecord> back;
    loadSection(back, saved.data(), saved.size());
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].value, -7);
}

TEST(PortableArchive, CharArrayCountIsBounded) {
    file_header header;
    header.signature = packageSignature;
    std::string bytes = saveSection(header);
    // The package_name count 01 64 (100) raised to 01 65 (101).
    size_t at = hexBytes(bytes).find("01 64") / 3;
    bytes[at + 1] = 0x65;
    EXPECT_EQ(loadError<file_header>(bytes), "array size too short");
}

}  // namespace
