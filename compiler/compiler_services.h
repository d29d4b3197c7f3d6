#pragma once
// What the command line and the compile driver use of the compiler and the language core, in one place.
#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/compiler_state.h"
#include "compiler/lexer.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"

// Installs the embedded bootstrap package before a compile. Set where the package is embedded
// (resources/compiler_bootstrap.cpp); the first-stage compiler, which compiles that package, has none.
inline void (*bootstrapPackageInstaller)() = nullptr;
inline void installBootstrapPackageIfAvailable() {
    if (bootstrapPackageInstaller) bootstrapPackageInstaller();
}
