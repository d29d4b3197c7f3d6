// The translation functions as FileMaker calls them and the translation instructions as ZEV programs run
// them, against catalogues made by msgfmt and POT files checked by msgfmt and msgmerge. The folder is under
// /tmp itself: earlier tests of this program point TMPDIR at folders they remove.
#include "fm_call_support.h"
#include "plugin_test_support.h"

#include "plugin/translation_functions.h"
#include "vm/translation_builtins.h"
#include "../support/mo_fixtures.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using zevtest::callFm;
using zevtest::fmNumber;
using zevtest::fmText;
namespace fs = std::filesystem;

const char* const samplePo = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

msgid "Hello"
msgstr "Hallo"

msgctxt "menu"
msgid "File"
msgstr "Datei"

msgid "%1 file"
msgid_plural "%1 files"
msgstr[0] "%1 Datei"
msgstr[1] "%1 Dateien"
)";

const char* const translationPackage = R"(package tr;
function tr1(string s)
  return _(s);
end
function tr2(string s, string a, string b)
  return _(s, a, b);
end
function tr10(string s)
  return _(s, "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10");
end
function trn(string s, string p, int n)
  return _n(s, p, n);
end
function trnx(string s, string p, int n, string x)
  return _n(s, p, n, x);
end
function load(string p)
  string r;
  try
    r = zev_load_translationpo(p);
  catch
    r = "caught: " + last_error;
  endtry
  return r;
end
function loadbox(container c)
  return zev_load_translationpo(c);
end
function pot(string p)
  return zev_updatepot(p);
end
function clear()
  return zev_clear_translation();
end
)";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class Translation : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_EQ(send(kFMCallInit), 65);
    folder = fs::path("/tmp") / ("zev_translation_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeFile(folder / "sample.po", samplePo);
    clearTranslations();
  }
  void TearDown() override {
    clearTranslations();
    fs::remove_all(folder);
    PluginTest::TearDown();
  }
  std::string fm(const std::string& name, const std::vector<zevtest::FmArgument>& arguments = {}) {
    const zevtest::FmAnswer answer = callFm(name, arguments);
    EXPECT_EQ(answer.code, 0) << name;
    return answer.text;
  }
  void compile() {
    const zevtest::FmAnswer compiled = callFm("ZEV_Compile", {fmText(translationPackage)});
    ASSERT_EQ(compiled.text.rfind("Zevrant Binary Package", 0), 0u) << compiled.text;
  }
  std::string zev(const std::vector<zevtest::FmArgument>& arguments) { return fm("ZEV_run", arguments); }
  // A container parameter holding the given streams, handed straight to the load callback, or from a ZEV
  // program to the load built-in.
  std::string loadContainer(const std::vector<std::pair<std::string, std::string>>& streams, bool fromZev = false) {
    FmBinaryData binary;
    for (const auto& [type, bytes] : streams)
      fmCall(FM_BinaryData_Add, binary.get(), FmQuadChar(type).get(), static_cast<uint32_t>(bytes.size()),
             bytes.data());
    FmData data;
    fmCall(FM_Data_SetBinaryData, data.get(), binary.get(), true);
    FmDataVect parameters;
    FmData name;
    if (fromZev) {
      zevtest::fillArgument(name.get(), fmText("loadbox"));
      parameters.push(name.get());
    }
    parameters.push(data.get());
    FmData result;
    EXPECT_EQ(fromZev ? fmhost::callFunction("ZEV_run", parameters.get(), result.get())
                      : ZEV_Load_TranslationPO(30, fmhost::environment(), parameters.get(), result.get()),
              0);
    return fmhost::dataText(result.get());
  }
  fs::path folder;
};

