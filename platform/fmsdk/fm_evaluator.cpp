// The host's calculation evaluator: arithmetic, text and number literals, Date, Time, Timestamp, Get and Let
// with $variables. Anything else is a failed calculation, "?".
#include "platform/fmsdk/fmsdk_internal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

using fmhost::detail::kMicrosecondsPerDay;

// Keys are lowercase and keep their leading $ signs, so $x and $$x are two entries. The table
// belongs to the process, not to one calculation: what a Let stores stays readable in later
// calculations until clearVariables runs.
std::map<std::string, FMData>& variables() {
  static std::map<std::string, FMData> table;
  return table;
}

// Only A to Z change. Bytes of multi-byte UTF-8 characters are all above that range, so they pass
// through intact.
std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '.'; }

struct CalculationError {};

// Arithmetic results pass through here, so an overflow to infinity or a NaN, such as (-1)^0.5,
// becomes a failed calculation instead of a stored number.
FMData numberValue(double value) {
  if (!std::isfinite(value)) throw CalculationError{};
  FMData data;
  data.type = kFMTypeNumber;
  data.number = value;
  return data;
}

FMData textValue(std::string utf8) {
  FMData data;
  data.type = kFMTypeText;
  data.text.units = fmhost::utf8ToUtf16(utf8);
  return data;
}

std::string withSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

// A folder from the XDG user dirs (XDG_DESKTOP_DIR="$HOME/Desktop"), else $HOME/<fallback>.
std::string xdgUserDir(const std::string& key, const std::string& fallback) {
  // If the settings file can't be opened, the first getline fails at once and the fallback below
  // is used.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string config = configHome && *configHome ? configHome : homeFolder() + "/.config";
  // The user's own small settings file, read line by line (the host side, outside the plug-in's file layer).
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    // The shortest line that fits is KEY="", which is the key plus three characters. Without the
    // length test, KEY=" would pass, its single quote counting as both the opening and the closing
    // one, and the length computed below would wrap around.
    if (line.rfind(key + "=\"", 0) != 0 || line.size() < key.size() + 3 || line.back() != '"') continue;
    std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
    if (value.rfind("$HOME", 0) == 0) value = homeFolder() + value.substr(5);
    // An empty or relative value is passed over and the search goes on, so a later line with the
    // same key can still supply the folder.
    if (!value.empty() && value[0] == '/') return withSlash(value);
  }
  return withSlash(withSlash(homeFolder()) + fallback);
}

std::string getFunction(const std::string& name) {
  std::string key = asciiLower(name);
  if (key == "applicationversion") return fmhost::serverMode() ? "Server 21.0.1" : "Pro 21.0.1";
  if (key == "filename") return fmhost::hostFileName();
  if (key == "desktoppath") return xdgUserDir("XDG_DESKTOP_DIR", "Desktop");
  if (key == "documentspath") return xdgUserDir("XDG_DOCUMENTS_DIR", "Documents");
  if (key == "temporarypath") {
    const char* tmp = std::getenv("TMPDIR");
    return withSlash(tmp && *tmp ? tmp : "/tmp");
  }
  throw CalculationError{};
}

// Recursive descent that computes while it reads; no tree is built. Each precedence level calls
// the next tighter one: concatenation, additive, multiplicative, unary, primary. So 2+3*4
// multiplies first and gives 14. Because evaluation happens during parsing, a Let has already
// stored its variables when a later syntax error fails the calculation.
class Calculation {
 public:
  explicit Calculation(const std::string& text) : text_(text) {}

  FMData run() {
    FMData value = concatenation();
    skipBlanks();
    // Text left over after a complete expression is an error, so "1 2" fails rather than giving 1.
    if (pos_ != text_.size()) throw CalculationError{};
    return value;
  }

 private:
  // Held by reference, so the string must outlive the object; evaluateInto builds and runs the
  // object within one statement.
  const std::string& text_;
  size_t pos_ = 0;
  int depth_ = 0;

