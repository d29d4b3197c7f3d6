#pragma once
// What every FileMaker callback of the plug-in uses: the per-call error slot, the parameter readers, the
// result setters, text conversion, starting a FileMaker script, two folder paths, and the callback frame.
//
// A callback reads:
//   FMErrorCode ZEV_Something(int16_t, const FMExprEnv* env, const FMDataVect* parameters, FMData* result) {
//     return runCallbackFrame([&] { setTextResult(paramAsUtf8(parameters, 0, ""), result); });
//   }
#include "common/vuvavize_exception.h"
#include "platform/fmsdk/fmsdk.h"
#include "plugin/fm_objects.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

// The FileMaker error code kept for the current call; 0 = none. The first non-zero code of a call wins.
extern int16_t lastErrorCode;

// A kept code that does not spoil a call's success.
constexpr int16_t kKeptButHarmless = 8309;

// Empties the slot; answers 0, the callback's starting error code.
inline int32_t clearLastError() {
  lastErrorCode = 0;
  return 0;
}
// Keeps `code` unless a code is kept already, and answers what the callback gives FileMaker: the kept code,
// except that a kept 8309 reads as success. overwrite = true stores and answers `code` unconditionally.
inline uint16_t setLastError(int32_t code, bool overwrite = false) {
  if (overwrite || lastErrorCode == 0) {
    lastErrorCode = static_cast<int16_t>(code);
    return static_cast<uint16_t>(code);
  }
  if (lastErrorCode == kKeptButHarmless) return 0;
  return static_cast<uint16_t>(lastErrorCode);
}

// The text of parameter `index` in UTF-8; `defaultText` when FileMaker fails on the way.
std::string paramAsUtf8(const FMDataVect* parameters, uint32_t index, const std::string& defaultText);
// The same into `out`, reusing its storage; false (and `out` untouched) where paramAsUtf8 would answer the
// default.
bool paramAsUtf8Into(const FMDataVect* parameters, uint32_t index, std::string& out);
// Parameter `index` as a 32-bit integer (FileMaker's truncation); `defaultValue` on any failure.
int32_t paramAsNumber(const FMDataVect* parameters, uint32_t index, int32_t defaultValue);
// Copies the UTF-8 bytes of parameter `index` into `buffer` (at most `capacity` bytes) and answers the text's
// length in UTF-16 units; 0 and nothing written when `index` is beyond the parameters.
uint32_t paramAsBytes(const FMDataVect* parameters, uint32_t index, char* buffer, uint32_t capacity);

// The result as text, from UTF-8 up to its first zero byte.
void setTextResult(const std::string& utf8, FMData* result);
void setFmTextResult(const FMText* text, FMData* result);
void setNumberResult(double value, FMData* result);
// The same through a number object the caller keeps.
inline void setNumberResult(double value, FMData* result, FMFixPt* number) {
  fmCall(FM_FixPt_AssignDouble, number, value);
  fmCall(FM_Data_SetAsNumber, result, number, kFMTypeNumber);
}
// The result as text from raw bytes, which must be well-formed UTF-8 (else VUVavize_Exception 10100, no
// result set). A zero byte is appended to `bytes`; the text ends at the first zero byte.
void setBytesResult(std::vector<char>& bytes, FMData* result);
// The result as a container, its native type forced to binary.
void setBinaryResult(FMData* result, const FMBinaryData* binary);

// RFC 3629: shortest forms only, no surrogates, nothing above U+10FFFF, no sequence cut short.
bool isWellFormedUtf8(const char* bytes, size_t size);

// The whole text as UTF-8 (up to a U+0000 in it); empty when FileMaker fails.
std::string fmTextToUtf8(const FMText* text);
// The same into `out`, reusing its storage.
void fmTextToUtf8Into(const FMText* text, std::string& out);
// The same appended to `out`; nothing appended when FileMaker fails.
void fmTextAppendUtf8(const FMText* text, std::string& out);

// Starts a FileMaker script through the host (script control 3) and notes "\nAfterStartScript:<code>" on the
// console. Answers the host's code; 7 on an allocation failure, 0xFFFF on any other failure.
uint16_t performScript(const FMText* scriptName, const FMText* fileName, const FMData* parameter);
uint16_t performScript(const std::string& scriptName, const std::string& fileName, const FMData* parameter);

// "Get ( DesktopPath )" and "Get ( TemporaryPath )" evaluated in the environment, in UTF-8.
std::string getDesktopPath(const FMExprEnv* environment);
std::string getTemporaryPath(const FMExprEnv* environment);
// "Get ( FileName )" evaluated in the environment, in UTF-8: the calling file's name.
std::string getFileName(const FMExprEnv* environment);

// Every occurrence of `search` (not empty) replaced, scanning on after each inserted replacement.
std::string replaceAllOccurrences(std::string text, const std::string& search, const std::string& replacement);

// The callbacks' frame: the slot cleared, `work` run, VUVavize_Exception mapped to its code, an allocation
// failure to 7, any other exception to -1; answers setLastError of that code.
template <typename Work>
uint16_t runCallbackFrame(Work&& work) {
  int32_t error = clearLastError();
  try {
    work();
  } catch (const VUVavize_Exception& e) {
    error = e.errorCode();
  } catch (const std::bad_alloc&) {
    error = 7;
  } catch (...) {
    // Any other exception, standard or not: nothing may unwind into FileMaker.
    error = -1;
  }
  return setLastError(error, false);
}
