// A minimal plug-in for zevhost's own tests: it registers a few functions that hand their parameters back.
#include "platform/desktop/desktop.h"
#include "platform/fmsdk/fmsdk.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

FMExternCallRecord* record = nullptr;

FMQuadChar* pluginId() {
  FMErrorSlot err;
  return FM_QuadChar_Constructor2('E', 'C', 'H', 'O', err);
}

// Echo(x): x as it came. Empty call: an untouched result.
FMErrorCode echo(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
  FMErrorSlot err;
  if (FM_DataVect_Size(parameters, err) > 0) FM_Data_SetData(result, FM_DataVect_At(parameters, 0, err), err);
  return 0;
}

// Count(...): the number of parameters.
FMErrorCode count(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
  FMErrorSlot err;
  FMFixPt* number = FM_FixPt_Constructor1(FM_DataVect_Size(parameters, err), 16, err);
  FM_Data_SetAsNumber(result, number, kFMTypeNumber, err);
  FM_FixPt_Delete(number, err);
  return 0;
}

// Fail(code): answers that code.
FMErrorCode fail(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData*) {
  FMErrorSlot err;
  return static_cast<FMErrorCode>(FM_FixPt_AsLong(FM_Data_GetAsNumber(FM_DataVect_At(parameters, 0, err), err), err));
}

// Start(script; parameter): starts a script through the host.
FMErrorCode start(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData*) {
  FMErrorSlot err;
  FMText* file = FM_Text_Constructor1(err);
  const FMText* name = FM_Data_GetAsText(FM_DataVect_At(parameters, 0, err), err);
  FMErrorCode code = record->startScript(file, name, 3, FM_DataVect_At(parameters, 1, err));
  FM_Text_Delete(file, err);
  return code;
}

// Print(): writes to standard output, as the package loader does.
FMErrorCode print(int16_t, const FMExprEnv*, const FMDataVect*, FMData*) {
  std::printf("progress line from the plug-in\n");
  std::fflush(stdout);
  return 0;
}

// PrintOpen(): leaves its line open, as the package loader's "Size of binary: ..." does.
FMErrorCode printOpen(int16_t, const FMExprEnv*, const FMDataVect*, FMData*) {
  std::cout << "Size of binary: 130";
  return 0;
}

// Leak(): keeps a text alive for ever.
FMErrorCode leak(int16_t, const FMExprEnv*, const FMDataVect*, FMData*) {
  FMErrorSlot err;
  FM_Text_Constructor1(err);
  return 0;
}

// LeaveTimer(): starts a thread timer of its own and never kills it.
void timerProc(zevdesktop::WindowId, uint32_t, uintptr_t, uint32_t) {}
FMErrorCode leaveTimer(int16_t, const FMExprEnv*, const FMDataVect*, FMData*) {
  zevdesktop::setTimer(0, 0, 100, timerProc);
  return 0;
}

std::string textOf(const FMData* data) {
  FMErrorSlot err;
  const FMText* text = FM_Data_GetAsText(data, err);
  char buffer[4096] = {};
  FM_Text_GetBytes(text, buffer, sizeof buffer - 1, 0, kFMTextToEnd, kFMEncodingUTF8, err);
  return buffer;
}

void setText(FMData* result, const std::string& utf8) {
  FMErrorSlot err;
  FMText* text = FM_Text_Constructor1(err);
  FM_Text_Assign(text, utf8.c_str(), kFMEncodingUTF8, err);
  FM_Data_SetAsText(result, text, nullptr, kFMTypeText, err);
  FM_Text_Delete(text, err);
}

std::string compiledSource;

// Stand-ins for the package functions that zevhost run calls.
FMErrorCode compile(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
  FMErrorSlot err;
  compiledSource = textOf(FM_DataVect_At(parameters, 0, err));
  setText(result, "compiled");
  return 0;
}

// ZEV_run(name; ...): "source" answers the compiled source, "fail" an error text, anything else the name and
// each parameter as type:text.
FMErrorCode run(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
  FMErrorSlot err;
  std::string name = textOf(FM_DataVect_At(parameters, 0, err));
  if (name == "source") {
    setText(result, compiledSource);
    return 0;
  }
  if (name == "fail") {
    setText(result, "ERROR: it failed");
    return 0;
  }
  static const char* const typeNames[] = {"invalid", "text", "number", "date", "time", "timestamp", "binary",
                                          "boolean"};
  for (uint32_t i = 1; i < FM_DataVect_Size(parameters, err); ++i) {
    const FMData* parameter = FM_DataVect_At(parameters, i, err);
    name += std::string("|") + typeNames[FM_Data_GetNativeType(parameter, err)] + ":" + textOf(parameter);
  }
  setText(result, name);
  return 0;
}

FMErrorCode console(int16_t, const FMExprEnv*, const FMDataVect*, FMData* result) {
  setText(result, "the console text");
  return 0;
}

struct Function {
  int16_t id;
  const char* name;
  int16_t minimum, maximum;
  FMExternalFunction callback;
} functions[] = {{1, "Echo", 0, 1, echo}, {2, "Count", 0, -1, count}, {3, "Fail", 1, 1, fail},
                 {4, "Start", 2, 2, start}, {5, "Print", 0, 0, print}, {6, "Leak", 0, 0, leak},
                 {7, "LeaveTimer", 0, 0, leaveTimer}, {8, "PrintOpen", 0, 0, printOpen},
                 {17, "ZEV_Compile", 1, 2, compile}, {21, "ZEV_run", 1, -1, run},
                 {23, "ZEV_GetConsolleOutput", 0, 0, console}};

void registerAll() {
  FMErrorSlot err;
  FMQuadChar* id = pluginId();
  for (const auto& f : functions) {
    FMText* name = FM_Text_Constructor1(err);
    FM_Text_Assign(name, f.name, kFMEncodingUTF8, err);
    FM_ExprEnv_RegisterExternalFunction(id, f.id, name, name, f.minimum, f.maximum, 0xFF01, f.callback, err);
    FM_Text_Delete(name, err);
  }
  FM_QuadChar_Delete(id, err);
}

void unregisterAll() {
  FMErrorSlot err;
  FMQuadChar* id = pluginId();
  for (const auto& f : functions) FM_ExprEnv_UnRegisterExternalFunction(id, f.id, err);
  FM_QuadChar_Delete(id, err);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(FMExternCallRecord* call) {
  record = call;
  switch (call->callKind) {
    case kFMCallInit:
      registerAll();
      call->result = 65;
      break;
    case kFMCallShutdown: unregisterAll(); break;
    case kFMCallGetString:
      if (call->parameter1 == 128) {
        auto* buffer = reinterpret_cast<char16_t*>(static_cast<intptr_t>(call->result));
        const char16_t name[] = u"Echo";
        std::memcpy(buffer, name, sizeof name);
      }
      break;
    default: break;
  }
}
