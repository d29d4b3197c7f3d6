// http_cap_probe URL HEADROOM_MB: one GET through the HTTP client under a cap on the address space of what is
// mapped now plus the headroom. Prints "<code>|<failure text>", or "<code>|<body size>" for a response, or
// "no cap" when the cap cannot be set. Built without the sanitizers, whose allocator ends the process where
// the plain one throws std::bad_alloc, so that a failed allocation shows as the client reports it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "net/http_client.h"
#include "tests/support/address_space.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: http_cap_probe URL HEADROOM_MB\n");
        return 2;
    }
    const std::string url = argv[1];
    const size_t headroom = std::strtoull(argv[2], nullptr, 10) << 20;
    if (!zevtest::capAddressSpace(headroom)) {
        std::printf("no cap\n");
        return 0;
    }
    try {
        const HttpResponse response = httpGet(url, {});
        if (response.code == -1) std::printf("-1|%s\n", response.text.c_str());
        else std::printf("%d|%zu\n", response.code, response.text.size());
    } catch (const std::exception& error) {
        std::printf("exception: %s\n", error.what());
    }
    return 0;
}
