// Feeds arbitrary bytes to the lexer and the compiler. The first byte chooses how the rest is used: as a
// whole source, or as the body of a function (so that mutations reach the statement compiler quickly).
// Any crash, sanitizer report or hang is a finding; compile errors are expected.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/package_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string source;
    switch (mode) {
    case 0: source = text; break;
    case 1: source = "package fuzz;\nfunction f()\n" + text + "\nend\n"; break;
    default:
        source = "package fuzz;\nint g; string h;\nfunction f(int a, string b, array int c)\n"
                 "int i; double d; string s; bool t; json j; xml x; date dt; time tm; timestamp ts;\n" +
                 text + "\nend\n";
        break;
    }
    setFormat("TM");  // keeps the package writer's progress lines off standard output
    setDebugLevel(data[0] / 3 % 2);  // the listing paths too, every other input
    lastOutput.clear();
    compilePackage(tokenize(source), "");
    consoleOutput.str("");
    return 0;
}
