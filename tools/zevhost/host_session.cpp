/*
 * Loads a plug-in library, drives it through its one entry point with a call record, and runs text
 * commands against it. runCommand splits a line into a command and the rest, picks the handler and
 * turns exceptions into messages on standard error, while results go to the transcript through
 * print. Lifecycle, string and preferences requests go through send; function calls go through the
 * host's function registry instead. load must have succeeded before anything is sent, and unload
 * ends the plug-in with shutdown, leak check and dlclose in that order.
 */
#include "host_session.h"

#include "call_arguments.h"
#include "error_stream.h"
#include "transcript_text.h"

#include "platform/desktop/desktop.h"
#include "platform/fmsdk/fmhost.h"

#include <dlfcn.h>

#include <charconv>
#include <cstring>
#include <iostream>

namespace {

// Not a character of Unicode text, so no real string begins with it. It lets getString tell a
// buffer the plug-in ignored from an empty string, which begins with a zero.
constexpr char16_t kUntouched = 0xFFFF;
constexpr uint32_t kStringCapacity = 1024;

// Printed as a signed 16-bit number, so 0xFFFF appears as -1.
std::string signedCode(FMErrorCode code) { return std::to_string(static_cast<int16_t>(code)); }

// Accepts only a text that is a number to its last character. "12x" returns false although value
// has been set to 12, so callers use value only after true.
bool readInteger(const std::string& text, long long& value) {
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// The host's own objects of one call, deleted when it ends.
struct CallObjects {
  FMDataVect* parameters = nullptr;
  FMData* result = nullptr;
  CallObjects() {
    FMErrorSlot err;
    parameters = FM_DataVect_Constructor1(err);
    result = FM_Data_Constructor1(err);
    if (!parameters || !result) throw std::bad_alloc();
  }
  ~CallObjects() {
    FMErrorSlot err;
    FM_DataVect_Delete(parameters, err);
    FM_Data_Delete(result, err);
  }
};

// Lists the streams of a container value, separated by blanks: a file name as text, a size as
// width x height, and others by their byte count, as in FNAM:"a.png" SIZE:10x20 ABCD:512. A value
// without binary data gives an empty string.
std::string streamsOf(const FMData* data) {
  FMErrorSlot err;
  const FMBinaryData* binary = FM_Data_GetBinaryData(data, err);
  if (!binary) return "";
  std::string out;
  int32_t count = FM_BinaryData_GetCount(binary, err);
  // One type object is refilled for each stream and deleted after the loop.
  FMQuadChar* type = FM_QuadChar_Constructor1(err);
  for (int32_t i = 0; i < count; ++i) {
    FM_BinaryData_GetType(binary, i, type, err);
    std::string name;
    for (int k = 0; k < 4; ++k) name.push_back(FM_QuadChar_GetChar(type, k, err));
    uint32_t size = FM_BinaryData_GetSize(binary, i, err);
    if (!out.empty()) out += ' ';
    if (name == "FNAM") {
      std::string bytes(size, '\0');
      FM_BinaryData_GetData(binary, i, 0, size, bytes.data(), err);
      out += "FNAM:\"" + cEscaped(bytes) + "\"";
    } else if (name == "SIZE") {
      int16_t width = 0, height = 0;
      FM_BinaryData_GetSIZEData(binary, width, height, err);
      out += "SIZE:" + std::to_string(width) + "x" + std::to_string(height);
    } else {
      out += cEscaped(name) + ":" + std::to_string(size);
    }
  }
  FM_QuadChar_Delete(type, err);
  return out;
}

}  // namespace

HostSession::HostSession(FILE* transcript) : transcript_(transcript) { setLoopSession(this); }

HostSession::~HostSession() {
  // The session stays registered for the loop until the plug-in has had its shutdown call.
  unload();
  setLoopSession(nullptr);
}

bool HostSession::load(const std::string& path) {
  // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
  // later call. RTLD_LOCAL keeps the plug-in's symbols out of global lookup, so they are looked up
  // through module_.
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    const char* error = dlerror();
    complain("cannot load the plug-in " + path + ": " + (error ? error : "unknown error"));
    return false;
  }
  entry_ = reinterpret_cast<FMExternCallProcType>(dlsym(module_, "FMExternCallProc"));
  if (!entry_) {
    complain("the plug-in " + path + " has no FMExternCallProc");
    dlclose(module_);
    // With module_ null again, a later unload does nothing.
    module_ = nullptr;
    return false;
  }
  return true;
}

// Callers start from a blank record each time, so the handle and the script callback are filled in
// here for every call.
void HostSession::send(FMExternCallRecord& record) {
  record.instanceHandle = module_;
  record.startScript = fmhost::startScript;
  entry_(&record);
}

void HostSession::handshake(int extensionVersion) {
  std::u16string ignored;
  for (int id : {131, 128, 129}) getString(id, ignored);
  int64_t answer = init(extensionVersion);
  // An unexpected answer is only reported; the session goes on.
  if (answer != 65) complain("init answered " + std::to_string(answer));
}

