// bench_plugin_call [CALLS [ROUNDS [zev]]]: the cost of one FileMaker call into a package function.
// ZEV_run("one"; n) runs "return n + 1" through the FileMaker layer (parameter vector, probe, lookup, the
// machine, the parameter conversion and the result); beside it, lua_pcall of the same function from C. Each
// round times both loops in this process, one after the other, after a warm-up of each; the process stays on
// one processor; the ratio printed is the median of the rounds' ratios, with the figures it came from.
//
// ZEV_run is called through the callback the plug-in registered, fetched once, as FileMaker calls a plug-in
// function of a calculation it has parsed. The test host's lookup by name (fmhost::callFunction, a linear
// search with copies of the registration) is timed beside it for reference; it is the host's cost, not the
// plug-in's. "zev" or "lua" as third argument runs only that loop (for a profile).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "common/console_output.h"
#include "bench/plugin_host.h"

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

using benchhost::setText;

void setNumber(FMData* data, double number) {
  FmFixPt value(0, 16);
  fmCall(FM_FixPt_AssignDouble, value.get(), number);
  fmCall(FM_Data_SetAsNumber, data, value.get(), kFMTypeNumber);
}

FMExternalFunction registeredCallback(const std::string& name, int16_t& id) {
  for (const fmhost::RegisteredFunction& function : fmhost::registeredFunctions()) {
    if (function.name == name) {
      id = function.id;
      return function.callback;
    }
  }
  throw std::runtime_error(name + " is not registered");
}

// The plug-in loaded, the package compiled, the parameters ready; unloaded at the end.
struct ZevSide {
  FMExternCallRecord record{};
  FmDataVect parameters;
  FmData name, number, result;
  FMExternalFunction zevRun = nullptr;
  int16_t zevRunId = 0;

  ZevSide() {
    benchhost::startPlugin(record, "package bench;\nfunction one(int n)\n  return n + 1;\nend\n");
    setText(name.get(), "one");
    setNumber(number.get(), 41);
    parameters.push(name.get());
    parameters.push(number.get());
    zevRun = registeredCallback("ZEV_run", zevRunId);
    fmhost::callFunction("ZEV_run", parameters.get(), result.get());
    checkAnswer();
  }
  ~ZevSide() { benchhost::stopPlugin(record); }
  void checkAnswer() const {
    if (fmhost::dataText(result.get()) != "42")
      throw std::runtime_error("ZEV_run answered " + fmhost::dataText(result.get()));
  }

  double nanosecondsPerCall(long calls) {
    const FMExprEnv* environment = fmhost::environment();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < calls; ++i) zevRun(zevRunId, environment, parameters.get(), result.get());
    const double perCall = nanosecondsSince(start) / static_cast<double>(calls);
    checkAnswer();
    return perCall;
  }
  double nanosecondsPerHostCall(long calls) {
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < calls; ++i) fmhost::callFunction("ZEV_run", parameters.get(), result.get());
    const double perCall = nanosecondsSince(start) / static_cast<double>(calls);
    checkAnswer();
    return perCall;
  }
};

struct LuaSide {
  lua_State* lua = luaL_newstate();
  LuaSide() {
    if (luaL_dostring(lua, "function one(n) return n + 1 end") != LUA_OK) throw std::runtime_error("lua setup");
  }
  ~LuaSide() { lua_close(lua); }

  double nanosecondsPerCall(long calls) {
    long long check = 0;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < calls; ++i) {
      lua_getglobal(lua, "one");
      lua_pushinteger(lua, 41);
      if (lua_pcall(lua, 1, 1, 0) != LUA_OK) throw std::runtime_error("lua_pcall failed");
      check += lua_tointeger(lua, -1);
      lua_pop(lua, 1);
    }
    const double perCall = nanosecondsSince(start) / static_cast<double>(calls);
    if (check != 42LL * calls) throw std::runtime_error("lua answered wrong");
    return perCall;
  }
};

// Pins the process to the processor it runs on: on a shared machine processors differ in how busy their
// neighbours keep them, and a move between two of them in mid-run would mix their speeds in one round.
void stayOnThisCpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::max(1L, std::atol(argv[1])) : 200000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const char* only = argc > 3 ? argv[3] : "";
  try {
    if (std::strcmp(only, "lua") == 0) {
      LuaSide lua;
      for (int round = 0; round < rounds; ++round) lua.nanosecondsPerCall(calls);
      return 0;
    }
    ZevSide zev;
    if (std::strcmp(only, "zev") == 0) {
      for (int round = 0; round < rounds; ++round) zev.nanosecondsPerCall(calls);
      return 0;
    }
    LuaSide lua;
    stayOnThisCpu();
    zev.nanosecondsPerCall(std::max(1L, calls / 10));  // warm: caches, the kept machine's storage
    lua.nanosecondsPerCall(std::max(1L, calls));
    std::vector<double> zevTimes, luaTimes, hostTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
      zevTimes.push_back(zev.nanosecondsPerCall(calls));
      luaTimes.push_back(lua.nanosecondsPerCall(calls * 10));
      hostTimes.push_back(zev.nanosecondsPerHostCall(calls));
      ratios.push_back(zevTimes.back() / luaTimes.back());
      std::printf("round %d: ZEV_run %.1f ns, lua_pcall %.1f ns, ratio %.2f\n", round + 1, zevTimes.back(),
                  luaTimes.back(), ratios.back());
    }
    std::printf("\n%d rounds of %ld ZEV_run calls and %ld lua_pcall calls (medians):\n", rounds, calls,
                calls * 10);
    std::printf("ZEV_run through the FileMaker layer:     %.1f ns per call\n", median(zevTimes));
    std::printf("  the same through the test host's name lookup: %.1f ns per call\n", median(hostTimes));
    std::printf("lua_pcall from C:                        %.1f ns per call\n", median(luaTimes));
    std::printf("ratio (ZEV_run / lua_pcall, median):     %.2f   goal <= 2.5\n", median(ratios));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_plugin_call: %s\n", e.what());
    return 1;
  }
  return 0;
}
