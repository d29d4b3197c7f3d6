// zevhost: loads ZEV_Plugin.so as FileMaker would and runs commands against it, or runs one ZEV function.
//
//   zevhost [OPTIONS] [SCRIPT]                 commands from SCRIPT, -c CMD (repeatable) or standard input
//   zevhost [OPTIONS] run FILE.zev FUNCTION [ARG...]
//
// What the plug-in writes to standard output goes to standard error, so standard output holds only the
// transcript or the result.
#include "error_stream.h"
#include "host_session.h"

#include "platform/fmsdk/fmhost.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer tracks the dynamic TLS ranges that __tls_get_addr hands out; once the plug-in is unloaded, a
// range of its thread_local blocks can be stale, and the leak check at exit then crashed in its own thread now
// and then. Untracked, the blocks count as the dynamic linker's allocations, which the check takes as reachable.
// The options the environment names still apply on top. Visible, so that the runtime finds it in spite of the
// tree's hidden default.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

namespace {

const char* const kUsage =
    "usage: zevhost [--plugin PATH] [--locale de|us|iso] [--server] [--sqlite FILE] [--extn N]\n"
    "               [--refuse-id N] [-c CMD]... [SCRIPT]\n"
    "       zevhost [OPTIONS] run FILE.zev FUNCTION [ARG...]\n";

struct Options {
  std::string pluginPath;
  fmhost::LocaleProfile locale = fmhost::LocaleProfile::us;
  bool server = false;
  std::string sqliteFile;
  int extensionVersion = 65;
  int refusedId = -1;
  std::vector<std::string> commands;
  std::string script;
  bool run = false;
  std::vector<std::string> runArguments;  // FILE FUNCTION ARG...
};

bool readInt(const char* text, int low, int high, int& value) {
  const char* end = text + std::strlen(text);
  auto result = std::from_chars(text, end, value);
  return result.ec == std::errc() && result.ptr == end && value >= low && value <= high;
}

// Without --plugin: the plug-in beside zevhost, else the one of the build tree zevhost runs from (the tree's
// Sources/ZEV_Plugin.so, two folders up from tools/zevhost/zevhost), so that a tree copied or moved elsewhere
// loads its own; else the plug-in of the tree zevhost was built in.
std::string defaultPluginPath() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::string(self, static_cast<size_t>(length))).parent_path();
    for (const fs::path& candidate : {folder / "ZEV_Plugin.so", folder / "../../Sources/ZEV_Plugin.so"}) {
      const std::string path = candidate.lexically_normal().string();
      if (access(path.c_str(), R_OK) == 0) return path;
    }
  }
  return ZEVHOST_BUILT_PLUGIN;
}

// Answers 0 when the options are fine, else the exit code.
int parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    const char* v = nullptr;
    if (arg == "--plugin") {
      if (!(v = value())) break;
      options.pluginPath = v;
    } else if (arg == "--locale") {
      if (!(v = value())) break;
      auto profile = fmhost::parseLocaleProfile(v);
      if (!profile) {
        std::cerr << "zevhost: --locale takes de, us or iso\n";
        return 2;
      }
      options.locale = *profile;
    } else if (arg == "--server") {
      options.server = true;
    } else if (arg == "--sqlite") {
      if (!(v = value())) break;
      options.sqliteFile = v;
    } else if (arg == "--extn") {
      if (!(v = value())) break;
      if (!readInt(v, 0, 65535, options.extensionVersion)) {
        std::cerr << "zevhost: --extn takes a number from 0 to 65535\n";
        return 2;
      }
    } else if (arg == "--refuse-id") {
      if (!(v = value())) break;
      if (!readInt(v, -32768, 32767, options.refusedId)) {
        std::cerr << "zevhost: --refuse-id takes a function id\n";
        return 2;
      }
    } else if (arg == "-c") {
      if (!(v = value())) break;
      options.commands.push_back(v);
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return -1;
    } else if (arg == "run" && options.script.empty() && options.commands.empty()) {
      options.run = true;
      options.runArguments.assign(argv + i + 1, argv + argc);
      if (options.runArguments.size() < 2) {
        std::cerr << kUsage;
        return 2;
      }
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "zevhost: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else if (options.script.empty()) {
      options.script = arg;
    } else {
      std::cerr << kUsage;
      return 2;
    }
    continue;
  }
  // A value-taking option at the end without its value.
  if (argc > 1) {
    std::string last = argv[argc - 1];
    if (last == "--plugin" || last == "--locale" || last == "--sqlite" || last == "--extn" ||
        last == "--refuse-id" || last == "-c") {
      std::cerr << "zevhost: " << last << " needs a value\n";
      return 2;
    }
  }
  return 0;
}

