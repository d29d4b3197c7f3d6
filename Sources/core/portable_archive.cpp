/*
 * Moves integers, bools and texts between boost.serialization and a stream buffer in a compact
 * form that is the same on every machine. On the way out each value is turned into its size byte
 * and payload and ends in putBytes; on the way in loadInteger decodes the same form from getBytes.
 * A short read or write, or a value that does not fit, leaves as an exception. The reader must
 * take the header first, because the library version found there decides how collections are read.
 */
#include "core/portable_archive.h"

#include <cstring>

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/archive/impl/basic_binary_oarchive.ipp>
#include <boost/archive/impl/basic_binary_oprimitive.ipp>

using boost::archive::archive_exception;

// ---- writing

portable_oarchive::portable_oarchive(std::streambuf& buffer, unsigned flags)
    : primitive_base(buffer, (flags & boost::archive::no_codecvt) != 0),
      archive_base(flags | boost::archive::no_header) {
    if (flags & boost::archive::no_header) return;
    const char magic = portableArchiveMagic;  // the one raw byte of the format
    // Written directly because save() would treat it as an integer and put out 01 7F.
    putBytes(&magic, 1);
    save(boost::serialization::library_version_type(archiveLibraryVersion));
}

void portable_oarchive::putBytes(const void* data, size_t count) {
    if (count == 0) return;
    // Goes straight to the buffer, so the stream's own error flags are not set; the exception is
    // the only sign of a short write.
    std::streamsize written = m_sb.sputn(static_cast<const char*>(data), static_cast<std::streamsize>(count));
    if (written != static_cast<std::streamsize>(count))
        boost::serialization::throw_exception(archive_exception(archive_exception::output_stream_error));
}

void portable_oarchive::saveSigned(int64_t value) {
    // One size byte and up to eight value bytes. 200 becomes 01 C8 and -56 becomes FF C8: the same
    // payload, told apart by the sign of the size byte.
    char bytes[9];
    putBytes(bytes, portableSignedBytes(value, bytes));
}

void portable_oarchive::saveUnsigned(uint64_t value) {
    char bytes[9];
    putBytes(bytes, portableUnsignedBytes(value, bytes));
}

void portable_oarchive::save(bool value) {
    if (value)
        putBytes("\x01T", 2);
    else
        putBytes("\0", 1);
}

void portable_oarchive::save(const std::string& text) {
    saveUnsigned(text.size());
    putBytes(text.data(), text.size());
}

// ---- reading

portable_iarchive::portable_iarchive(std::streambuf& buffer, unsigned flags)
    : primitive_base(buffer, (flags & boost::archive::no_codecvt) != 0),
      archive_base(flags | boost::archive::no_header),
      buffer_(buffer) {
    if (flags & boost::archive::no_header) {
        // With version 3 the vector loader expects no item version, and counts are read as 32-bit
        // values.
        set_library_version(boost::serialization::library_version_type(3));
        return;
    }
    signed char magic = 0;
    getBytes(&magic, 1);
    if (magic != portableArchiveMagic)
        boost::serialization::throw_exception(archive_exception(archive_exception::invalid_signature));
    boost::serialization::library_version_type version(loadUnsigned<uint16_t>());
    if (version > boost::serialization::library_version_type(archiveLibraryVersion))
        boost::serialization::throw_exception(archive_exception(archive_exception::unsupported_version));
    set_library_version(version);
}

size_t portable_iarchive::bytesLeft() const {
    // A string buffer reports everything unread here. A buffer that fetches its input in pieces
    // may report less, and the length checks would then refuse good data, so the whole input
    // should be in memory.
    std::streamsize available = buffer_.in_avail();
    return available > 0 ? static_cast<size_t>(available) : 0;
}

void portable_iarchive::getBytes(void* data, size_t count) {
    if (count == 0) return;
    std::streamsize got = buffer_.sgetn(static_cast<char*>(data), static_cast<std::streamsize>(count));
    if (got != static_cast<std::streamsize>(count))
        boost::serialization::throw_exception(archive_exception(archive_exception::input_stream_error));
}

