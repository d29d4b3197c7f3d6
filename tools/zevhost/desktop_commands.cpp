// zevhost's desktop: the host's windows, virtual time, drags and drops, the observer exports, the preferences
// window's loop, and the check that nothing of the plug-in stays in the host after it has shut down.
#include "host_session.h"

#include "call_arguments.h"
#include "error_stream.h"
#include "transcript_text.h"

#include "platform/fmsdk/fmhost.h"

#include <dlfcn.h>

#include <charconv>
#include <iostream>

namespace dz = zevdesktop;

namespace {

// The event source handed to the desktop is a plain function with no context argument, so
// loopEventSource finds its session here. The HostSession constructor sets it and the destructor
// clears it; a second session would take the place of the first.
HostSession* loopSession = nullptr;
// The observer callback has no context argument either; commandObserve stores the session's
// transcript here before it calls the plug-in.
FILE* observerTranscript = nullptr;

// Strips "\r" as well, so command lines with CRLF ends work. "  tick 5\r" has its first kept
// character at 2 and its last at 7, which gives substr(2, 6), "tick 5".
std::string trimmedLine(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// Reads the word as a whole 32-bit number and throws the usage text otherwise: for a missing or
// empty word, for trailing characters as in "12x", and for values out of range. Parsing into 64
// bits lets 3000000000 be read first and then refused by the range test instead of wrapping.
int32_t integerWord(const std::vector<std::string>& words, size_t index, const char* usage) {
  int64_t value = 0;
  if (index >= words.size()) throw ArgumentError(usage);
  const std::string& word = words[index];
  auto result = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || result.ec != std::errc() || result.ptr != word.data() + word.size() || value < INT32_MIN ||
      value > INT32_MAX)
    throw ArgumentError(usage);
  return static_cast<int32_t>(value);
}

// Window ids given in commands start at 1, because 0 stands for "no window", as in the result of
// prefsWindow.
dz::WindowId windowWord(const std::vector<std::string>& words, size_t index, const char* usage) {
  const int32_t id = integerWord(words, index, usage);
  if (id <= 0) throw ArgumentError(usage);
  return static_cast<dz::WindowId>(id);
}

// Called by the plug-in, possibly from inside the start call itself. Each report is one transcript
// line, flushed at once so that it is kept whatever the plug-in does next.
void observerCallback(double x, double y, double width, double height, double scale) {
  if (!observerTranscript) return;
  const std::string line = "observer x=" + fmhost::formatNumber(x) + " y=" + fmhost::formatNumber(y) +
                           " w=" + fmhost::formatNumber(width) + " h=" + fmhost::formatNumber(height) +
                           " scale=" + fmhost::formatNumber(scale);
  std::fputs(line.c_str(), observerTranscript);
  std::fputc('\n', observerTranscript);
  std::fflush(observerTranscript);
}

// The first top-level window of the class, or 0 when none is open. It is looked up afresh on each
// use, so no stale id is kept after the window closes.
dz::WindowId prefsWindow() {
  for (dz::WindowId window : dz::topLevelWindows())
    if (dz::windowClass(window) == "ZEV_PrefsWindow") return window;
  return 0;
}

}  // namespace

// A quote opens a quoted word only at the start of a word: a"b c" gives a"b and c". Inside quotes
// a backslash makes the next character literal, so "a \"b\"" c gives a "b" and c. Outside quotes a
// backslash is an ordinary character. A quoted "" yields an empty word, which callers see as
// present.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string word;
    if (text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        word += text[i++];
      }
      // This is also reached when the last quote was escaped, as in "abc\", because that quote
      // went into the word.
      if (i >= text.size()) throw ArgumentError("missing \" at the end of: " + text);
      ++i;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') word += text[i++];
    }
    words.push_back(word);
  }
  return words;
}

// Quit is tested before the next line is read, so no command is consumed after it. While a
// preferences window is open its loop takes lines from the same source, and those lines do not
// come back here.
void HostSession::runCommands() {
  std::string line;
  while (!dz::quitPending() && nextCommand_ && nextCommand_(line)) runCommand(line);
}

