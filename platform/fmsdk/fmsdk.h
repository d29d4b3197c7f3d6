#pragma once
// Our FileMaker layer: the objects and calls a FileMaker plug-in uses, as one small C++ interface.
//
// Conventions of every call:
// - Objects are opaque; each kind has a constructor and a delete call. The host counts live objects
//   (fmhost::liveObjectCount) so tests can prove that a call leaks nothing.
// - The last argument is the error slot. A call sets it to kFMNoError, or to kFMOutOfMemory (1) or
//   kFMGeneralError (2) when it fails; a failed call changes nothing.
// - Texts are UTF-16 (char16_t); sizes and positions count UTF-16 units.
// - Every set and every add copies what it is handed; nothing keeps a caller's pointer.
// - Calls that answer a FileMaker error code (registration, evaluation, SQL, streams) return it as FMErrorCode,
//   0 meaning success, besides filling the slot for failures of the layer itself.
#include <cstdint>

// libzevfmsdk.so is built with hidden visibility; its interface is exported explicitly.
#define ZEVFMSDK_API __attribute__((visibility("default")))

// The error slot: failures of the layer itself.
using FMErrorSlot = int32_t;
constexpr FMErrorSlot kFMNoError = 0;
constexpr FMErrorSlot kFMOutOfMemory = 1;
constexpr FMErrorSlot kFMGeneralError = 2;

// A FileMaker error code as callbacks and host calls answer it (0 = success; -1 travels as 0xFFFF).
using FMErrorCode = uint16_t;
// SQL that SQLite refuses (FileMaker's code for an SQL error).
constexpr FMErrorCode kFMErrorSqlFailed = 8310;
// Registration refused: the id or the name is already registered, or the host was told to refuse it.
constexpr FMErrorCode kFMErrorRegistrationRefused = 1;
// A calculation the host cannot evaluate (its result is the text "?").
constexpr FMErrorCode kFMErrorCalculationFailed = 1200;
// Unregistration of an id that is not registered.
constexpr FMErrorCode kFMErrorNotRegistered = 3;
// A stream of that type is already in the binary data / no such stream.
constexpr FMErrorCode kFMErrorStreamExists = 2;
constexpr FMErrorCode kFMErrorNoStream = 4;

struct FMText;
struct FMData;
struct FMDataVect;
struct FMRowVect;
struct FMBinaryData;
struct FMFixPt;
struct FMDateTime;
struct FMLocale;
struct FMQuadChar;
struct FMExprEnv;

// Text encodings for converting to and from bytes. Native is UTF-8 on Linux.
enum FMEncoding : int32_t { kFMEncodingNative = 0, kFMEncodingUTF8 = 1, kFMEncodingASCII = 2 };

// What a datum natively holds.
enum FMNativeType : int32_t {
  kFMTypeInvalid = 0,
  kFMTypeText = 1,
  kFMTypeNumber = 2,
  kFMTypeDate = 3,
  kFMTypeTime = 4,
  kFMTypeTimeStamp = 5,
  kFMTypeBinary = 6,
  kFMTypeBoolean = 7
};

// Locale kinds; the plug-in asks for the default (1), the current host profile.
constexpr int32_t kFMLocaleDefault = 1;

// Registration flags.
constexpr uint32_t kFMFunctionDisplayInAllDialogs = 0xFF00;
constexpr uint32_t kFMFunctionMayEvaluateOnServer = 0x0001;
// Maximum parameter count meaning "no limit".
constexpr int16_t kFMNoParameterLimit = -1;

// Position answered by FM_Text_Find when nothing is found.
constexpr uint32_t kFMTextNotFound = 0xFFFFFFFFu;
// A count of units meaning "to the end of the text".
constexpr uint32_t kFMTextToEnd = 0xFFFFFFFFu;

// A registered function: FileMaker calls it with its id, the calling expression environment, the parameters
// and the result datum to fill; it answers a FileMaker error code.
using FMExternalFunction = FMErrorCode (*)(int16_t functionId, const FMExprEnv* environment,
                                           const FMDataVect* parameters, FMData* result);

// Starts a FileMaker script (queued by the host): file name (empty: the current file), script name,
// script control (what happens to a running script), parameter (may be null).
using FMStartScriptCall = FMErrorCode (*)(const FMText* fileName, const FMText* scriptName, uint8_t control,
                                          const FMData* parameter);

