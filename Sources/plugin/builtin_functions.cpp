// The built-in FileMaker functions: the table and its registration.
#include "plugin/builtin_functions.h"

#include "plugin/call_helpers.h"
#include "plugin/drop_zone.h"
#include "plugin/fm_objects.h"
#include "plugin/package_front.h"
#include "plugin/translation_functions.h"
#include "plugin/ulmo_functions.h"

#include <iterator>

namespace {

// Registration order. Names and prototypes are string resources 100 + id. 0xFF01: offered in every
// calculation dialog and allowed on FileMaker Server; the drop-zone functions (33 to 35) need a screen.
// A function whose code is not in this build answers through unavailableFunction.
const BuiltinFunction builtinTable[] = {
    {1, 0, 1, 0xFF01, Ulmo_Version},  // Ulmo_Version
    {2, 4, 4, 0xFF01, Ulmo_Auth},  // Ulmo_Auth
    {3, 2, 4, 0xFF01, Ulmo_GetDocument},  // Ulmo_GetDocument
    {4, 2, 4, 0xFF01, Ulmo_SaveDocument},  // Ulmo_SaveDocument
    {5, 1, 3, 0xFF01, Ulmo_EncryptParBlock2Base64},  // Ulmo_EncryptParBlock2Base64
    {6, 2, 3, 0xFF01, Ulmo_DecryptBase64_2ParBlock},  // Ulmo_DecryptBase64_2ParBlock
    {7, 1, 2, 0xFF01, Ulmo_AuthBase64Encrypted},  // Ulmo_AuthBase64Encrypted
    {8, 1, 2, 0xFF01, Ulmo_SetDocumentEncryptionKey},  // Ulmo_SetDocumentEncryptionKey
    {9, 1, 2, 0xFF01, Ulmo_GetPHPSampleEncryptDecryptCode},  // Ulmo_GetPHPSampleEncryptDecryptCode
    {10, 1, 1, 0xFF01, Ulmo_SHA512_digestHex},  // Ulmo_SHA512_digestHex
    {11, 0, 4, 0xFF01, Ulmo_AMQP_Initialize},  // Ulmo_AMQP_Initialize
    {12, 2, 6, 0xFF01, Ulmo_AMQP_SendOrListen},  // Ulmo_AMQP_Send
    {13, 1, 4, 0xFF01, Ulmo_AMQP_SendOrListen},  // Ulmo_AMQP_Listen
    {14, 0, 0, 0xFF01, Ulmo_AMQP_Close},  // Ulmo_AMQP_Close
    {15, 1, 1, 0xFF01, Ulmo_Text2Hex},  // Ulmo_Text2Hex
    {16, 1, 1, 0xFF01, Ulmo_Text2HexInv},  // Ulmo_Text2HexInv
    {17, 1, 2, 0xFF01, ZEV_Compile},  // ZEV_Compile
    {18, 1, 2, 0xFF01, ZEV_CompileFile},  // ZEV_CompileFile
    {19, 1, 1, 0xFF01, ZEV_Install_base64Text},  // ZEV_Install_base64Text
    {20, 1, 1, 0xFF01, ZEV_InstallFile},  // ZEV_InstallFile
    {21, 1, -1, 0xFF01, ZEV_run},  // ZEV_run
    {22, 0, 0, 0xFF01, ZEV_GetAllPrototypes},  // ZEV_GetAllPrototypes
    {23, 0, 0, 0xFF01, ZEV_GetConsolleOutput},  // ZEV_GetConsolleOutput
    {24, 0, 0, 0xFF01, ZEV_StartDurationTimer},  // ZEV_StartDurationTimer
    {25, 0, 0, 0xFF01, ZEV_GetDuration_uSec},  // ZEV_GetDuration_uSec
    {27, 0, 0, 0xFF01, ZEV_ClearPackages},  // ZEV_ClearPackages
    {28, 1, -1, 0xFF01, ZEV_Translate},  // _
    {29, 3, -1, 0xFF01, ZEV_TranslatePlural},  // _n
    {30, 1, -1, 0xFF01, ZEV_Load_TranslationPO},  // ZEV_Load_TranslationPO
    {31, 0, 0, 0xFF01, ZEV_Clear_Translation},  // ZEV_Clear_Translation
    {32, 1, 1, 0xFF01, ZEV_UpdatePOT},  // ZEV_UpdatePOT
    {33, 2, 3, 0xFF00, ZEV_DefineDragAndDrop},  // ZEV_DefineDragAndDrop
    {34, 1, 2, 0xFF00, ZEV_UpdateDragAndDrop},  // ZEV_UpdateDragAndDrop
    {35, 1, 1, 0xFF00, ZEV_RemoveDragAndDrop},  // ZEV_RemoveDragAndDrop
};

}  // namespace

const BuiltinFunction* builtinFunctions() { return builtinTable; }
int builtinFunctionCount() { return static_cast<int>(std::size(builtinTable)); }

uint16_t registerFunction(int16_t id, int16_t minimumParameters, int16_t maximumParameters, uint32_t flags,
                          FMExternalFunction callback) {
  FmQuadChar pluginId = pluginIdCode();
  FmText name, prototype;
  loadFunctionText(100u + static_cast<unsigned>(id), name, true);
  loadFunctionText(100u + static_cast<unsigned>(id), prototype, false);
  return fmCall(FM_ExprEnv_RegisterExternalFunction, pluginId.get(), id, name.get(), prototype.get(),
                minimumParameters, maximumParameters, flags, callback);
}

uint16_t unregisterFunction(int16_t id) {
  FmQuadChar pluginId = pluginIdCode();
  return fmCall(FM_ExprEnv_UnRegisterExternalFunction, pluginId.get(), id);
}

namespace {
// Unregisters the rows before `end`, last first; a failure of the layer does not stop the others.
void unregisterRowsBefore(int end) {
  for (int row = end - 1; row >= 0; --row) {
    try {
      unregisterFunction(builtinTable[row].id);
    } catch (const std::exception&) {
    }
  }
}
}  // namespace

bool registerBuiltinFunctions() {
  for (int row = 0; row < builtinFunctionCount(); ++row) {
    const BuiltinFunction& function = builtinTable[row];
    uint16_t code;
    try {
      code = registerFunction(function.id, function.minimumParameters, function.maximumParameters,
                              function.flags, function.callback);
    } catch (const std::exception&) {
      code = 0xFFFF;  // the layer failed: as good as refused
    }
    if (code != 0) {
      unregisterRowsBefore(row);
      return false;
    }
  }
  return true;
}

void unregisterBuiltinFunctions() { unregisterRowsBefore(builtinFunctionCount()); }

FMErrorCode unavailableFunction(int16_t functionId, const FMExprEnv*, const FMDataVect*, FMData* result) {
  return runCallbackFrame([&] {
    std::string name = stringResourceUtf8(100u + static_cast<unsigned>(functionId));
    name = name.substr(0, name.find('('));
    setTextResult("ERROR: " + name + " is not available in this build", result);
  });
}
