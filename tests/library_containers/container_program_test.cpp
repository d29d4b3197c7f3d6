// Containers, shell commands, the file choosers and Markdown as programs use them, on the machine over a fake
// host: containers made from files and from FileMaker calculations, read back by stream, name and size.
#include <gtest/gtest.h>

#include "common/wide_text.h"
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../vm/compiled_program.h"
#include "tests/support/file_helpers.h"
#include "vm/container_builtins.h"
#include "vm/host_services.h"

namespace fs = std::filesystem;

namespace {

// Streams by type, with FileMaker's rule that a type is added once.
struct FakeContainer : HostContainer {
    std::map<std::string, std::string> streams;
    std::vector<std::string> names;  // every FNAM added, in order
    // Tells a container without a size from one whose size is 0 by 0.
    bool sized = false;
    int16_t width = 0, height = 0;

    // Copies every stream, name and size, so a change to the clone does not reach the original.
    std::unique_ptr<HostContainer> clone() const override { return std::make_unique<FakeContainer>(*this); }
    // With several names the last one added wins; without any, the caller's string is left as it
    // was.
    bool fileName(std::string& name) const override {
        if (names.empty()) return false;
        name = names.back();
        return true;
    }
    void addFileName(const std::string& name) override { names.push_back(name); }
    bool streamData(const std::string& type, std::string& bytes) const override {
        const auto found = streams.find(type);
        if (found == streams.end()) return false;
        bytes = found->second;
        return true;
    }
    void addStream(const std::string& type, const std::string& bytes) override {
        // emplace keeps the existing entry and reports false for a duplicate type. The exception
        // text differs from the message the programs expect, so a built-in that adds without
        // looking first fails the test.
        if (!streams.emplace(type, bytes).second) throw std::runtime_error("stream added twice: " + type);
    }
    bool imageSize(int16_t& w, int16_t& h) const override {
        // Width and height are written even when there is no size; they are then 0, and the return
        // value tells the difference.
        w = width;
        h = height;
        return sized;
    }
    void addImageSize(int16_t w, int16_t h) override {
        sized = true;
        width = w;
        height = h;
    }
};

struct ChooserRequest {
    // The name is filled by the save dialog only; the other two choosers pass an empty one.
    std::string kind, title, start, name;
};

class FakeHost : public HostServices {
public:
    std::map<std::string, std::string> texts;            // calculation -> text answer
    std::map<std::string, FakeContainer> boxes;          // calculation -> container answer
    std::deque<std::string> chooserAnswers;              // empty: cancelled
    std::vector<ChooserRequest> requests;

    std::string evaluate(const void*, const std::string&) override { return "?"; }
    // A container answer is looked up before a text one. A calculation in neither map returns the
    // answer as it was constructed, which the programs see as neither container nor text.
    HostAnswer evaluateData(const void*, const std::string& calculation) override {
        HostAnswer answer;
        if (const auto box = boxes.find(calculation); box != boxes.end()) {
            answer.kind = HostAnswer::isContainer;
            // The program gets a clone, so the stored box stays as the test set it up.
            answer.binary = box->second.clone();
        } else if (const auto text = texts.find(calculation); text != texts.end()) {
            answer.kind = HostAnswer::isText;
            answer.text = text->second;
        }
        return answer;
    }
    std::unique_ptr<HostContainer> newContainer() override { return std::make_unique<FakeContainer>(); }
    std::u16string openFileDialog(const std::u16string& title, const std::u16string& start) override {
        return wide(answer({"open", narrow(title), narrow(start), ""}));
    }
    std::u16string chooseFolder(const std::u16string& title, const std::u16string& start) override {
        return wide(answer({"folder", narrow(title), narrow(start), ""}));
    }
    std::u16string saveFileDialog(const std::u16string& title, const std::u16string& name,
                                  const std::u16string& start) override {
        return wide(answer({"save", narrow(title), narrow(start), narrow(name)}));
    }

private:
    static std::string narrow(const std::u16string& text) { return utf16ToUtf8Skipping(text); }
    static std::u16string wide(const std::string& text) { return utf8ToUtf16Skipping(text); }
    // The request is recorded before the queue is checked, so cancelled dialogs are listed as
    // well. Answers are used up in order, whichever chooser asks.
    std::string answer(const ChooserRequest& request) {
        requests.push_back(request);
        if (chooserAnswers.empty()) return "";
        std::string path = chooserAnswers.front();
        chooserAnswers.pop_front();
        return path;
    }
};

// Small functions that pass their arguments to the built-ins and join the results with "|", so
// that one string comparison checks several of them. Where a test expects an error, the function
// catches it and returns last_error as its result.
const char* const programSource = R"zev(package boxes;
function loadOne(string path)
  container c;
  container_loadfile(c, path);
  return container_getfilename(c) + "|" + get_imagesize(c) + "|" + container_getdata(c);
end
function loadTwo(string first, string second)
  container c;
  string s;
  try
    container_loadfile(c, first);
    container_loadfile(c, second);
    s = string(bytes(container_getdata(c, "JPEG"))) + "|" + container_getdata(c, "PDF ");
  catch
    s = last_error;
  endtry
  return s;
end
function typed(string path, string type)
  container c;
  string s;
  try
    container_loadfile(c, path);
    s = container_getdata(c, type);
  catch
    s = last_error;
  endtry
  return s;
end
function fetched(string calculation)
  container c;
  string s;
  try
    c = getcontainer(calculation);
    s = container_getfilename(c) + "|" + get_imagesize(c) + "|" + container_getdata(c) + "|" + container_getdata(c, "FILE");
  catch
    s = last_error;
  endtry
  return s;
end
function empty()
  container c;
  return container_getfilename(c) + "|" + container_getdata(c) + "|" + get_imagesize(c) + "|" + container_getdata(c, "PDF");
end
function pathSize(string path)
  return get_imagesize(path);
end
function shell(string command, string folder)
  string s;
  try
    s = systemcommand(command, folder);
  catch
    s = last_error;
  endtry
  return s;
end
function choose(string title, string start, string name)
  return select_file(title, start) + "|" + select_directory(title) + "|" + save_file_dialogue(title, start, name);
end
function snippet(string text)
  return mdsnippet(text, "ignored,theme");
end
function page(string root, string path, string theme, string output)
  set_markdown_html_root(root);
  set_markdown_css_path("my.css");
  return markdown2html(path, theme, output);
end
)zev";

