#pragma once
// Thin owners of the FileMaker layer's objects. Each makes its object on construction, deletes it on
// destruction, and turns the layer's error slot into exceptions: 1 is std::bad_alloc, 2 a std::runtime_error.
#include "platform/fmsdk/fmsdk.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Throws for a failed layer call.
void throwOnFmError(FMErrorSlot err);
inline void checkFmError(FMErrorSlot err) {
  if (err != kFMNoError) throwOnFmError(err);
}

// Runs one layer call with a fresh error slot and throws when it fails: fmCall(FM_Text_GetSize, text).
template <typename Call, typename... Args>
auto fmCall(Call call, Args&&... args) {
  FMErrorSlot err = kFMNoError;
  if constexpr (std::is_void_v<decltype(call(std::forward<Args>(args)..., err))>) {
    call(std::forward<Args>(args)..., err);
    checkFmError(err);
  } else {
    auto answer = call(std::forward<Args>(args)..., err);
    checkFmError(err);
    return answer;
  }
}

template <typename Object, void (*Delete)(Object*, FMErrorSlot&)>
class FmOwner {
 public:
  FmOwner(const FmOwner&) = delete;
  FmOwner& operator=(const FmOwner&) = delete;
  FmOwner(FmOwner&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  FmOwner& operator=(FmOwner&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~FmOwner() {
    FMErrorSlot ignored;
    Delete(object_, ignored);
  }
  Object* get() const { return object_; }
  operator Object*() const { return object_; }
  // Hands the object over; the owner forgets it.
  Object* release() { return std::exchange(object_, nullptr); }

 protected:
  explicit FmOwner(Object* object) : object_(object) {}
  Object* object_;
};

class FmText : public FmOwner<FMText, FM_Text_Delete> {
 public:
  FmText();
  explicit FmText(std::string_view utf8);  // the bytes up to the first zero byte
  explicit FmText(std::u16string_view utf16);
  void assignUtf8(std::string_view utf8);
  uint32_t size() const;
};

class FmData : public FmOwner<FMData, FM_Data_Delete> {
 public:
  FmData();
};

class FmDataVect : public FmOwner<FMDataVect, FM_DataVect_Delete> {
 public:
  FmDataVect();
  uint32_t size() const;
  const FMData* at(uint32_t index) const;
  void push(const FMData* data);
};

class FmRowVect : public FmOwner<FMRowVect, FM_RowVect_Delete> {
 public:
  FmRowVect();
  uint32_t size() const;
  const FMDataVect* at(uint32_t index) const;
};

class FmBinaryData : public FmOwner<FMBinaryData, FM_BinaryData_Delete> {
 public:
  FmBinaryData();
  explicit FmBinaryData(const FMBinaryData* copyOf);
};

class FmFixPt : public FmOwner<FMFixPt, FM_FixPt_Delete> {
 public:
  FmFixPt(int64_t value, int32_t precision);
};

class FmDateTime : public FmOwner<FMDateTime, FM_DateTime_Delete> {
 public:
  FmDateTime();
};

class FmLocale : public FmOwner<FMLocale, FM_Locale_Delete> {
 public:
  explicit FmLocale(int32_t kind = kFMLocaleDefault);
};

class FmQuadChar : public FmOwner<FMQuadChar, FM_QuadChar_Delete> {
 public:
  FmQuadChar(char c0, char c1, char c2, char c3);
  // Exactly four characters; anything else is an std::invalid_argument.
  explicit FmQuadChar(std::string_view code);
};

// The plug-in id every registration and unregistration uses.
FmQuadChar pluginIdCode();