TEST_F(Translation, CataloguesFromMsgfmtLoadEveryWay) {
  ASSERT_EQ(run("msgfmt --endianness=big -o " + (folder / "big.mo").string() + " " + (folder / "sample.po").string()), 0);
  ASSERT_EQ(run("msgfmt --endianness=little -o " + (folder / "little.mo").string() + " " +
                (folder / "sample.po").string()), 0);
  struct Case {
    const char* how;
    bool mo;
  } cases[] = {{"big.mo path", true},     {"little.mo path", true}, {"big.mo container", true},
               {"little.mo container", true}, {"po path", false},    {"po text", false}};
  for (const Case& c : cases) {
    clearTranslations();
    const std::string how = c.how;
    const std::string file = how.substr(0, how.find(' '));
    std::string answer;
    if (how.find("container") != std::string::npos)
      answer = loadContainer({{"FILE", readFile(folder / (file == "po" ? "sample.po" : file))}});
    else if (how == "po text")
      answer = fm("ZEV_Load_TranslationPO", {fmText(samplePo)});
    else
      answer = fm("ZEV_Load_TranslationPO", {fmText((folder / (file == "po" ? "sample.po" : file)).string())});
    EXPECT_EQ(answer, "OK") << how;
    EXPECT_EQ(fm("_", {fmText("Hello")}), "Hallo") << how;
    EXPECT_EQ(fm("_", {fmText("File")}), "Datei") << how;  // the context is dropped
    EXPECT_EQ(fm("_n", {fmText("%1 file"), fmText("%1 files"), fmNumber(1)}), c.mo ? "1 Datei" : "1 file") << how;
    EXPECT_EQ(fm("_n", {fmText("%1 file"), fmText("%1 files"), fmNumber(2)}), "2 files") << how;
  }
}

// A catalogue written in another charset answers UTF-8 whichever way it is loaded, escapes read as gettext reads
// them; one that cannot be converted is refused with its reason, and a POT update leaves such a file as it is.
TEST_F(Translation, CharsetsAndEscapesAnswerAsGettextReadsThem) {
  compile();
  const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  writeFile(folder / "utf8.txt", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=KOI8-R\\n\"\n\n"
                                 "msgid \"Hello\"\nmsgstr \"" + russian + "\\a\"\n\nmsgid \"Ring\\a \\101\\x42\"\nmsgstr \"Ding\"\n");
  ASSERT_EQ(run("iconv -f UTF-8 -t KOI8-R -o " + (folder / "ru.po").string() + " " + (folder / "utf8.txt").string()), 0);
  ASSERT_EQ(run("msgfmt -o " + (folder / "ru.mo").string() + " " + (folder / "ru.po").string()), 0);
  const std::string native = readFile(folder / "ru.po");
  for (const char* how : {"po path", "mo path", "po container", "mo container", "po path from zev", "mo container from zev"}) {
    clearTranslations();
    const std::string way = how;
    const fs::path file = folder / (way.substr(0, 2) == "po" ? "ru.po" : "ru.mo");
    const bool fromZev = way.find("zev") != std::string::npos;
    std::string answer;
    if (way.find("container") != std::string::npos) answer = loadContainer({{"FILE", readFile(file)}}, fromZev);
    else if (fromZev) answer = zev({fmText("load"), fmText(file.string())});
    else answer = fm("ZEV_Load_TranslationPO", {fmText(file.string())});
    EXPECT_EQ(answer, "OK") << how;
    EXPECT_EQ(fm("_", {fmText("Hello")}), russian + "\a") << how;
    EXPECT_EQ(zev({fmText("tr1"), fmText("Ring\a AB")}), "Ding") << how;
  }
  // Refused: nothing is loaded, and the reason is the answer (from ZEV an error).
  clearTranslations();
  const std::string unknown = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=NO-SUCH\\n\"\n\nmsgid \"Hello\"\nmsgstr \"\xE9\"\n";
  writeFile(folder / "unknown.pot", unknown);
  const std::string refused = "ZEV_Load_TranslationPO: catalogue refused: its header names the charset \"NO-SUCH\", "
                              "which cannot be converted to UTF-8";
  EXPECT_EQ(fm("ZEV_Load_TranslationPO", {fmText((folder / "unknown.pot").string())}), refused);
  EXPECT_EQ(loadContainer({{"FILE", unknown}}), refused);
  EXPECT_EQ(zev({fmText("load"), fmText((folder / "unknown.pot").string())}).rfind("caught: ERROR - Exception: " + refused, 0), 0u);
  EXPECT_EQ(fm("_", {fmText("Hello")}), "Hello");
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText((folder / "unknown.pot").string())}), "ZEV_UpdatePOT: failed");
  EXPECT_EQ(readFile(folder / "unknown.pot"), unknown);
  // A POT in another charset is rewritten in UTF-8, its texts converted.
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText((folder / "ru.po").string())}), "OK");
  const std::string rewritten = readFile(folder / "ru.po");
  EXPECT_NE(rewritten, native);
  EXPECT_NE(rewritten.find("msgid \"Hello\"\nmsgstr \"" + russian + "\\a\"\n"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("msgid \"Ring\\a AB\"\nmsgstr \"Ding\"\n"), std::string::npos) << rewritten;
  EXPECT_EQ(run("msgfmt -c -o /dev/null " + (folder / "ru.po").string()), 0) << rewritten;
}

