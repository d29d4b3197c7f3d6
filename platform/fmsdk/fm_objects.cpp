// The FileMaker objects: texts, numbers, dates, containers, data and vectors.
#include "platform/fmsdk/fmsdk_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

using namespace fmhost::detail;

namespace {

// Counting comes after new, so an allocation that throws isn't counted. What is made here must be
// released through destroy with the same kind, or the live counts no longer balance.
template <typename T>
T* create(ObjectKind kind) {
  T* object = new T();
  countCreated(kind);
  return object;
}

// Null is accepted and not counted, so deleting a null object changes nothing.
template <typename T>
void destroy(T* object, ObjectKind kind) {
  if (!object) return;
  delete object;
  countDeleted(kind);
}

// Clamps a range to the text: with 5 units, position 3 and count 10 give the last 2. The test for
// a position past the end also keeps the subtraction from wrapping. The view points into units, so
// it must not be used after that string changes.
std::u16string_view unitRange(const std::u16string& units, uint32_t position, uint32_t count) {
  if (position >= units.size()) return {};
  size_t available = units.size() - position;
  return std::u16string_view(units).substr(position, std::min<size_t>(count, available));
}

std::array<char, 4> fnamType{'F', 'N', 'A', 'M'};
std::array<char, 4> sizeType{'S', 'I', 'Z', 'E'};

FMBinaryData::Stream* findStream(FMBinaryData& data, const std::array<char, 4>& type) {
  for (auto& stream : data.streams)
    if (stream.type == type) return &stream;
  return nullptr;
}
const FMBinaryData::Stream* findStream(const FMBinaryData& data, const std::array<char, 4>& type) {
  // The cast lets both overloads share one search. The search itself changes nothing, and the
  // result is const again when it is returned.
  return findStream(const_cast<FMBinaryData&>(data), type);
}

// A stream type occurs at most once in data filled through here. A second one is refused and the
// first keeps its bytes; nothing is replaced.
FMErrorCode addStream(FMBinaryData& data, const std::array<char, 4>& type, const void* bytes, size_t size) {
  if (findStream(data, type)) return kFMErrorStreamExists;
  FMBinaryData::Stream stream{type, {}};
  // An empty stream is allowed and may come with a null pointer, which is why the bytes are not
  // touched for size 0.
  if (size) stream.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  data.streams.push_back(std::move(stream));
  return 0;
}

// Truncation toward zero that never overflows.
template <typename Int>
Int saturate(double value) {
  // NaN needs its own test because both comparisons below are false for it.
  if (std::isnan(value)) return 0;
  // The largest int64 has no exact double and rounds up to 2^63, which no longer fits. The >=
  // catches that value too, before the cast would be undefined.
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

}  // namespace

// ---- Four-character codes -------------------------------------------------------------------------------------

FMQuadChar* FM_QuadChar_Constructor1(FMErrorSlot& err) {
  return guarded<FMQuadChar*>(err, nullptr, [] { return create<FMQuadChar>(kQuadChar); });
}

FMQuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, FMErrorSlot& err) {
  return guarded<FMQuadChar*>(err, nullptr, [&] {
    FMQuadChar* code = create<FMQuadChar>(kQuadChar);
    code->chars = {c0, c1, c2, c3};
    return code;
  });
}

void FM_QuadChar_Delete(FMQuadChar* code, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(code, kQuadChar); });
}

char FM_QuadChar_GetChar(const FMQuadChar* code, int32_t index, FMErrorSlot& err) {
  return guarded<char>(err, 0, [&] {
    // An index outside 0 to 3 is reported the same way as a null object.
    if (index < 0 || index > 3) throw NullObject{};
    return need(code)->chars[index];
  });
}

bool FM_QuadChar_Equals(const FMQuadChar* a, const FMQuadChar* b, FMErrorSlot& err) {
  return guarded<bool>(err, false, [&] { return need(a)->chars == need(b)->chars; });
}

// ---- Texts ----------------------------------------------------------------------------------------------------

FMText* FM_Text_Constructor1(FMErrorSlot& err) {
  return guarded<FMText*>(err, nullptr, [] { return create<FMText>(kText); });
}

void FM_Text_Delete(FMText* text, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(text, kText); });
}

void FM_Text_AssignWithLength(FMText* text, const char* bytes, uint32_t byteCount, FMEncoding encoding,
                              FMErrorSlot& err) {
  guardedVoid(err, [&] {
    need(text);
    // Null bytes are accepted with a count of 0, which empties the text.
    if (byteCount && !bytes) throw NullObject{};
    std::string_view view(bytes ? bytes : "", byteCount);
    if (encoding == kFMEncodingASCII) {
      std::u16string units;
      // In ASCII each byte from 0x80 up becomes one replacement character, so the unit count
      // equals the byte count.
      for (unsigned char c : view) units.push_back(c < 0x80 ? c : 0xFFFD);
      text->units = std::move(units);
    } else {
      text->units = fmhost::utf8ToUtf16(view);
    }
  });
}