// Gives each test a fake host, an empty folder and a freshly placed copy of the program. call runs
// one of its functions with text arguments and returns the text of the result; the built-ins reach
// the fake through the global hostServices, which is set before the program is compiled and
// cleared again at the end.
class ContainerProgram : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        hostServices = &host;
        folder = fs::temp_directory_path() / ("zev_boxes_" + std::to_string(getpid()));
        // Removes what an earlier process with the same id may have left, so that each test starts
        // with an empty folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
        package = compileAndPlace(programSource);
    }
    void TearDown() override {
        // The host is a member of the fixture and is destroyed with it, so the global pointer must
        // not outlive the test.
        hostServices = nullptr;
        fs::remove_all(folder);
        MachineTest::TearDown();
    }
    // The result; a runtime error caught as last_error reads as its message alone.
    std::string call(const std::string& function, const std::vector<std::string>& texts) {
        std::vector<RuntimeValue> arguments;
        for (const std::string& text : texts) arguments.push_back(textValue(text));
        std::string result = callPlaced(package, function, arguments).text;
        const std::string prefix = "ERROR - Exception: ";
        const size_t at = result.rfind("(pc:");
        // Drops the prefix and everything from the last "(pc:" on: "ERROR - Exception: No such
        // thing(pc:12)" becomes "No such thing". Text without both marks is returned unchanged, so
        // normal results pass through.
        if (result.rfind(prefix, 0) == 0 && at != std::string::npos) result = result.substr(prefix.size(), at - prefix.size());
        return result;
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }

    FakeHost host;
    fs::path folder;
    int32_t package = -1;
};

