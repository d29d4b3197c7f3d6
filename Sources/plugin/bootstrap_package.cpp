/*
 * Copies the package bytes linked into the binary into a string for installPackage.
 */
#include "plugin/bootstrap_package.h"

#include <string>

#include "core/loaded_package.h"

extern const char embeddedBootstrapPackage[];
extern const unsigned long embeddedBootstrapPackage_size;

bool installBootstrapPackage() {
    if (embeddedBootstrapPackage_size == 0) return true;
    // The explicit size keeps embedded zero bytes and needs no terminator.
    installPackage(std::string(embeddedBootstrapPackage, embeddedBootstrapPackage_size));
    return true;
}