TEST_F(Translation, LookupsRecordAndPotUpdatesKeepEverything) {
  compile();
  ASSERT_EQ(fm("ZEV_Load_TranslationPO", {fmText(samplePo)}), "OK");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fm("_", {fmText("Bye")}), "Bye");
  EXPECT_EQ(zev({fmText("tr1"), fmText("Hello")}), "Hallo");
  EXPECT_EQ(zev({fmText("tr1"), fmText("Ciao")}), "Ciao");
  {
    TranslationState& state = translation_catalogue();
    std::lock_guard<std::mutex> hold(state.translationLock);
    EXPECT_EQ(state.missingTranslations, (std::unordered_set<std::string>{"Bye", "Ciao"}));
  }
  // A failed update (empty path, missing folder) loses nothing, from FileMaker and from ZEV.
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText("")}), "ZEV_UpdatePOT: failed");
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText((folder / "no" / "x.pot").string())}), "ZEV_UpdatePOT: failed");
  EXPECT_EQ(zev({fmText("pot"), fmText("")}), "ZEV_UpdatePOT: missing path");
  EXPECT_EQ(zev({fmText("pot"), fmText((folder / "no" / "x.pot").string())}), "ZEV_UpdatePOT: failed");
  const fs::path pot = folder / "new.pot";
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText(pot.string())}), "OK");
  const std::string written = readFile(pot);
  EXPECT_LT(written.find("msgid \"Bye\""), written.find("msgid \"Ciao\"")) << written;
  EXPECT_EQ(run("msgfmt -c -o /dev/null " + pot.string()), 0) << written;
  EXPECT_EQ(run("msgmerge -q -o /dev/null " + (folder / "sample.po").string() + " " + pot.string()), 0);
  // A second call adds nothing; an existing POT keeps its entries and gains the new ones.
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText(pot.string())}), "OK");
  EXPECT_EQ(readFile(pot), written);
  EXPECT_EQ(zev({fmText("tr1"), fmText("Later")}), "Later");
  EXPECT_EQ(zev({fmText("pot"), fmText(pot.string())}), "OK");
  const std::string grown = readFile(pot);
  for (const char* msgid : {"Bye", "Ciao", "Later"})
    EXPECT_NE(grown.find("msgid \"" + std::string(msgid) + "\""), std::string::npos) << msgid;
  // The opcode with nothing recorded leaves the file alone; the function rewrites or creates it.
  const fs::path untouched = folder / "untouched.pot";
  EXPECT_EQ(zev({fmText("pot"), fmText(untouched.string())}), "OK");
  EXPECT_FALSE(fs::exists(untouched));
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText(untouched.string())}), "OK");
  EXPECT_TRUE(fs::exists(untouched));
}