TEST_F(ContainerProgram, FilesBecomeContainers) {
    // One grey buffer serves all the images: 640 x 480 x 3 is 921600 bytes, more than the 120000
    // of the 40000 pixel row and the 1683 of the 33 x 17 photo.
    const std::vector<unsigned char> pixels(640 * 480 * 3, 0x40);
    ASSERT_NE(stbi_write_png(path("pic.png").c_str(), 640, 480, 3, pixels.data(), 640 * 3), 0);
    ASSERT_NE(stbi_write_jpg(path("photo.JPG").c_str(), 33, 17, 3, pixels.data(), 90), 0);
    // Not a real JPEG. The stream type follows from the file name, which is why this file collides
    // with the photo further down.
    zevtest::writeFile(path("second.jpg"), "other jpeg bytes");
    zevtest::writeFile(path("doc.pdf"), "%PDF-1.4 body");
    zevtest::writeFile(path("notes"), "plain");
    const std::string png = zevtest::readFile(path("pic.png"));
    const std::string jpg = zevtest::readFile(path("photo.JPG"));

    EXPECT_EQ(call("loadOne", {path("pic.png")}), "pic.png|640x480|" + png);
    EXPECT_EQ(call("loadOne", {path("photo.JPG")}), "photo.JPG|33x17|" + jpg);  // the extension read as jpg
    EXPECT_EQ(call("loadOne", {path("notes")}), "notes|0x0|plain");             // a FILE stream, no size
    // The size stream holds signed 16-bit numbers, at most 32767, so a width of 40000 cannot be
    // stored.
    ASSERT_NE(stbi_write_png(path("wide.png").c_str(), 40000, 1, 3, pixels.data(), 40000 * 3), 0);
    const std::string wide = zevtest::readFile(path("wide.png"));
    EXPECT_EQ(call("loadOne", {path("wide.png")}), "wide.png|0x0|" + wide);  // beyond 16 bits: no size at all
    // The size of a path is read from the file and not from a container's size stream, so the full
    // width comes through.
    EXPECT_EQ(call("pathSize", {path("wide.png")}), "40000x1");
    // Streams of different types share a container. The first part of the result is the byte count
    // of the JPEG, and the PDF type is written with a trailing space to make four characters.
    EXPECT_EQ(call("loadTwo", {path("photo.JPG"), path("doc.pdf")}), std::to_string(jpg.size()) + "|%PDF-1.4 body");
    EXPECT_EQ(call("loadTwo", {path("photo.JPG"), path("second.jpg")}),
              "Stream 'JPEG' already exists in the container");
    EXPECT_EQ(call("typed", {path("doc.pdf"), "PDF"}), "QuadChar requires exactly 4 characters");
    // A valid type that the container does not hold reads as empty text and is not an error.
    EXPECT_EQ(call("typed", {path("doc.pdf"), "JPEG"}), "");
    EXPECT_EQ(call("typed", {path("missing.png"), "PNGf"}), "Cannot open file: " + path("missing.png"));
    // A folder can exist and still not be read as a file, so it gives the same message as a
    // missing one.
    EXPECT_EQ(call("typed", {folder.string(), "FILE"}), "Cannot open file: " + folder.string());
    // A container never filled gives empty name, data and stream and a size of 0x0. The
    // three-letter type raises no error here, unlike in the typed call above, so the empty
    // container is noticed before the type is checked.
    EXPECT_EQ(call("empty", {}), "||0x0|");
    EXPECT_EQ(call("pathSize", {path("pic.png")}), "640x480");
    EXPECT_EQ(call("pathSize", {path("notes")}), "0x0");
}

TEST_F(ContainerProgram, ContainersFromCalculations) {
    // The key includes the quotes, since it is the calculation as the program passes it; the
    // answer is the text without them.
    host.texts["\"image:pic.png\""] = "image:pic.png";
    FakeContainer picture;
    picture.names = {"image:kept.png"};
    // Both streams are present to show the choice: reading without a type gives the PNG bytes,
    // although "FILE" sorts first in the map.
    picture.streams = {{"PNGf", "png bytes"}, {"FILE", "file bytes"}};
    picture.addImageSize(12, 34);
    host.boxes["$pic"] = picture;

    EXPECT_EQ(call("fetched", {"\"image:pic.png\""}), "pic.png|0x0||");  // a container holding the name alone
    // The "image:" prefix of a stored name is removed when the name is read, just as for the text
    // answer above.
    EXPECT_EQ(call("fetched", {"$pic"}), "kept.png|12x34|png bytes|file bytes");
    // This calculation is in neither map, so the answer has no usable kind.
    EXPECT_EQ(call("fetched", {"3/2"}), "Type mismatch: Expected a container or text.");
}

