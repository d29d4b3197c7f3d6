/*
 * Turns the written form of a function call into FileMaker data for a test host. parseCallLine
 * splits a line into the name and the raw argument texts, leaving quotes and escapes in place.
 * appendArgument later hands one such text to fillArgument, which tells its kind from its form and
 * fills a temporary datum that is then pushed onto the caller's vector. The SDK reports errors
 * through a slot argument; check turns a set slot into an ArgumentError, the same exception that
 * malformed input raises.
 */
#include "call_arguments.h"

#include "platform/fmsdk/fmhost.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

std::string trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

void check(FMErrorSlot err) {
  if (err != kFMNoError) throw ArgumentError("the FileMaker layer failed");
}

// Owners for the host's own temporary objects.
struct DataOwner {
  FMData* data;
  // If check throws here the destructor does not run, as the object was never fully built. The
  // destructor itself ignores its error slot, because throwing while another exception unwinds
  // would end the program.
  DataOwner() {
    FMErrorSlot err;
    data = FM_Data_Constructor1(err);
    check(err);
  }
  ~DataOwner() {
    FMErrorSlot err;
    FM_Data_Delete(data, err);
  }
};
struct TextOwner {
  FMText* text;
  explicit TextOwner(const std::string& utf8) {
    FMErrorSlot err;
    text = FM_Text_Constructor1(err);
    check(err);
    FM_Text_AssignWithLength(text, utf8.data(), static_cast<uint32_t>(utf8.size()), kFMEncodingUTF8, err);
    // An exception leaving a constructor skips the destructor, so the text already made has to be
    // deleted by hand before the throw.
    if (err != kFMNoError) {
      FM_Text_Delete(text, err);
      throw ArgumentError("the FileMaker layer failed");
    }
  }
  ~TextOwner() {
    FMErrorSlot err;
    FM_Text_Delete(text, err);
  }
};
struct DateTimeOwner {
  FMDateTime* dateTime;
  DateTimeOwner() {
    FMErrorSlot err;
    dateTime = FM_DateTime_Constructor1(err);
    check(err);
  }
  ~DateTimeOwner() {
    FMErrorSlot err;
    FM_DateTime_Delete(dateTime, err);
  }
};

std::string unquoted(const std::string& argument) {
  static const std::string pilcrow = "\xC2\xB6";
  std::string out;
  // Starts behind the opening quote, which the caller has already seen. The only way out without
  // an exception is a closing quote that is also the last byte.
  size_t i = 1;
  for (;;) {
    if (i >= argument.size()) throw ArgumentError("unterminated text " + argument);
    char c = argument[i];
    if (c == '"') {
      if (i + 1 != argument.size()) throw ArgumentError("text followed by more: " + argument);
      return out;
    }
    if (c == '\\') {
      if (i + 1 >= argument.size()) throw ArgumentError("unterminated text " + argument);
      char e = argument[i + 1];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: throw ArgumentError(std::string("unknown escape \\") + e + " in " + argument);
      }
      i += 2;
    } else if (argument.compare(i, pilcrow.size(), pilcrow) == 0) {
      // The pilcrow is two bytes in UTF-8, matched and skipped as a pair.
      out.push_back('\r');
      i += pilcrow.size();
    } else {
      out.push_back(c);
      ++i;
    }
  }
}

bool readNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars accepts no leading plus, so it is skipped here. The end pointer must reach the
  // end of the text: 12.5 is a number, 12abc is not. The decimal sign is a point whatever the
  // locale.
  if (*first == '+') ++first;
  auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last;
}

// Fixed-width decimal fields: "2019-12-11" with pattern "dddd-dd-dd".
bool readFields(const std::string& text, const std::string& pattern, std::vector<int>& fields) {
  if (text.size() != pattern.size()) return false;
  fields.clear();
  // A current of -1 means no field is open. In 2019-12-11 it grows 2, 20, 201, 2019, the first
  // dash stores 2019, the second stores 12, and 11 is stored after the loop. On false the fields
  // may be partly filled.
  int current = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == 'd') {
      if (text[i] < '0' || text[i] > '9') return false;
      current = (current < 0 ? 0 : current * 10) + (text[i] - '0');
    } else {
      if (text[i] != pattern[i]) return false;
      if (current >= 0) fields.push_back(current);
      current = -1;
    }
  }
  if (current >= 0) fields.push_back(current);
  return true;
}

