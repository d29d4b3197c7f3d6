#pragma once
// One loaded plug-in and the commands zevhost runs against it.
#include "platform/fmsdk/fmsdk.h"

#include <cstdio>
#include <string>
#include <vector>

class HostSession {
 public:
  // Transcript lines go to `transcript`, messages to standard error.
  explicit HostSession(FILE* transcript);
  ~HostSession();

  // dlopen and look up FMExternCallProc; false (with a message) when the plug-in cannot load.
  bool load(const std::string& path);
  // As FileMaker does: get strings 131, 128, 129, then init with the extension version.
  void handshake(int extensionVersion);
  // Shutdown (unless the last lifecycle message was one) and dlclose.
  void unload();

  // One command line; malformed lines get a message on standard error.
  void runCommand(const std::string& line);

  int64_t init(int extensionVersion);
  void shutdown();
  // The text of get string `id`; false when the plug-in left the buffer untouched.
  bool getString(int id, std::u16string& text);

  struct CallOutcome {
    FMErrorCode code = 0;
    FMNativeType type = kFMTypeInvalid;
    std::string text;  // text form (numbers in their shortest form with ".")
    std::string streams;
  };
  // Calls a registered function with arguments in the `call` forms; throws on a refused call.
  CallOutcome call(const std::string& name, const std::vector<std::string>& arguments, bool bareWordsAreText);
  // The same with the first parameter a text taken as it is (a source text, a function name).
  CallOutcome callWithText(const std::string& name, const std::string& firstText,
                           const std::vector<std::string>& arguments, bool bareWordsAreText);

 private:
  void send(FMExternCallRecord& record);
  CallOutcome callPrepared(const std::string& name, FMDataVect* parameters, FMData* result);
  void print(const std::string& line);
  void commandCall(const std::string& rest);
  void commandList();
  void commandUi(const std::string& rest);

  FILE* transcript_;
  void* module_ = nullptr;
  FMExternCallProcType entry_ = nullptr;
  bool shutDown_ = false;
};
