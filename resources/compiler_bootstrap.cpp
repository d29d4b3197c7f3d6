// ZEVcompiler installs the embedded bootstrap package before every compile, as the plug-in does at start.
#include <string>

#include "compiler/compiler_services.h"

extern const char embeddedBootstrapPackage[];
extern const unsigned long embeddedBootstrapPackage_size;

namespace {

void installEmbeddedBootstrap() {
    if (embeddedBootstrapPackage_size > 0)
        installPackage(std::string(embeddedBootstrapPackage, embeddedBootstrapPackage_size));
}

const bool installerSet = [] {
    bootstrapPackageInstaller = installEmbeddedBootstrap;
    return true;
}();

}  // namespace