void FM_Text_Assign(FMText* text, const char* bytes, FMEncoding encoding, FMErrorSlot& err) {
  // strlen runs before the guarded call and would crash on null, so null is reported here
  // directly.
  if (!bytes) {
    err = kFMGeneralError;
    return;
  }
  FM_Text_AssignWithLength(text, bytes, static_cast<uint32_t>(std::strlen(bytes)), encoding, err);
}

void FM_Text_AssignUnicodeWithLength(FMText* text, const char16_t* units, uint32_t count, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    need(text);
    if (count && !units) throw NullObject{};
    text->units.assign(units ? units : u"", count);
  });
}

void FM_Text_AssignUnicode(FMText* text, const char16_t* units, FMErrorSlot& err) {
  // The length is measured up to the first zero unit, outside the guarded call, so null has to be
  // caught first. A text with zero units inside needs the variant that takes a length.
  if (!units) {
    err = kFMGeneralError;
    return;
  }
  FM_Text_AssignUnicodeWithLength(text, units, static_cast<uint32_t>(std::u16string_view(units).size()), err);
}

// Counts UTF-16 units, not characters: an emoji outside the basic plane counts as 2. Positions and
// counts in the other text functions use the same unit.
uint32_t FM_Text_GetSize(const FMText* text, FMErrorSlot& err) {
  return guarded<uint32_t>(err, 0, [&] { return static_cast<uint32_t>(need(text)->units.size()); });
}

void FM_Text_GetUnicode(const FMText* text, char16_t* buffer, uint32_t position, uint32_t count,
                        FMErrorSlot& err) {
  guardedVoid(err, [&] {
    auto range = unitRange(need(text)->units, position, count);
    // Copies at most count units and adds no terminator. For an empty range the buffer isn't
    // looked at and may be null.
    if (!range.empty()) std::copy(range.begin(), range.end(), need(buffer));
  });
}

// Returns the number of bytes written, without the terminator. position and count are in UTF-16
// units, capacity in bytes.
uint32_t FM_Text_GetBytes(const FMText* text, char* buffer, uint32_t capacity, uint32_t position, uint32_t count,
                          FMEncoding encoding, FMErrorSlot& err) {
  return guarded<uint32_t>(err, 0, [&]() -> uint32_t {
    auto range = unitRange(need(text)->units, position, count);
    // Tested before the buffer, so a capacity of 0 may come with a null buffer.
    if (capacity == 0) return 0;
    need(buffer);
    uint32_t written = 0;
    // Encode character by character so that a character never ends up cut in half.
    for (size_t i = 0; i < range.size();) {
      // A high surrogate followed by a low one is taken as one character of two units. Encoding
      // the halves separately could not give the character's UTF-8 form.
      size_t width = 1;
      if (range[i] >= 0xD800 && range[i] < 0xDC00 && i + 1 < range.size() && range[i + 1] >= 0xDC00 &&
          range[i + 1] < 0xE000)
        width = 2;
      char bytes[4];
      size_t length = 1;
      if (encoding == kFMEncodingASCII || range[i] < 0x80) {
        // In ASCII a surrogate pair gives a single question mark, since i moves on by the whole
        // width.
        bytes[0] = range[i] < 0x80 ? static_cast<char>(range[i]) : '?';
      } else {
        const std::string encoded = fmhost::utf16ToUtf8(range.substr(i, width));
        length = std::min(encoded.size(), sizeof bytes);
        std::memcpy(bytes, encoded.data(), length);
      }
      // Stops at the first character that doesn't fit whole. For "ab€" and a capacity of 4, the
      // two letters take 2 bytes and the euro sign needs 3, so 2 is returned and the terminator
      // goes to index 2.
      if (written + length > capacity) break;
      std::memcpy(buffer + written, bytes, length);
      written += static_cast<uint32_t>(length);
      i += width;
    }
    // A buffer filled to the last byte gets no terminator; the caller has to rely on the returned
    // length.
    if (written < capacity) buffer[written] = 0;
    return written;
  });
}

void FM_Text_SetText(FMText* text, const FMText* source, uint32_t position, uint32_t count, FMErrorSlot& err) {
  // The part is copied into a string of its own before the assignment, so text and source may be
  // the same object.
  guardedVoid(err, [&] { need(text)->units = std::u16string(unitRange(need(source)->units, position, count)); });
}

