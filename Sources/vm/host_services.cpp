/*
 * Holds the process-wide host pointer and the facts learned from the host. requireHost turns a
 * null pointer into an error naming the instruction. probeHostFormats works out the number and
 * date formats by evaluating samples whose values are known.
 */
#include "vm/host_services.h"

#include <stdexcept>

#include "core/global_tables.h"
#include "library/text_builtins.h"
#include "vm/virtual_machine.h"

HostServices* hostServices = nullptr;
std::string hostApplicationVersion;
bool hostFormatsProbed = false;

HostServices& requireHost(const char* instruction) {
    if (hostServices == nullptr)
        throw std::runtime_error(std::string("Instruction ") + instruction + " is not available in this build");
    return *hostServices;
}

int HostServices::executeFileSql(const void*, const std::string&, const std::string&, FileSqlRows&) {
    throw std::runtime_error("Instruction SQL_EXECUTE is not available in this build");
}

void probeHostFormats(const void* environment) {
    HostServices& host = requireHost("EVAL");
    const std::string half = host.evaluate(environment, "3/2");
    if (half.empty()) throw std::out_of_range("The host answered nothing for 3/2");
    // An answer of 1.5 gives the point; one of a single character gives an empty separator.
    const std::string separator = half.size() > 1 ? half.substr(1, 1) : std::string();

    std::string format = host.evaluate(environment, "date ( 12; 11; 2019 )");
    format = replaceAll(format, "11", "%d");
    format = replaceAll(format, "12", "%m");
    format = replaceAll(format, "2019", "%Y");
    // Must follow the 2019 replacement, which would otherwise end as 20%y; 12/11/2019 becomes
    // %m/%d/%Y.
    format = replaceAll(format, "19", "%y");

    hostDecimalSeparator = separator;
    standardDateFormat = format;
    hostFormatsProbed = true;

    const std::string version = host.evaluate(environment, "Get ( ApplicationVersion )");
    hostApplicationVersion = version;
    isFileMakerServer = version.compare(0, 6, "Server") == 0;
}