// A template that is there but cannot be read (past the text limit; a sparse file, so it costs no disk) is no
// empty template: the update fails with the reason, the file stays as it was and the texts wait for the next
// update. A catalogue past the limit is refused with the reason likewise.
TEST_F(Translation, AnUnreadableTemplateIsKeptAndTheUpdateFailsWithTheReason) {
  compile();
  const fs::path pot = folder / "huge.pot";
  const uintmax_t limit = uintmax_t{1} << 30;  // the machine's text limit
  const uintmax_t huge = limit + 1;
  { std::ofstream(pot) << "msgid \"Old\"\nmsgstr \"\"\n"; }
  fs::resize_file(pot, huge);
  const std::string failed = "ZEV_UpdatePOT: failed: " + pot.string() + ": the file is larger than " +
                             std::to_string(limit) + " bytes";
  EXPECT_EQ(fm("_", {fmText("Waiting")}), "Waiting");
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText(pot.string())}), failed);
  EXPECT_EQ(zev({fmText("pot"), fmText(pot.string())}), failed);
  EXPECT_EQ(fs::file_size(pot), huge);
  const fs::path fresh = folder / "later.pot";
  EXPECT_EQ(fm("ZEV_UpdatePOT", {fmText(fresh.string())}), "OK");
  EXPECT_NE(readFile(fresh).find("msgid \"Waiting\""), std::string::npos);

  const std::string refused = "ZEV_Load_TranslationPO: failed to load PO from path: " + pot.string() +
                              ": the file is larger than " + std::to_string(limit) + " bytes";
  EXPECT_EQ(fm("ZEV_Load_TranslationPO", {fmText(pot.string())}), refused);
  EXPECT_EQ(zev({fmText("load"), fmText(pot.string())}).rfind("caught: ERROR - Exception: " + refused, 0), 0u);
  fs::remove(pot);
}

TEST_F(Translation, PluralsAndPlaceholders) {
  compile();
  const std::string eleven = "%10";
  std::vector<zevtest::FmArgument> fmEleven{fmText(eleven)};
  for (int i = 1; i <= 11; ++i) fmEleven.push_back(fmText("a" + std::to_string(i)));
  struct Case {
    std::vector<zevtest::FmArgument> call;
    bool viaZev;
    const char* expected;
  } cases[] = {
      {{fmText("%1 file"), fmText("%1 files"), fmNumber(1)}, false, "1 file"},
      {{fmText("%1 file"), fmText("%1 files"), fmNumber(0)}, false, "0 files"},
      {{fmText("%1 file"), fmText("%1 files"), fmNumber(-1)}, false, "-1 files"},
      {{fmText("%1 file"), fmText("%1 files"), fmNumber(5)}, false, "5 files"},
      {{fmText("%1 file"), fmText("%1 files"), fmNumber(5), fmText("x")}, false, "x files"},
      {fmEleven, false, "a10"},
      {{fmText("%1|%2"), fmText("%2"), fmText("b")}, false, "b|b"},
      {{fmText("%3"), fmText("a"), fmText("b")}, false, "%3"},
      {{fmText("trn"), fmText("%1 file"), fmText("%1 files"), fmNumber(1)}, true, "1 file"},
      {{fmText("trn"), fmText("%1 file"), fmText("%1 files"), fmNumber(2)}, true, "2 files"},
      {{fmText("trnx"), fmText("%1 file"), fmText("%1 files"), fmNumber(5), fmText("x")}, true, "x files"},
      {{fmText("tr10"), fmText("%10/%1")}, true, "a10/a1"},
      {{fmText("tr2"), fmText("%10/%1"), fmText("x"), fmText("y")}, true, "x0/x"},
      {{fmText("tr2"), fmText("%1|%2"), fmText("%2"), fmText("b")}, true, "%2|b"},
      {{fmText("tr2"), fmText("%3"), fmText("a"), fmText("b")}, true, "%3"},
      {{fmText("tr1"), fmText("")}, true, ""},
  };
  for (const Case& c : cases) {
    const std::string name = c.viaZev ? "ZEV_run" : (c.call.size() >= 3 && c.call[2].kind == zevtest::FmArgument::number ? "_n" : "_");
    EXPECT_EQ(fm(name, c.call), c.expected) << name << " " << c.call[c.viaZev ? 1 : 0].textValue;
  }
  TranslationState& state = translation_catalogue();
  std::lock_guard<std::mutex> hold(state.translationLock);
  EXPECT_EQ(state.missingTranslations.count("%1 file"), 1u);
  EXPECT_EQ(state.missingTranslations.count("%1 files"), 1u);
  EXPECT_EQ(state.missingTranslations.count(""), 0u);  // the opcode looks nothing up for an empty msgid
}