void FM_Text_AppendText(FMText* text, const FMText* source, uint32_t position, uint32_t count,
                        FMErrorSlot& err) {
  guardedVoid(err, [&] {
    // Copied first because appending can reallocate the units, which the view would still point to
    // when text and source are the same object.
    std::u16string part(unitRange(need(source)->units, position, count));
    need(text)->units += part;
  });
}

void FM_Text_DeleteText(FMText* text, uint32_t position, uint32_t count, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    auto& units = need(text)->units;
    // A position at or past the end deletes nothing and is no error; erase itself would throw for
    // one past the end.
    if (position >= units.size()) return;
    units.erase(position, std::min<size_t>(count, units.size() - position));
  });
}

uint32_t FM_Text_Find(const FMText* text, const FMText* search, uint32_t start, FMErrorSlot& err) {
  return guarded<uint32_t>(err, kFMTextNotFound, [&] {
    // Compares units exactly, so unlike FM_Text_Equals it is case-sensitive. An empty search text
    // is found at start as long as start isn't past the end.
    size_t at = need(text)->units.find(need(search)->units, start);
    return at == std::u16string::npos ? kFMTextNotFound : static_cast<uint32_t>(at);
  });
}

// Uses ICU's full case folding, so "Straße" equals "STRASSE". The texts are not normalized: an é
// as one character differs from an e with a combining accent.
bool FM_Text_Equals(const FMText* a, const FMText* b, FMErrorSlot& err) {
  return guarded<bool>(err, false, [&] {
    const std::u16string& left = need(a)->units;
    const std::u16string& right = need(b)->units;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = u_strCaseCompare(left.data(), static_cast<int32_t>(left.size()), right.data(),
                                           static_cast<int32_t>(right.size()), U_FOLD_CASE_DEFAULT, &status);
    // The order means nothing when ICU reports a failure, so it must not be read as a match or a
    // difference.
    if (U_FAILURE(status)) throw std::runtime_error("case folding failed");
    return order == 0;
  });
}

// ---- Locales --------------------------------------------------------------------------------------------------

FMLocale* FM_Locale_Constructor1(int32_t kind, FMErrorSlot& err) {
  return guarded<FMLocale*>(err, nullptr, [&] {
    FMLocale* locale = create<FMLocale>(kLocale);
    locale->kind = kind;
    return locale;
  });
}

void FM_Locale_Delete(FMLocale* locale, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(locale, kLocale); });
}

// ---- Fixed-point numbers --------------------------------------------------------------------------------------

FMFixPt* FM_FixPt_Constructor1(int64_t value, int32_t precision, FMErrorSlot& err) {
  return guarded<FMFixPt*>(err, nullptr, [&] {
    FMFixPt* number = create<FMFixPt>(kFixPt);
    // Values are held as double, so whole numbers are exact only up to 2^53: 9007199254740993
    // becomes 9007199254740992.
    number->value = static_cast<double>(value);
    // Kept to be handed back by FM_FixPt_GetPrecision; the value isn't rounded to it here.
    number->precision = precision;
    return number;
  });
}

void FM_FixPt_Delete(FMFixPt* number, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(number, kFixPt); });
}

void FM_FixPt_AssignDouble(FMFixPt* number, double value, FMErrorSlot& err) {
  guardedVoid(err, [&] { need(number)->value = value; });
}

void FM_FixPt_AssignInt64(FMFixPt* number, int64_t value, FMErrorSlot& err) {
  guardedVoid(err, [&] { need(number)->value = static_cast<double>(value); });
}

int32_t FM_FixPt_AsLong(const FMFixPt* number, FMErrorSlot& err) {
  // Drops the fraction and stops at the type's limits: -1.9 gives -1, and 3000000000 gives
  // 2147483647.
  return guarded<int32_t>(err, 0, [&] { return saturate<int32_t>(need(number)->value); });
}

int64_t FM_FixPt_AsLong64(const FMFixPt* number, FMErrorSlot& err) {
  return guarded<int64_t>(err, 0, [&] { return saturate<int64_t>(need(number)->value); });
}

double FM_FixPt_AsFloat(const FMFixPt* number, FMErrorSlot& err) {
  return guarded<double>(err, 0, [&] { return need(number)->value; });
}

bool FM_FixPt_AsBool(const FMFixPt* number, FMErrorSlot& err) {
  return guarded<bool>(err, false, [&] { return need(number)->value != 0; });
}

int32_t FM_FixPt_GetPrecision(const FMFixPt* number, FMErrorSlot& err) {
  return guarded<int32_t>(err, 0, [&] { return need(number)->precision; });
}

// ---- Dates and times ------------------------------------------------------------------------------------------

FMDateTime* FM_DateTime_Constructor1(FMErrorSlot& err) {
  return guarded<FMDateTime*>(err, nullptr, [] { return create<FMDateTime>(kDateTime); });
}

void FM_DateTime_Delete(FMDateTime* dateTime, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(dateTime, kDateTime); });
}

