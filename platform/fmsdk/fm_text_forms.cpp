// Text encodings, the calendar, and how data read as text and as numbers under the host profile.
#include "common/utf8_decoder.h"
#include "common/utf8_encoder.h"
#include "platform/fmsdk/fmsdk_internal.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace fmhost {

// A bad sequence (see decodeUtf8At) becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8) { return decodeUtf8ToUtf16(utf8, false); }

std::string utf16ToUtf8(std::u16string_view utf16) { return encodeUtf16AsUtf8(utf16, false); }

// A null text reads as the empty string, so callers need no check of their own.
std::string textToUtf8(const FMText* text) { return text ? utf16ToUtf8(text->units) : std::string(); }

std::string dataText(const FMData* data) { return data ? utf16ToUtf8(detail::dataTextForm(*data)) : std::string(); }

// The names are static literals, so the pointer stays valid for good and must not be freed.
const char* nativeTypeName(FMNativeType type) {
  switch (type) {
    case kFMTypeText: return "text";
    case kFMTypeNumber: return "number";
    case kFMTypeDate: return "date";
    case kFMTypeTime: return "time";
    case kFMTypeTimeStamp: return "timestamp";
    case kFMTypeBinary: return "binary";
    case kFMTypeBoolean: return "boolean";
    default: return "invalid";
  }
}

std::string formatNumber(double value, char separator) {
  if (std::isnan(value)) return "?";
  if (value == 0) return "0";  // also -0
  // Plain decimal as FileMaker writes it, never an exponent: the machine reads integers from this text.
  // The shortest digits that read back, in fixed form, fit 330 bytes for any finite double.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // std::to_chars writes no terminating zero, so the end of the text comes from result.ptr.
  std::string text(buffer, result.ptr);
  // std::to_chars writes "." whatever the locale, so the host's separator is put in afterwards.
  if (separator != '.')
    for (char& c : text)
      if (c == '.') c = separator;
  return text;
}

// Pads with zeros and does not check the fields. 11 December 2019 gives "11.12.2019", "12/11/2019"
// or "2019-12-11"; dateAt reads the same three orders back, so the two must change together.
std::string formatDate(int32_t year, int32_t month, int32_t day) {
  char buffer[48];
  switch (localeProfile()) {
    case LocaleProfile::de: std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", day, month, year); break;
    case LocaleProfile::us: std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", month, day, year); break;
    case LocaleProfile::iso: std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day); break;
  }
  return buffer;
}

// Hours are padded to two digits but not wrapped at 24: 100 hours give "100:00:00".
std::string formatTime(int64_t hour, int32_t minute, int32_t second) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02d:%02d", static_cast<long long>(hour), minute, second);
  return buffer;
}

}  // namespace fmhost

namespace fmhost::detail {

// Days from 1970-01-01 for a civil date (Howard Hinnant's algorithm), shifted so that 0001-01-01 is day 1.
int64_t dayNumberFromCivil(int64_t year, int64_t month, int64_t day) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its very end.
  year -= month <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // The month term counts the days before the month, starting at March: April is 1, and (153 + 2)
  // / 5 = 31, the length of March.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysFrom1970 = era * 146097 + doe - 719468;
  // For 1970-01-01 the era is 4, yoe 369, doy 306 and doe 135080, so daysFrom1970 is 0 and the
  // answer 719163.
  return daysFrom1970 + 719163;  // 0001-01-01 is 719162 days before 1970-01-01
}

// The inverse of dayNumberFromCivil; the constants of both must stay in step, as dateAt relies on
// the round trip.
void civilFromDayNumber(int64_t dayNumber, int32_t& year, int32_t& month, int32_t& day) {
  int64_t z = dayNumber - 719163 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the era
  // and does not slip near a year's end.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year before, so their year is raised by one again.
  year = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
  month = static_cast<int32_t>(m);
  day = static_cast<int32_t>(d);
}

