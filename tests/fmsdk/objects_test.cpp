// The FileMaker objects: texts in UTF-16, the error slot, copies, containers, dates, live-object counting.
#include "fmsdk_test_support.h"

#include <vector>

namespace {

using Objects = FreshHost;

// The text is 1 unit for "a", 1 for æ and 2 for the emoji's surrogate pair, so 4 units; in UTF-8
// the same text is 1 + 2 + 4 = 7 bytes.
TEST_F(Objects, TextSizesCountUtf16UnitsAndBytesNeverSplitACharacter) {
  TextObject text("a\xC3\xA6\xF0\x9F\x98\x80");  // a, æ, U+1F600
  FMErrorSlot err;
  EXPECT_EQ(FM_Text_GetSize(text.text, err), 4u);
  char buffer[16];
  // Seven bytes in all; a capacity of 5 holds "a" and "æ" but not half of the emoji.
  EXPECT_EQ(FM_Text_GetBytes(text.text, buffer, 5, 0, kFMTextToEnd, kFMEncodingUTF8, err), 3u);
  // The buffer starts uninitialised, so building a string from it also checks that a terminator
  // was written after the 3 bytes.
  EXPECT_EQ(std::string(buffer), "a\xC3\xA6");
  EXPECT_EQ(FM_Text_GetBytes(text.text, buffer, sizeof buffer, 0, kFMTextToEnd, kFMEncodingUTF8, err), 7u);
  EXPECT_EQ(std::string(buffer), "a\xC3\xA6\xF0\x9F\x98\x80");
  // A capacity that is exactly the byte count gets no terminator, and nothing beyond it is touched.
  std::vector<char> exact(8, 'x');
  // The vector has 8 elements but only 7 are offered, so element 7 is a sentinel: a terminator
  // written past the capacity would replace its 'x'.
  EXPECT_EQ(FM_Text_GetBytes(text.text, exact.data(), 7, 0, kFMTextToEnd, kFMEncodingUTF8, err), 7u);
  EXPECT_EQ(exact[7], 'x');
}

TEST_F(Objects, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* bytes;
    std::u16string expected;
  } cases[] = {
      {"a\xC3", u"a\uFFFD"},                    // cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                        // overlong: a byte each, as Python reads it
      {"\xED\xA0\x80z", u"\uFFFD\uFFFD\uFFFDz"},            // surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},    // above U+10FFFF
      {"\xF0\x9F\x98\x80", u"\U0001F600"},      // fine
  };
  // The failing bytes are printed with the mismatch, as the cases share one assertion. A result
  // with too few or too many replacement characters fails as well, since whole strings are
  // compared.
  for (const auto& c : cases) EXPECT_EQ(fmhost::utf8ToUtf16(c.bytes), c.expected) << c.bytes;
  EXPECT_EQ(fmhost::utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST_F(Objects, TextEditing) {
  TextObject text("ZEV_run( Function_name )");
  TextObject open("(");
  FMErrorSlot err;
  // Positions count from 0: "ZEV_run" fills 0 to 6, so the bracket is at 7. Deleting from there to
  // the end leaves exactly the name before the bracket.
  uint32_t at = FM_Text_Find(text.text, open.text, 0, err);
  EXPECT_EQ(at, 7u);
  FM_Text_DeleteText(text.text, at, kFMTextToEnd, err);
  EXPECT_EQ(fmhost::textToUtf8(text.text), "ZEV_run");
  EXPECT_EQ(FM_Text_Find(text.text, open.text, 0, err), kFMTextNotFound);
  TextObject copy;
  // Only 3 units follow position 4, so the requested 100 is cut to what is there and gives "run".
  // The append then takes units 0 to 2, "ZEV", and must add to the text instead of replacing it.
  FM_Text_SetText(copy.text, text.text, 4, 100, err);
  FM_Text_AppendText(copy.text, text.text, 0, 3, err);
  EXPECT_EQ(fmhost::textToUtf8(copy.text), "runZEV");
}

TEST_F(Objects, NullObjectsAreAGeneralErrorAndChangeNothing) {
  // The slot starts at no error, so the general error read below can only come from the call.
  FMErrorSlot err = kFMNoError;
  EXPECT_EQ(FM_Text_GetSize(nullptr, err), 0u);
  EXPECT_EQ(err, kFMGeneralError);
  DataObject data;
  FM_Data_SetAsText(data.data, nullptr, nullptr, kFMTypeText, err);
  EXPECT_EQ(err, kFMGeneralError);
  // The failed set must leave the data without a type. The next check shows that a successful call
  // resets the slot, so an old error does not linger.
  EXPECT_EQ(FM_Data_GetNativeType(data.data, err), kFMTypeInvalid);
  EXPECT_EQ(err, kFMNoError);
  FMDataVect* vector = FM_DataVect_Constructor1(err);
  // The vector is still empty, so even index 0 is out of range and gives null together with an
  // error.
  EXPECT_EQ(FM_DataVect_At(vector, 0, err), nullptr);  // beyond the size
  EXPECT_EQ(err, kFMGeneralError);
  FM_DataVect_Delete(vector, err);
}

TEST_F(Objects, SetsCopy) {
  TextObject text("first");
  DataObject data;
  FMErrorSlot err;
  FM_Data_SetAsText(data.data, text.text, nullptr, kFMTypeText, err);
  // Changing the source text after the set shows whether the data kept its own copy; with a shared
  // text the next line would read "second".
  FM_Text_Assign(text.text, "second", kFMEncodingUTF8, err);
  EXPECT_EQ(fmhost::dataText(data.data), "first");

  FMDataVect* vector = FM_DataVect_Constructor1(err);
  FM_DataVect_PushBack(vector, data.data, err);
  // The same check for the vector: the pushed data turns into a boolean, while the element must
  // still read "first".
  FM_Data_SetAsBoolean(data.data, true, err);
  EXPECT_EQ(fmhost::dataText(FM_DataVect_At(vector, 0, err)), "first");
  FM_DataVect_Delete(vector, err);
}

TEST_F(Objects, LiveObjectsAreCountedPerKind) {
  FMErrorSlot err;
  // The count is compared with a starting value, but the summary below is compared as a whole, so
  // this test also needs no other object to be alive when it runs.
  int64_t before = fmhost::liveObjectCount();
  FMFixPt* number = FM_FixPt_Constructor1(3, 16, err);
  FMQuadChar* code = FM_QuadChar_Constructor2('Q', 'Z', 'R', 'T', err);
  EXPECT_EQ(fmhost::liveObjectCount(), before + 2);
  // A kind with no live objects is left out of the summary, so only the two kinds created here
  // appear.
  EXPECT_EQ(fmhost::liveObjectSummary(), "FMFixPt=1 FMQuadChar=1");
  FM_FixPt_Delete(number, err);
  FM_QuadChar_Delete(code, err);
  FM_Text_Delete(nullptr, err);  // deleting nothing counts nothing
  EXPECT_EQ(fmhost::liveObjectCount(), before);
}

TEST_F(Objects, FixedPointConversionsTruncateAndSaturate) {
  FMErrorSlot err;
  FMFixPt* number = FM_FixPt_Constructor1(0, 16, err);
  struct Case {
    double value;
    int32_t asLong;
    int64_t asLong64;
  } cases[] = {{2.9, 2, 2}, {-2.9, -2, -2}, {1e12, INT32_MAX, 1000000000000}, {-1e30, INT32_MIN, INT64_MIN}};
  for (const auto& c : cases) {
    FM_FixPt_AssignDouble(number, c.value, err);
    EXPECT_EQ(FM_FixPt_AsLong(number, err), c.asLong) << c.value;
    EXPECT_EQ(FM_FixPt_AsLong64(number, err), c.asLong64) << c.value;
  }
  // The precision given to the constructor must survive all the assignments above.
  EXPECT_EQ(FM_FixPt_GetPrecision(number, err), 16);
  FM_FixPt_Delete(number, err);
}

TEST_F(Objects, DatesNormaliseLikeFileMakersDateFunction) {
  FMErrorSlot err;
  FMDateTime* dt = FM_DateTime_Constructor1(err);
  struct Case {
    // Inputs are in month, day, year order as the call takes them, while the expected values below
    // are year, month, day.
    int month, day, year;
    int y, m, d;
  } cases[] = {{12, 11, 2019, 2019, 12, 11}, {13, 1, 2019, 2020, 1, 1}, {3, 0, 2020, 2020, 2, 29},
               {1, 1, 1, 1, 1, 1}, {2, 29, 1900, 1900, 3, 1}};
  for (const auto& c : cases) {
    // Excess carries over: month 13 of 2019 is January 2020, day 0 of March 2020 is the last of
    // February, the 29th in a leap year. 1900 was not a leap year, so its February 29 becomes
    // March 1.
    FM_DateTime_SetNormalizedDate(dt, c.month, c.day, c.year, err);
    EXPECT_EQ(FM_DateTime_GetYear(dt, err), c.y);
    EXPECT_EQ(FM_DateTime_GetMonth(dt, err), c.m);
    EXPECT_EQ(FM_DateTime_GetDay(dt, err), c.d);
  }
  FM_DateTime_SetNormalizedTime(dt, 10, 30, 15, 0, err);
  EXPECT_EQ(FM_DateTime_GetHour(dt, err), 10);
  EXPECT_EQ(FM_DateTime_GetMinute(dt, err), 30);
  EXPECT_EQ(FM_DateTime_GetSecond(dt, err), 15);
  FM_DateTime_Delete(dt, err);
}

TEST_F(Objects, ContainerStreams) {
  FMErrorSlot err;
  FMBinaryData* binary = FM_BinaryData_Constructor1(err);
  FMQuadChar* png = FM_QuadChar_Constructor2('P', 'N', 'G', 'f', err);
  TextObject name("image.png");
  const char bytes[] = "\x89PNG";
  EXPECT_EQ(FM_BinaryData_Add(binary, png, 4, bytes, err), 0);
  // A stream type can be added once; the second PNGf is refused, and the count of 3 below shows
  // that it left nothing behind.
  EXPECT_EQ(FM_BinaryData_Add(binary, png, 4, bytes, err), kFMErrorStreamExists);
  EXPECT_EQ(FM_BinaryData_AddFNAMData(binary, name.text, err), 0);
  EXPECT_EQ(FM_BinaryData_AddSIZEData(binary, 640, 480, err), 0);
  // The file name and the size are streams too, so they count beside the image: 1 + 1 + 1.
  EXPECT_EQ(FM_BinaryData_GetCount(binary, err), 3);
  EXPECT_EQ(FM_BinaryData_GetIndex(binary, png, err), 0);

  char out[4];
  EXPECT_EQ(FM_BinaryData_GetData(binary, 0, 0, 4, out, err), 0);
  EXPECT_EQ(std::string(out, 4), std::string(bytes, 4));
  // Offset 1 plus 4 bytes would end at 5 in a stream of 4, so the read is refused as a whole
  // instead of being shortened.
  EXPECT_EQ(FM_BinaryData_GetData(binary, 0, 1, 4, out, err), kFMErrorNoStream);  // beyond the stream
  EXPECT_EQ(FM_BinaryData_GetData(binary, 7, 0, 1, out, err), kFMErrorNoStream);

  int16_t width = 0, height = 0;
  EXPECT_EQ(FM_BinaryData_GetSIZEData(binary, width, height, err), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);

  FMBinaryData* copy = FM_BinaryData_Constructor2(binary, err);
  TextObject readName;
  // The name is read from the copy, which shows that copying a container takes its streams along.
  EXPECT_EQ(FM_BinaryData_GetFNAMData(copy, readName.text, err), 0);
  EXPECT_EQ(fmhost::textToUtf8(readName.text), "image.png");

  DataObject data;
  FM_Data_SetBinaryData(data.data, copy, true, err);
  EXPECT_EQ(FM_Data_GetNativeType(data.data, err), kFMTypeBinary);
  // A container read as text gives its file name.
  EXPECT_EQ(fmhost::dataText(data.data), "image.png");
  EXPECT_EQ(FM_BinaryData_GetCount(FM_Data_GetBinaryData(data.data, err), err), 3);

  FM_BinaryData_Delete(copy, err);
  FM_BinaryData_Delete(binary, err);
  FM_QuadChar_Delete(png, err);
}

}  // namespace