void FM_DateTime_SetDate(FMDateTime* dateTime, const FMDateTime* source, FMErrorSlot& err) {
  // Only the date half is replaced. Together with FM_DateTime_SetTime, this builds a timestamp
  // from two sources in either order.
  guardedVoid(err, [&] { need(dateTime)->dayNumber = need(source)->dayNumber; });
}

void FM_DateTime_SetTime(FMDateTime* dateTime, const FMDateTime* source, FMErrorSlot& err) {
  guardedVoid(err, [&] { need(dateTime)->microsecondOfDay = need(source)->microsecondOfDay; });
}

void FM_DateTime_SetNormalizedDate(FMDateTime* dateTime, int32_t month, int32_t day, int32_t year,
                                   FMErrorSlot& err) {
  guardedVoid(err, [&] { need(dateTime)->dayNumber = normalizedDayNumber(month, day, year); });
}

void FM_DateTime_SetNormalizedTime(FMDateTime* dateTime, int64_t hour, int32_t minute, int32_t second,
                                   int32_t microsecond, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    // Checked before the arithmetic, which uses 128 bits because a 64-bit hour turned into
    // microseconds can exceed 64 bits.
    need(dateTime);
    // Carry whole days into the date, as a time of 25:00:00 in a timestamp is 01:00 the day after.
    __int128 total = (static_cast<__int128>(hour) * 3600 + minute * 60LL + second) * 1000000 + microsecond;
    __int128 days = total / kMicrosecondsPerDay;
    __int128 rest = total % kMicrosecondsPerDay;
    // Division truncates toward zero, so a negative total leaves a negative rest. One second
    // before midnight starts as 0 days and -1000000, and becomes -1 day and 86399000000
    // microseconds, which is 23:59:59 the day before.
    if (rest < 0) {
      rest += kMicrosecondsPerDay;
      days -= 1;
    }
    // Thrown before either field is written, so a time out of range leaves the object unchanged.
    if (days > 4000LL * 366 || days < -4000LL * 366) throw NullObject{};
    // The carried days are added to the date already there, so the date has to be set first;
    // setting it afterwards overwrites the carry. Repeating a call with 25 hours moves the date on
    // each time.
    dateTime->dayNumber += static_cast<int64_t>(days);
    dateTime->microsecondOfDay = static_cast<int64_t>(rest);
  });
}

namespace {
// Decodes year, month and day together and lets the callback pick one, so the three date getters
// share one conversion and its error handling.
template <typename Field>
int32_t dateField(const FMDateTime* dateTime, FMErrorSlot& err, Field field) {
  return guarded<int32_t>(err, 0, [&] {
    int32_t year, month, day;
    civilFromDayNumber(need(dateTime)->dayNumber, year, month, day);
    return field(year, month, day);
  });
}
// Divides down to the wanted unit, then removes the larger ones. For the minute of 13:45:30,
// 49530000000 / 60000000 is 825, and 825 % 60 is 45.
int32_t timeField(const FMDateTime* dateTime, FMErrorSlot& err, int64_t unit, int64_t modulo) {
  return guarded<int32_t>(err, 0, [&] {
    return static_cast<int32_t>((need(dateTime)->microsecondOfDay / unit) % modulo);
  });
}
}  // namespace

int32_t FM_DateTime_GetYear(const FMDateTime* dateTime, FMErrorSlot& err) {
  return dateField(dateTime, err, [](int32_t y, int32_t, int32_t) { return y; });
}
int32_t FM_DateTime_GetMonth(const FMDateTime* dateTime, FMErrorSlot& err) {
  return dateField(dateTime, err, [](int32_t, int32_t m, int32_t) { return m; });
}
int32_t FM_DateTime_GetDay(const FMDateTime* dateTime, FMErrorSlot& err) {
  return dateField(dateTime, err, [](int32_t, int32_t, int32_t d) { return d; });
}
int32_t FM_DateTime_GetHour(const FMDateTime* dateTime, FMErrorSlot& err) {
  return timeField(dateTime, err, 3600LL * 1000000, 24);
}
int32_t FM_DateTime_GetMinute(const FMDateTime* dateTime, FMErrorSlot& err) {
  return timeField(dateTime, err, 60LL * 1000000, 60);
}
int32_t FM_DateTime_GetSecond(const FMDateTime* dateTime, FMErrorSlot& err) {
  return timeField(dateTime, err, 1000000, 60);
}
int32_t FM_DateTime_GetMicrosecond(const FMDateTime* dateTime, FMErrorSlot& err) {
  return timeField(dateTime, err, 1, 1000000);
}

// ---- Binary data ----------------------------------------------------------------------------------------------

