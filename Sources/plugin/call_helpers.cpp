/*
 * Turns FileMaker parameters into UTF-8 or integers, sets results, starts scripts and evaluates
 * small calculations. The text conversions end in fmTextAppendUtf8, which answers a standard
 * exception with no text, while paramAsUtf8 and paramAsNumber fall back on a default. The result
 * setters and paramAsBytes let exceptions out, so they count on a frame such as runCallbackFrame
 * around them to turn these into a code. The error slot defined here is one variable shared by the
 * whole plug-in; nothing below writes to it.
 */
#include "plugin/call_helpers.h"

#include "common/console_output.h"
#include "common/utf8_check.h"
#include "plugin/fm_objects.h"
#include "plugin/plugin_entry.h"

#include <algorithm>
#include <cstring>

int16_t lastErrorCode = 0;

void fmTextAppendUtf8(const FMText* text, std::string& out) {
  const size_t start = out.size();
  try {
    const uint32_t units = fmCall(FM_Text_GetSize, text);
    // Short ASCII texts (function names, numbers, a query's cells) are their own UTF-8: read as units, no
    // encoding pass.
    constexpr uint32_t shortText = 64;
    if (units <= shortText) {
      char16_t wide[shortText];
      fmCall(FM_Text_GetUnicode, text, wide, 0u, units);
      char narrow[shortText];
      uint32_t length = 0;
      // Nothing reaches `out` until the whole text has proved to be ASCII, so a text such as
      // "Größe", which stops the loop at 2 of 5 units, can start over on the long path below.
      while (length < units && wide[length] < 0x80 && wide[length] != 0) {
        narrow[length] = static_cast<char>(wide[length]);
        ++length;
      }
      if (length == units || wide[length] == 0) {
        out.append(narrow, length);
        return;
      }
    }
    // A UTF-16 unit needs at most 3 bytes in UTF-8, so 4 per unit is ample; 100 units reserve 401
    // bytes. resize fills with zeros, and the extra one stops strlen below.
    out.resize(start + 4 * static_cast<size_t>(units) + 1);
    fmCall(FM_Text_GetBytes, text, out.data() + start, static_cast<uint32_t>(out.size() - start), 0u, units,
           kFMEncodingUTF8);
    out.resize(start + std::strlen(out.c_str() + start));
  } catch (const std::exception&) {
    // Drops the half-filled tail, so the caller keeps exactly the text that was there before.
    out.resize(start);
  }
}

void fmTextToUtf8Into(const FMText* text, std::string& out) {
  out.clear();
  fmTextAppendUtf8(text, out);
}

std::string fmTextToUtf8(const FMText* text) {
  std::string out;
  fmTextToUtf8Into(text, out);
  return out;
}

bool paramAsUtf8Into(const FMDataVect* parameters, uint32_t index, std::string& out) {
  const FMText* form = nullptr;
  try {
    form = fmCall(FM_Data_GetAsText, fmCall(FM_DataVect_At, parameters, index));
  } catch (const std::exception&) {
    return false;
  }
  // Outside the try: a failed conversion gives an empty text and true, not the default.
  fmTextToUtf8Into(form, out);
  return true;
}

std::string paramAsUtf8(const FMDataVect* parameters, uint32_t index, const std::string& defaultText) {
  std::string text;
  if (!paramAsUtf8Into(parameters, index, text)) return defaultText;
  return text;
}

int32_t paramAsNumber(const FMDataVect* parameters, uint32_t index, int32_t defaultValue) {
  try {
    const FMData* parameter = fmCall(FM_DataVect_At, parameters, index);
    return fmCall(FM_FixPt_AsLong, fmCall(FM_Data_GetAsNumber, parameter));
  } catch (const std::exception&) {
    return defaultValue;
  }
}

