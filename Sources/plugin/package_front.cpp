// The two doors into a package function: ZEV_run (name first, FileMaker values after it) and the ZUZO_
// functions (every parameter as text). Each call runs on a machine as good as new (the one kept for its
// nesting level, emptied after every call) and turns the returned value into FileMaker data.
#include "plugin/package_front.h"

#include <algorithm>
#include <stdexcept>

#include "common/console_output.h"
#include "core/document_holders.h"
#include "core/fm/package_registration.h"
#include "core/loaded_package.h"
#include "library/document_text.h"
#include "plugin/call_helpers.h"
#include "plugin/call_machines.h"
#include "plugin/fm_objects.h"
#include "plugin/fm_parameters.h"
#include "plugin/function_signatures.h"
#include "plugin/host_services_fm.h"
#include "vm/document_references.h"
#include "vm/virtual_machine.h"

int runningPackageCalls = 0;

void consoleWriteLine(const std::string& text) { consoleOutput << text << "\n" << std::flush; }

namespace {

enum class Door { zevRun, zuzo };

struct RunningCall {
    RunningCall() { ++runningPackageCalls; }
    ~RunningCall() { --runningPackageCalls; }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
};

// Failures that are not FileMaker errors: the message joins the console and the whole console is the result.
void answerWithConsole(const std::string& message, FMData* result) {
    consoleOutput << message;
    setTextResult(consoleOutput.str(), result);
}

void setContainerResult(VirtualMachine& machine, const RuntimeValue& value, Door door, FMData* result) {
    const int32_t index = value.intValue;
    if (index == -1) {
        setTextResult("NO DATA", result);
        consoleWriteLine(door == Door::zevRun ? "Container result: No data" : "Result: No data");
        return;
    }
    const FmHostContainer* held = nullptr;
    if (isValidIndex(machine.containers, index) && machine.containers[index])
        held = dynamic_cast<const FmHostContainer*>(machine.containers[index]->container.get());
    if (held != nullptr) {
        setBinaryResult(result, held->binary.get());
        return;
    }
    setTextResult("NO DATA(2)", result);
    consoleWriteLine(door == Door::zevRun ? "Container result NO DATA (2)" : "NO DATA (2)");
}

std::string jsonResultText(const RuntimeValue& value) {
    const JsonHolder* holder = value.json();
    if (holder == nullptr) throw std::runtime_error("JSON allocation error. ");
    return jsonToText(holder->document);
}

// setResultFromValue for the tags that are no number, flag, date or time.
[[gnu::noinline]] void setResultFromOtherValue(CallSlot& slot, const RuntimeValue& value, Door door, FMData* result) {
    VirtualMachine& machine = slot.machine;
    switch (value.type) {
    case NOT_DEFINED:
        answerWithConsole("ERROR: Undefined function result", result);
        break;
    case STRING:
        setTextResult(value.text, result);
        break;
    case ARRAY:
        answerWithConsole(door == Door::zevRun ? "ERROR: Array types not yet implemented fully"
                                               : "ERROR: Return of Array types not yet supported",
                          result);
        break;
    case XML:
        if (door == Door::zevRun) setTextResult(xmlValueToText(machine, value), result);
        else answerWithConsole("ERROR: XML types not yet implemented fully", result);
        break;
    case JSON:
        setTextResult(jsonResultText(value), result);
        break;
    case JSONref:
        if (door == Door::zevRun) setTextResult(jsonReferenceText(machine, value), result);
        break;
    case XMLref:
        if (door == Door::zevRun) setTextResult(xmlValueToText(machine, value), result);
        break;
    case CONTAINER:
        setContainerResult(machine, value, door, result);
        break;
    default:
        break;
    }
}

// The FileMaker result for the returned value, by its tag (numbers in line: the usual results).
[[gnu::always_inline]] inline void setResultFromValue(CallSlot& slot, const RuntimeValue& value, Door door,
                                                      FMData* result) {
    switch (value.type) {
    case INTEGER:
    case BOOL:
        setNumberResult(value.intValue, result, slot.number());
        break;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        setNumberResult(static_cast<double>(value.longValue), result, slot.number());
        break;
    case DOUBLE:
        setNumberResult(value.doubleValue, result, slot.number());
        break;
    default:
        setResultFromOtherValue(slot, value, door, result);
        break;
    }
}

// Runs the function on the slot's machine, which already holds its parameters, and sets the result.
[[gnu::always_inline]] inline void runAndAnswer(CallSlot& slot, FunctionLocation function,
                                                const FMExprEnv* environment, Door door, FMData* result) {
    RunningCall running;
    RuntimeValue returned;
    runFunction(slot.machine, returned, function, const_cast<FMExprEnv*>(environment));
    setResultFromValue(slot, returned, door, result);
}

// The label of a function the lookup found.
const label& functionRecord(FunctionLocation function) {
    return loadedPackages.at(static_cast<size_t>(function.packageIndex))
        .functions.at(static_cast<size_t>(function.functionIndex));
}

// declaredTypes of a record whose list of types does not have one per declared parameter.
[[gnu::noinline]] const std::vector<var_types>& fittedTypes(const label& record, CallSlot& slot) {
    std::vector<var_types>& types = slot.declaredTypes;
    types.assign(record.parameter_types.begin(), record.parameter_types.end());
    types.resize(static_cast<size_t>(std::max<int16_t>(record.par_count, 0)), NOT_DEFINED);
    return types;
}

// The function's declared parameter types, one per declared parameter: the record's own list when it has
// exactly that many, else a copy cut or filled with NOT_DEFINED in the slot. Valid until the run starts (the
// run may install packages).
const std::vector<var_types>& declaredTypes(const label& record, CallSlot& slot) {
    if (record.parameter_types.size() == static_cast<size_t>(std::max<int16_t>(record.par_count, 0)))
        return record.parameter_types;
    return fittedTypes(record, slot);
}

// Names are a few units: compared in place rather than through a library call.
bool sameUnits(const char16_t* a, const char16_t* b, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// ZEV_run's last lookup by name, kept while the installed functions stay the same (a calculation that calls
// one function over and over looks it up once). It is keyed by the name's UTF-16 units as FileMaker passed
// them (the UTF-8 name the lookup takes follows from them), so a call that finds it converts nothing.
struct NameLookup {
    static constexpr uint32_t capacity = 64;  // longer names are looked up every time
    char16_t units[capacity];
    uint32_t size = 0;
    FunctionLocation location;
    uint64_t generation = 0;
    bool known = false;
};
NameLookup lastNameLookup;

// The size in UTF-16 units of the name's text into `size`, and, when it is at most the key's capacity, the
// units themselves; false when FileMaker fails on the way.
bool nameUnits(const FMDataVect* parameters, char16_t* units, uint32_t& size) {
    try {
        const FMText* text = fmCall(FM_Data_GetAsText, fmCall(FM_DataVect_At, parameters, 0u));
        size = fmCall(FM_Text_GetSize, text);
        if (size <= NameLookup::capacity) fmCall(FM_Text_GetUnicode, text, units, 0u, size);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Finds the function named by parameter 0: its label, or null when none has the name. name is the UTF-8 name
// for the caller's message; it is filled only when the last lookup does not answer (always so when nothing is
// found).
const label* findNamedFunction(const FMDataVect* parameters, std::string& name, FunctionLocation& location) {
    char16_t units[NameLookup::capacity];
    uint32_t size = 0;
    const bool keyed = nameUnits(parameters, units, size) && size <= NameLookup::capacity;
    const uint64_t generation = installedFunctionsGeneration();
    NameLookup& last = lastNameLookup;
    if (keyed && last.known && last.generation == generation && last.size == size &&
        sameUnits(units, last.units, size) && holdsIndex(loadedPackages, last.location.packageIndex)) {
        const std::vector<label>& functions = loadedPackages[last.location.packageIndex].functions;
        if (holdsIndex(functions, last.location.functionIndex)) {
            location = last.location;
            return &functions[last.location.functionIndex];
        }
    }
    const bool read = paramAsUtf8Into(parameters, 0, name);
    if (!read) name.clear();
    if (!findFunctionByName(name, location)) return nullptr;
    const label& record = functionRecord(location);
    if (keyed && read) {
        last.known = false;  // until the key is copied whole
        std::copy(units, units + size, last.units);
        last.size = size;
        last.location = location;
        last.generation = generation;
        last.known = true;
    }
    return &record;
}

void answerWrongCount(FunctionLocation function, FMData* result) {
    answerWithConsole("ERROR: Wrong number of parameters: " +
                          fmCallPrototype(function.packageIndex, function.functionIndex),
                      result);
}

}  // namespace

FMErrorCode ZEV_run(int16_t, const FMExprEnv* environment, const FMDataVect* parameters, FMData* result) {
    uint32_t count = 0;  // FileMaker's vector does not change during the call: read once
    try {
        count = fmCall(FM_DataVect_Size, parameters);
        if (count == 0) {
            setTextResult("At least one parameter to the ZEV_run plugin call", result);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return 7;
    } catch (...) {
        return static_cast<uint16_t>(-1);
    }
    int32_t error = clearLastError();
    try {
        probeHostFormatsOnce(environment);
        CallSlotLease lease;
        CallSlot& slot = lease.slot();
        std::string& name = slot.parameterText;
        FunctionLocation function;
        const label* const found = findNamedFunction(parameters, name, function);
        if (found == nullptr) {
            answerWithConsole("The function '" + name +
                                  "' is not installed - compile or install the source for this function",
                              result);
        } else {
            const label& record = *found;
            const std::vector<var_types>& types = declaredTypes(record, slot);
            if (count != types.size() + 1) {
                answerWrongCount(function, result);
            } else {
                // The slot's machine is as good as new, so reset already: counters at -1, no arrays.
                VirtualMachine& machine = slot.machine;
                pushFileMakerParameters(machine, parameters, 1, types, record.parameter_namesCS);
                runAndAnswer(slot, function, environment, Door::zevRun, result);
            }
        }
    } catch (const VUVavize_Exception& e) {
        error = e.errorCode();
    } catch (const std::bad_alloc&) {
        error = 7;
    } catch (const std::exception& e) {
        try {
            setTextResult(std::string("ERROR - Exception: ") + e.what(), result);
        } catch (...) {
            error = -1;
        }
    } catch (...) {
        error = -1;
    }
    return setLastError(error, false);
}

FMErrorCode zuzoFunctionCallback(int16_t functionId, const FMExprEnv* environment, const FMDataVect* parameters,
                                 FMData* result) {
    try {
        probeHostFormatsOnce(environment);
    } catch (const VUVavize_Exception& e) {
        return static_cast<uint16_t>(e.errorCode());
    } catch (const std::bad_alloc&) {
        return 7;
    } catch (...) {
        return static_cast<uint16_t>(-1);
    }
    FunctionLocation function;
    if (!findFunctionById(functionId, function)) {
        try {
            answerWithConsole("The function with ID'" + std::to_string(functionId) +
                                  "' is not installed - compile or install the source for this function",
                              result);
        } catch (...) {
        }
        return 0;
    }
    return runCallbackFrame([&] {
        CallSlotLease lease;
        CallSlot& slot = lease.slot();
        const label& record = functionRecord(function);
        const std::vector<var_types>& types = declaredTypes(record, slot);
        const uint32_t count = fmCall(FM_DataVect_Size, parameters);
        if (count != types.size()) {
            answerWrongCount(function, result);
            return;
        }
        VirtualMachine& machine = slot.machine;  // as good as new, so reset already
        std::string& text = slot.parameterText;
        const std::vector<std::string>& names = record.parameter_namesCS;
        try {
            for (uint32_t i = 0; i < count; ++i) {
                if (!paramAsUtf8Into(parameters, i, text)) text.clear();
                pushTypedText(machine, types[i], text, names, i);
            }
        } catch (const VUVavize_Exception&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            // A parameter text that does not read as its type: the error result ZEV_run gives it.
            setTextResult(std::string("ERROR - Exception: ") + e.what(), result);
            return;
        }
        runAndAnswer(slot, function, environment, Door::zuzo, result);
    });
}