FMBinaryData* FM_BinaryData_Constructor1(FMErrorSlot& err) {
  return guarded<FMBinaryData*>(err, nullptr, [] { return create<FMBinaryData>(kBinaryData); });
}

FMBinaryData* FM_BinaryData_Constructor2(const FMBinaryData* source, FMErrorSlot& err) {
  return guarded<FMBinaryData*>(err, nullptr, [&] {
    // Copied before the new object is created, so a copy that throws leaves no object behind and
    // the live count untouched.
    FMBinaryData copy = *need(source);
    FMBinaryData* data = create<FMBinaryData>(kBinaryData);
    *data = std::move(copy);
    return data;
  });
}

void FM_BinaryData_Delete(FMBinaryData* data, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(data, kBinaryData); });
}

int32_t FM_BinaryData_GetCount(const FMBinaryData* data, FMErrorSlot& err) {
  return guarded<int32_t>(err, 0, [&] { return static_cast<int32_t>(need(data)->streams.size()); });
}

int32_t FM_BinaryData_GetIndex(const FMBinaryData* data, const FMQuadChar* type, FMErrorSlot& err) {
  // -1 stands for an absent type as well as for an error; only err tells them apart.
  return guarded<int32_t>(err, -1, [&] {
    const auto& streams = need(data)->streams;
    for (size_t i = 0; i < streams.size(); ++i)
      if (streams[i].type == need(type)->chars) return static_cast<int32_t>(i);
    return -1;
  });
}

void FM_BinaryData_GetType(const FMBinaryData* data, int32_t index, FMQuadChar* type, FMErrorSlot& err) {
  // A negative index becomes a huge unsigned one in the cast, so at() rejects it along with one
  // past the end.
  guardedVoid(err, [&] { need(type)->chars = need(data)->streams.at(static_cast<size_t>(index)).type; });
}

uint32_t FM_BinaryData_GetSize(const FMBinaryData* data, int32_t index, FMErrorSlot& err) {
  return guarded<uint32_t>(err, 0, [&] {
    return static_cast<uint32_t>(need(data)->streams.at(static_cast<size_t>(index)).bytes.size());
  });
}

FMErrorCode FM_BinaryData_GetData(const FMBinaryData* data, int32_t index, uint32_t offset, uint32_t amount,
                                  void* buffer, FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorNoStream, [&]() -> FMErrorCode {
    const auto& streams = need(data)->streams;
    if (index < 0 || static_cast<size_t>(index) >= streams.size()) return kFMErrorNoStream;
    const auto& bytes = streams[index].bytes;
    // Comparing amount with what remains avoids the overflow that offset + amount could have. The
    // request is met in full or not at all: with 10 bytes, offset 8 and amount 3 are refused.
    // Offset 10 with amount 0 is valid.
    if (offset > bytes.size() || amount > bytes.size() - offset) return kFMErrorNoStream;
    if (amount) std::memcpy(need(buffer), bytes.data() + offset, amount);
    return 0;
  });
}

FMErrorCode FM_BinaryData_Add(FMBinaryData* data, const FMQuadChar* type, uint32_t size, const void* bytes,
                              FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorStreamExists, [&] {
    // A null pointer is accepted only with size 0, which adds an empty stream.
    if (size && !bytes) throw NullObject{};
    return addStream(*need(data), need(type)->chars, bytes, size);
  });
}

FMErrorCode FM_BinaryData_GetFNAMData(const FMBinaryData* data, FMText* fileName, FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorNoStream, [&]() -> FMErrorCode {
    const auto* stream = findStream(*need(data), fnamType);
    if (!stream) return kFMErrorNoStream;
    const auto& bytes = stream->bytes;
    need(fileName)->units = fmhost::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                 bytes.size()));
    return 0;
  });
}

FMErrorCode FM_BinaryData_AddFNAMData(FMBinaryData* data, const FMText* fileName, FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorStreamExists, [&] {
    // The name is stored as UTF-8 bytes, which FM_BinaryData_GetFNAMData and FM_Data_SetBinaryData
    // decode again. The three have to agree on the encoding.
    std::string bytes = fmhost::utf16ToUtf8(need(fileName)->units);
    return addStream(*need(data), fnamType, bytes.data(), bytes.size());
  });
}

FMErrorCode FM_BinaryData_GetSIZEData(const FMBinaryData* data, int16_t& width, int16_t& height,
                                      FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorNoStream, [&]() -> FMErrorCode {
    const auto* stream = findStream(*need(data), sizeType);
    // A stream of any other length is treated as absent, and width and height keep what the caller
    // had in them.
    if (!stream || stream->bytes.size() != 4) return kFMErrorNoStream;
    // Stored big-endian, height first.
    const auto& b = stream->bytes;
    height = static_cast<int16_t>((b[0] << 8) | b[1]);
    // The bytes 01 E0 02 80 give a height of 480 and a width of 640.
    width = static_cast<int16_t>((b[2] << 8) | b[3]);
    return 0;
  });
}