// Counts units, not bytes: "é" answers 1 though it takes two bytes, so the answer does not tell
// how much of `buffer` was filled.
uint32_t paramAsBytes(const FMDataVect* parameters, uint32_t index, char* buffer, uint32_t capacity) {
  if (index >= fmCall(FM_DataVect_Size, parameters)) return 0;
  const FMText* text = fmCall(FM_Data_GetAsText, fmCall(FM_DataVect_At, parameters, index));
  uint32_t units = fmCall(FM_Text_GetSize, text);
  fmCall(FM_Text_GetBytes, text, buffer, capacity, 0u, units, kFMEncodingUTF8);
  return units;
}

void setFmTextResult(const FMText* text, FMData* result) {
  FmLocale locale(kFMLocaleDefault);
  fmCall(FM_Data_SetAsText, result, text, locale.get(), kFMTypeText);
}

void setTextResult(const std::string& utf8, FMData* result) {
  FmText text(std::string_view(utf8.c_str()));
  setFmTextResult(text, result);
}

void setNumberResult(double value, FMData* result) {
  FmFixPt number(0, 16);
  setNumberResult(value, result, number.get());
}


bool isWellFormedUtf8(const char* bytes, size_t size) { return isWellFormedUtf8(std::string_view(bytes, size)); }

void setBytesResult(std::vector<char>& bytes, FMData* result) {
  // Gives the text an end for bytes.data(), also when the vector is empty. The check covers bytes
  // behind an earlier zero too, although the result leaves them out.
  bytes.push_back('\0');
  if (!isWellFormedUtf8(bytes.data(), bytes.size())) throw VUVavize_Exception(kInvalidUtf8ErrorCode);
  setTextResult(std::string(bytes.data()), result);
}

void setBinaryResult(FMData* result, const FMBinaryData* binary) {
  fmCall(FM_Data_SetBinaryData, result, binary, true);
}

uint16_t performScript(const FMText* scriptName, const FMText* fileName, const FMData* parameter) {
  try {
    FmText file;
    if (fileName && fmCall(FM_Text_GetSize, fileName) > 0)
      fmCall(FM_Text_SetText, file.get(), fileName, 0u, kFMTextToEnd);
    if (!currentExternCall || !currentExternCall->startScript)
      throw std::runtime_error("FileMaker gave no way to start a script");
    uint16_t code = currentExternCall->startScript(file, scriptName, 3, parameter);
    consoleOutput << "\nAfterStartScript:" << code << "\n";
    return code;
  } catch (const std::bad_alloc&) {
    // This handler stands first because std::bad_alloc derives from std::exception; the other way
    // round 7 could not be answered.
    return 7;
  } catch (const std::exception&) {
    return 0xFFFF;
  }
}

uint16_t performScript(const std::string& scriptName, const std::string& fileName, const FMData* parameter) {
  try {
    FmText script(scriptName);
    FmText file(fileName);
    return performScript(script, file, parameter);
  } catch (const std::bad_alloc&) {
    return 7;
  } catch (const std::exception&) {
    return 0xFFFF;
  }
}

namespace {
std::string evaluatedText(const FMExprEnv* environment, const char* calculation) {
  FmText expression(calculation);
  FmData value;
  fmCall(FM_ExprEnv_Evaluate, environment, expression.get(), value.get());
  return fmTextToUtf8(fmCall(FM_Data_GetAsText, value.get()));
}
}  // namespace

std::string getDesktopPath(const FMExprEnv* environment) {
  return evaluatedText(environment, "Get ( DesktopPath )");
}

std::string getTemporaryPath(const FMExprEnv* environment) {
  return evaluatedText(environment, "Get ( TemporaryPath )");
}

std::string getFileName(const FMExprEnv* environment) { return evaluatedText(environment, "Get ( FileName )"); }

std::string replaceAllOccurrences(std::string text, const std::string& search, const std::string& replacement) {
  // An empty search text is found at every position, so the loop below would not end.
  if (search.empty()) return text;
  size_t position = 0;
  while ((position = text.find(search, position)) != std::string::npos) {
    text.replace(position, search.size(), replacement);
    // Steps over the inserted text: "a" to "aa" turns "aba" into "aabaa" instead of matching its
    // own output for ever.
    position += replacement.size();
  }
  return text;
}
