/*
 * Carries out the container, image size, shell command, file dialog and Markdown built-ins against
 * the value stack. Container values hold only an index into the machine's container table; the
 * containers themselves come from the host and are reached through that index. The built-ins check
 * the stack depth, read their arguments, call a helper or the host, and write the result over the
 * first argument or push it when there is none to replace. Reading built-ins answer a missing
 * container with empty text or a zero size, while loading into one throws.
 */
#include "vm/container_builtins.h"
#include "common/files/file_layer.h"
#include "common/text_room.h"

#include "common/wide_text.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "library/container_types.h"
#include "library/image_size.h"
#include "library/markdown_builtin.h"
#include "library/markdown_renderer.h"
#include "library/shell_command.h"
#include "vm/host_services.h"
#include "vm/virtual_machine.h"

namespace {

// The container a value holds, or null: not a container, index -1 or outside the table, or an entry without
// one.
const HostContainer* heldContainer(const VirtualMachine& machine, const RuntimeValue& value) {
    if (value.type != CONTAINER || !isValidIndex(machine.containers, value.intValue)) return nullptr;
    // Binds to the table's entry without taking a share in it, so the returned pointer is valid
    // only as long as the table keeps that entry and its container.
    const std::shared_ptr<ContainerEntry>& entry = machine.containers[static_cast<size_t>(value.intValue)];
    return entry ? entry->container.get() : nullptr;
}

// Returns the position of the new entry: with three containers in the table the new one gets index
// 3. Values store this number, so entries must keep their places for as long as a value refers to
// them.
int32_t appendContainer(VirtualMachine& machine, std::unique_ptr<HostContainer> container) {
    machine.containers.push_back(std::make_shared<ContainerEntry>(std::move(container)));
    return static_cast<int32_t>(machine.containers.size()) - 1;
}

// The local named by the operand, checked against the locals of the run.
RuntimeValue& containerVariable(VirtualMachine& machine, int32_t variableOperand, const char* instruction) {
    // Computed in 64 bits so that adding the operand to the frame's base cannot overflow. With
    // localBase 10 and operand 2 the index is 12. Without a valid frame it becomes -1, which fails
    // the check below like any other bad index.
    const int64_t index =
        isValidIndex(machine.callFrames, machine.frameIndex)
            ? int64_t{machine.callFrames[static_cast<size_t>(machine.frameIndex)].localBase} + variableOperand
            : -1;
    if (!isValidIndex(machine.local_stack, index))
        throw std::runtime_error(std::string("Invalid variable index - ") + instruction);
    return machine.local_stack[static_cast<size_t>(index)];
}

// Does no check of its own: the caller must have made sure that the stack holds at least one
// value.
RuntimeValue& top(VirtualMachine& machine) { return machine.valueStack[static_cast<size_t>(machine.rsp)]; }

// The text comes in by value and is complete before the target is retagged, so it may be computed
// from the very value it replaces.
void storeText(RuntimeValue& target, std::string text) {
    setValueTag(target, STRING);
    target.text = std::move(text);
}

void pushText(VirtualMachine& machine, std::string text) {
    RuntimeValue value(STRING);
    value.text = std::move(text);
    machine.push(value);
}

// The n arguments as texts; all but the first popped. The first one's place takes the result.
std::vector<std::string> takeTextArguments(VirtualMachine& machine, int32_t count, const char* instruction) {
    // At least one argument is required, because the result is written into the first one's slot.
    if (count < 1) throw std::runtime_error(std::string("Invalid argument count - ") + instruction);
    machine.checkStackDepth(count, machine.pc);
    std::vector<std::string> texts;
    // With rsp 7 and count 3, first is 5: slots 5, 6 and 7 are read in order and rsp ends at 5.
    // The caller then writes its result there with storeText(top(machine), ...), so the stack
    // shrinks by count - 1 in all.
    const int32_t first = machine.rsp - count + 1;
    for (int32_t i = 0; i < count; ++i) texts.push_back(machine.getstringfromstack(first + i));
    machine.rsp = first;
    return texts;
}

// Only a missing argument gets the default. One that was passed as empty text stays empty.
std::string argumentOr(const std::vector<std::string>& texts, size_t index, const std::string& absent) {
    return index < texts.size() ? texts[index] : absent;
}

}  // namespace

