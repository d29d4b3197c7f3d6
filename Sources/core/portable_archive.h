#pragma once
// A binary archive pair for boost.serialization whose bytes do not depend on word size or byte order.
// Integers of every width: 00 for zero, else a signed size byte n and the |n| low-order bytes, least
// significant first (the sign lives in n). bool true is 01 54. Texts: length, then the bytes.
// The reader is meant for outside input: every count and length is checked against the bytes left.
#include <cstdint>
#include <exception>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/basic_binary_iarchive.hpp>
#include <boost/archive/basic_binary_iprimitive.hpp>
#include <boost/archive/basic_binary_oarchive.hpp>
#include <boost/archive/basic_binary_oprimitive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/mpl/bool.hpp>

#include "core/global_tables.h"

constexpr signed char portableArchiveMagic = 0x7F;

// The integer forms, written to out (room for 9 bytes); the count of bytes written. The one place that knows
// them: the archive and the package's direct section writer both write through these.
inline size_t portableSignedBytes(int64_t value, char* out) {
    if (value == 0) {
        out[0] = '\0';
        return 1;
    }
    // Smallest k with value >> 8k in {0, -1}; the sign goes into the size byte.
    int size = 1;
    while (size < 8 && (value >> (8 * size)) != 0 && (value >> (8 * size)) != -1) ++size;
    out[0] = static_cast<char>(value < 0 ? -size : size);
    const uint64_t bits = static_cast<uint64_t>(value);
    for (int i = 0; i < size; ++i) out[1 + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return static_cast<size_t>(1 + size);
}

inline size_t portableUnsignedBytes(uint64_t value, char* out) {
    if (value == 0) {
        out[0] = '\0';
        return 1;
    }
    int size = 1;
    while (size < 8 && (value >> (8 * size)) != 0) ++size;
    out[0] = static_cast<char>(size);
    for (int i = 0; i < size; ++i) out[1 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return static_cast<size_t>(1 + size);
}

class portable_archive_exception : public boost::archive::archive_exception {
public:
    explicit portable_archive_exception(std::string message)
        : boost::archive::archive_exception(other_exception), message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class portable_oarchive
    : public boost::archive::basic_binary_oprimitive<portable_oarchive, char, std::char_traits<char>>,
      public boost::archive::basic_binary_oarchive<portable_oarchive> {
    using primitive_base = boost::archive::basic_binary_oprimitive<portable_oarchive, char, std::char_traits<char>>;
    using archive_base = boost::archive::basic_binary_oarchive<portable_oarchive>;
    friend class boost::archive::detail::interface_oarchive<portable_oarchive>;
    friend class boost::archive::basic_binary_oarchive<portable_oarchive>;
    friend class boost::archive::save_access;

public:
    // flags: boost::archive::no_header (1), no_codecvt (2). The header is 7F and the library version.
    explicit portable_oarchive(std::streambuf& buffer, unsigned flags = 0);
    explicit portable_oarchive(std::ostream& stream, unsigned flags = 0)
        : portable_oarchive(*stream.rdbuf(), flags) {}

    // The primitives; boost's framing types arrive here as well.
    void save(bool value);
    void save(const std::string& text);
    void save(const char* text) { save(std::string(text)); }
    void save(const boost::archive::tracking_type& t) { saveUnsigned(t.t ? 1u : 0u); }
    void save(const boost::archive::class_id_type& t) { saveSigned(static_cast<int16_t>(t)); }
    void save(const boost::archive::class_id_reference_type& t) { saveSigned(static_cast<int16_t>(t)); }
    void save(const boost::archive::object_id_type& t) { saveUnsigned(static_cast<uint32_t>(t)); }
    void save(const boost::archive::object_reference_type& t) { saveUnsigned(static_cast<uint32_t>(t)); }
    void save(const boost::archive::version_type& t) { saveUnsigned(static_cast<uint32_t>(t)); }
    void save(const boost::serialization::library_version_type& t) { saveUnsigned(static_cast<uint16_t>(t)); }
    void save(const boost::serialization::item_version_type& t) { saveUnsigned(static_cast<uint32_t>(t)); }
    void save(const boost::serialization::collection_size_type& t) { saveUnsigned(static_cast<uint64_t>(t)); }
    template <class T>
    void save(const T& value) {
        static_assert(std::is_integral_v<T>, "the portable archive stores integers, bools and texts only");
        if constexpr (std::is_signed_v<T>)
            saveSigned(static_cast<int64_t>(value));
        else
            saveUnsigned(static_cast<uint64_t>(value));
    }

    // Not bitwise: every element goes through save(), so the byte form stays portable.
    struct use_array_optimization {
        template <class T>
        struct apply : public std::false_type {};
    };

    void save_override(const boost::archive::class_name_type& t) { save(std::string(t)); }
    void save_override(const boost::archive::class_id_optional_type&) {}
    template <class T>
    void save_override(const T& t) { archive_base::save_override(t); }

private:
    void saveSigned(int64_t value);
    void saveUnsigned(uint64_t value);
    void putBytes(const void* data, size_t count);
};

class portable_iarchive
    : public boost::archive::basic_binary_iprimitive<portable_iarchive, char, std::char_traits<char>>,
      public boost::archive::basic_binary_iarchive<portable_iarchive> {
    using primitive_base = boost::archive::basic_binary_iprimitive<portable_iarchive, char, std::char_traits<char>>;
    using archive_base = boost::archive::basic_binary_iarchive<portable_iarchive>;
    friend class boost::archive::detail::interface_iarchive<portable_iarchive>;
    friend class boost::archive::basic_binary_iarchive<portable_iarchive>;
    friend class boost::archive::load_access;

public:
    // Reads and checks the header unless flags hold no_header (the library version is then 3).
    explicit portable_iarchive(std::streambuf& buffer, unsigned flags = 0);
    explicit portable_iarchive(std::istream& stream, unsigned flags = 0)
        : portable_iarchive(*stream.rdbuf(), flags) {}

    void load(bool& value);
    void load(std::string& text);
    void load(boost::archive::tracking_type& t) { t.t = loadUnsigned<uint8_t>() != 0; }
    void load(boost::archive::class_id_type& t) { t = boost::archive::class_id_type(loadSigned<int16_t>()); }
    void load(boost::archive::object_id_type& t) { t = boost::archive::object_id_type(loadUnsigned<uint32_t>()); }
    void load(boost::archive::version_type& t) { t = boost::archive::version_type(loadUnsigned<uint32_t>()); }
    void load(boost::serialization::library_version_type& t) {
        t = boost::serialization::library_version_type(loadUnsigned<uint16_t>());
    }
    void load(boost::serialization::item_version_type& t) {
        t = boost::serialization::item_version_type(loadUnsigned<uint32_t>());
    }
    // Every element of a collection takes at least one byte, so a count past the bytes left is refused
    // before anything is allocated.
    void load(boost::serialization::collection_size_type& t);
    template <class T>
    void load(T& value) {
        static_assert(std::is_integral_v<T>, "the portable archive stores integers, bools and texts only");
        if constexpr (std::is_signed_v<T>)
            value = loadSigned<T>();
        else
            value = loadUnsigned<T>();
    }

    struct use_array_optimization {
        template <class T>
        struct apply : public std::false_type {};
    };

    void load_override(boost::archive::class_name_type& t);
    void load_override(boost::archive::class_id_optional_type&) {}
    // Counts of every library version go through the checked load (old versions store them as 32 bits).
    void load_override(boost::serialization::collection_size_type& t);
    template <class T>
    void load_override(T& t) { archive_base::load_override(t); }

    // Bytes not yet read from the buffer.
    size_t bytesLeft() const;

private:
    template <class T>
    T loadSigned() {
        int64_t v = loadInteger(sizeof(T), true);
        return static_cast<T>(v);
    }
    template <class T>
    T loadUnsigned() {
        int64_t v = loadInteger(sizeof(T), false);
        return static_cast<T>(static_cast<uint64_t>(v));
    }
    // The integer form for a target of `width` bytes; the bits are returned in an int64.
    int64_t loadInteger(size_t width, bool isSigned);
    void checkCount(uint64_t count);
    void getBytes(void* data, size_t count);

    std::streambuf& buffer_;
};

// Vectors are read element by element instead of being resized to the stored count first, so memory grows
// only with what was actually read. Found by argument-dependent lookup from boost's vector loader.
template <class U, class Allocator>
void load(portable_iarchive& ar, std::vector<U, Allocator>& t, const unsigned int /*version*/, boost::mpl::false_) {
    boost::serialization::collection_size_type count;
    ar >> BOOST_SERIALIZATION_NVP(count);
    boost::serialization::item_version_type item_version(0);
    if (boost::serialization::library_version_type(3) < ar.get_library_version())
        ar >> BOOST_SERIALIZATION_NVP(item_version);
    t.clear();
    t.reserve(count < 64 ? static_cast<size_t>(count) : 64);
    for (size_t i = 0; i < count; ++i) {
        t.emplace_back();
        ar >> boost::serialization::make_nvp("item", t.back());
    }
}

BOOST_SERIALIZATION_REGISTER_ARCHIVE(portable_oarchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(portable_iarchive)
