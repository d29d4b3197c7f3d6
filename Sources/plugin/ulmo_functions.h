#pragma once
// The sixteen Ulmo_ FileMaker functions (ids 1 to 16; Ulmo_AMQP_Send and Ulmo_AMQP_Listen share one callback).
// Their codecs, blocks, SOAP messages and transfer are in Sources/ulmo; here they meet FileMaker.
#include "platform/fmsdk/fmsdk.h"

#define ZEV_ULMO_CALLBACK(name)                                                                          \
  FMErrorCode name([[maybe_unused]] int16_t functionId, [[maybe_unused]] const FMExprEnv* environment, \
                   [[maybe_unused]] const FMDataVect* parameters, [[maybe_unused]] FMData* result)

ZEV_ULMO_CALLBACK(Ulmo_Version);
ZEV_ULMO_CALLBACK(Ulmo_Auth);
ZEV_ULMO_CALLBACK(Ulmo_GetDocument);
ZEV_ULMO_CALLBACK(Ulmo_SaveDocument);
ZEV_ULMO_CALLBACK(Ulmo_EncryptParBlock2Base64);
ZEV_ULMO_CALLBACK(Ulmo_DecryptBase64_2ParBlock);
ZEV_ULMO_CALLBACK(Ulmo_AuthBase64Encrypted);
ZEV_ULMO_CALLBACK(Ulmo_SetDocumentEncryptionKey);
ZEV_ULMO_CALLBACK(Ulmo_GetPHPSampleEncryptDecryptCode);
ZEV_ULMO_CALLBACK(Ulmo_SHA512_digestHex);
ZEV_ULMO_CALLBACK(Ulmo_AMQP_Initialize);
ZEV_ULMO_CALLBACK(Ulmo_AMQP_SendOrListen);
ZEV_ULMO_CALLBACK(Ulmo_AMQP_Close);
ZEV_ULMO_CALLBACK(Ulmo_Text2Hex);
ZEV_ULMO_CALLBACK(Ulmo_Text2HexInv);
