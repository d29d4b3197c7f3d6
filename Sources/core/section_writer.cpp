#include "core/section_writer.h"

#include "core/global_tables.h"
#include "core/portable_archive.h"

namespace {

// The forms of portable_oarchive, appended to one text.
class SectionText {
public:
    // The archive header: the magic byte and the library version.
    explicit SectionText(size_t expectedBytes)
    {
        bytes_.reserve(expectedBytes + 8);
        bytes_.push_back(static_cast<char>(portableArchiveMagic));
        putUnsigned(archiveLibraryVersion);
    }

    void putSigned(int64_t value)
    {
        char out[9];
        bytes_.append(out, portableSignedBytes(value, out));
    }

    void putUnsigned(uint64_t value)
    {
        char out[9];
        bytes_.append(out, portableUnsignedBytes(value, out));
    }

    void putBool(bool value)
    {
        if (value) bytes_.append("\x01T", 2);
        else bytes_.push_back('\0');
    }

    void putText(const std::string& text)
    {
        putUnsigned(text.size());
        bytes_.append(text);
    }

    // The class preamble boost writes before the first object of a class in an archive: tracking off,
    // class version 0.
    void putClassPreamble() { bytes_.append("\0\0", 2); }

    // A collection's count and its item version (0).
    void putCount(size_t count)
    {
        putUnsigned(count);
        bytes_.push_back('\0');
    }

    void putTexts(const std::vector<std::string>& texts)
    {
        putCount(texts.size());
        for (const std::string& text : texts) putText(text);
    }

    std::string take() { return std::move(bytes_); }
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace

std::string codeSectionBytes(const std::vector<int16_t>& code)
{
    // A vector of a primitive type carries no class preamble. A word takes at most three bytes.
    SectionText section(code.size() * 3 + 10);
    section.putCount(code.size());
    std::string& bytes = section.bytes();
    const size_t start = bytes.size();
    bytes.resize(start + code.size() * 3);
    char* put = bytes.data() + start;
    for (const int16_t word : code) put += portableSignedBytes(word, put);
    bytes.resize(static_cast<size_t>(put - bytes.data()));
    return section.take();
}

std::string labelSectionBytes(const std::vector<label>& labels)
{
    SectionText section(labels.size() * 48 + 8);
    section.putClassPreamble();  // the vector
    section.putCount(labels.size());
    bool first = true;
    for (const label& function : labels) {
        if (first) section.putClassPreamble();  // the label
        section.putText(function.name);
        section.putText(function.nameCS);
        section.putSigned(function.entry_point);
        section.putSigned(function.par_count);
        section.putSigned(static_cast<int>(function.return_type));
        if (first) section.putClassPreamble();  // the vector of type tags
        section.putCount(function.parameter_types.size());
        for (const var_types type : function.parameter_types) section.putSigned(static_cast<int>(type));
        if (first) section.putClassPreamble();  // the vector of texts, once for both lists of names
        section.putTexts(function.parameter_names);
        section.putTexts(function.parameter_namesCS);
        section.putBool(function.has_return_value);
        section.putSigned(function.FunctionID);
        first = false;
    }
    return section.take();
}

std::string textSectionBytes(const std::vector<std::string>& texts)
{
    size_t expected = 8;
    for (const std::string& text : texts) expected += text.size() + 3;
    SectionText section(expected);
    section.putClassPreamble();
    section.putTexts(texts);
    return section.take();
}