// An empty type means the stream type is derived from the container's file name; otherwise exactly
// four characters are required. The container is looked up first, so without one the answer is
// empty text even for a type of the wrong length.
std::string Container_GetData(const VirtualMachine& machine, const RuntimeValue& value, const std::string& type) {
    const HostContainer* container = heldContainer(machine, value);
    if (container == nullptr) return "";
    std::string streamType = type;
    if (streamType.empty()) {
        std::string name;
        if (!container->fileName(name)) return "";
        streamType = containerStreamType(name);
    } else if (streamType.size() != 4) {
        throw std::invalid_argument("QuadChar requires exactly 4 characters");
    }
    std::string bytes;
    // A stream that is not there and a stream without bytes give the same empty text, so a caller
    // cannot tell them apart.
    return container->streamData(streamType, bytes) ? bytes : "";
}

std::string Container_GetFileName(const VirtualMachine& machine, const RuntimeValue& value) {
    const HostContainer* container = heldContainer(machine, value);
    std::string name;
    if (container == nullptr || !container->fileName(name)) return "";
    return withoutNamePrefix(name);
}

std::pair<int16_t, int16_t> Get_ImageSize(const VirtualMachine& machine, const RuntimeValue& value) {
    const HostContainer* container = heldContainer(machine, value);
    int16_t width = 0, height = 0;
    // Whatever the host wrote into width and height is dropped when it reports no size, so the
    // caller gets either a full pair or two zeros.
    if (container == nullptr || !container->imageSize(width, height)) return {0, 0};
    return {width, height};
}

void containerLoadFile(VirtualMachine& machine, RuntimeValue& variable, const std::string& path) {
    // A regular file up to the text limit; a folder, FIFO or device is refused at once.
    std::string bytes;
    // The file is read in full before the variable or a container is touched, so a file that is
    // missing, unreadable or too large changes nothing.
    const files::Failure failed = files::readFile(path, bytes, machine.textLimit);
    if (failed.step == files::Failure::tooLarge) VirtualMachine::throwTextTooLong("CONTAINER_LOAD", machine.textLimit);
    if (failed) throw std::runtime_error("Cannot open file: " + path);
    const std::string name = fileNameOfPath(path);
    const std::string& type = containerStreamType(name);

    // -1 marks a variable without a container yet: a new one is made and entered in the table. Any
    // other number must lead to an existing container, which then receives a further stream.
    if (variable.intValue == -1) {
        std::unique_ptr<HostContainer> container = requireHost("CONTAINER_LOADFILE").newContainer();
        if (!container) throw std::runtime_error("Container not initialized");
        container->addFileName(name);
        // The host keeps sizes as 16-bit numbers: a larger picture gets no size rather than a wrapped one.
        int width = 0, height = 0;
        // The limit is 32767 on each side. A picture 40000 wide and 100 high is still loaded as a
        // stream, but no size is recorded for it.
        if (readImageSize(path, width, height) && width <= INT16_MAX && height <= INT16_MAX)
            container->addImageSize(static_cast<int16_t>(width), static_cast<int16_t>(height));
        container->addStream(type, bytes);
        // Assigned last, so that a failure in any step above leaves the variable at -1 and the
        // unfinished container is released with its unique_ptr.
        variable.intValue = appendContainer(machine, std::move(container));
        return;
    }
    // An index outside the table reads as an entry without a container.
    HostContainer* container = isValidIndex(machine.containers, variable.intValue) &&
                                       machine.containers[static_cast<size_t>(variable.intValue)]
                                   ? machine.containers[static_cast<size_t>(variable.intValue)]->container.get()
                                   : nullptr;
    if (container == nullptr) throw std::runtime_error("Container not initialized");
    std::string existing;
    // One stream per type: a second file whose name gives the same type is refused. The check
    // comes before addFileName, so a refused load does not leave its name behind in the container.
    if (container->streamData(type, existing))
        throw std::runtime_error("Stream '" + type + "' already exists in the container");
    container->addFileName(name);
    container->addStream(type, bytes);
}

