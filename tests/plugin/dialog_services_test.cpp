// The chooser services and the text conversions of the dialogs, answered by the desktop layer's queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/wide_text.h"
#include "platform/desktop/desktop.h"
#include "plugin/call_helpers.h"
#include "plugin/dialog_services.h"

namespace {

// The desktop layer is process-wide, so it is reset on both sides of a test: queued answers,
// logged requests and windows must not reach the next one.
class DialogServices : public ::testing::Test {
 protected:
  void SetUp() override { zevdesktop::resetDesktop(); }
  void TearDown() override { zevdesktop::resetDesktop(); }
  // Takes the request log and expects a single entry in it. Taking also empties the log, so a test
  // calls this after one dialog and before the next. An empty log gives a null JSON value instead
  // of calling front() on an empty vector; the failed expectation then reports the missing
  // request.
  static nlohmann::json onlyRequest() {
    const auto log = zevdesktop::takeDialogLog();
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? nlohmann::json() : nlohmann::json::parse(log.front());
  }
};

TEST_F(DialogServices, OpenDialogJoinsThePathsWithCarriageReturns) {
  const std::string start = ZEV_BINARY_DIR;
  // A nonzero value beforehand shows that a successful dialog writes 0 itself, not that the code
  // merely happened to be 0.
  lastErrorCode = 77;
  zevdesktop::queueDialogAnswer(R"({"button": "ok", "paths": ["/a/one.txt", "/b/two.txt", "/c/three.txt"]})");
  EXPECT_EQ(showOpenFileDialog(u"Pick", utf8ToWide(start)), u"/a/one.txt\r/b/two.txt\r/c/three.txt");
  EXPECT_EQ(lastErrorCode, 0);
  const nlohmann::json request = onlyRequest();
  EXPECT_EQ(request["kind"], "open");
  EXPECT_EQ(request["title"], "Pick");
  EXPECT_EQ(request["start"], start);
  EXPECT_EQ(request["options"], 0x9A40);

  // The answer carries a path although the button is cancel: the button decides, and the path must
  // be dropped. An empty start folder is not treated as a missing one; the request is still made.
  zevdesktop::queueDialogAnswer(R"({"button": "cancel", "paths": ["/a/one.txt"]})");
  EXPECT_EQ(showOpenFileDialog(u"Pick", u""), u"");
  EXPECT_EQ(onlyRequest()["start"], "");

  zevdesktop::queueDialogAnswer(R"({"button": "ok", "paths": ["/x/report.pdf"]})");
  EXPECT_EQ(showSaveFileDialog(u"Save as", u"report.pdf", u""), u"/x/report.pdf");
  const nlohmann::json save = onlyRequest();
  EXPECT_EQ(save["name"], "report.pdf");
  EXPECT_EQ(save["options"], 0x9840);

  zevdesktop::queueDialogAnswer(R"({"button": "ok", "paths": ["/home/someone/Music"]})");
  EXPECT_EQ(chooseFolder(u"Folder", u"/home"), u"/home/someone/Music");
  EXPECT_EQ(onlyRequest()["options"], 0x51);
  EXPECT_EQ(chooseFolder(u"Folder", u"/home"), u"");  // empty queue: closed
}

TEST_F(DialogServices, AMissingStartFolderShowsNothingAndLeavesCodeTwo) {
  // With an empty queue a dialog also gives an empty text, so this answer is needed to tell the
  // cases apart: a dialog shown by mistake would return /a.
  zevdesktop::queueDialogAnswer(R"({"button": "ok", "paths": ["/a"]})");
  EXPECT_EQ(showOpenFileDialog(u"Pick", u"/no/such/folder"), u"");
  EXPECT_EQ(lastErrorCode, 2);
  EXPECT_EQ(showSaveFileDialog(u"Save", u"x", u"/no/such/folder"), u"");
  EXPECT_EQ(lastErrorCode, 2);
  EXPECT_TRUE(zevdesktop::takeDialogLog().empty());
  // The code is a global that the fixture does not set back itself, so the 2 is cleared here for
  // later tests.
  lastErrorCode = 0;
}

// The second and third texts choose the button set: none gives ok, one gives ok and cancel, two
// give yes, no and cancel. The result is the place of the pressed button, 1 or 2, while cancel,
// closing and an unknown button give 0.
TEST_F(DialogServices, MessageBoxKindsAndAnswers) {
  struct Case {
    const char* second;
    const char* third;
    const char* answer;
    int result;
    const char* buttons;  // ids in display order
  } cases[] = {
      {"", "", R"({"button": "ok"})", 1, "ok"},
      {"Cancel", "", R"({"button": "cancel"})", 0, "ok,cancel"},
      {"Cancel", "", R"({"button": "no"})", 0, "ok,cancel"},  // no such button: closed
      {"Later", "Never", R"({"button": "yes"})", 1, "yes,no,cancel"},
      {"Later", "Never", R"({"button": "no"})", 2, "yes,no,cancel"},
      {"Later", "Never", R"({"button": "close"})", 0, "yes,no,cancel"},
  };
  for (const Case& c : cases) {
    zevdesktop::queueDialogAnswer(c.answer);
    EXPECT_EQ(showMessageBox(u"Caption", u"Text", u"First", utf8ToWide(c.second), utf8ToWide(c.third)), c.result)
        << c.answer;
    std::string ids;
    const nlohmann::json request = onlyRequest();
    for (const auto& b : request["buttons"]) ids += (ids.empty() ? "" : ",") + b["id"].get<std::string>();
    EXPECT_EQ(ids, c.buttons);
  }
}

// The message box and the file dialogs belong to the foreground window (here another application's), the input
// dialog and the folder chooser to this thread's active window; with no window the owner is null.
TEST_F(DialogServices, RequestsNameTheirOwnerWindow) {
  zevdesktop::NewWindow ours;
  ours.visible = true;
  ours.rect = {0, 0, 400, 300};
  zevdesktop::NewWindow other = ours;
  other.ours = false;
  const zevdesktop::WindowId active = zevdesktop::createWindow(ours);
  const zevdesktop::WindowId foreground = zevdesktop::createWindow(other);
  ASSERT_NE(active, 0u);
  ASSERT_NE(foreground, 0u);
  // The order matters: our window goes first and becomes this thread's active window, then the
  // foreign one takes the foreground and leaves ours active. The two ids then differ, which the
  // owner checks depend on.
  ASSERT_TRUE(zevdesktop::setForegroundWindow(active));
  ASSERT_TRUE(zevdesktop::setForegroundWindow(foreground));
  ASSERT_EQ(zevdesktop::activeWindow(), active);
  // Makes one request of each kind with no answer queued, so the dialogs just close; the request
  // is logged all the same. The owners come back in call order, which the expected list has to
  // follow.
  const auto requestOwners = [] {
    const std::string folder = ZEV_BINARY_DIR;
    std::vector<nlohmann::json> owners;
    showMessageBox(u"Caption", u"Text", u"OK", u"", u"");
    owners.push_back(onlyRequest()["owner"]);
    showOpenFileDialog(u"Pick", utf8ToWide(folder));
    owners.push_back(onlyRequest()["owner"]);
    showSaveFileDialog(u"Save", u"x.txt", u"");
    owners.push_back(onlyRequest()["owner"]);
    showInputRequest(u"Name?", u"Ann", u"", u"");
    owners.push_back(onlyRequest()["owner"]);
    chooseFolder(u"Folder", u"");
    owners.push_back(onlyRequest()["owner"]);
    return owners;
  };
  const std::vector<nlohmann::json> expected = {foreground, foreground, foreground, active, active};
  EXPECT_EQ(requestOwners(), expected);
  zevdesktop::destroyWindow(foreground);
  zevdesktop::destroyWindow(active);
  // Five JSON nulls, one for each request: without windows the owner is null and not the number 0.
  const std::vector<nlohmann::json> none(5, nlohmann::json(nullptr));
  EXPECT_EQ(requestOwners(), none);
}

// OK without a text keeps the default text the field was shown with; a given text replaces it.
TEST_F(DialogServices, InputAnswersKeepOrReplaceTheDefault) {
  struct Case {
    const char* answer;
    const char16_t* defaultText;
    std::string result;
  } cases[] = {
      {R"({"button": "ok"})", u"Ann", "Ann"},
      {R"({"button": "ok", "text": 5})", u"Ann", "Ann"},
      {R"({"button": "ok", "text": ""})", u"Ann", ""},
      {R"({"button": "ok", "text": "Bob"})", u"Ann", "Bob"},
      {R"({"button": "cancel"})", u"Ann", ""},
      {R"({"button": "ok"})", u"", ""},
  };
  for (const Case& c : cases) {
    zevdesktop::queueDialogAnswer(c.answer);
    EXPECT_EQ(showInputRequest(u"Name?", c.defaultText, u"", u""), c.result) << c.answer;
    // Called for its effect: it checks that one request was made and empties the log for the next
    // pass.
    onlyRequest();
  }
  // The field holds at most 511 characters, so a default of 600 comes back cut even though the
  // user changed nothing.
  zevdesktop::queueDialogAnswer(R"({"button": "ok"})");
  EXPECT_EQ(showInputRequest(u"Name?", std::u16string(600, u'x'), u"", u""), std::string(511, 'x'));
  onlyRequest();
}

// utf8ToWide puts U+FFFD where a sequence is invalid; the Skipping versions drop it. The literals
// are split, as in "a\xFF" "b", because a hex escape would otherwise take the following b as
// another digit.
TEST(WideText, ConversionsReplaceOrSkipInvalidSequences) {
  EXPECT_EQ(utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
  // The explicit length of 5 keeps the zero byte in the input; the conversion still ends there and
  // gives only ab.
  EXPECT_EQ(utf8ToWide(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(utf8ToWide("\xE2\x82"), u"\uFFFD");
  EXPECT_EQ(utf8ToWide("\xE2\x82" "b\xED\xA0\x80"), u"\uFFFDb\uFFFD\uFFFD\uFFFD");  // cut short; a surrogate, a byte each
  EXPECT_EQ(utf8ToUtf16Skipping("\xE2\x82" "b\xC0\xAF"), u"b");           // cut short; overlong
  EXPECT_EQ(utf8ToUtf16Skipping("a\xFF" "b\xF0\x9F\x98\x80"), u"ab\U0001F600");
  // A lone high and a lone low surrogate are dropped, while the proper pair of the last character
  // becomes one four-byte sequence.
  EXPECT_EQ(utf16ToUtf8Skipping(std::u16string(u"x\xD800y\xDC00z\U0001F600")), "xyz\xF0\x9F\x98\x80");
}

}  // namespace
