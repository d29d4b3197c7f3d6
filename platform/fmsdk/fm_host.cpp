// The host's state: profile, registry, start-script queue and the count of live objects.
#include "platform/fmsdk/fmsdk_internal.h"

#include <algorithm>

namespace {

// resetHost assigns a fresh HostState, so a new field needs its default here to be reset with the
// others.
struct HostState {
  fmhost::LocaleProfile profile = fmhost::LocaleProfile::us;
  bool server = false;
  std::string fileName = "zevhost";
  int refusedId = -1;
  std::vector<fmhost::RegisteredFunction> functions;
  std::vector<fmhost::RegistryEvent> log;
  std::vector<fmhost::StartedScript> scripts;
};

HostState& host() {
  static HostState state;
  return state;
}

// Kept outside HostState because objects outlive a reset: resetHost must not forget those that are
// still to be deleted. The names below are indexed by the same kind and must stay in the enum's
// order.
int64_t liveObjects[fmhost::detail::kObjectKinds] = {};
const char* const objectKindNames[fmhost::detail::kObjectKinds] = {
    "FMText", "FMData", "FMDataVect", "FMRowVect", "FMBinaryData", "FMFixPt", "FMDateTime", "FMLocale",
    "FMQuadChar"};

const FMExprEnv theEnvironment{};

// The sizes are compared first because std::equal reads as many characters from b as a has. Bytes
// outside A to Z, including those of UTF-8 sequences, must match exactly.
bool sameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Built from a range, not from a C string, so a zero byte among the four characters is kept.
std::string quadText(const FMQuadChar* code) { return std::string(code->chars.begin(), code->chars.end()); }

}  // namespace

namespace fmhost::detail {
void countCreated(ObjectKind kind) { ++liveObjects[kind]; }
void countDeleted(ObjectKind kind) { --liveObjects[kind]; }
}  // namespace fmhost::detail

namespace fmhost {

// Names are matched exactly; "DE" gives nullopt, and the caller decides what to do about it.
std::optional<LocaleProfile> parseLocaleProfile(std::string_view name) {
  if (name == "de") return LocaleProfile::de;
  if (name == "us") return LocaleProfile::us;
  if (name == "iso") return LocaleProfile::iso;
  return std::nullopt;
}

void setLocaleProfile(LocaleProfile profile) { host().profile = profile; }
LocaleProfile localeProfile() { return host().profile; }
// The evaluator asks for this at each number literal, so a change of profile takes effect without
// any further step.
char decimalSeparator() { return host().profile == LocaleProfile::de ? ',' : '.'; }
void setServerMode(bool server) { host().server = server; }
bool serverMode() { return host().server; }
void setFileName(const std::string& name) { host().fileName = name; }
void setRefusedFunctionId(int id) { host().refusedId = id; }

std::string hostFileName() { return host().fileName; }

void resetHost() {
  host() = HostState{};
  clearVariables();
  openDatabase("");
}

const FMExprEnv* environment() { return &theEnvironment; }

// This and the log are returned as copies, so the caller can loop over them while functions are
// registered or unregistered.
std::vector<RegisteredFunction> registeredFunctions() { return host().functions; }
std::vector<RegistryEvent> registryLog() { return host().log; }
void clearRegistryLog() { host().log.clear(); }

// A wrong call, such as an unknown name or a wrong number of parameters, throws HostError before
// the callback runs. An error inside the function comes back as its return code.
FMErrorCode callFunction(const std::string& name, const FMDataVect* parameters, FMData* result) {
  auto& functions = host().functions;
  auto found = std::find_if(functions.begin(), functions.end(),
                            [&](const RegisteredFunction& f) { return sameNameIgnoringAsciiCase(f.name, name); });
  if (found == functions.end()) throw HostError("no function named " + name + " is registered");
  RegisteredFunction function = *found;  // the callback may unregister it
  FMErrorSlot err;
  int64_t count = FM_DataVect_Size(parameters, err);
  if (err != kFMNoError) throw HostError("no parameter list");
  // A negative maximum means no upper limit. With a minimum of 1 and a maximum of -1, a call
  // without parameters reports "takes 1 or more parameters, not 0"; with a maximum of 3 the range
  // reads "1 to 3".
  if (count < function.minimumParameters ||
      (function.maximumParameters >= 0 && count > function.maximumParameters)) {
    std::string range = std::to_string(function.minimumParameters);
    if (function.maximumParameters != function.minimumParameters)
      range += function.maximumParameters < 0 ? " or more" : " to " + std::to_string(function.maximumParameters);
    throw HostError(function.name + " takes " + range + " parameters, not " + std::to_string(count));
  }
  return function.callback(function.id, environment(), parameters, result);
}

int64_t liveObjectCount() {
  int64_t total = 0;
  for (int64_t count : liveObjects) total += count;
  return total;
}

// Gives for example "FMText=2 FMData=1", and an empty string when creations and deletions balance
// for each kind. Unlike the total, it can't hide a surplus of one kind behind a deficit of
// another.
std::string liveObjectSummary() {
  std::string summary;
  for (int kind = 0; kind < detail::kObjectKinds; ++kind) {
    if (liveObjects[kind] == 0) continue;
    if (!summary.empty()) summary += ' ';
    summary += std::string(objectKindNames[kind]) + "=" + std::to_string(liveObjects[kind]);
  }
  return summary;
}

FMErrorCode startScript(const FMText* fileName, const FMText* scriptName, uint8_t control,
                        const FMData* parameter) {
  // The script is only recorded here, not run. The entry is filled completely before it is queued,
  // so a failed text conversion leaves the queue as it was.
  try {
    StartedScript script;
    script.fileName = textToUtf8(fileName);
    script.scriptName = textToUtf8(scriptName);
    script.control = control;
    // Tells a missing parameter from one whose text is empty; parameterText is empty in both
    // cases.
    script.hasParameter = parameter != nullptr;
    if (parameter) script.parameterText = dataText(parameter);
    host().scripts.push_back(std::move(script));
    return 0;
  } catch (const std::bad_alloc&) {
    return 7;
  }
}

std::vector<StartedScript> startedScripts() { return host().scripts; }
void clearStartedScripts() { host().scripts.clear(); }

}  // namespace fmhost