// Replaces the text on top of the stack with the container the host evaluates it to. The stack
// depth stays the same.
void getContainer(VirtualMachine& machine, const void* environment) {
    machine.checkStackDepth(1, machine.pc);
    HostServices& host = requireHost("GETCONTAINER");
    RuntimeValue& value = top(machine);
    HostAnswer answer = host.evaluateData(environment, value.text);
    std::unique_ptr<HostContainer> container;
    // An answer marked as a container but carrying none fails this condition and ends in the type
    // mismatch error, so no empty entry reaches the table from here.
    if (answer.kind == HostAnswer::isContainer && answer.binary) {
        container = std::move(answer.binary);
    } else if (answer.kind == HostAnswer::isText) {
        // A text answer is taken as a file name. The new container gets that name alone; no file
        // is read and no stream is added.
        container = host.newContainer();
        if (!container) throw std::runtime_error("Container not initialized");
        container->addFileName(answer.text);
    } else {
        throw std::runtime_error("Type mismatch: Expected a container or text.");
    }
    // The value is retagged only after the container has its place in the table. If anything
    // before that throws, the original text is still on the stack.
    const int32_t index = appendContainer(machine, std::move(container));
    setValueTag(value, CONTAINER);
    value.intValue = index;
}

void containerLoadFileBuiltin(VirtualMachine& machine, int32_t variableOperand) {
    machine.checkStackDepth(1, machine.pc);
    // Resolved before the path is popped, so a bad operand throws with the stack unchanged. The
    // path is copied out, because its slot is given up before the load starts.
    RuntimeValue& variable = containerVariable(machine, variableOperand, "Container_LoadFile");
    const std::string path = machine.getstringfromstack(machine.rsp);
    --machine.rsp;
    containerLoadFile(machine, variable, path);
}

// The effect on the stack depends on typeGiven: with a type, the result replaces it and the depth
// stays the same; without one, the result is pushed and the stack grows by one.
void containerGetDataBuiltin(VirtualMachine& machine, int32_t variableOperand, bool typeGiven) {
    const RuntimeValue& variable = containerVariable(machine, variableOperand, "Container_GetData");
    if (typeGiven) {
        machine.checkStackDepth(1, machine.pc);
        const std::string type = machine.getstringfromstack(machine.rsp);
        storeText(top(machine), Container_GetData(machine, variable, type));
    } else {
        pushText(machine, Container_GetData(machine, variable, ""));
    }
}

void containerGetFileNameBuiltin(VirtualMachine& machine, int32_t variableOperand) {
    const RuntimeValue& variable = containerVariable(machine, variableOperand, "Container_GetFileName");
    pushText(machine, Container_GetFileName(machine, variable));
}

// Accepts a container or a text holding a file path, and overwrites it with text such as
// "640x480". A picture whose size cannot be found gives "0x0"; only a value of another type
// throws.
void imageSizeBuiltin(VirtualMachine& machine) {
    machine.checkStackDepth(1, machine.pc);
    RuntimeValue& value = top(machine);
    int width = 0, height = 0;
    if (value.type == CONTAINER) {
        const auto [w, h] = Get_ImageSize(machine, value);
        width = w;
        height = h;
    } else if (value.type == STRING) {
        // Both numbers are reset on failure, so a half-read size cannot show up in the result.
        if (!readImageSize(value.text, width, height)) width = height = 0;
    } else {
        throw std::runtime_error("Wrong datatype in Get_ImageSize");
    }
    storeText(value, std::to_string(width) + "x" + std::to_string(height));
}