FMErrorCode FM_BinaryData_AddSIZEData(FMBinaryData* data, int16_t width, int16_t height, FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorStreamExists, [&] {
    // Converted to unsigned first so that the shifts work on the plain bit pattern of a negative
    // value. The order, height before width, must match FM_BinaryData_GetSIZEData.
    uint16_t h = static_cast<uint16_t>(height), w = static_cast<uint16_t>(width);
    uint8_t bytes[4] = {static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(w >> 8),
                        static_cast<uint8_t>(w)};
    return addStream(*need(data), sizeType, bytes, sizeof bytes);
  });
}

// ---- Data -----------------------------------------------------------------------------------------------------

FMData* FM_Data_Constructor1(FMErrorSlot& err) {
  return guarded<FMData*>(err, nullptr, [] { return create<FMData>(kData); });
}

void FM_Data_Delete(FMData* data, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(data, kData); });
}

FMNativeType FM_Data_GetNativeType(const FMData* data, FMErrorSlot& err) {
  return guarded<FMNativeType>(err, kFMTypeInvalid, [&] { return need(data)->type; });
}

// The result belongs to the datum and must not be deleted by the caller. For a text it is the
// stored text itself; for other types it is a cached object that each call refills, so an earlier
// pointer then shows the new value.
const FMText* FM_Data_GetAsText(const FMData* data, FMErrorSlot& err) {
  return guarded<const FMText*>(err, nullptr, [&]() -> const FMText* {
    const FMData& datum = *need(data);
    if (datum.type == kFMTypeText) return &datum.text;
    if (!datum.textForm) datum.textForm = std::make_unique<FMText>();
    dataTextFormInto(datum, datum.textForm->units);
    return datum.textForm.get();
  });
}

const FMFixPt* FM_Data_GetAsNumber(const FMData* data, FMErrorSlot& err) {
  return guarded<const FMFixPt*>(err, nullptr, [&] {
    // The form lives in the datum and is overwritten by the next call on it; a caller that needs
    // the old value has to copy it.
    FMFixPt& form = need(data)->readerForms().number;
    form.value = dataNumberForm(*data);
    return &form;
  });
}

namespace {
// The date and time a datum stands for: its own for dates and times, the text read under the profile, a
// number as a day count (dates) or seconds (times).
FMDateTime dataDateTime(const FMData& data, FMNativeType wanted) {
  switch (data.type) {
    case kFMTypeDate:
    case kFMTypeTime:
    case kFMTypeTimeStamp:
      // Both halves are returned whatever was wanted; the callers below cut off the half they
      // don't need.
      return data.dateTime;
    case kFMTypeText: {
      FMDateTime dt;
      std::string text = fmhost::utf16ToUtf8(data.text.units);
      bool ok = wanted == kFMTypeDate   ? parseDisplayedDate(text, dt)
                : wanted == kFMTypeTime ? parseDisplayedTime(text, dt)
                                        : parseDisplayedTimestamp(text, dt);
      // On failure a fresh value is returned, because the parser may already have written part of
      // dt.
      return ok ? dt : FMDateTime{};
    }
    default: {
      FMDateTime dt;
      double number = dataNumberForm(data);
      if (wanted == kFMTypeDate) {
        // A number outside the range leaves the default date. A fraction is dropped, so 2.7 is day
        // 2.
        if (number >= 1 && number < 4000.0 * 366) dt.dayNumber = static_cast<int64_t>(number);
      } else if (std::isfinite(number) && std::fabs(number) < 4000.0 * 366 * 86400) {
        // The bound above keeps the microseconds near 1.3e17, well within 64 bits. Adding a half
        // before floor rounds to the nearest microsecond.
        int64_t micro = static_cast<int64_t>(std::floor(number * 1e6 + 0.5));
        // Day numbers start at 1. 90000 seconds is one full day and 3600 seconds, so it gives day
        // 2 at 01:00.
        dt.dayNumber = 1 + micro / kMicrosecondsPerDay;
        dt.microsecondOfDay = micro % kMicrosecondsPerDay;
        // Division truncates toward zero, so numbers below zero need a step back: -1 second gives
        // day 0 at 23:59:59, not day 1 with a negative time.
        if (dt.microsecondOfDay < 0) {
          dt.microsecondOfDay += kMicrosecondsPerDay;
          dt.dayNumber -= 1;
        }
      }
      return dt;
    }
  }
}
}  // namespace