// The shutdown is sent even if init never was. The leak check must follow it, to see what the
// plug-in left behind, and must precede dlclose, while addresses can still be resolved. A second
// call returns at once, so the destructor may follow an explicit unload.
void HostSession::unload() {
  if (!module_) return;
  if (!shutDown_) shutdown();
  checkLeaks();
  dlclose(module_);
  module_ = nullptr;
  entry_ = nullptr;
}

int64_t HostSession::init(int extensionVersion) {
  record_ = FMExternCallRecord{};
  record_.callKind = kFMCallInit;
  record_.extensionVersion = static_cast<uint16_t>(extensionVersion);
  send(record_);
  // Set whatever the plug-in answered, so even a refused init is followed by a shutdown in unload.
  shutDown_ = false;
  return record_.result;
}

void HostSession::shutdown() {
  record_ = FMExternCallRecord{};
  record_.callKind = kFMCallShutdown;
  send(record_);
  shutDown_ = true;
}

bool HostSession::getString(int id, std::u16string& text) {
  std::u16string buffer(kStringCapacity, kUntouched);
  record_ = FMExternCallRecord{};
  record_.callKind = kFMCallGetString;
  record_.parameter1 = static_cast<uint8_t>(id);
  record_.parameter2 = kStringCapacity;
  // The request carries the buffer's address in the result field and its capacity in parameter2.
  record_.result = static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer.data()));
  send(record_);
  // The record outlives this method, so the address must not stay in it.
  record_.result = 0;  // the buffer ends here
  if (buffer[0] == kUntouched) return false;
  text = buffer.substr(0, buffer.find(u'\0'));
  return true;
}

HostSession::CallOutcome HostSession::call(const std::string& name, const std::vector<std::string>& arguments,
                                           bool bareWordsAreText) {
  // Lives until the outcome has been built; the outcome holds its own strings and no pointers into
  // these objects.
  CallObjects objects;
  for (const auto& argument : arguments) appendArgument(objects.parameters, argument, bareWordsAreText);
  return callPrepared(name, objects.parameters, objects.result);
}

HostSession::CallOutcome HostSession::callWithText(const std::string& name, const std::string& firstText,
                                                   const std::vector<std::string>& arguments,
                                                   bool bareWordsAreText) {
  CallObjects objects;
  appendText(objects.parameters, firstText);
  for (const auto& argument : arguments) appendArgument(objects.parameters, argument, bareWordsAreText);
  return callPrepared(name, objects.parameters, objects.result);
}

// The result is read even when the code reports an error, so a failed call still shows what the
// function left there.
HostSession::CallOutcome HostSession::callPrepared(const std::string& name, FMDataVect* parameters,
                                                   FMData* result) {
  CallOutcome outcome;
  outcome.code = fmhost::callFunction(name, parameters, result);
  FMErrorSlot err;
  outcome.type = FM_Data_GetNativeType(result, err);
  if (outcome.type == kFMTypeNumber) {
    // Numbers get a fixed "." as decimal sign instead of going through dataText.
    outcome.text = fmhost::formatNumber(FM_FixPt_AsFloat(FM_Data_GetAsNumber(result, err), err), '.');
  } else {
    outcome.text = fmhost::dataText(result);
  }
  if (outcome.type == kFMTypeBinary) outcome.streams = streamsOf(result);
  return outcome;
}

void HostSession::print(const std::string& line) {
  endOpenLine();
  std::fputs(line.c_str(), transcript_);
  std::fputc('\n', transcript_);
  // Flushed line by line, so the transcript is complete up to the last command if the plug-in
  // crashes.
  std::fflush(transcript_);
}

void HostSession::commandCall(const std::string& rest) {
  CallLine line = parseCallLine(rest);
  CallOutcome outcome = call(line.name, line.arguments, false);
  std::string text = "rc=" + signedCode(outcome.code) + " type=" + fmhost::nativeTypeName(outcome.type);
  if (outcome.type == kFMTypeBinary)
    text += " streams=" + outcome.streams;
  else
    text += " text=" + cEscaped(outcome.text);
  print(text);
}

void HostSession::commandList() {
  for (const auto& function : fmhost::registeredFunctions()) {
    char flags[16];
    // At least four hexadecimal digits, so 5 is listed as 0x0005.
    std::snprintf(flags, sizeof flags, "0x%04X", function.flags);
    print(std::to_string(function.id) + "\t" + function.name + "\t" + std::to_string(function.minimumParameters) +
          "\t" + std::to_string(function.maximumParameters) + "\t" + flags + "\t" + function.prototype);
  }
}

