/*
 * Answers FileMaker calls that translate a text, choose a plural form, load or clear a catalogue
 * and write an updated POT file. Each callback checks its parameter count, turns the parameters
 * into UTF-8 and passes them to the builtins in vm/translation_builtins.h, which look texts up,
 * load and save. Loading comes first if lookups are to find anything from a catalogue, and
 * clearing undoes it. Usage errors and refusals come back as result text, not as an error code of
 * their own.
 */
#include "plugin/translation_functions.h"

#include "plugin/call_helpers.h"
#include "plugin/fm_objects.h"
#include "vm/translation_builtins.h"

#include <vector>

namespace {

// A missing vector counts as no parameters, so the count checks in the callbacks also keep them
// from reading through a null pointer.
uint32_t parameterCount(const FMDataVect* parameters) {
  return parameters == nullptr ? 0u : fmCall(FM_DataVect_Size, parameters);
}

// Collects the parameters from first to the end. When first is at or past the count the result is
// empty, which ZEV_TranslatePlural relies on to notice that no arguments were given.
std::vector<std::string> textsFrom(const FMDataVect* parameters, uint32_t first) {
  std::vector<std::string> texts;
  const uint32_t count = parameterCount(parameters);
  for (uint32_t index = first; index < count; ++index) texts.push_back(paramAsUtf8(parameters, index, ""));
  return texts;
}

// An empty stream is a success and is never fetched. On a failed fetch bytes has already been
// resized, so its content counts only when the answer is true.
bool readStream(const FMBinaryData* binary, int32_t index, std::string& bytes) {
  const uint32_t size = fmCall(FM_BinaryData_GetSize, binary, index);
  bytes.assign(size, '\0');
  return size == 0 || fmCall(FM_BinaryData_GetData, binary, index, 0u, size, bytes.data()) == 0;
}

}  // namespace

bool containerCatalogueText(const FMData* data, std::string& bytes) {
  if (data == nullptr || fmCall(FM_Data_GetNativeType, data) != kFMTypeBinary) return false;
  const FMBinaryData* binary = fmCall(FM_Data_GetBinaryData, data);
  if (binary == nullptr) return false;
  // A negative index means that the container has no stream of that type, and each fallback runs
  // only while nothing has been found.
  int32_t index = fmCall(FM_BinaryData_GetIndex, binary, FmQuadChar("TEXT").get());
  if (index < 0) index = fmCall(FM_BinaryData_GetIndex, binary, FmQuadChar("FILE").get());
  if (index < 0 && fmCall(FM_BinaryData_GetCount, binary) > 0) index = 0;
  if (index < 0 || !readStream(binary, index, bytes)) return false;
  stripByteOrderMark(bytes);
  return true;
}

// Parameter 0 is the text to look up and the rest are its arguments. The arguments go in after the
// lookup, so the catalogue is asked for the pattern and not for the finished sentence.
FMErrorCode ZEV_Translate(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
  return runCallbackFrame([&] {
    if (parameterCount(parameters) < 1) {
      setTextResult("_( text {; arg\u2026} ) requires at least 1 parameter", result);
      return;
    }
    const std::string translated = lookupAndRecord(paramAsUtf8(parameters, 0, ""));
    setTextResult(substituteArguments(translated, textsFrom(parameters, 1), "_"), result);
  });
}

FMErrorCode ZEV_TranslatePlural(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
  return runCallbackFrame([&] {
    if (parameterCount(parameters) < 3) {
      setTextResult("_n( singular ; plural ; count {; arg\u2026} ) requires at least 3 parameters", result);
      return;
    }
    const int32_t count = paramAsNumber(parameters, 2, 0);
    // The form is chosen before the lookup, so only the chosen one, singular or plural, is looked
    // up as a msgid.
    const std::string msgid =
        pluralChoice(paramAsUtf8(parameters, 0, ""), paramAsUtf8(parameters, 1, ""), count);
    std::vector<std::string> arguments = textsFrom(parameters, 3);
    // The count becomes the sole argument when no others are given: a count of 5 with three
    // parameters gives the list {"5"}. With a fourth parameter present the count is not added to
    // the list.
    if (arguments.empty()) arguments.push_back(std::to_string(count));
    setTextResult(substituteArguments(lookupAndRecord(msgid), arguments, "_n"), result);
  });
}

// The returned code is the one clearLastError gave at the start, on every path. Whether the load
// worked is told by the result text alone.
FMErrorCode ZEV_Load_TranslationPO(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
  const int32_t code = clearLastError();
  try {
    if (parameterCount(parameters) < 1) {
      setTextResult("ZEV_Load_TranslationPO( pathOrContainer {; options\u2026} ) requires a parameter", result);
      return static_cast<FMErrorCode>(code);
    }
    const FMData* first = fmCall(FM_DataVect_At, parameters, 0u);
    bool loaded = false;
    std::string refusal;
    if (fmCall(FM_Data_GetNativeType, first) == kFMTypeBinary) {
      std::string bytes;
      // The container's bytes must be read before they can be loaded. If no stream can be read,
      // refusal stays empty and the answer below ends in "failed".
      loaded = containerCatalogueText(first, bytes) && loadTranslationBytes(std::move(bytes), &refusal);
    } else {
      std::string text = paramAsUtf8(parameters, 0, "");
      const TextLoad outcome = loadTranslationText(text, &refusal);
      // Text that was not taken as a catalogue is answered as a failed path, with a leading
      // byte-order mark removed before it goes into that message.
      if (outcome == TextLoad::noCatalogue) {
        stripByteOrderMark(text);
        setTextResult(failedPathText(text), result);
        return static_cast<FMErrorCode>(code);
      }
      loaded = outcome == TextLoad::loaded;
    }
    setTextResult(loaded ? "OK" : "ZEV_Load_TranslationPO: " + (refusal.empty() ? "failed" : refusal), result);
  } catch (...) {
    // Setting the result can throw as well, for instance when memory runs out. The inner handler
    // keeps that exception from leaving the callback.
    try {
      setTextResult("ZEV_Load_TranslationPO: failed", result);
    } catch (...) {
    }
  }
  return static_cast<FMErrorCode>(code);
}

FMErrorCode ZEV_Clear_Translation(int16_t, const FMExprEnv*, const FMDataVect*, FMData* result) {
  return runCallbackFrame([&] {
    clearTranslations();
    setTextResult("OK", result);
  });
}

FMErrorCode ZEV_UpdatePOT(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
  const int32_t code = clearLastError();
  try {
    if (parameterCount(parameters) < 1) {
      setTextResult("ZEV_UpdatePOT( sourcePOT {; options\u2026} ) requires a path", result);
      return static_cast<FMErrorCode>(code);
    }
    const std::string path = paramAsUtf8(parameters, 0, "");
    std::string reason;
    const bool saved = writePotUpdate(path, takeMissingTranslations(), &reason);
    // The reason matters only when the save answers false; a success is a plain "OK".
    setTextResult(saved ? "OK" : failedPotUpdateText(reason), result);
  } catch (...) {
    try {
      setTextResult("ZEV_UpdatePOT: failed", result);
    } catch (...) {
    }
  }
  return static_cast<FMErrorCode>(code);
}