// Call kinds of the extern-call record.
enum FMExternCallKind : uint8_t {
  kFMCallInit = 0,
  kFMCallIdle = 1,
  kFMCallShutdown = 4,
  kFMCallPreferences = 5,
  kFMCallGetString = 7
};

// The record the host hands to FMExternCallProc for every message.
struct FMExternCallRecord {
  uint8_t callKind;            // FMExternCallKind
  uint16_t extensionVersion;   // read by init
  uint8_t parameter1;          // idle level, or the string id for get string
  uint32_t parameter2;         // get string: capacity of the buffer in UTF-16 units
  void* instanceHandle;        // the plug-in module as the host loaded it
  int64_t result;              // init's answer; for get string, the address of the char16_t buffer
  FMStartScriptCall startScript;
};

// The plug-in's entry point, as the host looks it up.
using FMExternCallProcType = void (*)(FMExternCallRecord* record);
extern "C" void FMExternCallProc(FMExternCallRecord* record);

// ---- Four-character codes -------------------------------------------------------------------------------------
ZEVFMSDK_API FMQuadChar* FM_QuadChar_Constructor1(FMErrorSlot& err);  // "    "
ZEVFMSDK_API FMQuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, FMErrorSlot& err);
ZEVFMSDK_API void FM_QuadChar_Delete(FMQuadChar* code, FMErrorSlot& err);
ZEVFMSDK_API char FM_QuadChar_GetChar(const FMQuadChar* code, int32_t index, FMErrorSlot& err);
ZEVFMSDK_API bool FM_QuadChar_Equals(const FMQuadChar* a, const FMQuadChar* b, FMErrorSlot& err);

// ---- Texts ----------------------------------------------------------------------------------------------------
ZEVFMSDK_API FMText* FM_Text_Constructor1(FMErrorSlot& err);  // empty
ZEVFMSDK_API void FM_Text_Delete(FMText* text, FMErrorSlot& err);
// Replaces the text with the bytes up to the first zero byte, decoded from the encoding. Malformed UTF-8 turns
// into U+FFFD per bad sequence.
ZEVFMSDK_API void FM_Text_Assign(FMText* text, const char* bytes, FMEncoding encoding, FMErrorSlot& err);
// Same with an explicit byte count (zero bytes included).
ZEVFMSDK_API void FM_Text_AssignWithLength(FMText* text, const char* bytes, uint32_t byteCount,
                                           FMEncoding encoding, FMErrorSlot& err);
ZEVFMSDK_API void FM_Text_AssignUnicode(FMText* text, const char16_t* units, FMErrorSlot& err);  // to the first 0
ZEVFMSDK_API void FM_Text_AssignUnicodeWithLength(FMText* text, const char16_t* units, uint32_t count,
                                                  FMErrorSlot& err);
ZEVFMSDK_API uint32_t FM_Text_GetSize(const FMText* text, FMErrorSlot& err);
// Copies `count` units from `position` (clipped to the text) into `buffer`; no terminator is added.
ZEVFMSDK_API void FM_Text_GetUnicode(const FMText* text, char16_t* buffer, uint32_t position, uint32_t count,
                                     FMErrorSlot& err);
// Writes the units [position, position+count) encoded into `buffer`: whole characters only, at most
// `capacity` bytes, then a zero byte when room is left. Returns the number of bytes written (without the zero).
ZEVFMSDK_API uint32_t FM_Text_GetBytes(const FMText* text, char* buffer, uint32_t capacity, uint32_t position,
                                       uint32_t count, FMEncoding encoding, FMErrorSlot& err);
// Replaces `text` with units [position, position+count) of `source`.
ZEVFMSDK_API void FM_Text_SetText(FMText* text, const FMText* source, uint32_t position, uint32_t count,
                                  FMErrorSlot& err);
ZEVFMSDK_API void FM_Text_AppendText(FMText* text, const FMText* source, uint32_t position, uint32_t count,
                                     FMErrorSlot& err);
// Removes units [position, position+count) (clipped).
ZEVFMSDK_API void FM_Text_DeleteText(FMText* text, uint32_t position, uint32_t count, FMErrorSlot& err);
// First position at or after `start` where `search` occurs, or kFMTextNotFound.
ZEVFMSDK_API uint32_t FM_Text_Find(const FMText* text, const FMText* search, uint32_t start, FMErrorSlot& err);
// FileMaker's text equality: letter case ignored (Unicode case folding), otherwise unit for unit.
ZEVFMSDK_API bool FM_Text_Equals(const FMText* a, const FMText* b, FMErrorSlot& err);

