#pragma once
// One loaded plug-in and the commands zevhost runs against it.
#include "platform/fmsdk/fmsdk.h"

#include "platform/desktop/desktop.h"

#include <cstdio>
#include <functional>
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
  // Where the commands come from: the preferences window's loop reads its commands there too.
  void setCommandSource(std::function<bool(std::string&)> next) { nextCommand_ = std::move(next); }
  // Runs the commands of the source until it ends or a quit ends the run.
  void runCommands();
  // After unload: something of the plug-in was left in the host.
  bool leakFound() const { return leakFound_; }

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
  void commandWindow(const std::vector<std::string>& words);
  void commandDrag(const std::string& command, const std::vector<std::string>& words);
  void commandObserve(const std::string& rest);
  // A preferences window command: the message for the window, or false when it was done directly.
  bool prefsCommand(const std::vector<std::string>& words, zevdesktop::Message& message);
  void printPrefsWindow();
  void checkLeaks();
  static bool loopEventSource(zevdesktop::Message& message);
  bool nextLoopMessage(zevdesktop::Message& message);

  FILE* transcript_;
  std::function<bool(std::string&)> nextCommand_;
  FMExternCallRecord record_{};  // one record for the session, as FileMaker keeps it
  bool inPrefsLoop_ = false;
  bool commandsRanOut_ = false;
  bool leakFound_ = false;
  void* module_ = nullptr;
  FMExternCallProcType entry_ = nullptr;
  bool shutDown_ = false;
};

// Words of a command line, split at blanks; "..." keeps blanks (\" and \\ inside). Throws ArgumentError.
std::vector<std::string> splitWords(const std::string& text);
// The session whose command source feeds the preferences window's loop.
void setLoopSession(HostSession* session);
