#pragma once
// Each section of a compiled package is a complete portable archive of its own.
#include <sstream>
#include <string>

#include "core/package_records.h"
#include "core/portable_archive.h"

// The bytes of one archive holding `object` (a record, a vector, or the description text).
template <class T>
std::string saveSection(const T& object) {
    std::ostringstream stream(std::ios::binary);
    {
        portable_oarchive archive(stream);
        archive << object;
    }
    return std::move(stream).str();
}

// Fills `object` from one archive of `length` bytes. The archive's exceptions leave it.
template <class T>
void loadSection(T& object, const char* bytes, size_t length) {
    std::istringstream stream(std::string(bytes, length), std::ios::binary);
    portable_iarchive archive(stream);
    archive >> object;
}