int64_t portable_iarchive::loadInteger(size_t width, bool isSigned) {
    signed char size = 0;
    getBytes(&size, 1);
    if (size == 0) return 0;
    if (size < 0 && !isSigned)
        throw portable_archive_exception("cannot read a negative number into an unsigned type");
    // The negation is done in int, so a size byte of -128 becomes 128 and is refused below instead
    // of overflowing.
    size_t magnitude = static_cast<size_t>(size < 0 ? -size : size);
    if (magnitude > width)
        throw portable_archive_exception("requested integer size exceeds type size: " + std::to_string(size));
    unsigned char bytes[8] = {};
    getBytes(bytes, magnitude);
    // Starting from all ones extends the sign: for FF FE the loop replaces only the lowest byte,
    // leaving ...FFFE, which is -2.
    uint64_t bits = size < 0 ? ~uint64_t{0} : 0;
    for (size_t i = 0; i < magnitude; ++i) {
        bits &= ~(uint64_t{0xFF} << (8 * i));
        bits |= uint64_t{bytes[i]} << (8 * i);
    }
    return static_cast<int64_t>(bits);
}

void portable_iarchive::load(bool& value) {
    signed char first = 0;
    getBytes(&first, 1);
    if (first == 0) {
        value = false;
        return;
    }
    if (first != 1)
        throw portable_archive_exception("requested integer size exceeds type size: " + std::to_string(first));
    char second = 0;
    getBytes(&second, 1);
    value = second != 0;
}

void portable_iarchive::load(std::string& text) {
    uint64_t length = loadUnsigned<uint64_t>();
    // Compared as 64 bits before the cast and the resize, so a damaged length can neither be cut
    // to a smaller one nor cause a huge allocation.
    if (length > bytesLeft())
        throw portable_archive_exception("text length exceeds the bytes left: " + std::to_string(length));
    text.resize(static_cast<size_t>(length));
    getBytes(text.data(), text.size());
}

void portable_iarchive::checkCount(uint64_t count) {
    // Equality passes, since an element can be as small as the single byte 00.
    if (count > bytesLeft())
        throw portable_archive_exception("element count exceeds the bytes left: " + std::to_string(count));
}

void portable_iarchive::load(boost::serialization::collection_size_type& t) {
    uint64_t count = loadUnsigned<uint64_t>();
    checkCount(count);
    t = boost::serialization::collection_size_type(static_cast<size_t>(count));
}

void portable_iarchive::load_override(boost::serialization::collection_size_type& t) {
    // The stored form carries its own size, so small counts look alike in both versions; the
    // narrower type only makes a count of more than four bytes throw.
    uint64_t count = get_library_version() > boost::serialization::library_version_type(5)
                         ? loadUnsigned<uint64_t>()
                         : loadUnsigned<uint32_t>();
    checkCount(count);
    t = boost::serialization::collection_size_type(static_cast<size_t>(count));
}

void portable_iarchive::load_override(boost::archive::class_name_type& t) {
    std::string name;
    load(name);
    // Keeps one byte of the key buffer free for the terminator written below.
    if (name.size() > BOOST_SERIALIZATION_MAX_KEY_SIZE - 1)
        boost::serialization::throw_exception(archive_exception(archive_exception::invalid_class_name));
    std::memcpy(t, name.data(), name.size());
    t.t[name.size()] = '\0';
}

// The framework parts of boost.serialization, instantiated for these two archives.
namespace boost::archive {
// The member definitions come from the .ipp files included above; without these instantiations,
// code using the archives would fail to link.
template class basic_binary_oprimitive<portable_oarchive, char, std::char_traits<char>>;
template class basic_binary_oarchive<portable_oarchive>;
template class basic_binary_iprimitive<portable_iarchive, char, std::char_traits<char>>;
template class basic_binary_iarchive<portable_iarchive>;
namespace detail {
template class archive_serializer_map<portable_oarchive>;
template class archive_serializer_map<portable_iarchive>;
}  // namespace detail
}  // namespace boost::archive
