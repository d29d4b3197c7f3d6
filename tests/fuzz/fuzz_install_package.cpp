// Fuzzes installPackage. The first input byte chooses the form: odd, the rest is a package text; even, the
// rest is a decoded body that is wrapped in base64 first (so mutations reach the section readers). A provider
// package is installed before each input so that links resolve in both directions; the input is installed
// twice (the second time replaces it) and every link of the result is followed.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "core/loaded_package.h"
#include "fuzz_seed_packages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    packageTmFormat = true;
    std::cout.rdbuf(nullptr);  // the loader's header warnings
    return 0;
}

namespace {
const std::string providerText = fuzzProviderPackage().text();

void installQuietly(const std::string& text) {
    try {
        installPackage(text);
    } catch (const std::exception&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string text = (data[0] & 1) ? rest : base64Encode(rest, 72);

    clearInstalledPackages();
    installQuietly(providerText);
    installQuietly(text);
    installQuietly(text);
    for (size_t p = 0; p < loadedPackages.size(); ++p)
        for (size_t l = 0; l < loadedPackages[p].links.size(); ++l) {
            FunctionLocation target;
            if (findLinkTarget(static_cast<int32_t>(p), static_cast<int32_t>(l), target))
                (void)loadedPackages[target.packageIndex].functions.at(target.functionIndex).entry_point;
        }
    FunctionLocation found;
    findFunctionByName("f", found);
    findFunctionById(300, found);
    clearInstalledPackages();
    return 0;
}
