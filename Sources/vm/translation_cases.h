#pragma once
// What the run loop needs for the cases of the translation instructions (translation_cases.inc).
#include <cstdint>

struct VirtualMachine;

// The opcodes whose cases stand in translation_cases.inc.
#define ZEV_TRANSLATION_OPCODES(X) X(ZEV_TR) X(ZEV_TRN) X(ZEV_CLEARTRANS) X(ZEV_UPDATEPOT) X(ZEV_LOADPO)

// ZEV_TR k: text and k - 1 arguments become the translation with %k .. %1 filled in.
void translateBuiltin(VirtualMachine& machine, int32_t argumentCount);
// ZEV_TRN k: singular, plural, count and k - 3 arguments become the chosen form's translation.
void translatePluralBuiltin(VirtualMachine& machine, int32_t argumentCount);
// ZEV_CLEARTRANS: empties the catalogue and the recorded msgids, pushes "OK".
void clearTranslationBuiltin(VirtualMachine& machine);
// ZEV_UPDATEPOT 1: the path on top becomes the update's answer.
void updatePotBuiltin(VirtualMachine& machine, int32_t argumentCount);
// ZEV_LOADPO: the container, catalogue text or path on top becomes the load's answer.
void loadTranslationBuiltin(VirtualMachine& machine);