// ---- Locales --------------------------------------------------------------------------------------------------
ZEVFMSDK_API FMLocale* FM_Locale_Constructor1(int32_t kind, FMErrorSlot& err);
ZEVFMSDK_API void FM_Locale_Delete(FMLocale* locale, FMErrorSlot& err);

// ---- Fixed-point numbers --------------------------------------------------------------------------------------
ZEVFMSDK_API FMFixPt* FM_FixPt_Constructor1(int64_t value, int32_t precision, FMErrorSlot& err);
ZEVFMSDK_API void FM_FixPt_Delete(FMFixPt* number, FMErrorSlot& err);
ZEVFMSDK_API void FM_FixPt_AssignDouble(FMFixPt* number, double value, FMErrorSlot& err);
ZEVFMSDK_API void FM_FixPt_AssignInt64(FMFixPt* number, int64_t value, FMErrorSlot& err);
// Truncation toward zero, saturating at the type's bounds (NaN gives 0).
ZEVFMSDK_API int32_t FM_FixPt_AsLong(const FMFixPt* number, FMErrorSlot& err);
ZEVFMSDK_API int64_t FM_FixPt_AsLong64(const FMFixPt* number, FMErrorSlot& err);
ZEVFMSDK_API double FM_FixPt_AsFloat(const FMFixPt* number, FMErrorSlot& err);
ZEVFMSDK_API bool FM_FixPt_AsBool(const FMFixPt* number, FMErrorSlot& err);  // non-zero
ZEVFMSDK_API int32_t FM_FixPt_GetPrecision(const FMFixPt* number, FMErrorSlot& err);

// ---- Dates and times ------------------------------------------------------------------------------------------
// A date-time holds a proleptic Gregorian date (year 1 to 4000) and a time of day with microseconds.
ZEVFMSDK_API FMDateTime* FM_DateTime_Constructor1(FMErrorSlot& err);  // 0001-01-01 00:00:00
ZEVFMSDK_API void FM_DateTime_Delete(FMDateTime* dateTime, FMErrorSlot& err);
ZEVFMSDK_API void FM_DateTime_SetDate(FMDateTime* dateTime, const FMDateTime* source, FMErrorSlot& err);
ZEVFMSDK_API void FM_DateTime_SetTime(FMDateTime* dateTime, const FMDateTime* source, FMErrorSlot& err);
// Field setters normalise out-of-range fields (month 13 is January of the next year, as FileMaker's Date()).
ZEVFMSDK_API void FM_DateTime_SetNormalizedDate(FMDateTime* dateTime, int32_t month, int32_t day, int32_t year,
                                                FMErrorSlot& err);
ZEVFMSDK_API void FM_DateTime_SetNormalizedTime(FMDateTime* dateTime, int64_t hour, int32_t minute,
                                                int32_t second, int32_t microsecond, FMErrorSlot& err);
ZEVFMSDK_API int32_t FM_DateTime_GetYear(const FMDateTime* dateTime, FMErrorSlot& err);
ZEVFMSDK_API int32_t FM_DateTime_GetMonth(const FMDateTime* dateTime, FMErrorSlot& err);
ZEVFMSDK_API int32_t FM_DateTime_GetDay(const FMDateTime* dateTime, FMErrorSlot& err);
ZEVFMSDK_API int32_t FM_DateTime_GetHour(const FMDateTime* dateTime, FMErrorSlot& err);
ZEVFMSDK_API int32_t FM_DateTime_GetMinute(const FMDateTime* dateTime, FMErrorSlot& err);
ZEVFMSDK_API int32_t FM_DateTime_GetSecond(const FMDateTime* dateTime, FMErrorSlot& err);
ZEVFMSDK_API int32_t FM_DateTime_GetMicrosecond(const FMDateTime* dateTime, FMErrorSlot& err);