  // Bounds the recursion so that deep nesting fails the calculation before it exhausts the stack.
  // Both unary and primary take a guard, so each bracket level costs two: 99 nested brackets
  // around a number pass, 100 fail. When the constructor throws, its destructor doesn't run, but
  // the error ends the calculation and the count is not used again.
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) {
      if (++depth > 200) throw CalculationError{};
    }
    ~DepthGuard() { --depth; }
  };

  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                                   text_[pos_] == '\n'))
      ++pos_;
  }
  // Blanks are consumed even when the character doesn't match; the character itself is consumed
  // only on a match. Callers can therefore try several operators in turn.
  bool accept(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!accept(c)) throw CalculationError{};
  }

  static double number(const FMData& value) { return fmhost::detail::dataNumberForm(value); }

  // a & b: text concatenation, the loosest operator.
  FMData concatenation() {
    FMData value = additive();
    while (accept('&')) {
      FMData right = additive();
      value = textValue(fmhost::dataText(&value) + fmhost::dataText(&right));
    }
    return value;
  }

  // The loop makes the operators left-associative: 10-3-2 is (10-3)-2 = 5. The left operand's type
  // decides in shifted what the sum is.
  FMData additive() {
    FMData value = multiplicative();
    for (;;) {
      if (accept('+')) {
        value = shifted(value, number(multiplicative()));
      } else if (accept('-')) {
        value = shifted(value, -number(multiplicative()));
      } else {
        return value;
      }
    }
  }

  // A date plus days stays a date, a time plus seconds a time; everything else is a number.
  static FMData shifted(const FMData& value, double amount) {
    if (value.type == kFMTypeDate) {
      FMData date = value;
      // Only whole days count, so adding 1.9 moves a date by one day. The range is checked while
      // the value is still a double, before the cast to an integer.
      double day = static_cast<double>(value.dateTime.dayNumber) + std::trunc(amount);
      if (day < 1 || day > 4000.0 * 366) throw CalculationError{};
      date.dateTime.dayNumber = static_cast<int64_t>(day);
      return date;
    }
    if (value.type == kFMTypeTime) {
      double micro = static_cast<double>(value.dateTime.microsecondOfDay) + amount * 1e6;
      // A time doesn't wrap past midnight: 23:59:59 plus 1 second reaches the full day's
      // microseconds and fails.
      if (micro < 0 || micro >= static_cast<double>(kMicrosecondsPerDay)) throw CalculationError{};
      FMData time = value;
      time.dateTime.microsecondOfDay = static_cast<int64_t>(micro);
      return time;
    }
    return numberValue(number(value) + amount);
  }

  FMData multiplicative() {
    FMData value = unary();
    for (;;) {
      if (accept('*')) {
        value = numberValue(number(value) * number(unary()));
      } else if (accept('/')) {
        double divisor = number(unary());
        if (divisor == 0) throw CalculationError{};
        value = numberValue(number(value) / divisor);
      } else {
        return value;
      }
    }
  }

  FMData unary() {
    DepthGuard guard(depth_);
    if (accept('-')) return numberValue(-number(unary()));
    if (accept('+')) return numberValue(number(unary()));
    FMData base = primary();
    // The sign is read before the power, so -2^2 is -(2^2) = -4. The exponent is itself a unary,
    // which makes ^ right-associative, 2^3^2 = 2^9 = 512, and allows 2^-1.
    if (accept('^')) return numberValue(std::pow(number(base), number(unary())));
    return base;
  }

  std::string name() {
    skipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
    if (pos_ == start) throw CalculationError{};
    return text_.substr(start, pos_ - start);
  }

  // Returns the name in lowercase with its one or two $ signs, the form used as table key: $Rate
  // gives $rate. A $ with no name after it fails.
  std::string variableName() {
    skipBlanks();
    size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '$') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '$') ++pos_;
    if (pos_ == start) throw CalculationError{};
    size_t nameStart = pos_;
    while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
    if (pos_ == nameStart) throw CalculationError{};
    return asciiLower(text_.substr(start, pos_ - start));
  }

  FMData primary() {
    DepthGuard guard(depth_);
    skipBlanks();
    if (pos_ >= text_.size()) throw CalculationError{};
    char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      FMData value = concatenation();
      expect(')');
      return value;
    }
    if (c == '"') return stringLiteral();
    if (isAsciiDigit(c) || c == '.' || c == fmhost::decimalSeparator()) return numberLiteral();
    if (c == '$') {
      auto found = variables().find(variableName());
      // A variable that was never set reads as empty text, not as an error.
      return found == variables().end() ? textValue("") : found->second;
    }
    if (isAsciiLetter(c)) return function(asciiLower(name()));
    throw CalculationError{};
  }

  // Accepts the point as well as the profile's separator and hands a point to from_chars, which
  // expects one. A second separator ends the literal, so 1.2.3 leaves .3 behind and run rejects
  // it. There is no exponent form. A separator with no digits fails in from_chars.
  FMData numberLiteral() {
    std::string digits;
    bool sawSeparator = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (isAsciiDigit(c)) {
        digits.push_back(c);
      } else if ((c == '.' || c == fmhost::decimalSeparator()) && !sawSeparator) {
        sawSeparator = true;
        digits.push_back('.');
      } else {
        break;
      }
      ++pos_;
    }
    double value = 0;
    auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) throw CalculationError{};
    return numberValue(value);
  }

  // "..." with \" and \\ as escapes; the pilcrow stands for a carriage return, \¶ for itself.
  FMData stringLiteral() {
    static const std::string pilcrow = "\xC2\xB6";
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) throw CalculationError{};
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return textValue(out);
      }
      if (c == '\\' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\')) {
        out.push_back(text_[pos_ + 1]);
        pos_ += 2;
      } else if (c == '\\' && text_.compare(pos_ + 1, pilcrow.size(), pilcrow) == 0) {
        // Both escape branches come before the plain pilcrow test, or the backslash would be
        // copied and the pilcrow turned into a carriage return.
        out += pilcrow;
        pos_ += 1 + pilcrow.size();
      } else if (text_.compare(pos_, pilcrow.size(), pilcrow) == 0) {
        out.push_back('\r');
        pos_ += pilcrow.size();
      } else {
        // A backslash before any other character is kept as an ordinary character.
        out.push_back(c);
        ++pos_;
      }
    }
  }

  // Reads exactly count arguments separated by semicolons; one too few or too many fails at the
  // expect calls. They are evaluated from left to right, so a variable set in the first is visible
  // in the second.
  std::vector<FMData> arguments(size_t count) {
    std::vector<FMData> values;
    expect('(');
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) expect(';');
      values.push_back(concatenation());
    }
    expect(')');
    return values;
  }

  static int64_t wholeNumber(const FMData& value) {
    double n = number(value);
    // The limit keeps the cast to an integer defined and the date arithmetic within a bounded
    // range.
    if (!std::isfinite(n) || std::fabs(n) > 1e9) throw CalculationError{};
    return static_cast<int64_t>(std::trunc(n));
  }

  FMData function(const std::string& key) {
    // Get takes a bare name, not an expression, so it can't go through arguments().
    if (key == "get") {
      expect('(');
      std::string what = name();
      expect(')');
      return textValue(getFunction(what));
    }
    if (key == "date") {
      auto args = arguments(3);
      FMData date;
      date.type = kFMTypeDate;
      try {
        date.dateTime.dayNumber =
            fmhost::detail::normalizedDayNumber(wholeNumber(args[0]), wholeNumber(args[1]), wholeNumber(args[2]));
      } catch (const std::range_error&) {
        throw CalculationError{};
      }
      if (date.dateTime.dayNumber < 1 || date.dateTime.dayNumber > fmhost::detail::dayNumberFromCivil(4000, 12, 31))
        throw CalculationError{};
      return date;
    }
    if (key == "time") {
      auto args = arguments(3);
      double seconds = number(args[0]) * 3600 + number(args[1]) * 60 + number(args[2]);
      // Units may exceed their usual range as long as the total stays within a day: Time(0;90;0)
      // is 5400 seconds, 01:30. Written as a negated test so that a NaN fails too.
      if (!(seconds >= 0 && seconds < 86400)) throw CalculationError{};
      FMData time;
      time.type = kFMTypeTime;
      time.dateTime.microsecondOfDay = static_cast<int64_t>(std::llround(seconds * 1e6));
      // Rounding can reach midnight after the first test passed: 86399.9999999 seconds rounds to
      // 86400000000 microseconds.
      if (time.dateTime.microsecondOfDay >= kMicrosecondsPerDay) throw CalculationError{};
      return time;
    }
    if (key == "timestamp") {
      auto args = arguments(2);
      if (args[0].type != kFMTypeDate || args[1].type != kFMTypeTime) throw CalculationError{};
      FMData stamp;
      stamp.type = kFMTypeTimeStamp;
      stamp.dateTime = FMDateTime{args[0].dateTime.dayNumber, args[1].dateTime.microsecondOfDay};
      return stamp;
    }
    if (key == "let") return let();
    throw CalculationError{};
  }

  // Let ( $v = value ; result ) or Let ( [ $a = 1 ; $b = 2 ] ; result ). Only $variables are supported.
  FMData let() {
    expect('(');
    bool list = accept('[');
    // Without a bracket, list is false and accept isn't called, so the semicolon before the result
    // is left for the expect below.
    do {
      std::string variable = variableName();
      expect('=');
      FMData value = concatenation();
      // Stored at once, so in a list $b = $a + 1 sees the $a just set. Nothing removes the
      // variable when the Let ends.
      variables()[variable] = value;
    } while (list && accept(';'));
    if (list) expect(']');
    expect(';');
    FMData result = concatenation();
    expect(')');
    return result;
  }
};

}  // namespace

namespace fmhost {

void clearVariables() { variables().clear(); }

// The name must include its $ signs, or no calculation will find it. The value must not be null,
// as it is dereferenced without a test.
void setVariable(const std::string& name, const FMData* value) { variables()[asciiLower(name)] = *value; }

std::string evaluate(const std::string& calculation, FMErrorCode* code) {
  FMData result;
  FMErrorCode answer = detail::evaluateInto(calculation, result);
  if (code) *code = answer;
  return dataText(&result);
}

}  // namespace fmhost

namespace fmhost::detail {

// Leaves the text "?" in result on a failed calculation, so result is usable whichever code comes
// back. Other exceptions, such as a failed allocation, pass through to the caller.
FMErrorCode evaluateInto(const std::string& calculation, FMData& result) {
  try {
    result = Calculation(calculation).run();
    return 0;
  } catch (const CalculationError&) {
    result = textValue("?");
    return kFMErrorCalculationFailed;
  }
}

}  // namespace fmhost::detail
