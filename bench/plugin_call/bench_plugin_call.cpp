// bench_plugin_call [CALLS]: the cost of one FileMaker call into a package function. ZEV_run("one"; n) runs
// "return n + 1" through the FileMaker layer (parameter vector, probe, lookup, a fresh machine, the parameter
// conversion and the result); beside it, lua_pcall of the same function from C. Both loops run in this
// process, one after the other, and the ratio is what to compare between builds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "common/console_output.h"
#include "platform/fmsdk/fmhost.h"
#include "plugin/fm_objects.h"
#include "plugin/plugin_entry.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void setText(FMData* data, const std::string& text) {
  FmText value(text);
  FmLocale locale;
  fmCall(FM_Data_SetAsText, data, value.get(), locale.get(), kFMTypeText);
}

void setNumber(FMData* data, double number) {
  FmFixPt value(0, 16);
  fmCall(FM_FixPt_AssignDouble, value.get(), number);
  fmCall(FM_Data_SetAsNumber, data, value.get(), kFMTypeNumber);
}

double zevCallsPerSecond(long calls) {
  FMExternCallRecord record{};
  record.callKind = kFMCallInit;
  record.extensionVersion = 65;
  FMExternCallProc(&record);
  if (record.result != 65) throw std::runtime_error("init answered " + std::to_string(record.result));
  double rate = 0;
  {
    FmDataVect source;
    FmData text;
    setText(text.get(), "package bench;\nfunction one(int n)\n  return n + 1;\nend\n");
    source.push(text.get());
    FmData compiled;
    fmhost::callFunction("ZEV_Compile", source.get(), compiled.get());

    FmDataVect parameters;
    FmData name, number;
    setText(name.get(), "one");
    setNumber(number.get(), 41);
    parameters.push(name.get());
    parameters.push(number.get());
    FmData result;
    fmhost::callFunction("ZEV_run", parameters.get(), result.get());
    if (fmhost::dataText(result.get()) != "42") throw std::runtime_error("ZEV_run answered " + fmhost::dataText(result.get()));

    const Clock::time_point start = Clock::now();
    for (long i = 0; i < calls; ++i) fmhost::callFunction("ZEV_run", parameters.get(), result.get());
    rate = static_cast<double>(calls) / secondsSince(start);
  }
  record.callKind = kFMCallShutdown;
  FMExternCallProc(&record);
  return rate;
}

double luaCallsPerSecond(long calls) {
  lua_State* lua = luaL_newstate();
  if (luaL_dostring(lua, "function one(n) return n + 1 end") != LUA_OK) throw std::runtime_error("lua setup");
  long long check = 0;
  const Clock::time_point start = Clock::now();
  for (long i = 0; i < calls; ++i) {
    lua_getglobal(lua, "one");
    lua_pushinteger(lua, 41);
    if (lua_pcall(lua, 1, 1, 0) != LUA_OK) throw std::runtime_error("lua_pcall failed");
    check += lua_tointeger(lua, -1);
    lua_pop(lua, 1);
  }
  const double rate = static_cast<double>(calls) / secondsSince(start);
  lua_close(lua);
  if (check != 42LL * calls) throw std::runtime_error("lua answered wrong");
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 20000;
  try {
    const double zev = zevCallsPerSecond(calls);
    const double lua = luaCallsPerSecond(calls * 50);
    std::printf("\nZEV_run through the FileMaker layer: %.0f calls/s\n", zev);
    std::printf("lua_pcall from C:                    %.0f calls/s\n", lua);
    std::printf("ratio (lua_pcall / ZEV_run):         %.1f\n", lua / zev);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_plugin_call: %s\n", e.what());
    return 1;
  }
  return 0;
}
