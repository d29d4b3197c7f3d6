#pragma once
// The layer's objects and the helpers its files share. Not part of the interface.
#include "platform/fmsdk/fmhost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct FMQuadChar {
  std::array<char, 4> chars{' ', ' ', ' ', ' '};
};

struct FMText {
  std::u16string units;
};

struct FMLocale {
  int32_t kind = kFMLocaleDefault;
};

struct FMFixPt {
  double value = 0;
  int32_t precision = 16;
};

// Days count from 0001-01-01 (day 1), as FileMaker numbers dates.
struct FMDateTime {
  int64_t dayNumber = 1;
  int64_t microsecondOfDay = 0;
};

struct FMBinaryData {
  struct Stream {
    std::array<char, 4> type;
    std::vector<uint8_t> bytes;
  };
  std::vector<Stream> streams;
};

// What the readers of a datum hand out other than its text; made on the first such read, refreshed by each.
struct FMDataForms {
  FMFixPt number;
  FMDateTime date;
  FMBinaryData binary;
};

// A datum as small as its value (a query's result holds one a cell): the type and the field it uses; the forms
// its readers hand out only once one is read.
struct FMData {
  FMNativeType type = kFMTypeInvalid;
  bool boolean = false;
  double number = 0;                     // kFMTypeNumber
  FMDateTime dateTime;                   // date, time, timestamp
  FMText text;                           // kFMTypeText; the text reader hands it out as it is
  std::unique_ptr<FMBinaryData> binary;  // kFMTypeBinary
  // The text form of a datum of another type: a query's number cells are all read as texts.
  mutable std::unique_ptr<FMText> textForm;
  mutable std::unique_ptr<FMDataForms> forms;

  FMData() = default;
  FMData(const FMData& source)
      : type(source.type), boolean(source.boolean), number(source.number), dateTime(source.dateTime),
        text(source.text), binary(source.binary ? std::make_unique<FMBinaryData>(*source.binary) : nullptr) {}
  FMData(FMData&&) noexcept = default;
  FMData& operator=(const FMData& source) {
    if (this != &source) {
      FMData copy(source);
      *this = std::move(copy);
    }
    return *this;
  }
  FMData& operator=(FMData&&) noexcept = default;

  FMDataForms& readerForms() const {
    if (!forms) forms = std::make_unique<FMDataForms>();
    return *forms;
  }
};

struct FMDataVect {
  std::vector<FMData> items;
};

struct FMRowVect {
  std::vector<FMDataVect> rows;
};

struct FMExprEnv {
  int unused = 0;
};

namespace fmhost {
// What "Get ( FileName )" answers.
std::string hostFileName();
}  // namespace fmhost

namespace fmhost::detail {

// Live-object bookkeeping, per kind.
enum ObjectKind { kText, kData, kDataVect, kRowVect, kBinaryData, kFixPt, kDateTime, kLocale, kQuadChar,
                  kObjectKinds };
void countCreated(ObjectKind kind);
void countDeleted(ObjectKind kind);

// Runs `work` and turns what escapes it into the error slot: bad_alloc is 1, anything else 2.
template <typename Result, typename Work>
Result guarded(FMErrorSlot& err, Result failed, Work&& work) {
  try {
    err = kFMNoError;
    return work();
  } catch (const std::bad_alloc&) {
    err = kFMOutOfMemory;
  } catch (...) {
    err = kFMGeneralError;
  }
  return failed;
}
template <typename Work>
void guardedVoid(FMErrorSlot& err, Work&& work) {
  try {
    err = kFMNoError;
    work();
  } catch (const std::bad_alloc&) {
    err = kFMOutOfMemory;
  } catch (...) {
    err = kFMGeneralError;
  }
}
// Null objects are a general error.
struct NullObject {};
template <typename T>
T* need(T* object) {
  if (!object) throw NullObject{};
  return object;
}

// Calendar: day numbers (0001-01-01 is 1) to and from the proleptic Gregorian calendar.
int64_t dayNumberFromCivil(int64_t year, int64_t month, int64_t day);
void civilFromDayNumber(int64_t dayNumber, int32_t& year, int32_t& month, int32_t& day);
// Month and day normalised as FileMaker's Date() does (month 13 is January of the next year, day 0 the last
// day of the month before).
int64_t normalizedDayNumber(int64_t month, int64_t day, int64_t year);
constexpr int64_t kMicrosecondsPerDay = 86400LL * 1000000LL;

// Text forms under the host profile.
std::string dateText(const FMDateTime& dt);
std::string timeText(const FMDateTime& dt);
std::u16string dataTextForm(const FMData& data);
double dataNumberForm(const FMData& data);
// Reads a displayed date ("11.12.2019" under de), time ("10:30:15") or timestamp under the profile.
bool parseDisplayedDate(const std::string& text, FMDateTime& out);
bool parseDisplayedTime(const std::string& text, FMDateTime& out);
bool parseDisplayedTimestamp(const std::string& text, FMDateTime& out);
// FileMaker's reading of a text as a number: the digits, the first decimal separator, a leading minus.
bool textNumber(const std::string& text, double& out);

// The evaluator: fills `result` and answers the error code.
FMErrorCode evaluateInto(const std::string& calculation, FMData& result);

}  // namespace fmhost::detail
