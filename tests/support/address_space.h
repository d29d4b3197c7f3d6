#pragma once
// A cap on the address space of the calling process: what it has mapped now plus some headroom, so that a
// larger allocation fails as it would on a host with little memory. Relative to what is mapped, so that it holds
// under AddressSanitizer too, whose shadow is mapped at start. Only for a child process made for it.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace zevtest {

// The bytes the process has mapped (VmSize), or 0 when /proc does not tell.
inline size_t mappedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str(), "VmSize: %llu kB", &kib) == 1) return static_cast<size_t>(kib) * 1024;
    }
    return 0;
}

// Caps the address space at what is mapped now plus headroom; false when it cannot.
inline bool capAddressSpace(size_t headroom) {
    const size_t mapped = mappedBytes();
    if (mapped == 0) return false;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = mapped + headroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace zevtest
