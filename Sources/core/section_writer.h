#pragma once
// The package's large sections written straight into a text: byte for byte what the portable archive writes
// for them (saveSection), without the archive's stream and serializer machinery per value. The small
// sections (header, globals, description, links) still go through the archive.
#include <cstdint>
#include <string>
#include <vector>

#include "core/package_records.h"

// The bytes of saveSection(code).
std::string codeSectionBytes(const std::vector<int16_t>& code);
// The bytes of saveSection(labels).
std::string labelSectionBytes(const std::vector<label>& labels);
// The bytes of saveSection(texts): the string and number pools.
std::string textSectionBytes(const std::vector<std::string>& texts);