// Month and day may lie outside their usual ranges: month 13 of 2019 has monthIndex 24240, which
// is month 1 of 2020. The bounds are checked first, and larger fields throw std::range_error.
int64_t normalizedDayNumber(int64_t month, int64_t day, int64_t year) {
  if (std::llabs(year) > 100000 || std::llabs(month) > 1200000 || std::llabs(day) > 40000000)
    throw std::range_error("date out of range");
  int64_t monthIndex = year * 12 + (month - 1);
  // Rounds down, so that a negative index still leaves a month from 1 to 12: -1 gives year -1,
  // month 12.
  int64_t y = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
  int64_t m = monthIndex - y * 12 + 1;
  // Days are added to the first of the month, so day 0 is the last day of the month before.
  return dayNumberFromCivil(y, m, 1) + day - 1;
}

std::string dateText(const FMDateTime& dt) {
  int32_t y, m, d;
  civilFromDayNumber(dt.dayNumber, y, m, d);
  return formatDate(y, m, d);
}

std::string timeText(const FMDateTime& dt) {
  // Fractions of a second are cut off, not rounded.
  int64_t seconds = dt.microsecondOfDay / 1000000;
  return formatTime(seconds / 3600, static_cast<int32_t>(seconds / 60 % 60), static_cast<int32_t>(seconds % 60));
}

std::u16string dataTextForm(const FMData& data) {
  switch (data.type) {
    case kFMTypeText: return data.text.units;
    case kFMTypeNumber: return fmhost::utf8ToUtf16(formatNumber(data.number, decimalSeparator()));
    case kFMTypeDate: return fmhost::utf8ToUtf16(dateText(data.dateTime));
    case kFMTypeTime: return fmhost::utf8ToUtf16(timeText(data.dateTime));
    case kFMTypeTimeStamp: return fmhost::utf8ToUtf16(dateText(data.dateTime) + " " + timeText(data.dateTime));
    case kFMTypeBoolean: return data.boolean ? u"1" : u"0";
    case kFMTypeBinary:
      if (data.binary == nullptr) return u"";
      // A container reads as the bytes of its "FNAM" stream, taken as UTF-8; without that stream
      // its text is empty.
      for (const auto& stream : data.binary->streams)
        if (stream.type == std::array<char, 4>{'F', 'N', 'A', 'M'})
          return fmhost::utf8ToUtf16(
              std::string_view(reinterpret_cast<const char*>(stream.bytes.data()), stream.bytes.size()));
      return u"";
    default: return u"";
  }
}

void dataTextFormInto(const FMData& data, std::u16string& out) {
  if (data.type == kFMTypeNumber) {  // a number's text is ASCII: widened in place, no second text made
    const std::string text = fmhost::formatNumber(data.number, decimalSeparator());
    out.assign(text.begin(), text.end());
    return;
  }
  out = dataTextForm(data);
}

double dataNumberForm(const FMData& data) {
  switch (data.type) {
    case kFMTypeNumber: return data.number;
    case kFMTypeBoolean: return data.boolean ? 1 : 0;
    case kFMTypeDate: return static_cast<double>(data.dateTime.dayNumber);
    case kFMTypeTime: return static_cast<double>(data.dateTime.microsecondOfDay) / 1e6;
    case kFMTypeTimeStamp:
      // Seconds since 0001-01-01 00:00:00. That date is day 1, hence the minus one: 0001-01-02
      // 00:00:01 gives 86401.
      return static_cast<double>(data.dateTime.dayNumber - 1) * 86400.0 +
             static_cast<double>(data.dateTime.microsecondOfDay) / 1e6;
    case kFMTypeText: {
      // Stays 0 when textNumber fails, which is why its answer can be ignored here.
      double value = 0;
      textNumber(fmhost::utf16ToUtf8(data.text.units), value);
      return value;
    }
    default: return 0;
  }
}

