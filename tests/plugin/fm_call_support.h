/*
 * Builds typed arguments, calls a registered function by its name and reads the result back in
 * plain C++ types. The small factory functions describe an argument, fillArgument turns the
 * description into a host value, and callFm collects these in a vector, makes the call and returns
 * code, type and text together. The function has to be registered with the host before callFm can
 * reach it, so a test sends the init call first.
 */
#pragma once
// Calls a registered function as FileMaker does, with parameters built the way FileMaker hands them over.
#include "platform/fmsdk/fmhost.h"
#include "plugin/fm_objects.h"

#include <string>
#include <vector>

namespace zevtest {

// The kind decides which of the other fields are read. The factories below fill the struct by
// position, so a field moved or inserted here silently shifts their values.
struct FmArgument {
  enum Kind { text, number, date, timestamp, textWithZeros } kind = text;
  std::string textValue;
  double numberValue = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
inline FmArgument fmText(std::string value) { return {FmArgument::text, std::move(value)}; }
// A text that holds zero characters, as FileMaker may hand one over (FmText stops at the first zero byte).
inline FmArgument fmTextWithZeros(std::string value) { return {FmArgument::textWithZeros, std::move(value)}; }
inline FmArgument fmNumber(double value) { return {FmArgument::number, "", value}; }
inline FmArgument fmDate(int y, int m, int d) { return {FmArgument::date, "", 0, y, m, d}; }
inline FmArgument fmTimestamp(int y, int m, int d, int h, int mi, int s) {
  return {FmArgument::timestamp, "", 0, y, m, d, h, mi, s};
}

struct FmAnswer {
  FMErrorCode code = 0;
  std::string type;  // "text", "number", ..., "invalid" when no result was set
  std::string text;
};

inline void fillArgument(FMData* data, const FmArgument& argument) {
  switch (argument.kind) {
  case FmArgument::text: {
    FmText text(argument.textValue);
    FmLocale locale;
    fmCall(FM_Data_SetAsText, data, text.get(), locale.get(), kFMTypeText);
    break;
  }
  case FmArgument::textWithZeros: {
    // The text starts empty and is assigned with its length, so zero bytes inside it count as
    // characters. The constructor used for plain texts would cut it at the first one.
    FmText text;
    fmCall(FM_Text_AssignWithLength, text.get(), argument.textValue.data(),
           static_cast<uint32_t>(argument.textValue.size()), kFMEncodingUTF8);
    FmLocale locale;
    fmCall(FM_Data_SetAsText, data, text.get(), locale.get(), kFMTypeText);
    break;
  }
  case FmArgument::number: {
    FmFixPt number(0, 16);
    fmCall(FM_FixPt_AssignDouble, number.get(), argument.numberValue);
    fmCall(FM_Data_SetAsNumber, data, number.get(), kFMTypeNumber);
    break;
  }
  case FmArgument::date:
  case FmArgument::timestamp: {
    FmDateTime moment;
    // The host takes month, day, year, while the factories take year, month, day.
    fmCall(FM_DateTime_SetNormalizedDate, moment.get(), argument.month, argument.day, argument.year);
    const bool isDate = argument.kind == FmArgument::date;
    // A date gets no time of day. For a timestamp the hour is widened to 64 bits to match the
    // parameter type of the call.
    if (!isDate)
      fmCall(FM_DateTime_SetNormalizedTime, moment.get(), int64_t{argument.hour}, argument.minute, argument.second,
             0);
    fmCall(FM_Data_SetAsDateTime, data, moment.get(), isDate ? kFMTypeDate : kFMTypeTimeStamp);
    break;
  }
  }
}

// The data object of an argument lives for one pass of the loop, so this relies on the vector
// keeping its own copy. Type and text are read whatever the error code is; a function that set no
// result shows as type "invalid".
inline FmAnswer callFm(const std::string& name, const std::vector<FmArgument>& arguments = {}) {
  FmDataVect parameters;
  for (const FmArgument& argument : arguments) {
    FmData data;
    fillArgument(data.get(), argument);
    parameters.push(data.get());
  }
  FmData result;
  FmAnswer answer;
  answer.code = fmhost::callFunction(name, parameters.get(), result.get());
  answer.type = fmhost::nativeTypeName(fmCall(FM_Data_GetNativeType, result.get()));
  answer.text = fmhost::dataText(result.get());
  return answer;
}

}  // namespace zevtest
