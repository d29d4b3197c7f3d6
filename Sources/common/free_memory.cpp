#include "common/free_memory.h"

#include <malloc.h>

#include <cstddef>

namespace {

// Below this much free heap nothing is done: an ordinary compile frees a little and reuses it the next time.
constexpr size_t freeBytesKept = 8u << 20;

}  // namespace

void returnFreeMemory()
{
    if (mallinfo2().fordblks > freeBytesKept) malloc_trim(0);
}