// Each branch reads and checks its words before it changes the desktop, so a malformed command
// leaves the windows as they were. Failures are thrown as ArgumentError and reported by
// runCommand.
void HostSession::commandWindow(const std::vector<std::string>& w) {
  const std::string verb = w.empty() ? "" : w[0];
  if (verb == "new") {
    const char* usage = "window new ID X Y W H [--other] [TITLE]";
    dz::NewWindow window;
    const dz::WindowId id = windowWord(w, 1, usage);
    const int32_t x = integerWord(w, 2, usage), y = integerWord(w, 3, usage);
    const int32_t width = integerWord(w, 4, usage), height = integerWord(w, 5, usage);
    size_t next = 6;
    // The option is recognised only directly after the height; anywhere later it is part of the
    // title.
    if (next < w.size() && w[next] == "--other") window.ours = false, ++next;
    std::string title;
    // Title words are joined with one blank, so runs of blanks survive only inside quotes. "window
    // new 5 10 20 300 200 My File" gives the rectangle 10,20,310,220 and the title "My File".
    for (; next < w.size(); ++next) title += (title.empty() ? "" : " ") + w[next];
    window.title = fmhost::utf8ToUtf16(title);
    window.rect = dz::Rect{x, y, x + width, y + height};
    window.visible = true;
    if (width < 0 || height < 0) throw ArgumentError(usage);
    if (!dz::createWindow(window, id)) throw ArgumentError("the window id " + w[1] + " has been used in this run");
  } else if (verb == "child") {
    const char* usage = "window child ID PARENT X Y W H CLASS";
    if (w.size() != 8) throw ArgumentError(usage);
    dz::NewWindow window;
    const dz::WindowId id = windowWord(w, 1, usage);
    window.parent = windowWord(w, 2, usage);
    const int32_t x = integerWord(w, 3, usage), y = integerWord(w, 4, usage);
    const int32_t width = integerWord(w, 5, usage), height = integerWord(w, 6, usage);
    if (width < 0 || height < 0) throw ArgumentError(usage);
    window.rect = dz::Rect{x, y, x + width, y + height};
    window.className = w[7];
    window.visible = true;
    // A child has no --other option; it takes its side from its parent.
    window.ours = dz::isOurs(window.parent);
    if (!dz::isWindow(window.parent)) throw ArgumentError("no window " + w[2]);
    if (!dz::createWindow(window, id)) throw ArgumentError("the window id " + w[1] + " has been used in this run");
  } else if (verb == "front") {
    if (w.size() != 2) throw ArgumentError("window front ID|none");
    // windowWord refuses 0, so "none" is the way to ask for no foreground window.
    const dz::WindowId id = w[1] == "none" ? 0 : windowWord(w, 1, "window front ID|none");
    if (!dz::setForegroundWindow(id)) throw ArgumentError("no top-level window " + w[1]);
  } else if (verb == "move" || verb == "resize") {
    const char* usage = verb == "move" ? "window move ID X Y" : "window resize ID W H";
    if (w.size() != 4) throw ArgumentError(usage);
    const dz::WindowId id = windowWord(w, 1, usage);
    const int32_t a = integerWord(w, 2, usage), b = integerWord(w, 3, usage);
    if (!dz::isWindow(id)) throw ArgumentError("no window " + w[1]);
    dz::Rect r = dz::windowRect(id);
    if (verb == "move") {
      // Moving keeps the size and resizing keeps the top left corner. A window at 10,20,110,70
      // moved to 0 0 becomes 0,0,100,50; resized to 300 200 instead, it becomes 10,20,310,220.
      r = dz::Rect{a, b, a + r.width(), b + r.height()};
    } else {
      if (a < 0 || b < 0) throw ArgumentError(usage);
      r.right = r.left + a;
      r.bottom = r.top + b;
    }
    dz::setWindowPos(id, &r, dz::kKeepZOrder, false);
  } else if (verb == "show" || verb == "hide") {
    // The word count is tested first, so w[1] is read only when it exists. Words too many or too
    // few and a refused showWindow end in the same message.
    if (w.size() != 2 || !dz::showWindow(windowWord(w, 1, "window show|hide ID"), verb == "show"))
      throw ArgumentError("window show|hide ID of a window");
  } else if (verb == "send") {
    uint32_t message = 0;
    if (w.size() != 3 || !dz::messageNumber(w[2], message)) throw ArgumentError("window send ID MSG");
    const dz::WindowId id = windowWord(w, 1, "window send ID MSG");
    if (!dz::isWindow(id)) throw ArgumentError("no window " + w[1]);
    dz::sendMessage(id, message);
  } else if (verb == "close") {
    if (w.size() != 2) throw ArgumentError("window close ID");
    const dz::WindowId id = windowWord(w, 1, "window close ID");
    if (!dz::isWindow(id)) throw ArgumentError("no window " + w[1]);
    // Only sends the message; nothing here destroys the window, which is left to whatever handles
    // WM_CLOSE.
    dz::sendMessage(id, dz::WM_CLOSE);
  } else {
    throw ArgumentError("window takes new, child, front, move, resize, show, hide, send or close");
  }
}

