#pragma once
// The machine's one door to its host. Everything the machine and the built-ins ask of FileMaker (and, through
// it, of the desktop) goes through HostServices: the plug-in fills `hostServices` at Init and empties it at
// Shutdown, tests fill it with a fake, ZEVcompiler and the benchmarks leave it empty. Nothing below the plug-in
// includes a plug-in header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileSqlRows;

// One container's binary data as the host keeps it: streams tagged with four-character types ("JPEG",
// "FILE" ...), a file name (FNAM) and picture dimensions (SIZE). Texts are UTF-8.
struct HostContainer {
    virtual ~HostContainer() = default;
    virtual std::unique_ptr<HostContainer> clone() const = 0;
    // The FNAM data; false when the container has none.
    virtual bool fileName(std::string& name) const = 0;
    virtual void addFileName(const std::string& name) = 0;
    // The bytes of the stream of `type` (exactly four characters); false when there is no such stream.
    virtual bool streamData(const std::string& type, std::string& bytes) const = 0;
    virtual void addStream(const std::string& type, const std::string& bytes) = 0;
    // The SIZE data; false when the host has none.
    virtual bool imageSize(int16_t& width, int16_t& height) const = 0;
    virtual void addImageSize(int16_t width, int16_t height) = 0;
};

// One entry of the machine's container table: a container the entry owns, or none. A CONTAINER value holds
// the entry's index (-1 for none); entries live and die with the machine.
struct ContainerEntry {
    std::unique_ptr<HostContainer> container;  // null: the entry holds nothing

    ContainerEntry() = default;
    explicit ContainerEntry(std::unique_ptr<HostContainer> held) : container(std::move(held)) {}
};

// What a calculation gave when its answer may be more than a text.
struct HostAnswer {
    enum Kind { isText, isContainer, isOther };
    Kind kind = isOther;
    std::string text;                          // kind text
    std::unique_ptr<HostContainer> binary;     // kind container
};

// `environment` is the call's opaque expression environment (VirtualMachine::hostEnvironment).
class HostServices {
public:
    virtual ~HostServices() = default;
    // FileMaker's text answer for a calculation ("?" for one it cannot evaluate). Assigning a FileMaker
    // variable or field is the evaluation of a Let calculation.
    virtual std::string evaluate(const void* environment, const std::string& calculation) = 0;
    // The answer of a calculation as text, container or neither.
    virtual HostAnswer evaluateData(const void* environment, const std::string& calculation) = 0;
    // A new, empty container of the host's kind.
    virtual std::unique_ptr<HostContainer> newContainer() = 0;
    // FileMaker SQL on the file `fileName` (empty: the current file): FileMaker's error code, 0 on success.
    // `rows` receives the result, each datum as UTF-8 text; after a failure it holds what the host says of
    // it. The host keeps no object of the call. A host without SQL answers the machine's "not available".
    virtual int executeFileSql(const void* environment, const std::string& statement, const std::string& fileName,
                               FileSqlRows& rows);

    // Dialogs. They never fail: a host without a desktop answers as if the dialog was closed. Texts are
    // UTF-16, as the desktop takes them.
    // A message box; its buttons follow from the texts (no second: OK; no third: OK, Cancel; all three: Yes,
    // No, Cancel). 1 for OK or Yes, 2 for No, 0 otherwise.
    virtual int messageBox(const std::u16string& caption, const std::u16string& text, const std::u16string& first,
                           const std::u16string& second, const std::u16string& third) {
        (void)caption, (void)text, (void)first, (void)second, (void)third;
        return 0;
    }
    // The one-line input dialog: the typed text (UTF-8), or "" unless it was closed with OK.
    virtual std::string inputRequest(const std::u16string& prompt, const std::u16string& defaultText,
                                     const std::u16string& okText, const std::u16string& cancelText) {
        (void)prompt, (void)defaultText, (void)okText, (void)cancelText;
        return {};
    }
    // The folder chooser and the file dialogs: the chosen path (the open dialog's paths joined by CR), or "".
    virtual std::u16string chooseFolder(const std::u16string& title, const std::u16string& startFolder) {
        (void)title, (void)startFolder;
        return {};
    }
    virtual std::u16string openFileDialog(const std::u16string& title, const std::u16string& startFolder) {
        (void)title, (void)startFolder;
        return {};
    }
    virtual std::u16string saveFileDialog(const std::u16string& title, const std::u16string& fileName,
                                          const std::u16string& startFolder) {
        (void)title, (void)fileName, (void)startFolder;
        return {};
    }
};

// The host of this process; null when there is none.
extern HostServices* hostServices;

// The host, or the machine's error "Instruction <instruction> is not available in this build" when there is
// none (ZEVcompiler, benchmarks).
HostServices& requireHost(const char* instruction);

// What the machine learns from the host once per process. standardDateFormat and hostDecimalSeparator live in
// core/global_tables.h, isFileMakerServer beside the machine.
extern std::string hostApplicationVersion;
extern bool hostFormatsProbed;

// Asks the host for "3/2", "date ( 12; 11; 2019 )" and "Get ( ApplicationVersion )" and fills the globals.
// An empty answer to "3/2" is an std::out_of_range and leaves hostFormatsProbed false.
void probeHostFormats(const void* environment);
// The probe, unless it has succeeded before in this process.
inline void probeHostFormatsOnce(const void* environment) {
    if (!hostFormatsProbed) probeHostFormats(environment);
}