// ---- Binary data (containers) ---------------------------------------------------------------------------------
// A container is a list of typed streams ("FNAM", "SIZE", "PNGf", "FILE", ...), each type at most once.
ZEVFMSDK_API FMBinaryData* FM_BinaryData_Constructor1(FMErrorSlot& err);  // empty
ZEVFMSDK_API FMBinaryData* FM_BinaryData_Constructor2(const FMBinaryData* source, FMErrorSlot& err);  // copy
ZEVFMSDK_API void FM_BinaryData_Delete(FMBinaryData* data, FMErrorSlot& err);
ZEVFMSDK_API int32_t FM_BinaryData_GetCount(const FMBinaryData* data, FMErrorSlot& err);
// Index of the stream of that type, or -1.
ZEVFMSDK_API int32_t FM_BinaryData_GetIndex(const FMBinaryData* data, const FMQuadChar* type, FMErrorSlot& err);
ZEVFMSDK_API void FM_BinaryData_GetType(const FMBinaryData* data, int32_t index, FMQuadChar* type,
                                        FMErrorSlot& err);
ZEVFMSDK_API uint32_t FM_BinaryData_GetSize(const FMBinaryData* data, int32_t index, FMErrorSlot& err);
// Copies `amount` bytes from `offset` of stream `index` into `buffer`; kFMErrorNoStream for a bad index or range.
ZEVFMSDK_API FMErrorCode FM_BinaryData_GetData(const FMBinaryData* data, int32_t index, uint32_t offset,
                                               uint32_t amount, void* buffer, FMErrorSlot& err);
// Adds a stream; kFMErrorStreamExists when the type is already present.
ZEVFMSDK_API FMErrorCode FM_BinaryData_Add(FMBinaryData* data, const FMQuadChar* type, uint32_t size,
                                           const void* bytes, FMErrorSlot& err);
// The file-name stream as text; kFMErrorNoStream when there is none.
ZEVFMSDK_API FMErrorCode FM_BinaryData_GetFNAMData(const FMBinaryData* data, FMText* fileName, FMErrorSlot& err);
ZEVFMSDK_API FMErrorCode FM_BinaryData_AddFNAMData(FMBinaryData* data, const FMText* fileName, FMErrorSlot& err);
ZEVFMSDK_API FMErrorCode FM_BinaryData_GetSIZEData(const FMBinaryData* data, int16_t& width, int16_t& height,
                                                   FMErrorSlot& err);
ZEVFMSDK_API FMErrorCode FM_BinaryData_AddSIZEData(FMBinaryData* data, int16_t width, int16_t height,
                                                   FMErrorSlot& err);

// ---- Data -----------------------------------------------------------------------------------------------------
ZEVFMSDK_API FMData* FM_Data_Constructor1(FMErrorSlot& err);  // invalid, empty text
ZEVFMSDK_API void FM_Data_Delete(FMData* data, FMErrorSlot& err);
ZEVFMSDK_API FMNativeType FM_Data_GetNativeType(const FMData* data, FMErrorSlot& err);
// The readers answer objects owned by the datum, valid until it changes or is deleted.
// Text form: a number in its shortest form with the host's decimal separator, dates and times as the host
// profile shows them, a container as its file name, a boolean as 1 or 0.
ZEVFMSDK_API const FMText* FM_Data_GetAsText(const FMData* data, FMErrorSlot& err);
// Number form: a number as it is; a text read as FileMaker reads digits (the host separator, other characters
// skipped); a date as its day count, a time as its seconds, a boolean as 1 or 0.
ZEVFMSDK_API const FMFixPt* FM_Data_GetAsNumber(const FMData* data, FMErrorSlot& err);
ZEVFMSDK_API const FMDateTime* FM_Data_GetAsDate(const FMData* data, FMErrorSlot& err);
ZEVFMSDK_API const FMDateTime* FM_Data_GetAsTime(const FMData* data, FMErrorSlot& err);
ZEVFMSDK_API const FMDateTime* FM_Data_GetAsTimeStamp(const FMData* data, FMErrorSlot& err);
ZEVFMSDK_API bool FM_Data_GetAsBoolean(const FMData* data, FMErrorSlot& err);
// The container; an empty one for a datum that holds none.
ZEVFMSDK_API const FMBinaryData* FM_Data_GetBinaryData(const FMData* data, FMErrorSlot& err);
// Setters copy. SetAsText with a native type other than text converts the text (number, date, time,
// timestamp under the host profile); a text that does not convert leaves the datum holding the text.
ZEVFMSDK_API void FM_Data_SetAsText(FMData* data, const FMText* text, const FMLocale* locale,
                                    FMNativeType nativeType, FMErrorSlot& err);
