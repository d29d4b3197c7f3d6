#pragma once
// The headless desktop that the plug-in and zevhost share (one shared library, so both see one desktop).
// Dialogs are finished requests answered from a queue that the host or a test fills; nothing ever blocks.
#include <cstdint>
#include <string>
#include <vector>

#define ZEVDESKTOP_API __attribute__((visibility("default")))

namespace zevdesktop {

// ---- Dialogs ---------------------------------------------------------------------------------------------------
// A request is a JSON object: "kind" (message, input, folder, open, save), "owner" (a window id or null),
// "caption" or "title", "text" or "prompt", "default", "name", "start", "options", "buttons" in display order
// as {"id": "ok"|"yes"|"no"|"cancel", "label": ...}. The request is recorded, and the answer is the next one
// queued, a JSON object {"button": ..., "text": ..., "paths": [...]}; with an empty queue the dialog was
// closed ({"button": "close"}). The lines of the file named by ZEV_UI_SCRIPT join the queue at first use.
ZEVDESKTOP_API std::string showDialog(const std::string& requestJson);
// Queues an answer; false (and nothing queued) when the text is not a JSON object.
ZEVDESKTOP_API bool queueDialogAnswer(const std::string& answerJson);
// The requests since the last call, one JSON text each.
ZEVDESKTOP_API std::vector<std::string> takeDialogLog();

// ---- Clipboard (UTF-16) ----------------------------------------------------------------------------------------
ZEVDESKTOP_API void setClipboardText(const std::u16string& text);
// False when the clipboard holds no text.
ZEVDESKTOP_API bool clipboardText(std::u16string& text);

// Forgets queued answers, the log and the clipboard (tests).
ZEVDESKTOP_API void resetDesktop();

// ---- Windows ---------------------------------------------------------------------------------------------------
// A model of the host's windows. Ids are never used twice in a run; 0 is no window. Message numbers keep their
// Windows values. Everything runs on the one thread that drives the desktop; messages are sent, never queued,
// except what the message loop takes from the event source.
using WindowId = uint64_t;
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};
struct Point {
    int32_t x = 0, y = 0;
};
using WindowProc = intptr_t (*)(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
using TimerProc = void (*)(WindowId window, uint32_t message, uintptr_t timerId, uint32_t time);

inline constexpr uint32_t WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                          WM_SIZE = 0x0005, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
                          WM_ERASEBKGND = 0x0014, WM_SETTINGCHANGE = 0x001A, WM_ACTIVATEAPP = 0x001C,
                          WM_SETCURSOR = 0x0020, WM_WINDOWPOSCHANGING = 0x0046, WM_WINDOWPOSCHANGED = 0x0047,
                          WM_NOTIFY = 0x004E, WM_DISPLAYCHANGE = 0x007E, WM_NCHITTEST = 0x0084,
                          WM_KEYDOWN = 0x0100, WM_COMMAND = 0x0111, WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200,
                          WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_SIZING = 0x0214,
                          WM_CAPTURECHANGED = 0x0215, WM_MOVING = 0x0216, WM_ENTERSIZEMOVE = 0x0231,
                          WM_EXITSIZEMOVE = 0x0232, WM_MOUSELEAVE = 0x02A3, WM_DPICHANGED = 0x02E0;
inline constexpr intptr_t HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2;
// WM_NOTIFY in this model: wParam the control id, lParam the notification code.
inline constexpr intptr_t NM_DBLCLK = -3;
inline constexpr uintptr_t VK_RETURN = 0x0D, VK_ESCAPE = 0x1B;

// A message number from its number or its WM_ name; false when neither.
ZEVDESKTOP_API bool messageNumber(const std::string& text, uint32_t& number);

// A window class; false when one of that name exists already.
ZEVDESKTOP_API bool registerWindowClass(const std::string& name, WindowProc procedure);
ZEVDESKTOP_API bool unregisterWindowClass(const std::string& name);

struct NewWindow {
    std::string className;  // empty: a host window with the layer's default procedure
    std::u16string title;
    WindowId parent = 0;    // a child's rect is in its parent's client area; a top-level window's on screen
    Rect rect;              // the client rectangle
    uint32_t controlId = 0;
    bool visible = false;
    bool topmost = false;
    bool layered = false;   // an overlay: alpha, paints recorded
    bool ours = true;       // false: another application's window
};
// Creates the window and sends it WM_CREATE (a class not registered: the default procedure); 0 when the parent
// is no window, the id is taken, WM_CREATE answers -1, or (for a layered window) `failNextOverlay` was called.
// id 0: the layer picks one.
ZEVDESKTOP_API WindowId createWindow(const NewWindow& window, WindowId id = 0);
// WM_DESTROY to the window, then its descendants; their timers and drop-target registrations end with them.
ZEVDESKTOP_API bool destroyWindow(WindowId window);
ZEVDESKTOP_API bool isWindow(WindowId window);
ZEVDESKTOP_API std::string windowClass(WindowId window);
ZEVDESKTOP_API std::u16string windowText(WindowId window);
ZEVDESKTOP_API void setWindowText(WindowId window, const std::u16string& text);
ZEVDESKTOP_API WindowId parentWindow(WindowId window);
ZEVDESKTOP_API WindowId rootWindow(WindowId window);
ZEVDESKTOP_API bool isOurs(WindowId window);
ZEVDESKTOP_API bool isVisible(WindowId window);
ZEVDESKTOP_API bool isTopmost(WindowId window);
ZEVDESKTOP_API uint32_t controlId(WindowId window);
// The child with that control id, or 0.
ZEVDESKTOP_API WindowId childWithId(WindowId parent, uint32_t controlId);
// The top-level windows, in id order.
ZEVDESKTOP_API std::vector<WindowId> topLevelWindows();
// Direct children in creation order.
ZEVDESKTOP_API std::vector<WindowId> childWindows(WindowId window);
// The client rectangle on screen; a child's is its parent's client origin plus its rectangle.
ZEVDESKTOP_API Rect clientRectOnScreen(WindowId window);
// The rectangle in the parent's client area (a top-level window: on screen).
ZEVDESKTOP_API Rect windowRect(WindowId window);
// The thread that made the window (another application's: 0); the calling thread's id.
ZEVDESKTOP_API unsigned long windowThreadId(WindowId window);
ZEVDESKTOP_API unsigned long currentThreadId();

// Moves and sizes the window (rect null: keeps them): WM_WINDOWPOSCHANGED, then WM_MOVE when it moved and WM_SIZE
// when its size changed, through its procedure. zOrder 1: topmost, 2: not topmost, 0: as it is.
inline constexpr int kKeepZOrder = 0, kTopmost = 1, kNotTopmost = 2;
ZEVDESKTOP_API bool setWindowPos(WindowId window, const Rect* rect, int zOrder, bool show);
ZEVDESKTOP_API bool showWindow(WindowId window, bool visible);

ZEVDESKTOP_API WindowProc windowProcedure(WindowId window);
// Replaces the procedure and answers the previous one (null when the window does not exist). Setting a
// procedure of the window's chain again unwinds the chain to it.
ZEVDESKTOP_API WindowProc setWindowProcedure(WindowId window, WindowProc procedure);
ZEVDESKTOP_API intptr_t sendMessage(WindowId window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
// WM_CLOSE destroys the window; everything else answers 0.
ZEVDESKTOP_API intptr_t defaultWindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
ZEVDESKTOP_API void setUserData(WindowId window, void* data);
ZEVDESKTOP_API void* userData(WindowId window);

// An overlay repaints at once: WM_PAINT, with the paint record emptied before; the procedure records its fill
// and its outline.
ZEVDESKTOP_API void invalidateWindow(WindowId window);
ZEVDESKTOP_API void paintFill(WindowId window, uint32_t rgb);     // rgb: 0xRRGGBB
ZEVDESKTOP_API void paintOutline(WindowId window, uint32_t rgb);
ZEVDESKTOP_API bool setLayeredAlpha(WindowId window, uint8_t alpha);
// The next layered window creation fails.
ZEVDESKTOP_API void failNextOverlay();

// The foreground window (any application's) and this thread's active window (ours only).
ZEVDESKTOP_API WindowId foregroundWindow();
ZEVDESKTOP_API WindowId activeWindow();
// Our top-level windows get WM_ACTIVATEAPP 1 or 0 when the foreground passes between ours and anything else.
ZEVDESKTOP_API bool setForegroundWindow(WindowId window);

// Radio buttons and check boxes.
ZEVDESKTOP_API void setChecked(WindowId window, bool checked);
ZEVDESKTOP_API bool isChecked(WindowId window);

// ---- Tree controls (class SysTreeView32) ----------------------------------------------------------------------
using TreeItem = uint64_t;
ZEVDESKTOP_API TreeItem treeInsert(WindowId tree, TreeItem parent, const std::u16string& text, uint32_t data);
ZEVDESKTOP_API void treeDeleteAll(WindowId tree);
// The children of `parent` (0: the roots), in order.
ZEVDESKTOP_API std::vector<TreeItem> treeChildren(WindowId tree, TreeItem parent);
ZEVDESKTOP_API uint32_t treeItemData(WindowId tree, TreeItem item);
ZEVDESKTOP_API std::u16string treeItemText(WindowId tree, TreeItem item);
ZEVDESKTOP_API bool treeIsExpanded(WindowId tree, TreeItem item);
ZEVDESKTOP_API void treeExpand(WindowId tree, TreeItem item, bool expanded);
ZEVDESKTOP_API TreeItem treeSelection(WindowId tree);
ZEVDESKTOP_API void treeSelect(WindowId tree, TreeItem item);
// The item carrying `data`, or 0.
ZEVDESKTOP_API TreeItem treeFindData(WindowId tree, uint32_t data);

// ---- Timers on virtual time ------------------------------------------------------------------------------------
// Answers the id (0 on failure). A timer without procedure sends WM_TIMER to its window. It dies with its window.
ZEVDESKTOP_API uintptr_t setTimer(WindowId window, uintptr_t id, uint32_t periodMs, TimerProc procedure);
ZEVDESKTOP_API bool killTimer(WindowId window, uintptr_t id);
// Advances virtual time, firing every timer as often as its period has passed, in time order.
ZEVDESKTOP_API void advanceTime(uint32_t milliseconds);
ZEVDESKTOP_API uint64_t virtualTime();

// ---- OLE and drag and drop -------------------------------------------------------------------------------------
inline constexpr int32_t S_OK = 0, S_FALSE = 1;
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002);
inline constexpr int32_t E_OUTOFMEMORY = static_cast<int32_t>(0x8007000E);
inline constexpr int32_t DRAGDROP_E_ALREADYREGISTERED = static_cast<int32_t>(0x80040101);
inline constexpr int32_t DRAGDROP_E_INVALIDHWND = static_cast<int32_t>(0x80040102);
inline constexpr int32_t DRAGDROP_E_NOTREGISTERED = static_cast<int32_t>(0x80040100);
inline constexpr uint32_t DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1;
enum class InterfaceId { unknown, dropTarget, other };

// S_OK the first time, S_FALSE after; each call needs its oleUninitialize.
ZEVDESKTOP_API int32_t oleInitialize();
ZEVDESKTOP_API void oleUninitialize();
ZEVDESKTOP_API int oleInitializeCount();

// What a drag carries: a file list, or none.
class DataObject {
  public:
    virtual ~DataObject() = default;
    // False when it carries no file list.
    virtual bool fileList(std::vector<std::u16string>& paths) const = 0;
};

class DropTarget {
  public:
    virtual int32_t QueryInterface(InterfaceId id, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual int32_t DragEnter(const DataObject* data, uint32_t keyState, Point point, uint32_t* effect) = 0;
    virtual int32_t DragOver(uint32_t keyState, Point point, uint32_t* effect) = 0;
    virtual int32_t DragLeave() = 0;
    virtual int32_t Drop(const DataObject* data, uint32_t keyState, Point point, uint32_t* effect) = 0;

  protected:
    ~DropTarget() = default;
};
// Holds a reference while registered. Fails after `failNextDragDrop` (E_OUTOFMEMORY), for a window that is none
// or one registered already.
ZEVDESKTOP_API int32_t registerDragDrop(WindowId window, DropTarget* target);
ZEVDESKTOP_API int32_t revokeDragDrop(WindowId window);
ZEVDESKTOP_API void failNextDragDrop();

// The host's drags: to the registered window under the point, topmost first (a window answering WM_NCHITTEST
// with HTTRANSPARENT is passed over). paths null: the drop carries no file list.
enum class DragAnswer { copy, none, noTarget };
ZEVDESKTOP_API DragAnswer dragEnter(Point point);
ZEVDESKTOP_API DragAnswer dragOver(Point point);
ZEVDESKTOP_API DragAnswer dragLeave();
ZEVDESKTOP_API DragAnswer drop(Point point, const std::vector<std::string>* paths);

// ---- System services -------------------------------------------------------------------------------------------
// The debugger output: standard error.
ZEVDESKTOP_API void debugOutput(const std::string& text);
// The system's message text for a status (as FormatMessage gives it); empty when there is none.
ZEVDESKTOP_API std::string statusText(int32_t status);

// ---- Message loop ----------------------------------------------------------------------------------------------
struct Message {
    WindowId window = 0;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};
// The host's source of messages for a modal loop: false when it has none left.
using EventSource = bool (*)(Message& message);
ZEVDESKTOP_API void setEventSource(EventSource source);
ZEVDESKTOP_API bool hasEventSource();
// The next message; false when the quit message comes (a posted quit first, then the source's end).
ZEVDESKTOP_API bool getMessage(Message& message);
ZEVDESKTOP_API void postQuitMessage();
// A posted quit that no loop has taken.
ZEVDESKTOP_API bool quitPending();
ZEVDESKTOP_API intptr_t dispatchMessage(const Message& message);
// The Control key as GetKeyState sees it while a message is handled.
ZEVDESKTOP_API void setControlKeyDown(bool down);
ZEVDESKTOP_API bool controlKeyDown();

// ---- What the host inspects ------------------------------------------------------------------------------------
// The model as one JSON line: time, foreground, active, ole, windows, overlays, timers, dropTargets, prefs.
ZEVDESKTOP_API std::string stateJson();
// Every code address the model still holds, described, for the host's check after a plug-in unloads.
struct CodeReference {
    const void* address;
    std::string what;
};
ZEVDESKTOP_API std::vector<CodeReference> codeReferences();

}  // namespace zevdesktop
