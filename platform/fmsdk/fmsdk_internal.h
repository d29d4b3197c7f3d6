#pragma once
// The layer's objects and the helpers its files share. Not part of the interface.
#include "platform/fmsdk/fmhost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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

namespace fmhost::detail {

// A query's rows as compactly as their values: per row its cell count, then per cell a kind byte and the value
// (an integer as a zigzag varint, a real as its eight bytes, a text as its byte count and the bytes SQLite gave).
// Rows lie one after another in blocks that grow with the result and are never moved, and no row spans two;
// where every 64th row starts is noted, and a read walks on from there or from the row read last.
class QueryRows {
public:
  enum CellKind : uint8_t { kNull, kInteger, kReal, kText };
  struct Cell {
    CellKind kind = kNull;
    int64_t integer = 0;
    double real = 0;
    std::string_view text;
  };

  // Appends a row and answers its number.
  uint64_t append(const std::vector<Cell>& cells);
  uint64_t size() const { return rows_; }
  // Row `number` as data, reusing what `row` holds.
  void read(uint64_t number, FMDataVect& row) const;
  // How far the rows reach, to drop what a failed run appended after it.
  struct Mark {
    size_t blocks = 0;
    size_t used = 0;
    uint64_t rows = 0;
  };
  Mark mark() const { return blocks_.empty() ? Mark{} : Mark{blocks_.size(), blocks_.back().used, rows_}; }
  void dropAfter(const Mark& mark);

private:
  // Blocks of a megabyte are mapped from the system and unmapped when the rows go, so that what a big result
  // held is given back at once rather than kept by the allocator among later texts.
  class Block {
  public:
    explicit Block(size_t size);
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    ~Block();
    uint8_t* bytes() const { return bytes_; }
    size_t size() const { return size_; }
    size_t used = 0;

  private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
  };
  // A row's place: its block in the high 32 bits, its offset in the low ones.
  uint64_t placeOf(uint64_t number) const;
  uint64_t placeAfter(uint64_t place) const;

  std::vector<Block> blocks_;
  std::vector<uint64_t> sampledPlaces_;  // of rows 0, 64, 128, ...
  uint64_t rows_ = 0;
  mutable uint64_t lastRead_ = UINT64_MAX;
  mutable uint64_t lastPlace_ = 0;
};

}  // namespace fmhost::detail

// Rows pushed by a caller are kept whole; a query's rows compactly, made into data one at a time when read: the
// row FM_RowVect_At answers for one of them stays valid until the next FM_RowVect_At of the vector.
struct FMRowVect {
  // Consecutive rows of one kind: pushed rows (from `first` in `pushed`) or a query's (from row `first`).
  struct Run {
    uint64_t firstRow;
    uint64_t count;
    uint64_t first;
    bool pushed;
  };
  std::vector<FMDataVect> pushed;
  fmhost::detail::QueryRows queryRows;
  std::vector<Run> runs;
  uint64_t rowCount = 0;
  mutable FMDataVect readRow;
  mutable uint64_t readRowNumber = UINT64_MAX;  // the query row that readRow holds

  // A row pushed whole; nothing changes when it fails.
  void push(FMDataVect&& row);
  // The query row just appended to queryRows.
  void addQueryRow(uint64_t number);
  const FMDataVect& at(uint64_t index) const;
  struct Mark {
    size_t runs = 0;
    uint64_t lastRunCount = 0;
    uint64_t rowCount = 0;
    fmhost::detail::QueryRows::Mark queryRows;
  };
  Mark mark() const;
  void dropAfter(const Mark& mark);

private:
  void addRow(bool pushedRow, uint64_t first);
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
// The same into `out`, reusing its storage.
void dataTextFormInto(const FMData& data, std::u16string& out);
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
