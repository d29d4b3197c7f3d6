// Random paths, keys and values through the JSON and XML stores and reads (document_fuzz_driver.h).
#include "document_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevfuzz::runDocumentSteps(data, size);
    return 0;
}
