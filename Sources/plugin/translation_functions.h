#pragma once
// The FileMaker translation functions (ids 28 to 32) over the process-wide catalogue.
#include "platform/fmsdk/fmsdk.h"

#include <cstdint>
#include <string>

FMErrorCode ZEV_Translate(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result);
FMErrorCode ZEV_TranslatePlural(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result);
FMErrorCode ZEV_Load_TranslationPO(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result);
FMErrorCode ZEV_Clear_Translation(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result);
FMErrorCode ZEV_UpdatePOT(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result);

// The bytes of one stream of a container parameter: "TEXT", else "FILE", else stream 0, a leading byte-order
// mark removed. False when the data is not binary or holds no stream.
bool containerCatalogueText(const FMData* data, std::string& bytes);
