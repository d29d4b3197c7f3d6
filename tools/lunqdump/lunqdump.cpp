// Prints what a compiled package file holds: the text header, the header record and section lengths, the
// function table, both pools, globals, description, link table and the code listed by mnemonic.
// Exit codes: 0 dumped, 1 the file is not a readable package, 2 usage or file error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "core/loaded_package.h"
#include "core/opcodes.h"

namespace {

// Quotes a text so that it prints on one line. The bytes are read as unsigned char: as negative
// signed values, UTF-8 bytes from 0x80 up would pass the c < 0x20 test and come out as \x escapes.
std::string escaped(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

const char* typeText(int32_t tag) {
    // Indexed directly by the tag, so the order must match the numbering of var_types: tag 3
    // prints STRING. The fifteen names cover tags 0 to 14; a higher tag accepted by isValidVarType
    // would read past the table.
    static const char* names[] = {"NOT DEFINED", "INTEGER", "LONG",   "STRING",  "BOOL",   "DOUBLE",
                                  "DATE",        "TIME",    "TIMESTAMP", "ARRAY", "XML",    "JSON",
                                  "JSONref",     "XMLref",  "CONTAINER"};
    return isValidVarType(tag) ? names[tag] : "?";
}

std::string typeList(const std::vector<var_types>& types) {
    std::string out;
    for (size_t i = 0; i < types.size(); ++i) out += (i ? ", " : "") + std::string(typeText(types[i]));
    return out;
}

template <class Pool>
std::string poolEntry(const Pool& pool, int index) {
    // The index is an operand from the package's code and may hold any value, so a bad one gives a
    // marker text and the listing goes on.
    if (index < 0 || static_cast<size_t>(index) >= pool.size()) return "<out of range>";
    return escaped(pool[index]);
}

// One line per instruction: position, mnemonic (or the number), operands, and the pool entry it names.
void disassemble(const LoadedPackage& package) {
    const auto& code = package.code;
    std::cout << "\nCode (" << code.size() << " words):\n";
    // The loop has no step of its own: position moves at the end of the body by one word plus the
    // operands, so an instruction with two operands at 4 is followed by one at 7.
    for (size_t position = 0; position < code.size();) {
        int opcode = instructionOpcode(code[position]);
        int count = instructionOperandCount(code[position]);
        std::string_view name = opcodeName(opcode);
        std::cout << "  " << position << ": ";
        if (name.empty()) std::cout << '#' << opcode;
        else std::cout << name;
        std::vector<int> operands;
        for (int i = 0; i < count; ++i) {
            // The code ends inside this instruction. The operands read so far still serve the note
            // below, and the step by the full count then carries position past the end, which
            // stops the loop.
            if (position + 1 + i >= code.size()) {
                std::cout << " <missing operand>";
                break;
            }
            operands.push_back(code[position + 1 + i]);
            std::cout << " " << operands.back();
        }
        // Operand 0 is the index for the opcodes that name a pool entry, while a call names its
        // link in operand 1. A call cut short or with a link out of range gets no note.
        if (!operands.empty()) {
            if (opcode == OP_LDSTR || opcode == OP_ENTER)
                std::cout << "    ; " << poolEntry(package.stringLiterals, operands[0]);
            else if (opcode == OP_LDNUM || opcode == OP_LDDATETIME)
                std::cout << "    ; " << poolEntry(package.numberLiterals, operands[0]);
            else if (opcode == OP_CALL && operands.size() == 3 && operands[1] >= 0 &&
                     static_cast<size_t>(operands[1]) < package.links.size())
                std::cout << "    ; " << package.links[operands[1]].inPackage << "."
                          << package.links[operands[1]].FunctionName;
        }
        // The whole table is searched for each instruction, so functions sharing an entry point
        // are all shown. An entry that falls inside an instruction matches no position and gets no
        // mark.
        for (const label& function : package.functions)
            if (function.entry_point == static_cast<int32_t>(position)) std::cout << "    <" << function.nameCS << ">";
        std::cout << "\n";
        position += 1 + static_cast<size_t>(count);
    }
}

void dump(const std::string& text) {
    // The last START line ends the printed header, so an earlier one is shown as part of it. The
    // marker ends in a bare LF, which is why main first drops the CR of each CR LF.
    size_t start = text.rfind("=== START ===\n");
    if (start != std::string::npos) std::cout << text.substr(0, start);
    std::string body;
    if (!cutPackageBody(text, body)) throw std::runtime_error("the package has a START line but no END line");
    std::string bytes = base64Decode(body);
    std::cout << "\nDecoded body: " << bytes.size() << " bytes\n";
    PackageBody read;
    packageTmFormat = true;
    PackageBodyStatus status = readPackageBody(bytes, read, false);
    // An empty body stops here, before the header is printed; a wrong signature is reported only
    // after the header line, so that the value found is still shown.
    if (status == PackageBodyStatus::empty) throw std::runtime_error("the package body is empty");
    const file_header& h = read.header;
    // std::hex stays in force on the stream, so without std::dec the later numbers would print in
    // hexadecimal.
    std::cout << "Header: " << read.headerLength << " bytes, signature 0x" << std::hex << h.signature << std::dec
              << "\n";
    if (status == PackageBodyStatus::wrongSignature) throw std::runtime_error("the header signature is wrong");
    const LoadedPackage& p = read.package;
    std::cout << "  package_name " << escaped(p.name) << "\n"
              << "  length_binary " << h.length_binary << ", length_labels " << h.length_labels
              << ", length_string_literals " << h.length_string_literals << ", length_num_literals "
              << h.length_num_literals << ", length_globals " << h.length_globals << ", length_package_info "
              << h.length_package_info << "\n"
              << "  ver1 " << h.ver1 << ", ver2 " << h.ver2 << ", ver3 " << h.ver3 << ", build_no " << h.build_no
              << ", build_timestamp " << h.build_timestamp << "\n";

    std::cout << "\nFunctions (" << p.functions.size() << "):\n";
    for (size_t i = 0; i < p.functions.size(); ++i) {
        const label& f = p.functions[i];
        std::cout << "  " << i << ": " << f.nameCS << " (" << f.name << ") entry " << f.entry_point << ", id "
                  << f.FunctionID << ", returns " << typeText(f.return_type)
                  << (f.has_return_value ? "" : " (no value)") << ", " << f.par_count << " parameters:";
        // Types and names are separate vectors: the loop follows the types and prints ? where no
        // name is left.
        for (size_t k = 0; k < f.parameter_types.size(); ++k)
            std::cout << " " << typeText(f.parameter_types[k]) << " "
                      << (k < f.parameter_namesCS.size() ? f.parameter_namesCS[k] : "?");
        std::cout << "\n";
    }
    std::cout << "\nString pool (" << p.stringLiterals.size() << "):\n";
    for (size_t i = 0; i < p.stringLiterals.size(); ++i) std::cout << "  " << i << ": " << escaped(p.stringLiterals[i]) << "\n";
    std::cout << "\nNumber pool (" << p.numberLiterals.size() << "):\n";
    for (size_t i = 0; i < p.numberLiterals.size(); ++i) std::cout << "  " << i << ": " << escaped(p.numberLiterals[i]) << "\n";
    std::cout << "\nGlobals (" << p.globals.size() << "):\n";
    for (const variable& g : p.globals)
        std::cout << "  " << g.index << ": " << g.name << " " << typeText(g._type) << "\n";
    std::cout << "\nDescription: " << escaped(p.description) << "\n";
    std::cout << "\nLinks (" << p.links.size() << "):\n";
    for (size_t i = 0; i < p.links.size(); ++i) {
        const linktable& l = p.links[i];
        std::cout << "  " << i << ": " << l.inPackage << "." << l.FunctionName << " (" << typeList(l.parameter_types)
                  << ") -> " << typeText(l.return_type) << ", stored package " << l.PackageIndex << ", function "
                  << l.labelIndex << "\n";
    }
    disassemble(p);
    try {
        // Runs after the listing, so code that fails the check can still be read above the
        // message. The exception ends here and the exit code stays 0.
        checkPackageCode(p);
    } catch (const std::exception& e) {
        std::cout << e.what() << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: lunqdump FILE.Lunq\n";
        return 2;
    }
    // A developer's tool reading the one package named; outside the file layer.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "lunqdump: cannot open " << argv[1] << "\n";
        return 2;
    }
    // The extra parentheses round the first iterator keep this line from being parsed as a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Packages made on Windows have CR LF line ends.
    std::string lf;
    lf.reserve(text.size());
    // Only a CR right before an LF is dropped; a lone CR stays in the text.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
    try {
        dump(lf);
    } catch (const std::exception& e) {
        // Flushed first so that the part already dumped comes out before the error message when
        // both streams share a terminal.
        std::cout.flush();
        std::cerr << "lunqdump: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