const FMDateTime* FM_Data_GetAsDate(const FMData* data, FMErrorSlot& err) {
  return guarded<const FMDateTime*>(err, nullptr, [&] {
    FMDateTime dt = dataDateTime(*need(data), kFMTypeDate);
    // The date, time and timestamp readers share this one form, so each call on a datum overwrites
    // what the previous one returned. Copy the first result before asking for the second.
    FMDateTime& form = data->readerForms().date;
    form = FMDateTime{dt.dayNumber, 0};
    return &form;
  });
}

const FMDateTime* FM_Data_GetAsTime(const FMData* data, FMErrorSlot& err) {
  return guarded<const FMDateTime*>(err, nullptr, [&] {
    FMDateTime dt = dataDateTime(*need(data), kFMTypeTime);
    FMDateTime& form = data->readerForms().date;
    // A pure time carries day 1, the same convention FM_Data_SetAsDateTime uses when it stores
    // one.
    form = FMDateTime{1, dt.microsecondOfDay};
    return &form;
  });
}

const FMDateTime* FM_Data_GetAsTimeStamp(const FMData* data, FMErrorSlot& err) {
  return guarded<const FMDateTime*>(err, nullptr, [&] {
    FMDateTime dt = dataDateTime(*need(data), kFMTypeTimeStamp);
    FMDateTime& form = data->readerForms().date;
    form = dt;
    return &form;
  });
}

bool FM_Data_GetAsBoolean(const FMData* data, FMErrorSlot& err) {
  return guarded<bool>(err, false, [&] {
    if (need(data)->type == kFMTypeBoolean) return data->boolean;
    // Other types go through their number form, and anything but 0 is true.
    return dataNumberForm(*data) != 0;
  });
}

const FMBinaryData* FM_Data_GetBinaryData(const FMData* data, FMErrorSlot& err) {
  return guarded<const FMBinaryData*>(err, nullptr, [&] {
    FMBinaryData& form = need(data)->readerForms().binary;
    // A datum that isn't a container gives an empty one, not null. The result is a copy, so the
    // stored container can't be changed through it.
    form = data->type == kFMTypeBinary && data->binary ? *data->binary : FMBinaryData{};
    return &form;
  });
}

namespace {
// Empties the value but leaves the cached reader forms alone. Setters must take what they need
// from their source first, since it may be part of the same datum: FM_Data_GetAsText returns the
// stored text that is cleared here.
void resetValue(FMData& data) {
  data.type = kFMTypeInvalid;
  data.text.units.clear();
  data.number = 0;
  data.dateTime = FMDateTime{};
  data.boolean = false;
  data.binary.reset();
}
}  // namespace

void FM_Data_SetAsText(FMData* data, const FMText* text, const FMLocale* locale, FMNativeType nativeType,
                       FMErrorSlot& err) {
  (void)locale;  // one profile for the whole host
  guardedVoid(err, [&] {
    // Copied before the reset, as text may be the datum's own text.
    std::u16string units = need(text)->units;
    need(data);
    // Only a conversion reads the text as UTF-8; a text kept as text is not encoded on the way.
    const bool converted = nativeType == kFMTypeNumber || nativeType == kFMTypeDate || nativeType == kFMTypeTime ||
                           nativeType == kFMTypeTimeStamp;
    const std::string utf8 = converted ? fmhost::utf16ToUtf8(units) : std::string();
    FMDateTime dt;
    double number = 0;
    if (nativeType == kFMTypeNumber && textNumber(utf8, number)) {
      resetValue(*data);
      data->type = kFMTypeNumber;
      data->number = number;
    } else if ((nativeType == kFMTypeDate && parseDisplayedDate(utf8, dt)) ||
               (nativeType == kFMTypeTime && parseDisplayedTime(utf8, dt)) ||
               (nativeType == kFMTypeTimeStamp && parseDisplayedTimestamp(utf8, dt))) {
      resetValue(*data);
      data->type = nativeType;
      data->dateTime = dt;
    } else {
      // Text that can't be read as the wanted type is kept as text without an error: "abc" set as
      // a number has the type text afterwards. Callers that need the conversion must check the
      // native type.
      resetValue(*data);
      data->type = kFMTypeText;
      data->text.units = std::move(units);
    }
  });
}

void FM_Data_SetAsNumber(FMData* data, const FMFixPt* number, FMNativeType nativeType, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    // Read before the reset so that a null number leaves the datum as it was.
    double value = need(number)->value;
    resetValue(*need(data));
    // Only the boolean type is treated specially; any other requested type stores a number.
    if (nativeType == kFMTypeBoolean) {
      data->type = kFMTypeBoolean;
      data->boolean = value != 0;
    } else {
      data->type = kFMTypeNumber;
      data->number = value;
    }
  });
}