TEST_F(Translation, ContainersMissingPathsMergingAndClear) {
  compile();
  const std::string hello = "msgid \"Hello\"\nmsgstr \"Hallo\"\n";
  const std::string bye = "msgid \"Bye\"\nmsgstr \"Tschuess\"\n";
  EXPECT_EQ(loadContainer({{"FILE", hello}}), "OK");
  EXPECT_EQ(loadContainer({{"JPEG", bye}}), "OK");  // one other stream only: that one is read
  EXPECT_EQ(loadContainer({}), "ZEV_Load_TranslationPO: failed");
  EXPECT_EQ(loadContainer({{"FILE", "\xDE\x12\x04\x95 broken"}}), "ZEV_Load_TranslationPO: failed");
  EXPECT_EQ(fm("_", {fmText("Bye")}), "Tschuess");
  EXPECT_EQ(loadContainer({{"FILE", "msgid \"Bye\"\nmsgstr \"ignored\"\n"}, {"TEXT", "\xEF\xBB\xBF" + hello}}), "OK");
  EXPECT_EQ(fm("_", {fmText("Bye")}), "Tschuess");
  // Both routes agree: a stream of only the byte-order mark is an empty catalogue.
  struct ContainerCase {
    std::vector<std::pair<std::string, std::string>> streams;
    const char* answer;
  } containerCases[] = {
      {{{"FILE", "\xEF\xBB\xBF"}}, "OK"},
      {{{"TEXT", "\xEF\xBB\xBF"}}, "OK"},
      {{{"FILE", "\xEF\xBB\xBF" + bye}}, "OK"},
  };
  for (const ContainerCase& c : containerCases)
    for (bool fromZev : {false, true})
      EXPECT_EQ(loadContainer(c.streams, fromZev), c.answer) << c.streams[0].first << fromZev;
  EXPECT_EQ(fm("_", {fmText("Bye")}), "Tschuess");
  // A text that names no readable file and holds no catalogue entry is a failed path, with the same text from
  // FileMaker (as its answer) and from ZEV (an error the program catches); the catalogue keeps what it had.
  const std::string missing = (folder / "missing.po").string();
  writeFile(folder / "locked.po", bye);
  fs::permissions(folder / "locked.po", fs::perms::none);
  const bool readable = std::ifstream(folder / "locked.po").is_open();  // root reads it anyway
  struct PathCase {
    std::string text;
    std::string path;  // as the answer names it
  };
  std::vector<PathCase> pathCases = {
      {missing, missing},
      {"\xEF\xBB\xBF" + missing, missing},
      {(folder / "no" / "x.mo").string(), (folder / "no" / "x.mo").string()},
      {"", ""},
      // A path from a field or a list often ends in a line break; a text with one that holds no entry is a path.
      {missing + "\r", missing + "\r"},
      {missing + "\n", missing + "\n"},
      {missing + "\r\n", missing + "\r\n"},
      {"\r", "\r"},
      {"msgid \"\"\nmsgstr \"Language: de\\n\"\n", "msgid \"\"\nmsgstr \"Language: de\\n\"\n"},
  };
  if (!readable) pathCases.push_back({(folder / "locked.po").string(), (folder / "locked.po").string()});
  for (const PathCase& c : pathCases) {
    const std::string failed = "ZEV_Load_TranslationPO: failed to load PO from path: " + c.path;
    EXPECT_EQ(fm("ZEV_Load_TranslationPO", {fmText(c.text)}), failed) << c.text;
    EXPECT_EQ(zev({fmText("load"), fmText(c.text)}).rfind("caught: ERROR - Exception: " + failed + "(pc:", 0), 0u)
        << c.text;
    EXPECT_EQ(fm("_", {fmText("Bye")}), "Tschuess") << c.text;
  }
  // The later catalogue wins, an empty translation included.
  EXPECT_EQ(zev({fmText("load"), fmText("msgid \"Hello\"\nmsgstr \"Servus\"\n")}), "OK");
  EXPECT_EQ(fm("_", {fmText("Hello")}), "Servus");
  EXPECT_EQ(zev({fmText("load"), fmText((folder / "sample.po").string())}), "OK");
  EXPECT_EQ(fm("_", {fmText("Hello")}), "Hallo");
  EXPECT_EQ(fm("ZEV_Load_TranslationPO", {fmText("msgid \"Hello\"\nmsgstr \"\"\n")}), "OK");
  EXPECT_EQ(fm("_", {fmText("Hello")}), "Hello");
  EXPECT_EQ(zev({fmText("clear")}), "OK");
  EXPECT_EQ(fm("_", {fmText("Bye")}), "Bye");
  EXPECT_EQ(fm("ZEV_Clear_Translation"), "OK");
  TranslationState& state = translation_catalogue();
  std::lock_guard<std::mutex> hold(state.translationLock);
  EXPECT_TRUE(state.missingTranslations.empty());
  EXPECT_TRUE(state.translationCatalogue.allEntries().empty());
}

