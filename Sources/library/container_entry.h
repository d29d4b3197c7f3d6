#pragma once
// One entry of the machine's container table: a FileMaker binary-data object the entry owns, or none. A
// CONTAINER value holds the entry's index (-1 for none); entries live and die with the machine.
#include <memory>

#include "plugin/fm_objects.h"

struct ContainerEntry {
    std::unique_ptr<FmBinaryData> binary;  // null: the entry holds nothing

    ContainerEntry() = default;
    // A copy of FileMaker's binary data, all streams.
    explicit ContainerEntry(const FMBinaryData* source) : binary(std::make_unique<FmBinaryData>(source)) {}
};