void HostSession::commandDrag(const std::string& command, const std::vector<std::string>& w) {
  const char* usage = command == "drop" ? "drop X Y [PATH...]" : "drag enter|over|leave X Y";
  // Index of the X word: a drag has its verb in front of the point, a drop starts with the point.
  size_t at = command == "drop" ? 0 : 1;
  const std::string verb = command == "drop" ? "drop" : (w.empty() ? "" : w[0]);
  if (command == "drag" && verb != "enter" && verb != "over" && verb != "leave") throw ArgumentError(usage);
  // Both numbers are required for "leave" too, although dragLeave takes no point.
  const dz::Point point{integerWord(w, at, usage), integerWord(w, at + 1, usage)};
  dz::DragAnswer answer;
  if (verb == "enter") {
    answer = dz::dragEnter(point);
  } else if (verb == "over") {
    answer = dz::dragOver(point);
  } else if (verb == "leave") {
    answer = dz::dragLeave();
  } else {
    // The two integerWord calls above have thrown if there were fewer than two words, so begin() +
    // 2 is in range. Without paths a null pointer is passed rather than an empty list, which keeps
    // a drop without files distinct.
    std::vector<std::string> paths(w.begin() + 2, w.end());
    answer = dz::drop(point, paths.empty() ? nullptr : &paths);
  }
  print(answer == dz::DragAnswer::copy ? "effect=copy" : answer == dz::DragAnswer::none ? "effect=none" : "no target");
}

void HostSession::commandObserve(const std::string& rest) {
  const char* name = rest == "start"   ? "ZEV_StartObservingFrontWindow"
                     : rest == "stop"  ? "ZEV_StopObservingFrontWindow"
                     : rest == "rebind" ? "ZEV_RebindToCurrentFrontWindow"
                                        : nullptr;
  if (!name) throw ArgumentError("observe takes start, stop or rebind");
  void* symbol = dlsym(module_, name);
  // A plug-in without the export ends the command here, before the observer's transcript is
  // touched.
  if (!symbol) throw ArgumentError(std::string("the plug-in has no ") + name);
  // Set before the call, so a report made while start is still running already has somewhere to
  // go.
  observerTranscript = transcript_;
  int answer;
  if (rest == "start") {
    using Start = int (*)(void (*)(double, double, double, double, double));
    // dlsym gives an untyped address, so the compiler cannot check this signature. It must match
    // the plug-in's export: a callback of five doubles in, an int out. Stop and rebind take no
    // arguments.
    answer = reinterpret_cast<Start>(symbol)(observerCallback);
  } else {
    answer = reinterpret_cast<int (*)()>(symbol)();
  }
  print("rc=" + std::to_string(answer));
}