void systemCommandBuiltin(VirtualMachine& machine, int32_t argumentCount) {
    const std::vector<std::string> texts = takeTextArguments(machine, argumentCount, "EXECSYS");
    std::string output;
    // The limit exception is turned into the machine's own error, which names the built-in. By
    // then the arguments have been taken, and rsp already stands on the slot meant for the result.
    try {
        output = systemCommand(argumentOr(texts, 0, ""), argumentOr(texts, 1, ""), argumentOr(texts, 2, "/bin/bash"),
                               machine.textLimit);
    } catch (const TextLimitReached&) {
        VirtualMachine::throwTextTooLong("SYSTEMCOMMAND", machine.textLimit);
    }
    storeText(top(machine), std::move(output));
}

void selectFileFolderBuiltin(VirtualMachine& machine, int32_t argumentCount, int32_t flag) {
    const std::vector<std::string> texts = takeTextArguments(machine, argumentCount, "SELECTFILEFOLDER");
    HostServices& host = requireHost("SELECTFILEFOLDER");
    const std::string title = argumentOr(texts, 0, "");
    const std::string start = argumentOr(texts, 1, "");
    const std::u16string wideTitle = utf8ToUtf16Skipping(title), wideStart = utf8ToUtf16Skipping(start);
    // A flag of 1 asks for a file and every other value for a folder. Title and start folder
    // default to empty text.
    storeText(top(machine), utf16ToUtf8Skipping(flag == 1 ? host.openFileDialog(wideTitle, wideStart)
                                                          : host.chooseFolder(wideTitle, wideStart)));
}

// The host takes the texts in another order than the script passes them: the script's third
// argument goes second and its second goes third. Arguments left out become empty text.
void saveFileDialogBuiltin(VirtualMachine& machine, int32_t argumentCount) {
    const std::vector<std::string> texts = takeTextArguments(machine, argumentCount, "SAVE_FILE_DIA");
    HostServices& host = requireHost("SAVE_FILE_DIA");
    // The start folder keeps its "/": the platform's separator.
    storeText(top(machine), utf16ToUtf8Skipping(host.saveFileDialog(utf8ToUtf16Skipping(argumentOr(texts, 0, "")),
                                                                    utf8ToUtf16Skipping(argumentOr(texts, 2, "")),
                                                                    utf8ToUtf16Skipping(argumentOr(texts, 1, "")))));
}

void markdownToHtml(VirtualMachine& machine, int32_t mode, int32_t argumentCount) {
    const std::vector<std::string> texts = takeTextArguments(machine, argumentCount, "MARKDOWN2HTML");
    // The number of arguments decides, not their content: an empty second argument is still split
    // as a theme, and the default applies only when it is absent.
    const MarkdownTheme theme = texts.size() >= 2 ? splitMarkdownTheme(texts[1]) : defaultMarkdownTheme();
    std::string result;
    try {
        // In mode 0 the first argument is the path of a Markdown file; in every other mode it is
        // the Markdown itself. The third argument, the code style and the CSS path are used only
        // for files.
        if (mode == 0) {
            result = markdownFileToHtml(texts.at(0), machine.markdownHtmlRoot, argumentOr(texts, 2, ""),
                                        theme.pageStyle, theme.codeStyle, machine.markdownCssPath, machine.textLimit);
        } else {
            result = markdownTextToHtml(texts.at(0), machine.markdownHtmlRoot, theme.pageStyle, machine.textLimit);
        }
    } catch (const Markdown::OutputLimitException&) {
        VirtualMachine::throwTextTooLong("MARKDOWN2HTML", machine.textLimit);
    }
    // A second check is needed because the one above covers only what the renderer reports. It
    // runs before the result is stored, so an oversized page does not reach the stack.
    machine.requireTextFits("MARKDOWN2HTML", result.size());  // a page's head and styles come on top
    storeText(top(machine), std::move(result));
}