// A catalogue whose entries share one string many times over is refused, whichever way it comes, with its
// reason as the answer, and nothing of it is loaded; a translation past the text limit is not built.
TEST_F(Translation, ExpandingCataloguesAndResultsAreRefused) {
  const std::string mo = zevtest::moSharingOneString(40, 1 << 18);
  writeFile(folder / "shared.mo", mo);
  const std::string refused =
      "ZEV_Load_TranslationPO: MO catalogue refused: its strings would take 10485870 bytes, more than 4 times the "
      "file's 262963 bytes";
  EXPECT_EQ(loadContainer({{"FILE", mo}}), refused);
  EXPECT_EQ(fm("ZEV_Load_TranslationPO", {fmText((folder / "shared.mo").string())}), refused);
  EXPECT_EQ(fm("_", {fmText("k1")}), "k1");
  std::string many;
  for (int i = 0; i < 11000; ++i) many += "%1";
  const zevtest::FmAnswer tooLong = callFm("_", {fmText(many), fmText(std::string(100000, 'x'))});
  EXPECT_NE(tooLong.code, 0);
  EXPECT_LT(tooLong.text.size(), 1000u);
}

TEST_F(Translation, TooFewParametersAnswerTheirPrototype) {
  FmDataVect none;
  struct Case {
    FMExternalFunction callback;
    const char* expected;
  } cases[] = {
      {ZEV_Translate, "_( text {; arg\u2026} ) requires at least 1 parameter"},
      {ZEV_TranslatePlural, "_n( singular ; plural ; count {; arg\u2026} ) requires at least 3 parameters"},
      {ZEV_Load_TranslationPO, "ZEV_Load_TranslationPO( pathOrContainer {; options\u2026} ) requires a parameter"},
      {ZEV_UpdatePOT, "ZEV_UpdatePOT( sourcePOT {; options\u2026} ) requires a path"},
  };
  for (const Case& c : cases) {
    FmData result;
    EXPECT_EQ(c.callback(0, fmhost::environment(), none.get(), result.get()), 0);
    EXPECT_EQ(fmhost::dataText(result.get()), c.expected);
  }
}

// Below the FileMaker layer: lookups from several threads while another loads, clears and updates.
TEST_F(Translation, LookupsRaceLoadsClearsAndUpdates) {
  std::atomic<bool> stop{false}, wrong{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&, t] {
      while (!stop) {
        const std::string answer = lookupAndRecord("Hello");
        if (answer != "Hello" && answer != "Hallo") wrong = true;
        lookupAndRecord("Miss" + std::to_string(t));
      }
    });
  const std::string pot = (folder / "race.pot").string();
  for (int round = 0; round < 30; ++round) {
    loadTranslationBytes("msgid \"Hello\"\nmsgstr \"Hallo\"\n");
    writePotUpdate(pot, takeMissingTranslations());
    clearTranslations();
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(wrong);
}

}  // namespace