bool HostSession::prefsCommand(const std::vector<std::string>& w, dz::Message& message) {
  const dz::WindowId main = prefsWindow();
  if (!main) throw ArgumentError("no preferences window is open");
  // Control 2 is the tree. The same number goes out as wParam of the double-click notification
  // below.
  const dz::WindowId tree = dz::childWithId(main, 2);
  const std::string verb = w.empty() ? "" : w[0];
  // Turns the words from `at` on into a tree item. F may be left out or given as -1, which both
  // mean the package itself; the expand and collapse commands accept no F at all.
  auto itemData = [&](size_t at, bool functionAllowed) {
    const char* usage = "prefs select|dblclick P [F], prefs expand|collapse P";
    const int32_t package = integerWord(w, at, usage);
    int32_t function = -1;
    if (functionAllowed && w.size() > at + 1) function = integerWord(w, at + 1, usage);
    if (w.size() > at + (functionAllowed ? 2 : 1) || package < 0 || package > 0xFFFF || function < -1 ||
        function >= 0xFFFF)
      throw ArgumentError(usage);
    // The item's key has the package in the high 16 bits and the function plus one in the low 16,
    // so low bits of 0 mean the package itself. "2 3" gives 0x00020004 and "2" gives 0x00020000.
    // The limits above keep both halves from overflowing: the largest function, 0xFFFE, becomes
    // 0xFFFF.
    const uint32_t data = static_cast<uint32_t>(package) << 16 | static_cast<uint32_t>(function + 1);
    const dz::TreeItem item = dz::treeFindData(tree, data);
    if (!item) throw ArgumentError("the tree has no item " + std::to_string(package) +
                                   (function >= 0 ? " " + std::to_string(function) : ""));
    return item;
  };
  // Filled in before the verb is known. Where the method returns false or throws, the message must
  // not be used; nextLoopMessage replaces it with an empty one.
  message = dz::Message{main, dz::WM_NULL, 0, 0};
  if (verb == "click" && w.size() == 2 && (w[1] == "close" || w[1] == "fm" || w[1] == "zev")) {
    const uint32_t id = w[1] == "close" ? 100 : w[1] == "fm" ? 201 : 202;
    if (id != 100) {  // an automatic radio button checks itself and unchecks its group
      // Done before the command message goes out, so a handler that reads the buttons sees the new
      // choice.
      dz::setChecked(dz::childWithId(main, 201), id == 201);
      dz::setChecked(dz::childWithId(main, 202), id == 202);
    }
    message.message = dz::WM_COMMAND;
    message.wParam = id;
    return true;
  }
  if (verb == "select") {
    dz::treeSelect(tree, itemData(1, true));
    return false;
  }
  if (verb == "dblclick") {
    // The notification carries only the control's number and the code, not the item, so the item
    // has to be selected first for the handler to find it.
    dz::treeSelect(tree, itemData(1, true));
    message.message = dz::WM_NOTIFY;
    message.wParam = 2;
    message.lParam = dz::NM_DBLCLK;
    return true;
  }
  if (verb == "expand" || verb == "collapse") {
    dz::treeExpand(tree, itemData(1, false), verb == "expand");
    return false;
  }
  if (verb == "key" && w.size() == 2 && (w[1] == "return" || w[1] == "escape" || w[1] == "ctrl+c")) {
    message.message = dz::WM_KEYDOWN;
    message.wParam = w[1] == "return" ? dz::VK_RETURN : w[1] == "escape" ? dz::VK_ESCAPE : 'C';
    // Ctrl+C is the key message for 'C' plus this separate state. The state has to last until the
    // message has been dispatched, so the callers clear it afterwards.
    dz::setControlKeyDown(w[1] == "ctrl+c");
    return true;
  }
  if (verb == "resize" && w.size() == 3) {
    const int32_t width = integerWord(w, 1, "prefs resize W H"), height = integerWord(w, 2, "prefs resize W H");
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) throw ArgumentError("prefs resize W H");
    dz::Rect r = dz::windowRect(main);
    r.right = r.left + width;
    r.bottom = r.top + height;
    dz::setWindowPos(main, &r, dz::kKeepZOrder, false);
    return false;
  }
  if (verb == "closebox" && w.size() == 1) {
    message.message = dz::WM_CLOSE;
    return true;
  }
  if (verb == "quit" && w.size() == 1) {
    // Nothing is sent to the window. The pending quit also stops runCommands before it reads
    // another line.
    dz::postQuitMessage();
    return false;
  }
  if (verb == "show" && w.size() == 1) {
    printPrefsWindow();
    return false;
  }
  throw ArgumentError(
      "prefs takes click close|fm|zev, select P [F], dblclick P [F], expand|collapse P, key return|escape|ctrl+c, "
      "resize W H, closebox, quit or show");
}