std::string fileBytes(const std::string& path) {
  // A test host's own reads of the files a test names; outside the plug-in's file layer.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ArgumentError("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each result has exactly four characters, since fillArgument builds the stream's code from
// positions 0 to 3. Photo.JPG gives JPEG; a name without a dot or with another extension gives
// FILE.
const char* streamTypeFor(const std::string& name) {
  auto dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (extension == "png") return "PNGf";
  if (extension == "jpg" || extension == "jpeg") return "JPEG";
  if (extension == "gif") return "GIFf";
  return "FILE";
}

void setText(FMData* data, const std::string& utf8) {
  TextOwner text(utf8);
  FMErrorSlot err;
  FMLocale* locale = FM_Locale_Constructor1(kFMLocaleDefault, err);
  check(err);
  FM_Data_SetAsText(data, text.text, locale, kFMTypeText, err);
  // The delete gets its own slot so that it cannot overwrite the result of the set, and check
  // waits until the locale is freed because it may throw.
  FMErrorSlot ignored;
  FM_Locale_Delete(locale, ignored);
  check(err);
}

void setDateTime(FMData* data, const std::vector<int>& date, const std::vector<int>& time, FMNativeType type) {
  DateTimeOwner dt;
  FMErrorSlot err;
  // An empty vector means that part is absent. The fields arrive as year, month, day, while the
  // SDK call takes month, day, year.
  if (!date.empty()) {
    if (date[1] < 1 || date[1] > 12 || date[2] < 1 || date[2] > 31 || date[0] < 1 || date[0] > 4000)
      throw ArgumentError("not a date");
    FM_DateTime_SetNormalizedDate(dt.dateTime, date[1], date[2], date[0], err);
    check(err);
  }
  if (!time.empty()) {
    if (time[0] > 23 || time[1] > 59 || time[2] > 59) throw ArgumentError("not a time");
    FM_DateTime_SetNormalizedTime(dt.dateTime, time[0], time[1], time[2], 0, err);
    check(err);
  }
  FM_Data_SetAsDateTime(data, dt.dateTime, type, err);
  check(err);
}

void fillArgument(FMData* data, const std::string& argument, bool bareWordsAreText) {
  FMErrorSlot err;
  std::vector<int> date, time;
  double number;
  auto startsWith = [&](const char* prefix) { return argument.rfind(prefix, 0) == 0; };
  auto rest = [&](const char* prefix) { return argument.substr(std::char_traits<char>::length(prefix)); };
  // The order decides the kind: a quoted "12" is text, a bare 12 is a number. A bare 2019-12-11 is
  // no number, as characters are left over, and without the date: prefix it ends as a bare word or
  // an error.
  if (!argument.empty() && argument[0] == '"') {
    setText(data, unquoted(argument));
  } else if (readNumber(argument, number)) {
    FMFixPt* fixed = FM_FixPt_Constructor1(0, 16, err);
    check(err);
    FM_FixPt_AssignDouble(fixed, number, err);
    FM_Data_SetAsNumber(data, fixed, kFMTypeNumber, err);
    FMErrorSlot ignored;
    FM_FixPt_Delete(fixed, ignored);
    check(err);
  } else if (startsWith("date:")) {
    if (!readFields(rest("date:"), "dddd-dd-dd", date)) throw ArgumentError("not a date: " + argument);
    setDateTime(data, date, {}, kFMTypeDate);
  } else if (startsWith("time:")) {
    if (!readFields(rest("time:"), "dd:dd:dd", time)) throw ArgumentError("not a time: " + argument);
    setDateTime(data, {}, time, kFMTypeTime);
  } else if (startsWith("ts:")) {
    std::string value = rest("ts:");
    // The length is tested first, so that position 10 and the part from 11 exist: 10 for the date,
    // 1 blank, 8 for the time.
    if (value.size() != 19 || !readFields(value.substr(0, 10), "dddd-dd-dd", date) || value[10] != ' ' ||
        !readFields(value.substr(11), "dd:dd:dd", time))
      throw ArgumentError("not a timestamp: " + argument);
    setDateTime(data, date, time, kFMTypeTimeStamp);
  } else if (argument == "bool:0" || argument == "bool:1") {
    FM_Data_SetAsBoolean(data, argument == "bool:1", err);
    check(err);
  } else if (startsWith("textfile:")) {
    // The file's bytes are taken as UTF-8, with no escapes read.
    setText(data, fileBytes(rest("textfile:")));
  } else if (startsWith("file:")) {
    std::string path = rest("file:");
    std::string bytes = fileBytes(path);
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    FMBinaryData* binary = FM_BinaryData_Constructor1(err);
    check(err);
    const char* type = streamTypeFor(name);
    FMQuadChar* code = FM_QuadChar_Constructor2(type[0], type[1], type[2], type[3], err);
    FMErrorSlot ignored;
    // Each step runs only if the one before worked, so err keeps the first failure; the deletes
    // below write to another slot and check reads err last.
    if (err == kFMNoError) {
      TextOwner fileName(name);
      FM_BinaryData_AddFNAMData(binary, fileName.text, err);
      if (err == kFMNoError) FM_BinaryData_Add(binary, code, static_cast<uint32_t>(bytes.size()), bytes.data(), err);
      if (err == kFMNoError) FM_Data_SetBinaryData(data, binary, true, err);
    }
    FM_QuadChar_Delete(code, ignored);
    FM_BinaryData_Delete(binary, ignored);
    check(err);
  } else if (argument == "empty") {
    // An empty datum, as an empty field gives.
  } else if (bareWordsAreText) {
    setText(data, argument);
  } else {
    throw ArgumentError("cannot read the argument " + argument);
  }
}

}  // namespace