TEST_F(ContainerProgram, ShellChoosersAndMarkdown) {
    // The command is several lines with a blank one between them, and the output of both echo
    // lines is collected.
    EXPECT_EQ(call("shell", {"echo a\n\necho b", ""}), "a\nb\n");
    // The second argument is the folder the command runs in, which pwd prints back.
    EXPECT_EQ(call("shell", {"pwd", folder.string()}), folder.string() + "\n");
    // A nonzero exit code becomes a runtime error, and what the command had printed is kept in the
    // message.
    EXPECT_EQ(call("shell", {"printf 'x\\n'; exit 1", ""}), "Command failed with exit code: 1. Output: x\n");

    // Two answers for three dialogs: the file and folder choosers take one each, and the save
    // dialog finds the queue empty.
    host.chooserAnswers = {"/home/u/in.txt", "/home/u"};
    EXPECT_EQ(call("choose", {"Pick", "/start/here", "out.txt"}), "/home/u/in.txt|/home/u|");  // the save is cancelled
    // An assertion that stops the test, because the lines below index the three requests.
    ASSERT_EQ(host.requests.size(), 3u);
    EXPECT_EQ(host.requests[0].kind + host.requests[0].title + host.requests[0].start, "openPick/start/here");
    // select_directory is called with a title alone, so its start folder arrives empty.
    EXPECT_EQ(host.requests[1].kind + host.requests[1].title + host.requests[1].start, "folderPick");
    EXPECT_EQ(host.requests[2].kind + host.requests[2].start + "|" + host.requests[2].name, "save/start/here|out.txt");
    // The queue is still empty, so all three choosers return empty text and only the separators
    // remain.
    EXPECT_EQ(call("choose", {"Again", "", ""}), "||");

    EXPECT_EQ(call("snippet", {"# T"}), "<h1 id=\"toc_0\">T</h1>\n");
    zevtest::writeFile(folder / "themes/markdown/github/network.url", "https://cdn.test/gh.css");
    zevtest::writeFile(folder / "doc.md", "x");
    const std::string page = call("page", {folder.string(), path("doc.md"), "github,none", ""});
    // The address in network.url becomes the first stylesheet link and the custom css follows it;
    // the order matters because later rules override earlier ones of equal weight.
    EXPECT_NE(page.find("href='https://cdn.test/gh.css'>\n<link type='text/css' rel='stylesheet' href='my.css'>\n"),
              std::string::npos)
        << page;
    // With an output path the page goes to the file and the result is just "OK"; the file must
    // equal the page returned without one.
    EXPECT_EQ(call("page", {folder.string(), path("doc.md"), "github,none", path("out.html")}), "OK");
    EXPECT_EQ(zevtest::readFile(folder / "out.html"), page);
}

// Values and stacks no compiled program gives: the machine's own checks.
TEST_F(ContainerProgram, HostileStacksAndValues) {
    VirtualMachine machine;
    machine.reset();
    // Returns the message of the exception, or a marker when nothing was thrown, so that a missing
    // check shows up as a mismatch.
    const auto errorOf = [&](auto action) -> std::string {
        try {
            action();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(errorOf([&] { containerLoadFileBuiltin(machine, 0); }), "Stack underflow: 1 pc: 0");
    // The pushed path gets the next call past the underflow check, so that the variable index is
    // what fails.
    machine.push(textValue(path("x")));
    EXPECT_EQ(errorOf([&] { containerLoadFileBuiltin(machine, 3); }), "Invalid variable index - Container_LoadFile");
    EXPECT_EQ(errorOf([&] { containerGetDataBuiltin(machine, 3, false); }), "Invalid variable index - Container_GetData");
    EXPECT_EQ(errorOf([&] { containerGetFileNameBuiltin(machine, 3); }),
              "Invalid variable index - Container_GetFileName");

    // The file now exists, so the error below can only come from the container and not from
    // opening the file.
    zevtest::writeFile(path("x"), "bytes");
    RuntimeValue outside(CONTAINER);
    outside.intValue = 7;  // beyond the table
    EXPECT_EQ(errorOf([&] { containerLoadFile(machine, outside, path("x")); }), "Container not initialized");
    // Loading into a container with a bad index is an error, but reading from one just gives empty
    // data and a zero size.
    EXPECT_EQ(Container_GetData(machine, outside, ""), "");
    EXPECT_EQ(Get_ImageSize(machine, outside), (std::pair<int16_t, int16_t>{0, 0}));

    // An integer is neither a container nor a path, the two kinds the size can be taken from.
    machine.push(intValue(3));
    EXPECT_EQ(errorOf([&] { imageSizeBuiltin(machine); }), "Wrong datatype in Get_ImageSize");
    EXPECT_EQ(errorOf([&] { systemCommandBuiltin(machine, 0); }), "Invalid argument count - EXECSYS");

    hostServices = nullptr;
    RuntimeValue empty(CONTAINER);
    // Unlike 7 above, -1 stands for a container not made yet, so loading goes on to need the host,
    // and without one it reports that the instruction is not available.
    empty.intValue = -1;
    EXPECT_EQ(errorOf([&] { containerLoadFile(machine, empty, path("x")); }),
              "Instruction CONTAINER_LOADFILE is not available in this build");
}

}  // namespace