void HostSession::commandUi(const std::string& rest) {
  if (rest == "log") {
    for (const std::string& request : zevdesktop::takeDialogLog()) print(request);
    return;
  }
  // "answer" must stand alone or be followed by a blank, so "answers" ends in the usage message
  // below.
  if (rest.rfind("answer", 0) == 0 && (rest.size() == 6 || rest[6] == ' ' || rest[6] == '\t')) {
    if (!zevdesktop::queueDialogAnswer(trimmed(rest.substr(6))))
      throw ArgumentError("ui answer needs a JSON object: ui answer {\"button\": \"ok\"}");
    return;
  }
  throw ArgumentError("ui takes 'answer JSON' or 'log'");
}

// "call  Foo(1; 2)" splits into the command "call" and the rest "Foo(1; 2)". Commands that take
// nothing test for an empty rest, so "list x" is reported as an unknown command.
void HostSession::runCommand(const std::string& rawLine) {
  std::string line = trimmed(rawLine);
  if (line.empty() || line[0] == '#') return;
  size_t blank = line.find_first_of(" \t");
  std::string command = line.substr(0, blank);
  std::string rest = blank == std::string::npos ? "" : trimmed(line.substr(blank));
  try {
    if (command == "call") {
      if (rest.empty()) throw ArgumentError("call needs a function: call NAME(arg; ...)");
      commandCall(rest);
    } else if (command == "list" && rest.empty()) {
      commandList();
    } else if (command == "getstring") {
      long long id;
      // getString cuts the id to 8 bits, so without this limit 256 would ask for string 0.
      if (!readInteger(rest, id) || id < 0 || id > 255) throw ArgumentError("getstring needs an id from 0 to 255");
      std::u16string text;
      print(getString(static_cast<int>(id), text) ? cEscaped(fmhost::utf16ToUtf8(text)) : "(none)");
    } else if (command == "init") {
      long long version = 65;
      if (!rest.empty() && (!readInteger(rest, version) || version < 0 || version > 65535))
        throw ArgumentError("init takes an extension version from 0 to 65535");
      print(std::to_string(init(static_cast<int>(version))));
    } else if (command == "shutdown" && rest.empty()) {
      shutdown();
    } else if (command == "prefs" && rest.empty()) {
      record_ = FMExternCallRecord{};
      record_.callKind = kFMCallPreferences;
      // Must be set before send: the plug-in runs its window's loop inside that call and takes its
      // messages from this source.
      zevdesktop::setEventSource(loopEventSource);
      const bool nested = inPrefsLoop_;
      inPrefsLoop_ = true;
      send(record_);
      inPrefsLoop_ = nested;
    } else if (command == "prefs") {
      zevdesktop::Message message;
      // No loop is reading the source here, so the message is dispatched directly, and the Ctrl
      // state is cleared by hand afterwards.
      if (prefsCommand(splitWords(rest), message)) zevdesktop::dispatchMessage(message);
      zevdesktop::setControlKeyDown(false);
    } else if (command == "console" && rest.empty()) {
      CallOutcome outcome = call("ZEV_GetConsolleOutput", {}, false);
      print(cEscaped(outcome.text));
    } else if (command == "scripts" && rest.empty()) {
      for (const auto& script : fmhost::startedScripts())
        print("script name=\"" + cEscaped(script.scriptName) + "\" file=\"" + cEscaped(script.fileName) +
              "\" control=" + std::to_string(script.control) +
              (script.hasParameter ? " parameter=\"" + cEscaped(script.parameterText) + "\"" : " parameter=(none)"));
      // Cleared once printed, so the next "scripts" lists only what was started since.
      fmhost::clearStartedScripts();
    } else if (command == "ui") {
      commandUi(rest);
    } else if (command == "clipboard" && rest.empty()) {
      std::u16string text;
      print(zevdesktop::clipboardText(text) ? cEscaped(fmhost::utf16ToUtf8(text)) : "(none)");
    } else if (command == "window") {
      commandWindow(splitWords(rest));
    } else if (command == "tick") {
      long long milliseconds;
      // The upper limit is the largest 32-bit value, so the cast below loses nothing.
      if (!readInteger(rest, milliseconds) || milliseconds < 0 || milliseconds > 0xFFFFFFFFll)
        throw ArgumentError("tick needs milliseconds: tick MS");
      zevdesktop::advanceTime(static_cast<uint32_t>(milliseconds));
    } else if (command == "drag" || command == "drop") {
      commandDrag(command, splitWords(rest));
    } else if (command == "fail" && (rest == "overlay" || rest == "dragdrop")) {
      if (rest == "overlay")
        zevdesktop::failNextOverlay();
      else
        zevdesktop::failNextDragDrop();
    } else if (command == "observe") {
      commandObserve(rest);
    } else if (command == "state" && rest.empty()) {
      print(zevdesktop::stateJson());
    } else {
      complain("unknown command: " + line);
    }
  } catch (const std::exception& e) {
    // One failed command is reported under its name and the session carries on with the next line.
    complain(command + ": " + e.what());
  }
}
