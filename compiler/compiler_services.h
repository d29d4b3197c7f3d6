#pragma once
// What the command line and the compile driver use of the compiler and the language core, in one place.
#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/compiler_state.h"
#include "compiler/lexer.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"

// Adapter: the built-in bootstrap package is not embedded yet, so there is nothing to install before a
// compile. Becomes a call of the core's installBootstrapPackage once that exists.
inline void installBootstrapPackageIfAvailable() {}