CallLine parseCallLine(const std::string& line) {
  CallLine call;
  std::string text = trimmed(line);
  size_t open = text.find('(');
  if (open == std::string::npos) {
    call.name = text;
  } else {
    call.name = trimmed(text.substr(0, open));
    if (text.back() != ')') throw ArgumentError("missing ) at the end of: " + text);
    // Drops both parentheses: in "F(a; b)" open is 1 and the size 7, so 4 characters from position
    // 2 remain, "a; b".
    std::string inner = text.substr(open + 1, text.size() - open - 2);
    // Split at the semicolons outside quoted texts.
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < inner.size(); ++i) {
      char c = inner[i];
      // An escaped pair is copied whole, so \" does not end the quoted text, and the backslash
      // stays for unquoted to read.
      if (quoted && c == '\\' && i + 1 < inner.size()) {
        current += c;
        current += inner[++i];
        continue;
      }
      if (c == '"') quoted = !quoted;
      if (c == ';' && !quoted) {
        call.arguments.push_back(trimmed(current));
        current.clear();
      } else {
        current += c;
      }
    }
    if (quoted) throw ArgumentError("unterminated text in: " + text);
    // "F()" gives no arguments, but once a semicolon was seen the last part counts even when
    // blank: "F(a;)" gives "a" and an empty text.
    if (!trimmed(current).empty() || !call.arguments.empty()) call.arguments.push_back(trimmed(current));
  }
  if (call.name.empty() || call.name.find_first_of(" \t\"") != std::string::npos)
    throw ArgumentError("not a function name: " + call.name);
  return call;
}

void appendArgument(FMDataVect* vector, const std::string& argument, bool bareWordsAreText) {
  DataOwner data;
  // The vector is touched only after this succeeds, so an argument that cannot be read leaves it
  // as it was.
  fillArgument(data.data, argument, bareWordsAreText);
  FMErrorSlot err;
  FM_DataVect_PushBack(vector, data.data, err);
  check(err);
}

void appendText(FMDataVect* vector, const std::string& utf8) {
  DataOwner data;
  // Bypasses fillArgument, so 12 or date:2020-01-01 stays plain text here.
  setText(data.data, utf8);
  FMErrorSlot err;
  FM_DataVect_PushBack(vector, data.data, err);
  check(err);
}