void FM_Data_SetAsDateTime(FMData* data, const FMDateTime* dateTime, FMNativeType nativeType, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    // Checked before anything changes, so an unsuitable type leaves the datum untouched.
    if (nativeType != kFMTypeDate && nativeType != kFMTypeTime && nativeType != kFMTypeTimeStamp)
      throw NullObject{};
    FMDateTime value = *need(dateTime);
    resetValue(*need(data));
    data->type = nativeType;
    // The half that doesn't belong to the type gets a fixed value, so a time taken from a
    // timestamp doesn't keep its date, nor a date its time.
    if (nativeType == kFMTypeDate) value.microsecondOfDay = 0;
    if (nativeType == kFMTypeTime) value.dayNumber = 1;
    data->dateTime = value;
  });
}

void FM_Data_SetAsBoolean(FMData* data, bool value, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    resetValue(*need(data));
    data->type = kFMTypeBoolean;
    data->boolean = value;
  });
}

void FM_Data_SetBinaryData(FMData* data, const FMBinaryData* binary, bool forceBinaryNativeType,
                           FMErrorSlot& err) {
  guardedVoid(err, [&] {
    // The copy comes first, so the datum keeps its value if the container is null or copying
    // fails.
    FMBinaryData copy = *need(binary);
    resetValue(*need(data));
    // A second stream of any type makes it a real container, even with a file name among its
    // streams.
    bool onlyName = copy.streams.size() == 1 && copy.streams[0].type == fnamType;
    if (onlyName && !forceBinaryNativeType) {
      // A container that holds nothing but a file name reads as that text.
      const auto& b = copy.streams[0].bytes;
      data->type = kFMTypeText;
      data->text.units = fmhost::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    } else {
      data->type = kFMTypeBinary;
      data->binary = std::make_unique<FMBinaryData>(std::move(copy));
    }
  });
}

void FM_Data_SetData(FMData* data, const FMData* source, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    if (need(data) == need(source)) return;
    // Copied in full before the target is touched, so a copy that throws leaves the target's old
    // value in place.
    FMData copy = *source;
    *data = std::move(copy);
  });
}

// ---- Data vectors ---------------------------------------------------------------------------------------------

FMDataVect* FM_DataVect_Constructor1(FMErrorSlot& err) {
  return guarded<FMDataVect*>(err, nullptr, [] { return create<FMDataVect>(kDataVect); });
}

void FM_DataVect_Delete(FMDataVect* vector, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(vector, kDataVect); });
}

uint32_t FM_DataVect_Size(const FMDataVect* vector, FMErrorSlot& err) {
  return guarded<uint32_t>(err, 0, [&] { return static_cast<uint32_t>(need(vector)->items.size()); });
}

const FMData* FM_DataVect_At(const FMDataVect* vector, uint32_t index, FMErrorSlot& err) {
  // The element stays owned by the vector and must not be deleted by the caller. It ends with
  // FM_DataVect_Clear or FM_DataVect_Delete, so don't hold the pointer across changes to the
  // vector. An index past the end makes at() throw.
  return guarded<const FMData*>(err, nullptr, [&] { return &need(vector)->items.at(index); });
}

void FM_DataVect_PushBack(FMDataVect* vector, const FMData* data, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    // The vector gets its own copy and the caller keeps the original. Copying before the vector
    // changes allows data to be one of its own items, as returned by FM_DataVect_At.
    FMData copy = *need(data);
    need(vector)->items.push_back(std::move(copy));
  });
}

void FM_DataVect_Clear(FMDataVect* vector, FMErrorSlot& err) {
  guardedVoid(err, [&] { need(vector)->items.clear(); });
}

// ---- Row vectors ----------------------------------------------------------------------------------------------

FMRowVect* FM_RowVect_Constructor1(FMErrorSlot& err) {
  return guarded<FMRowVect*>(err, nullptr, [] { return create<FMRowVect>(kRowVect); });
}

void FM_RowVect_Delete(FMRowVect* rows, FMErrorSlot& err) {
  guardedVoid(err, [&] { destroy(rows, kRowVect); });
}

uint32_t FM_RowVect_Size(const FMRowVect* rows, FMErrorSlot& err) {
  return guarded<uint32_t>(err, 0, [&] { return static_cast<uint32_t>(need(rows)->rowCount); });
}

const FMDataVect* FM_RowVect_At(const FMRowVect* rows, uint32_t index, FMErrorSlot& err) {
  // Points to a row held by the row vector, so the caller must not delete it.
  return guarded<const FMDataVect*>(err, nullptr, [&] { return &need(rows)->at(index); });
}

void FM_RowVect_PushBack(FMRowVect* rows, const FMDataVect* row, FMErrorSlot& err) {
  guardedVoid(err, [&] {
    // The row is copied with its items, so later changes to the caller's vector don't reach the
    // stored row, and the caller still has to delete its own.
    FMDataVect copy = *need(row);
    need(rows)->push(std::move(copy));
  });
}