using namespace fmhost::detail;

FMErrorCode FM_ExprEnv_RegisterExternalFunction(const FMQuadChar* pluginId, int16_t functionId, const FMText* name,
                                                const FMText* prototype, int16_t minimumParameters,
                                                int16_t maximumParameters, uint32_t flags,
                                                FMExternalFunction callback, FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorRegistrationRefused, [&] {
    fmhost::RegisteredFunction function;
    function.pluginId = quadText(need(pluginId));
    function.id = functionId;
    function.name = fmhost::textToUtf8(need(name));
    function.prototype = fmhost::textToUtf8(need(prototype));
    function.minimumParameters = minimumParameters;
    function.maximumParameters = maximumParameters;
    function.flags = flags;
    function.callback = need(callback);
    auto& state = host();
    // The id has to be unique within its plug-in, but the name across all plug-ins, since
    // callFunction looks functions up by name alone.
    bool taken = std::any_of(state.functions.begin(), state.functions.end(), [&](const auto& f) {
      return (f.pluginId == function.pluginId && f.id == function.id) ||
             sameNameIgnoringAsciiCase(f.name, function.name);
    });
    // Equal limits are valid and mean a fixed number of parameters. A negative maximum skips the
    // comparison because it stands for no limit.
    bool invalid = minimumParameters < 0 || (maximumParameters >= 0 && maximumParameters < minimumParameters) ||
                   function.name.empty();
    FMErrorCode code = (taken || invalid || state.refusedId == functionId) ? kFMErrorRegistrationRefused : 0;
    // Refused attempts are logged too, with their code. This must come before the push below,
    // which moves the name out of function.
    state.log.push_back({true, functionId, function.name, code});
    if (code == 0) state.functions.push_back(std::move(function));
    return code;
  });
}

FMErrorCode FM_ExprEnv_UnRegisterExternalFunction(const FMQuadChar* pluginId, int16_t functionId,
                                                  FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorNotRegistered, [&] {
    std::string plugin = quadText(need(pluginId));
    auto& state = host();
    auto found = std::find_if(state.functions.begin(), state.functions.end(),
                              [&](const auto& f) { return f.pluginId == plugin && f.id == functionId; });
    FMErrorCode code = found == state.functions.end() ? kFMErrorNotRegistered : 0;
    // The name is read before erase, which invalidates found. An unknown function is logged with
    // an empty name.
    state.log.push_back({false, functionId, found == state.functions.end() ? "" : found->name, code});
    if (found != state.functions.end()) state.functions.erase(found);
    return code;
  });
}

FMErrorCode FM_ExprEnv_Evaluate(const FMExprEnv* environment, const FMText* expression, FMData* result,
                                FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, 0, [&] {
    need(environment);
    std::string calculation = fmhost::textToUtf8(need(expression));
    FMData value;
    FMErrorCode code = evaluateInto(calculation, value);
    // The target is checked after the calculation has run, so variables set by a Let in the
    // expression are already stored by then.
    FMData* target = need(result);
    // The value is moved over field by field instead of assigning the whole FMData, so the
    // target's textForm, which FM_Data_GetAsText may have handed out, stays where it is. A failed
    // calculation arrives here as well, as the text "?".
    target->type = value.type;
    target->text = std::move(value.text);
    target->number = value.number;
    target->dateTime = value.dateTime;
    target->boolean = value.boolean;
    target->binary = std::move(value.binary);
    return code;
  });
}
