#pragma once
// The host side of our FileMaker layer: what zevhost and the tests drive. The registry the plug-in fills, the
// host profile (locale and client or server), the calculation evaluator, the start-script queue, the SQL
// database and the count of live FileMaker objects.
#include "platform/fmsdk/fmsdk.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fmhost {

// A request the host refuses before any callback runs (unknown function, parameter count out of range).
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Host profile ---------------------------------------------------------------------------------------------
// de: "," and 11.12.2019; us: "." and 12/11/2019; iso: "." and 2019-12-11.
enum class LocaleProfile { de, us, iso };
ZEVFMSDK_API std::optional<LocaleProfile> parseLocaleProfile(std::string_view name);
ZEVFMSDK_API void setLocaleProfile(LocaleProfile profile);
ZEVFMSDK_API LocaleProfile localeProfile();
ZEVFMSDK_API char decimalSeparator();
// FileMaker Server answers "Get ( ApplicationVersion )" with "Server ...", the client with "Pro ...".
ZEVFMSDK_API void setServerMode(bool server);
ZEVFMSDK_API bool serverMode();
// What "Get ( FileName )" answers.
ZEVFMSDK_API void setFileName(const std::string& name);
// The registry refuses the registration of this function id (-1: refuse none).
ZEVFMSDK_API void setRefusedFunctionId(int id);
// Back to the defaults: registry, log, variables, started scripts, profile, database; objects stay counted.
ZEVFMSDK_API void resetHost();

// The one expression environment the host hands to callbacks.
ZEVFMSDK_API const FMExprEnv* environment();

// ---- Registry -------------------------------------------------------------------------------------------------
struct RegisteredFunction {
  std::string pluginId;  // four characters
  int16_t id = 0;
  std::string name;       // UTF-8
  std::string prototype;  // UTF-8
  int16_t minimumParameters = 0;
  int16_t maximumParameters = 0;  // -1: no limit
  uint32_t flags = 0;
  FMExternalFunction callback = nullptr;
};
// Registered functions in the order they were registered.
ZEVFMSDK_API std::vector<RegisteredFunction> registeredFunctions();

// One registration or unregistration as the plug-in asked for it, accepted or not.
struct RegistryEvent {
  bool registration = true;  // false: unregistration
  int16_t id = 0;
  std::string name;  // registrations only
  FMErrorCode code = 0;
};
ZEVFMSDK_API std::vector<RegistryEvent> registryLog();
ZEVFMSDK_API void clearRegistryLog();

// Calls a registered function (name without regard to ASCII case) as FileMaker does: the count check first,
// then the callback with the host's environment. Throws HostError when no callback may run.
ZEVFMSDK_API FMErrorCode callFunction(const std::string& name, const FMDataVect* parameters, FMData* result);

// ---- Live objects ---------------------------------------------------------------------------------------------
// Objects made by a constructor and not yet deleted, of every kind.
ZEVFMSDK_API int64_t liveObjectCount();
// "FMText=2 FMData=1" for the kinds that have live objects; empty when none.
ZEVFMSDK_API std::string liveObjectSummary();

// ---- Start-script queue ---------------------------------------------------------------------------------------
struct StartedScript {
  std::string fileName;
  std::string scriptName;
  uint8_t control = 0;
  bool hasParameter = false;
  std::string parameterText;
};
// The start-script call the host puts into the extern-call record: queues the script and answers 0.
ZEVFMSDK_API FMErrorCode startScript(const FMText* fileName, const FMText* scriptName, uint8_t control,
                                     const FMData* parameter);
ZEVFMSDK_API std::vector<StartedScript> startedScripts();
ZEVFMSDK_API void clearStartedScripts();

// ---- Evaluator ------------------------------------------------------------------------------------------------
// Evaluates a calculation as FM_ExprEnv_Evaluate does and answers its text form ("?" when the host cannot
// evaluate it). The code receives 0 or the evaluation's error code.
ZEVFMSDK_API std::string evaluate(const std::string& calculation, FMErrorCode* code = nullptr);
// Forgets every $variable.
ZEVFMSDK_API void clearVariables();
// Sets a $variable ("$pic", "$$shared") to a copy of the datum, a container included, as a Let would.
ZEVFMSDK_API void setVariable(const std::string& name, const FMData* value);

// ---- SQL ------------------------------------------------------------------------------------------------------
// The database FileMaker SQL runs on: a file, or memory when the path is empty (the default). Throws
// HostError when SQLite cannot open it.
ZEVFMSDK_API void openDatabase(const std::string& path);

// ---- Text and data helpers ------------------------------------------------------------------------------------
ZEVFMSDK_API std::u16string utf8ToUtf16(std::string_view utf8);   // malformed sequences become U+FFFD
ZEVFMSDK_API std::string utf16ToUtf8(std::u16string_view utf16);  // lone surrogates become U+FFFD
ZEVFMSDK_API std::string textToUtf8(const FMText* text);
// A datum's text form, in UTF-8.
ZEVFMSDK_API std::string dataText(const FMData* data);
// "text", "number", "date", "time", "timestamp", "binary", "boolean" or "invalid".
ZEVFMSDK_API const char* nativeTypeName(FMNativeType type);
// A date, time or timestamp as the host profile shows it.
ZEVFMSDK_API std::string formatDate(int32_t year, int32_t month, int32_t day);
ZEVFMSDK_API std::string formatTime(int64_t hour, int32_t minute, int32_t second);
// A number in its shortest form that reads back the same, with the given decimal separator.
ZEVFMSDK_API std::string formatNumber(double value, char separator = '.');

}  // namespace fmhost