ZEVFMSDK_API void FM_Data_SetAsNumber(FMData* data, const FMFixPt* number, FMNativeType nativeType,
                                      FMErrorSlot& err);
// nativeType: kFMTypeDate, kFMTypeTime or kFMTypeTimeStamp.
ZEVFMSDK_API void FM_Data_SetAsDateTime(FMData* data, const FMDateTime* dateTime, FMNativeType nativeType,
                                        FMErrorSlot& err);
ZEVFMSDK_API void FM_Data_SetAsBoolean(FMData* data, bool value, FMErrorSlot& err);
// forceBinaryNativeType: the datum reports kFMTypeBinary even when the container holds only a file name.
ZEVFMSDK_API void FM_Data_SetBinaryData(FMData* data, const FMBinaryData* binary, bool forceBinaryNativeType,
                                        FMErrorSlot& err);
ZEVFMSDK_API void FM_Data_SetData(FMData* data, const FMData* source, FMErrorSlot& err);  // copy

// ---- Data vectors (parameters, SQL rows) ----------------------------------------------------------------------
ZEVFMSDK_API FMDataVect* FM_DataVect_Constructor1(FMErrorSlot& err);
ZEVFMSDK_API void FM_DataVect_Delete(FMDataVect* vector, FMErrorSlot& err);
ZEVFMSDK_API uint32_t FM_DataVect_Size(const FMDataVect* vector, FMErrorSlot& err);
// The datum at `index`; an index at or beyond the size is a general error (null).
ZEVFMSDK_API const FMData* FM_DataVect_At(const FMDataVect* vector, uint32_t index, FMErrorSlot& err);
ZEVFMSDK_API void FM_DataVect_PushBack(FMDataVect* vector, const FMData* data, FMErrorSlot& err);
ZEVFMSDK_API void FM_DataVect_Clear(FMDataVect* vector, FMErrorSlot& err);

// ---- Row vectors (SQL results) --------------------------------------------------------------------------------
ZEVFMSDK_API FMRowVect* FM_RowVect_Constructor1(FMErrorSlot& err);
ZEVFMSDK_API void FM_RowVect_Delete(FMRowVect* rows, FMErrorSlot& err);
ZEVFMSDK_API uint32_t FM_RowVect_Size(const FMRowVect* rows, FMErrorSlot& err);
// A pushed row stays valid until the vector changes or is deleted. A query keeps its rows compactly and makes the
// one read into data: that row, and the data read from it, stay valid until the next FM_RowVect_At of the vector.
ZEVFMSDK_API const FMDataVect* FM_RowVect_At(const FMRowVect* rows, uint32_t index, FMErrorSlot& err);
ZEVFMSDK_API void FM_RowVect_PushBack(FMRowVect* rows, const FMDataVect* row, FMErrorSlot& err);

// ---- Expression environment -----------------------------------------------------------------------------------
// Registers a function under the plug-in id. Refused (kFMErrorRegistrationRefused) when the id or the name
// (compared without regard to ASCII case) is already registered. The host calls the callback only with a
// parameter count between minimum and maximum (maximum -1: no limit).
ZEVFMSDK_API FMErrorCode FM_ExprEnv_RegisterExternalFunction(const FMQuadChar* pluginId, int16_t functionId,
                                                             const FMText* name, const FMText* prototype,
                                                             int16_t minimumParameters, int16_t maximumParameters,
                                                             uint32_t flags, FMExternalFunction callback,
                                                             FMErrorSlot& err);
ZEVFMSDK_API FMErrorCode FM_ExprEnv_UnRegisterExternalFunction(const FMQuadChar* pluginId, int16_t functionId,
                                                               FMErrorSlot& err);
// Evaluates a calculation into `result`; a calculation the host cannot evaluate gives the text "?" and a
// non-zero code.
ZEVFMSDK_API FMErrorCode FM_ExprEnv_Evaluate(const FMExprEnv* environment, const FMText* expression,
                                             FMData* result, FMErrorSlot& err);
// Runs an SQL statement with "?" placeholders bound from `parameters`; result rows are appended to `result`.
// The file name is accepted and ignored (the host has one database).
ZEVFMSDK_API FMErrorCode FM_ExprEnv_ExecuteFileSQL(const FMExprEnv* environment, const FMText* statement,
                                                   const FMText* fileName, const FMDataVect* parameters,
                                                   FMRowVect* result, FMErrorSlot& err);
