// Feeds arbitrary instruction words to runFunction. The harness builds two packages from the input (the
// second one reachable through a link), pushes a few arguments and bounds the run by jumps and text size;
// the machine must end every run with a result or an error result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/console_output.h"
#include "core/loaded_package.h"
#include "library/open_files.h"
#include "net/mysql_client.h"
#include "core/opcodes.h"
#include "vm/virtual_machine.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    bool empty() const { return at >= size; }
};

LoadedPackage makePackage(const std::string& name, Input& in, size_t words) {
    LoadedPackage package;
    package.name = name;
    package.stringLiterals = {"f", "g", "text", "12", "1,5", "", "\xC3\xA9t\xC3\xA9", ","};
    package.numberLiterals = {"1", "32768", "2.5", "1e3", "9999999999", "x"};
    const var_types globalTypes[] = {INTEGER, LONG, STRING, DOUBLE, DATE, ARRAY, CONTAINER, BOOL};
    for (var_types type : globalTypes) {
        variable global;
        global._type = type;
        package.globals.push_back(global);
        RuntimeValue value(type);
        package.globalValues.push_back(value);
    }
    package.code.push_back(makeInstructionWord(OP_THROW, 0));
    package.code.push_back(makeInstructionWord(OP_ENTER, 2));
    package.code.push_back(0);
    package.code.push_back(static_cast<int16_t>(in.byte() % 4));
    for (size_t i = 0; i < words && !in.empty(); ++i) package.code.push_back(in.word());
    label function;
    function.name = "f";
    function.entry_point = 1;
    package.functions.push_back(function);
    return package;
}

bool writeFile(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool written = write(fd, text, strlen(text)) == static_cast<ssize_t>(strlen(text));
    close(fd);
    return written;
}

// Without a network a name server cannot answer, and the MySQL client retries such a lookup for minutes (its
// loop on a temporary failure), which reads as a hang: in a mount namespace of the run's own, names are looked up
// in /etc/hosts alone, so an unknown name fails at once.
void hostsFileLookupsOnly() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fprintf(stderr, "fuzz_vm: no mount namespace of its own; host names may take minutes to fail\n");
        return;
    }
    char path[] = "/tmp/zevfuzz-nsswitchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    close(fd);
    if (!writeFile(path, "hosts: files\n") || mount(path, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
        fprintf(stderr, "fuzz_vm: /etc/nsswitch.conf not replaced; host names may take minutes to fail\n");
}

// The network built-ins act on the hosts of the string pool ("7" is a host, connected to until the system gives
// up): the run gets a network of its own, without interfaces, so that every connection fails at once. Without
// root a user namespace is made first (before libFuzzer starts its threads), mapping this user to itself.
void enterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) == 0) {
        hostsFileLookupsOnly();
        return;
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        char map[64];
        writeFile("/proc/self/setgroups", "deny");
        snprintf(map, sizeof map, "%u %u 1", unsigned(uid), unsigned(uid));
        writeFile("/proc/self/uid_map", map);
        snprintf(map, sizeof map, "%u %u 1", unsigned(gid), unsigned(gid));
        writeFile("/proc/self/gid_map", map);
        hostsFileLookupsOnly();
        return;
    }
    fprintf(stderr, "fuzz_vm: no network of its own; the network built-ins reach this host's network\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterPrivateNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file built-ins act on the paths of the string pool: they do so in a folder of the run's own.
    static const bool inPrivateFolder = [] {
        char folder[] = "/tmp/zevfuzzXXXXXX";
        return mkdtemp(folder) != nullptr && chdir(folder) == 0;
    }();
    if (!inPrivateFolder) return 0;
    Input in{data, size};
    const size_t split = in.byte();
    clearInstalledPackages();  // discards the archives the last input left open
    loadedPackages.push_back(makePackage("main", in, 2048));
    loadedPackages.push_back(makePackage("other", in, split));
    linktable link;
    link.FunctionName = "f";
    link.inPackage = "other";
    link.PackageIndex = 1;
    link.labelIndex = 0;
    link.resolved = true;
    loadedPackages[0].links.push_back(link);

    VirtualMachine machine;
    machine.reset();
    machine.jumpBudget = 2000;
    machine.textLimit = 1 << 12;  // every limit path is reached, and the work of a step stays small
    RuntimeValue argument(INTEGER);
    argument.intValue = 7;
    machine.push(argument);
    RuntimeValue text(STRING);
    text.text = "a,b";
    machine.push(text);
    RuntimeValue result;
    runFunction(machine, result, FunctionLocation{0, 0});
    clearOpenFiles();
    mysqlConnections().clear();  // live until the process ends otherwise: a run may open one per jump
    mysqlResultSets().clear();
    clearConsoleOutput();
    return 0;
}