// Called from prefsCommand after it has found the window, so no test for 0 is needed here.
void HostSession::printPrefsWindow() {
  const dz::WindowId main = prefsWindow();
  const dz::Rect client = dz::windowRect(main);
  print("window \"" + cEscaped(fmhost::utf16ToUtf8(dz::windowText(main))) + "\" " + std::to_string(client.width()) +
        "x" + std::to_string(client.height()) + (dz::isTopmost(main) ? " topmost" : ""));
  for (dz::WindowId control : dz::childWindows(main)) {
    const dz::Rect r = dz::windowRect(control);
    print(dz::windowClass(control) + " " + std::to_string(dz::controlId(control)) + " " + std::to_string(r.left) +
          "," + std::to_string(r.top) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height()) +
          (dz::isChecked(control) ? " checked" : "") + " \"" +
          cEscaped(fmhost::utf16ToUtf8(dz::windowText(control))) + "\"");
    // Only the tree control has more lines below its own.
    if (dz::windowClass(control) != "SysTreeView32") continue;
    const dz::TreeItem selected = dz::treeSelection(control);
    for (dz::TreeItem root : dz::treeChildren(control, 0)) {
      const bool expanded = dz::treeIsExpanded(control, root);
      // Packages get "- " when expanded and "+ " when collapsed. The items of a collapsed package
      // are left out, so a selection inside it does not show in the listing.
      print(std::string("  ") + (expanded ? "- " : "+ ") + cEscaped(fmhost::utf16ToUtf8(dz::treeItemText(control, root))) +
            (root == selected ? " [selected]" : ""));
      if (!expanded) continue;
      for (dz::TreeItem item : dz::treeChildren(control, root))
        print("      " + cEscaped(fmhost::utf16ToUtf8(dz::treeItemText(control, item))) +
              (item == selected ? " [selected]" : ""));
    }
  }
}

bool HostSession::loopEventSource(dz::Message& message) {
  return loopSession && loopSession->nextLoopMessage(message);
}

// The preferences loop's next message: a window command of the source becomes one; any other command runs here,
// inside the loop, and gives an empty message so the loop looks at its window again.
bool HostSession::nextLoopMessage(dz::Message& message) {
  // Clears what "key ctrl+c" set for the previous message, which the loop has dispatched by now,
  // so Ctrl does not stay down for later keys.
  dz::setControlKeyDown(false);
  std::string raw;
  for (;;) {
    if (!nextCommand_ || !nextCommand_(raw)) {
      // The first time the source is empty, the window is asked to close, so a script that forgets
      // to close it still ends. If the loop asks again after that, it gets false. It gets false at
      // once when there is no window to close.
      if (commandsRanOut_) return false;
      commandsRanOut_ = true;
      message = dz::Message{prefsWindow(), dz::WM_CLOSE, 0, 0};
      return message.window != 0;
    }
    const std::string line = trimmedLine(raw);
    // Skipped here instead of in runCommand, so blank lines and comments do not wake the loop with
    // an empty message.
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find_first_of(" \t");
    const std::string command = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : trimmedLine(line.substr(blank));
    // The preferences call has not returned yet, so starting or ending the plug-in here would
    // happen underneath its own running code.
    if (command == "init" || command == "shutdown") {
      complain("'" + command + "' is refused while the preferences window is open");
      continue;
    }
    if (command == "prefs" && !rest.empty()) {
      try {
        // The message is handed back for the loop to dispatch; runCommand would dispatch it
        // itself. A bare "prefs" does not come this way and goes to runCommand below.
        if (!prefsCommand(splitWords(rest), message)) message = dz::Message{};
      } catch (const std::exception& e) {
        // The caller is the window's loop, not the command reader, so errors are reported here and
        // do not pass up through it. The message may be half filled by then and is emptied.
        complain("prefs: " + std::string(e.what()));
        message = dz::Message{};
      }
      return true;
    }
    runCommand(line);
    message = dz::Message{};
    return true;
  }
}

// Needs the plug-in still mapped, because dladdr resolves addresses only in loaded modules. unload
// therefore calls it after the shutdown and before dlclose.
void HostSession::checkLeaks() {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(entry_), &self)) return;
  for (const dz::CodeReference& reference : dz::codeReferences()) {
    Dl_info info{};
    // Two addresses belong to the same module when their base addresses are equal; the plug-in's
    // base comes from its entry point. Null references are passed over.
    if (reference.address && dladdr(reference.address, &info) && info.dli_fbase == self.dli_fbase) {
      freshLine() << "LEAK: " << reference.what << " points into the plug-in" << std::endl;
      leakFound_ = true;
    }
  }
  if (const int count = dz::oleInitializeCount()) {
    freshLine() << "LEAK: OLE initialised " << count << " more time(s) than uninitialised" << std::endl;
    leakFound_ = true;
  }
}

void setLoopSession(HostSession* session) { loopSession = session; }