int runFunction(HostSession& session, const Options& options, FILE* out) {
  const std::string& file = options.runArguments[0];
  // A test host's own reads of the files a test names; outside the plug-in's file layer.
  std::ifstream input(file, std::ios::binary);
  if (!input) {
    complain("cannot read " + file);
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  try {
    HostSession::CallOutcome compiled = session.callWithText("ZEV_Compile", source, {}, false);
    if (compiled.text.rfind("Compilation errors: ", 0) == 0) {
      endOpenLine();
      std::fputs(compiled.text.c_str(), out);
      std::fputc('\n', out);
      std::fflush(out);
      return 1;
    }
    // The compile listing stays out of the call's answer: an error result then holds only the call's messages.
    session.call("ZEV_GetConsolleOutput", {}, false);
    std::vector<std::string> arguments(options.runArguments.begin() + 2, options.runArguments.end());
    HostSession::CallOutcome outcome = session.callWithText("ZEV_run", options.runArguments[1], arguments, true);
    endOpenLine();
    std::fputs(outcome.text.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
    bool failed = outcome.code != 0 || outcome.text.rfind("ERROR", 0) == 0 ||
                  outcome.text.find("' is not installed - compile or install the source") != std::string::npos;
    if (failed) {
      try {
        freshLine() << session.call("ZEV_GetConsolleOutput", {}, false).text << std::endl;
      } catch (const std::exception&) {
      }
    }
    return failed ? 1 : 0;
  } catch (const std::exception& e) {
    complain(e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int code = parseOptions(argc, argv, options)) return code < 0 ? 0 : code;

  // Standard output is kept for the transcript; the plug-in's own writes go to standard error.
  std::fflush(stdout);
  int transcriptFd = dup(STDOUT_FILENO);
  FILE* transcript = transcriptFd >= 0 ? fdopen(transcriptFd, "w") : nullptr;
  if (!transcript || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::cerr << "zevhost: cannot set up standard output\n";
    return 2;
  }
  shareStandardError();

  fmhost::setLocaleProfile(options.locale);
  fmhost::setServerMode(options.server);
  fmhost::setRefusedFunctionId(options.refusedId);
  try {
    fmhost::openDatabase(options.sqliteFile);
  } catch (const std::exception& e) {
    complain(e.what());
    return 2;
  }

  int exitCode = 0;
  {
    HostSession session(transcript);
    if (!session.load(options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath)) return 2;
    session.handshake(options.extensionVersion);
    if (options.run) {
      exitCode = runFunction(session, options, transcript);
    } else if (!options.commands.empty()) {
      size_t next = 0;
      session.setCommandSource([&](std::string& line) {
        if (next >= options.commands.size()) return false;
        line = options.commands[next++];
        return true;
      });
      session.runCommands();
    } else {
      std::ifstream file;
      if (!options.script.empty()) {
        file.open(options.script);
        if (!file) {
          complain("cannot read " + options.script);
          return 2;
        }
      }
      std::istream& input = options.script.empty() ? std::cin : file;
      session.setCommandSource([&](std::string& line) { return static_cast<bool>(std::getline(input, line)); });
      session.runCommands();
    }
    session.unload();
    if (session.leakFound()) exitCode = exitCode ? exitCode : 1;
  }

  if (fmhost::liveObjectCount() != 0) {
    freshLine() << "LEAK: FileMaker objects still alive after shutdown: " << fmhost::liveObjectSummary() << "\n";
    exitCode = exitCode ? exitCode : 1;
  }
  std::fclose(transcript);
  return exitCode;
}