// Gathers the digits and skips other characters, so "12 km 3" reads as 123. With no digit at all,
// out becomes 0 and the answer is false.
bool textNumber(const std::string& text, double& out) {
  std::string digits;
  bool negative = false, sawSeparator = false;
  const char separator = decimalSeparator();
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if ((c == separator || c == '.') && !sawSeparator) {
      // Later separators are skipped: "1,2,3" under de reads as 1.23.
      sawSeparator = true;
      // Stored as "." for either separator, because std::from_chars accepts no other.
      digits.push_back('.');
    } else if (c == '-' && digits.empty()) {
      // A minus counts only ahead of the first digit or separator; "12-3" is 123.
      negative = true;
    }
  }
  if (digits.empty() || digits == ".") {
    out = 0;
    return false;
  }
  double value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value outside the range of double fails here and leaves out untouched.
  if (result.ec != std::errc()) return false;
  out = negative ? -value : value;
  return true;
}

namespace {

// Reads unsigned decimal fields separated by single non-digit characters; answers them in order.
bool readFields(const std::string& text, size_t& pos, int count, const char* separators, int64_t* fields) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != separators[i - 1]) return false;
      ++pos;
    }
    size_t start = pos;
    int64_t value = 0;
    // At most nine digits are taken, so value cannot overflow; a tenth digit then fails the
    // caller's separator or end check.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
      value = value * 10 + (text[pos++] - '0');
    if (pos == start) return false;
    fields[i] = value;
  }
  return true;
}

// Sets only the day number and moves pos past the date, so that parseDisplayedTimestamp can let
// timeAt fill the rest of the same object.
bool dateAt(const std::string& text, size_t& pos, FMDateTime& out) {
  int64_t f[3];
  int64_t year, month, day;
  switch (localeProfile()) {
    case LocaleProfile::de:
      if (!readFields(text, pos, 3, "..", f)) return false;
      day = f[0], month = f[1], year = f[2];
      break;
    case LocaleProfile::us:
      if (!readFields(text, pos, 3, "//", f)) return false;
      month = f[0], day = f[1], year = f[2];
      break;
    default:
      if (!readFields(text, pos, 3, "--", f)) return false;
      year = f[0], month = f[1], day = f[2];
      break;
  }
  if (year < 1 || year > 4000 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  int64_t number = dayNumberFromCivil(year, month, day);
  int32_t y, m, d;
  civilFromDayNumber(number, y, m, d);
  // A day the month lacks rolls over into the next month and comes back different: 31 April
  // returns as 1 May.
  if (d != day) return false;  // 31 April
  out.dayNumber = number;
  return true;
}

bool timeAt(const std::string& text, size_t& pos, FMDateTime& out) {
  // The zeros matter: seconds may be left out, and f[2] then stays 0.
  int64_t f[3] = {0, 0, 0};
  if (!readFields(text, pos, 2, ":", f)) return false;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!readFields(text, pos, 1, "", f + 2)) return false;
  }
  if (f[1] > 59 || f[2] > 59 || f[0] > 23) return false;
  // "7:05" gives (7 * 60 + 5) * 60 = 25500 seconds, stored as microseconds.
  out.microsecondOfDay = ((f[0] * 60 + f[1]) * 60 + f[2]) * 1000000;
  return true;
}

}  // namespace

bool parseDisplayedDate(const std::string& text, FMDateTime& out) {
  size_t pos = 0;
  FMDateTime dt;
  // The whole text must be used up, and out is written only on success.
  if (!dateAt(text, pos, dt) || pos != text.size()) return false;
  out = FMDateTime{dt.dayNumber, 0};
  return true;
}

bool parseDisplayedTime(const std::string& text, FMDateTime& out) {
  size_t pos = 0;
  FMDateTime dt;
  if (!timeAt(text, pos, dt) || pos != text.size()) return false;
  // A time alone is placed on day 1, 0001-01-01.
  out = FMDateTime{1, dt.microsecondOfDay};
  return true;
}

bool parseDisplayedTimestamp(const std::string& text, FMDateTime& out) {
  size_t pos = 0;
  FMDateTime dt;
  // Exactly one space must part date and time; a second one makes timeAt fail.
  if (!dateAt(text, pos, dt) || pos >= text.size() || text[pos] != ' ') return false;
  ++pos;
  if (!timeAt(text, pos, dt) || pos != text.size()) return false;
  out = dt;
  return true;
}

}  // namespace fmhost::detail
