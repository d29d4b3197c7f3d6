/*
 * Implements the constructors and calls of the owner classes. Each constructor starts its base
 * with a null pointer and then stores the object the layer made, once the error slot has been
 * checked. If that check throws, the finished base is still destroyed and passes null to the
 * layer's delete function. Later calls go through fmCall, which does the same check.
 */
#include "plugin/fm_objects.h"

#include <new>
#include <stdexcept>

void throwOnFmError(FMErrorSlot err) {
  if (err == kFMNoError) return;
  if (err == kFMOutOfMemory) throw std::bad_alloc();
  throw std::runtime_error("FileMaker reported a general error");
}

namespace {
// Takes the slot by reference on purpose: both arguments are evaluated before the body runs, in no
// fixed order, so a copy could be taken before the constructor call has written its error.
template <typename Object>
Object* made(Object* object, const FMErrorSlot& err) {
  throwOnFmError(err);
  return object;
}
}  // namespace

FmText::FmText() : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_Text_Constructor1(err), err);
}

// Delegating first makes the object complete, so its destructor frees the text if the assignment
// throws.
FmText::FmText(std::string_view utf8) : FmText() { assignUtf8(utf8); }

FmText::FmText(std::u16string_view utf16) : FmText() {
  // The length is passed along, so zero units inside the text do not shorten it here.
  fmCall(FM_Text_AssignUnicodeWithLength, object_, utf16.data(), static_cast<uint32_t>(utf16.size()));
}

void FmText::assignUtf8(std::string_view utf8) {
  // Without a zero byte, find answers npos and the whole view stays; "ab", a zero and "cd" leave
  // two bytes.
  utf8 = utf8.substr(0, utf8.find('\0'));
  fmCall(FM_Text_AssignWithLength, object_, utf8.data(), static_cast<uint32_t>(utf8.size()), kFMEncodingUTF8);
}

uint32_t FmText::size() const { return fmCall(FM_Text_GetSize, object_); }

FmData::FmData() : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_Data_Constructor1(err), err);
}

FmDataVect::FmDataVect() : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_DataVect_Constructor1(err), err);
}
uint32_t FmDataVect::size() const { return fmCall(FM_DataVect_Size, object_); }
// The element comes back as a bare pointer, not in an owner, so nothing here deletes it.
const FMData* FmDataVect::at(uint32_t index) const { return fmCall(FM_DataVect_At, object_, index); }
void FmDataVect::push(const FMData* data) { fmCall(FM_DataVect_PushBack, object_, data); }

FmRowVect::FmRowVect() : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_RowVect_Constructor1(err), err);
}
uint32_t FmRowVect::size() const { return fmCall(FM_RowVect_Size, object_); }
const FMDataVect* FmRowVect::at(uint32_t index) const { return fmCall(FM_RowVect_At, object_, index); }

FmBinaryData::FmBinaryData() : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_BinaryData_Constructor1(err), err);
}

FmBinaryData::FmBinaryData(const FMBinaryData* copyOf) : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_BinaryData_Constructor2(copyOf, err), err);
}

FmFixPt::FmFixPt(int64_t value, int32_t precision) : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_FixPt_Constructor1(value, precision, err), err);
}

FmDateTime::FmDateTime() : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_DateTime_Constructor1(err), err);
}

FmLocale::FmLocale(int32_t kind) : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_Locale_Constructor1(kind, err), err);
}

FmQuadChar::FmQuadChar(char c0, char c1, char c2, char c3) : FmOwner(nullptr) {
  FMErrorSlot err;
  object_ = made(FM_QuadChar_Constructor2(c0, c1, c2, c3, err), err);
}

FmQuadChar::FmQuadChar(std::string_view code) : FmOwner(nullptr) {
  // Checked before the four indexed reads below, which would run past a shorter view.
  if (code.size() != 4) throw std::invalid_argument("QuadChar requires exactly 4 characters");
  FMErrorSlot err;
  object_ = made(FM_QuadChar_Constructor2(code[0], code[1], code[2], code[3], err), err);
}

// Each call makes a new object that the caller owns.
FmQuadChar pluginIdCode() { return FmQuadChar('Q', 'Z', 'R', 'T'); }
