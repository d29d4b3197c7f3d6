// The window model of the headless desktop: windows with their procedures, overlays, timers on virtual time,
// drop targets, the OLE count and the modal loop's event source.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "common/utf8_decoder.h"
#include "common/utf8_encoder.h"
#include "platform/desktop/desktop.h"

namespace zevdesktop {
namespace {

// One item of a tree control. The items of a tree sit in a flat list in insertion order and are
// linked only by parent, where 0 marks a top-level item.
struct TreeNode {
    TreeItem item = 0;
    TreeItem parent = 0;
    std::u16string text;
    uint32_t data = 0;
    bool expanded = false;
};

struct Window {
    WindowId id = 0;
    std::string className;
    std::u16string title;
    WindowId parent = 0;
    // Relative to the parent's rectangle, or to the screen for a top-level window.
    // clientRectOnScreen adds up the offsets.
    Rect rect;
    uint32_t controlId = 0;
    bool visible = false;
    bool topmost = false;
    bool layered = false;
    // False for a window that plays another program's. Such a window gets thread id 0 and no
    // WM_ACTIVATEAPP.
    bool ours = true;
    bool checked = false;
    unsigned long threadId = 0;
    uint64_t zOrder = 0;  // larger: above
    std::vector<WindowProc> procedures;  // the window's own first, subclasses above it
    void* userData = nullptr;
    int alpha = 255;
    // Stays false until the first WM_PAINT, and stateJson then reports an overlay's colour as
    // null.
    bool painted = false;
    uint32_t fill = 0;
    bool hasOutline = false;
    uint32_t outline = 0;
    std::vector<TreeNode> tree;
    // 0 means nothing is selected. Item numbers start at 1, so 0 cannot match a real item.
    TreeItem selection = 0;
};

struct Timer {
    WindowId window = 0;
    uintptr_t id = 0;
    uint32_t period = 0;
    // The virtual time of the next firing, in the same milliseconds as Desktop::now.
    uint64_t due = 0;
    TimerProc procedure = nullptr;
};

struct Desktop {
    std::map<WindowId, Window> windows;
    // Ids stay here after their windows are destroyed, so an old id cannot come to mean a new
    // window.
    std::set<WindowId> usedIds;
    std::map<std::string, WindowProc> classes;
    WindowId nextId = 0x10000;
    uint64_t nextZ = 1;
    TreeItem nextItem = 1;
    WindowId foreground = 0;
    WindowId active = 0;
    std::vector<Timer> timers;
    uint64_t now = 0;
    int oleCount = 0;
    std::map<WindowId, DropTarget*> dropTargets;
    // One-shot switches: the next layered window or the next drop registration fails, and that
    // failure clears the switch.
    bool failOverlay = false;
    bool failDragDrop = false;
    // The target under the current drag and its window. Both are set and cleared together, and no
    // extra reference is taken, so whoever removes the registration must clear them too.
    DropTarget* dragTarget = nullptr;
    WindowId dragWindow = 0;
    EventSource source = nullptr;
    bool quit = false;
    bool control = false;
};

Desktop& desk() {
    static Desktop instance;
    return instance;
}

// Gives null for an unknown id, including 0. A map node keeps its address while other windows come
// and go, so the pointer holds until this very window is erased. Window procedures may destroy
// windows, so look the id up again after sending a message.
Window* find(WindowId id) {
    auto found = desk().windows.find(id);
    return found == desk().windows.end() ? nullptr : &found->second;
}

const struct {
    const char* name;
    uint32_t number;
} messageNames[] = {
    {"WM_NULL", WM_NULL}, {"WM_CREATE", WM_CREATE}, {"WM_DESTROY", WM_DESTROY}, {"WM_MOVE", WM_MOVE},
    {"WM_SIZE", WM_SIZE}, {"WM_PAINT", WM_PAINT}, {"WM_CLOSE", WM_CLOSE}, {"WM_QUIT", WM_QUIT},
    {"WM_ERASEBKGND", WM_ERASEBKGND}, {"WM_SETTINGCHANGE", WM_SETTINGCHANGE}, {"WM_ACTIVATEAPP", WM_ACTIVATEAPP},
    {"WM_SETCURSOR", WM_SETCURSOR}, {"WM_WINDOWPOSCHANGING", WM_WINDOWPOSCHANGING},
    {"WM_WINDOWPOSCHANGED", WM_WINDOWPOSCHANGED}, {"WM_NOTIFY", WM_NOTIFY}, {"WM_DISPLAYCHANGE", WM_DISPLAYCHANGE},
    {"WM_NCHITTEST", WM_NCHITTEST}, {"WM_KEYDOWN", WM_KEYDOWN}, {"WM_COMMAND", WM_COMMAND}, {"WM_TIMER", WM_TIMER},
    {"WM_MOUSEMOVE", WM_MOUSEMOVE}, {"WM_LBUTTONDOWN", WM_LBUTTONDOWN}, {"WM_LBUTTONUP", WM_LBUTTONUP},
    {"WM_SIZING", WM_SIZING}, {"WM_CAPTURECHANGED", WM_CAPTURECHANGED}, {"WM_MOVING", WM_MOVING},
    {"WM_ENTERSIZEMOVE", WM_ENTERSIZEMOVE}, {"WM_EXITSIZEMOVE", WM_EXITSIZEMOVE}, {"WM_MOUSELEAVE", WM_MOUSELEAVE},
    {"WM_DPICHANGED", WM_DPICHANGED},
};

// The descendants of a window, the window first.
void collectTree(WindowId id, std::vector<WindowId>& out) {
    out.push_back(id);
    for (const auto& [childId, child] : desk().windows)
        if (child.parent == id) collectTree(childId, out);
}

// Left and top belong to the rectangle, right and bottom do not: with left 0 and right 100, x = 99
// is inside and x = 100 is outside. Neighbouring windows therefore never both claim a shared edge.
bool contains(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The registered window under the point: topmost windows first, then the ones above.
WindowId dropWindowAt(Point point) {
    std::vector<const Window*> candidates;
    for (const auto& [id, target] : desk().dropTargets) {
        const Window* w = find(id);
        if (w && w->visible && contains(clientRectOnScreen(id), point)) candidates.push_back(w);
    }
    // Ranks by the top-level windows first, since a child has no standing of its own against
    // another root. Two candidates under one root tie on zOrder, and the larger id goes first;
    // with automatic ids that puts a child ahead of its parent, which had to exist before it.
    std::sort(candidates.begin(), candidates.end(), [](const Window* a, const Window* b) {
        const Window* ra = find(rootWindow(a->id));
        const Window* rb = find(rootWindow(b->id));
        if (ra->topmost != rb->topmost) return ra->topmost;
        return ra->zOrder != rb->zOrder ? ra->zOrder > rb->zOrder : a->id > b->id;
    });
    // Each candidate may answer HTTRANSPARENT to let the point fall through to the next. The point
    // travels packed, y in the high 16 bits and x in the low: (300, 200) becomes 0x00C8012C.
    for (const Window* w : candidates)
        if (sendMessage(w->id, WM_NCHITTEST, 0,
                        static_cast<intptr_t>((static_cast<uint32_t>(point.y) << 16) | (point.x & 0xFFFF))) !=
            HTTRANSPARENT)
            return w->id;
    return 0;
}

// A negative status is a failure and overrides the effect. Otherwise only the copy bit counts, so
// a target that offers some other effect is reported as none.
DragAnswer answerOf(int32_t status, uint32_t effect) {
    if (status < 0) return DragAnswer::none;
    return (effect & DROPEFFECT_COPY) ? DragAnswer::copy : DragAnswer::none;
}

class FileDrop : public DataObject {
  public:
    // A null pointer means the drag carries no file list at all, which differs from a list with no
    // entries: the first makes fileList return false, the second makes it succeed with an empty
    // result.
    explicit FileDrop(const std::vector<std::string>* paths) : has_(paths != nullptr) {
        if (paths)
            for (const std::string& p : *paths) paths_.push_back(utf8ToUtf16Skipping(p));
    }
    bool fileList(std::vector<std::u16string>& paths) const override {
        if (!has_) return false;
        paths = paths_;
        return true;
    }

  private:
    // A bad sequence (see decodeUtf8At) is left out.
    static std::u16string utf8ToUtf16Skipping(const std::string& text) { return decodeUtf8ToUtf16(text, true); }
    bool has_;
    std::vector<std::u16string> paths_;
};

std::string utf8Of(const std::u16string& text) { return encodeUtf16AsUtf8(text, false); }

std::string hexColor(uint32_t rgb) {
    // Six digits and the terminator need seven characters. The mask keeps the number to six
    // digits, so 0x1FF8000 prints as FF8000.
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb & 0xFFFFFF);
    return text;
}

nlohmann::json rectJson(const Rect& r) { return {{"x", r.left}, {"y", r.top}, {"w", r.width()}, {"h", r.height()}}; }

// Builds one level and calls itself for each item's children, rescanning the flat list every time.
// Siblings come out in insertion order. The keys selected and children appear only when they
// apply, and expanded only on top-level items, so a reader must allow for their absence.
nlohmann::json treeJson(const Window& tree, TreeItem parent) {
    nlohmann::json items = nlohmann::json::array();
    for (const TreeNode& node : tree.tree) {
        if (node.parent != parent) continue;
        nlohmann::json item{{"text", utf8Of(node.text)}, {"data", node.data}};
        if (parent == 0) item["expanded"] = node.expanded;
        if (tree.selection == node.item) item["selected"] = true;
        nlohmann::json children = treeJson(tree, node.item);
        if (!children.empty()) item["children"] = children;
        items.push_back(item);
    }
    return items;
}

}  // namespace

// Tries the table of names first, then a number. Base 0 lets the prefix choose the notation: 16,
// 0x10 and 020 all give 16. On failure the output is left untouched.
bool messageNumber(const std::string& text, uint32_t& number) {
    for (const auto& m : messageNames)
        if (text == m.name) {
            number = m.number;
            return true;
        }
    // Without this check an empty text would end at its terminator and pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // Refuses trailing characters and values beyond 32 bits. A leading minus needs its own test
    // because strtoul accepts it and wraps the value round.
    if (*end != '\0' || value > 0xFFFFFFFFul || text[0] == '-') return false;
    number = static_cast<uint32_t>(value);
    return true;
}

bool registerWindowClass(const std::string& name, WindowProc procedure) {
    if (name.empty() || !procedure) return false;
    // emplace does not overwrite, so a name that is already registered keeps its first procedure
    // and the call returns false.
    return desk().classes.emplace(name, procedure).second;
}

// Existing windows of the class keep working with the procedure they were given, because each
// holds its own pointer to it.
bool unregisterWindowClass(const std::string& name) { return desk().classes.erase(name) > 0; }

// Makes the window known first and then sends WM_CREATE, so the procedure can already look itself
// up. Pass id 0 for an automatic id; an explicit id is refused if it was ever used. Every refusal
// returns 0: an unknown parent, a planned overlay failure, a used id, or -1 from WM_CREATE.
WindowId createWindow(const NewWindow& window, WindowId id) {
    Desktop& d = desk();
    WindowProc procedure = defaultWindowProc;
    if (!window.className.empty()) {
        auto found = d.classes.find(window.className);
        if (found != d.classes.end()) procedure = found->second;  // system controls and the host's own: default
    }
    if (window.parent != 0 && !find(window.parent)) return 0;
    // Only a layered window uses up the planned failure. Ordinary windows created in between leave
    // it waiting.
    if (window.layered && d.failOverlay) {
        d.failOverlay = false;
        return 0;
    }
    if (id == 0) {
        while (d.usedIds.count(d.nextId)) ++d.nextId;
        id = d.nextId++;
    } else if (d.usedIds.count(id)) {
        return 0;
    }
    d.usedIds.insert(id);
    Window w;
    w.id = id;
    w.className = window.className;
    w.title = window.title;
    w.parent = window.parent;
    w.rect = window.rect;
    w.controlId = window.controlId;
    w.visible = window.visible;
    w.topmost = window.topmost;
    w.layered = window.layered;
    w.ours = window.ours;
    w.threadId = window.ours ? currentThreadId() : 0;
    w.zOrder = d.nextZ++;
    w.procedures.push_back(procedure);
    d.windows.emplace(id, std::move(w));
    // The full destroyWindow is used here because the procedure may already have made children,
    // timers or a drop registration before it refused.
    if (sendMessage(id, WM_CREATE) == -1) {
        destroyWindow(id);
        return 0;
    }
    return id;
}

bool destroyWindow(WindowId window) {
    Desktop& d = desk();
    if (!find(window)) return false;
    // The ids are gathered before any message goes out, parent ahead of children. All WM_DESTROY
    // messages are sent while the windows that remain can still be queried; the records go only in
    // the second loop.
    std::vector<WindowId> doomed;
    collectTree(window, doomed);
    for (WindowId id : doomed)
        if (find(id)) sendMessage(id, WM_DESTROY);
    for (WindowId id : doomed) {
        std::erase_if(d.timers, [id](const Timer& t) { return t.window == id; });
        auto target = d.dropTargets.find(id);
        if (target != d.dropTargets.end()) {
            // The entry leaves the map before Release, which may end the target's life, so no
            // lookup can find a released pointer. A drag over this window is forgotten without a
            // DragLeave.
            DropTarget* held = target->second;
            d.dropTargets.erase(target);
            if (d.dragWindow == id) d.dragTarget = nullptr, d.dragWindow = 0;
            held->Release();
        }
        if (d.foreground == id) d.foreground = 0;
        if (d.active == id) d.active = 0;
        d.windows.erase(id);
    }
    return true;
}

bool isWindow(WindowId window) { return find(window) != nullptr; }
std::string windowClass(WindowId window) { return find(window) ? find(window)->className : std::string(); }
std::u16string windowText(WindowId window) { return find(window) ? find(window)->title : std::u16string(); }
void setWindowText(WindowId window, const std::u16string& text) {
    if (Window* w = find(window)) w->title = text;
}
WindowId parentWindow(WindowId window) { return find(window) ? find(window)->parent : 0; }
// Climbs until a window has no existing parent. A top-level window is its own root, and an unknown
// id gives 0.
WindowId rootWindow(WindowId window) {
    Window* w = find(window);
    if (!w) return 0;
    while (w->parent && find(w->parent)) w = find(w->parent);
    return w->id;
}
bool isOurs(WindowId window) { return find(window) && find(window)->ours; }
bool isVisible(WindowId window) { return find(window) && find(window)->visible; }
bool isTopmost(WindowId window) { return find(window) && find(window)->topmost; }
uint32_t controlId(WindowId window) { return find(window) ? find(window)->controlId : 0; }

// If several children share a control id, the one with the lowest window id is returned, as the
// map is ordered by window id.
WindowId childWithId(WindowId parent, uint32_t id) {
    for (const auto& [childId, child] : desk().windows)
        if (child.parent == parent && child.controlId == id) return childId;
    return 0;
}

std::vector<WindowId> topLevelWindows() { return childWindows(0); }

std::vector<WindowId> childWindows(WindowId window) {
    std::vector<WindowId> children;
    for (const auto& [childId, child] : desk().windows)
        if (child.parent == window) children.push_back(childId);
    return children;
}

Rect clientRectOnScreen(WindowId window) {
    Window* w = find(window);
    if (!w) return {};
    Rect r = w->rect;
    // Each ancestor's left and top shift the whole rectangle: a child at left 20 in a parent at
    // left 100 starts at 120 on screen. A top-level window has parent 0, which is not found, so
    // its own rectangle is returned unchanged.
    for (Window* p = find(w->parent); p; p = find(p->parent)) {
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
    }
    return r;
}

Rect windowRect(WindowId window) { return find(window) ? find(window)->rect : Rect{}; }

unsigned long windowThreadId(WindowId window) { return find(window) ? find(window)->threadId : 0; }
// Asks the kernel directly, so no C library wrapper for gettid is needed.
unsigned long currentThreadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

// Applies every change first, then reports it: WM_WINDOWPOSCHANGED each time, WM_MOVE and WM_SIZE
// only for what really differs. A null rect keeps the place and size, and show can reveal a window
// but not hide it. The result is true even if a handler destroys the window on the way.
bool setWindowPos(WindowId window, const Rect* rect, int zOrder, bool show) {
    Window* w = find(window);
    if (!w) return false;
    // Becoming topmost also raises the window above earlier ones. Giving up topmost below leaves
    // zOrder as it is.
    if (zOrder == kTopmost) w->topmost = true, w->zOrder = desk().nextZ++;
    if (zOrder == kNotTopmost) w->topmost = false;
    if (show) w->visible = true;
    const Rect before = w->rect;
    if (rect) w->rect = *rect;
    // A copy, because a handler may move or destroy the window between the messages. Both later
    // messages then still describe this call's change.
    const Rect after = w->rect;
    sendMessage(window, WM_WINDOWPOSCHANGED);
    // The handler may have destroyed the window, so it is looked up again before each further
    // message.
    if (!find(window)) return true;
    if (after.left != before.left || after.top != before.top)
        sendMessage(window, WM_MOVE, 0,
                    static_cast<intptr_t>((static_cast<uint32_t>(after.top & 0xFFFF) << 16) | (after.left & 0xFFFF)));
    if (!find(window)) return true;
    // Height goes in the high 16 bits and width in the low, so 640 by 480 is sent as 0x01E00280.
    if (after.width() != before.width() || after.height() != before.height())
        sendMessage(window, WM_SIZE, 0,
                    static_cast<intptr_t>((static_cast<uint32_t>(after.height() & 0xFFFF) << 16) |
                                          (after.width() & 0xFFFF)));
    return true;
}

bool showWindow(WindowId window, bool visible) {
    Window* w = find(window);
    if (!w) return false;
    w->visible = visible;
    return true;
}

WindowProc windowProcedure(WindowId window) {
    Window* w = find(window);
    return w ? w->procedures.back() : nullptr;
}

// Serves both to subclass and to undo it. A new procedure goes on top of the chain; one already in
// the chain becomes the top again and everything above it is dropped. With A, B, C in place,
// setting A leaves only A and returns C.
WindowProc setWindowProcedure(WindowId window, WindowProc procedure) {
    Window* w = find(window);
    if (!w || !procedure) return nullptr;
    WindowProc previous = w->procedures.back();
    auto found = std::find(w->procedures.begin(), w->procedures.end(), procedure);
    if (found != w->procedures.end())
        w->procedures.erase(found + 1, w->procedures.end());
    else
        w->procedures.push_back(procedure);
    return previous;
}

// Calls the top procedure directly, so the handler has finished when this returns. The chain has
// at least one entry: createWindow puts it there and setWindowProcedure keeps it. A message to an
// unknown window returns 0.
intptr_t sendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Window* w = find(window);
    if (!w) return 0;
    // Each paint starts from a clean state, so whatever the handler does not draw again is gone.
    // paintFill and paintOutline calls made before the paint do not survive it.
    if (message == WM_PAINT) w->painted = true, w->hasOutline = false, w->fill = 0;
    return w->procedures.back()(window, message, wParam, lParam);
}

// Returning 0 for everything else lets WM_CREATE succeed. After WM_CLOSE the window no longer
// exists, so the sender must not rely on it.
intptr_t defaultWindowProc(WindowId window, uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_CLOSE) destroyWindow(window);
    if (message == WM_NCHITTEST) return HTCLIENT;
    return 0;
}

// The pointer is only stored. Destroying the window does not free what it points to.
void setUserData(WindowId window, void* data) {
    if (Window* w = find(window)) w->userData = data;
}
void* userData(WindowId window) { return find(window) ? find(window)->userData : nullptr; }

// The paint happens inside this call and is not queued, so a WM_PAINT handler must not invalidate
// its own window or it would recurse.
void invalidateWindow(WindowId window) {
    if (find(window)) sendMessage(window, WM_PAINT);
}
void paintFill(WindowId window, uint32_t rgb) {
    if (Window* w = find(window)) w->fill = rgb;
}
void paintOutline(WindowId window, uint32_t rgb) {
    if (Window* w = find(window)) w->hasOutline = true, w->outline = rgb;
}
bool setLayeredAlpha(WindowId window, uint8_t alpha) {
    Window* w = find(window);
    if (!w || !w->layered) return false;
    w->alpha = alpha;
    return true;
}
void failNextOverlay() { desk().failOverlay = true; }

WindowId foregroundWindow() { return desk().foreground; }
WindowId activeWindow() { return desk().active; }

// Accepts 0 for no foreground window, but refuses children and unknown ids. The active window
// changes only when one of ours comes forward, so it is remembered while another program's window
// is in front.
bool setForegroundWindow(WindowId window) {
    Desktop& d = desk();
    if (window != 0 && (!find(window) || find(window)->parent != 0)) return false;
    const bool wasOurs = d.foreground != 0 && isOurs(d.foreground);
    const bool nowOurs = window != 0 && isOurs(window);
    d.foreground = window;
    if (nowOurs) d.active = window;
    if (window != 0 && find(window)) find(window)->zOrder = d.nextZ++;
    // WM_ACTIVATEAPP marks a switch between our windows and the rest; moving between two of our
    // own sends nothing.
    if (wasOurs != nowOurs) {
        // The ids are collected first because a handler may create or destroy windows, which would
        // upset a loop running over the map itself.
        std::vector<WindowId> ours;
        for (const auto& [id, w] : d.windows)
            if (w.ours && w.parent == 0) ours.push_back(id);
        for (WindowId id : ours) sendMessage(id, WM_ACTIVATEAPP, nowOurs ? 1 : 0, 0);
    }
    return true;
}

void setChecked(WindowId window, bool checked) {
    if (Window* w = find(window)) w->checked = checked;
}
bool isChecked(WindowId window) { return find(window) && find(window)->checked; }

TreeItem treeInsert(WindowId tree, TreeItem parent, const std::u16string& text, uint32_t data) {
    Window* w = find(tree);
    if (!w) return 0;
    TreeNode node;
    // The counter is shared by all trees and does not restart, so an item number from a cleared
    // tree does not match a later item.
    node.item = desk().nextItem++;
    node.parent = parent;
    node.text = text;
    node.data = data;
    w->tree.push_back(node);
    return node.item;
}

void treeDeleteAll(WindowId tree) {
    if (Window* w = find(tree)) w->tree.clear(), w->selection = 0;
}

std::vector<TreeItem> treeChildren(WindowId tree, TreeItem parent) {
    std::vector<TreeItem> items;
    if (Window* w = find(tree))
        for (const TreeNode& node : w->tree)
            if (node.parent == parent) items.push_back(node.item);
    return items;
}

namespace {
// The pointer leads into the tree's vector, so the next insert or clear can invalidate it. Use it
// at once and do not keep it.
TreeNode* node(WindowId tree, TreeItem item) {
    Window* w = find(tree);
    if (!w) return nullptr;
    for (TreeNode& n : w->tree)
        if (n.item == item) return &n;
    return nullptr;
}
}  // namespace

// A missing item also gives 0, so the result alone cannot tell it from an item that stores 0.
uint32_t treeItemData(WindowId tree, TreeItem item) { return node(tree, item) ? node(tree, item)->data : 0; }
std::u16string treeItemText(WindowId tree, TreeItem item) {
    return node(tree, item) ? node(tree, item)->text : std::u16string();
}
bool treeIsExpanded(WindowId tree, TreeItem item) { return node(tree, item) && node(tree, item)->expanded; }
void treeExpand(WindowId tree, TreeItem item, bool expanded) {
    if (TreeNode* n = node(tree, item)) n->expanded = expanded;
}
TreeItem treeSelection(WindowId tree) { return find(tree) ? find(tree)->selection : 0; }
// Item 0 clears the selection. An item that is not in this tree leaves the old selection in place,
// and no message is sent to the window.
void treeSelect(WindowId tree, TreeItem item) {
    if (find(tree) && (item == 0 || node(tree, item))) find(tree)->selection = item;
}
// Searches all levels in insertion order and returns the first match, or 0 if there is none.
TreeItem treeFindData(WindowId tree, uint32_t data) {
    if (Window* w = find(tree))
        for (const TreeNode& n : w->tree)
            if (n.data == data) return n.item;
    return 0;
}

uintptr_t setTimer(WindowId window, uintptr_t id, uint32_t periodMs, TimerProc procedure) {
    Desktop& d = desk();
    if (window != 0 && !find(window)) return 0;
    if (window == 0) {  // a thread timer: the layer picks its id
        // The caller's id is ignored here and the lowest free number is taken: with thread timers
        // 1 and 3 running, the new one gets 2. The caller needs the returned id to kill it.
        id = 1;
        while (std::any_of(d.timers.begin(), d.timers.end(),
                           [id](const Timer& t) { return t.window == 0 && t.id == id; }))
            ++id;
    }
    // Setting a timer again under the same window and id replaces it, which restarts its wait.
    std::erase_if(d.timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    // A floor of 10 ms. A period of 0 would keep a timer due at the same moment and advanceTime
    // would never finish.
    const uint32_t period = std::max<uint32_t>(periodMs, 10);
    d.timers.push_back(Timer{window, id, period, d.now + period, procedure});
    return id;
}

bool killTimer(WindowId window, uintptr_t id) {
    return std::erase_if(desk().timers, [&](const Timer& t) { return t.window == window && t.id == id; }) > 0;
}

// Fires every timer that falls due, in time order, with the clock set to each due time. A timer of
// period 10 set at time 0 fires at 10 and 20 when time advances by 25, and is next due at 30.
// Timers due together fire in list order.
void advanceTime(uint32_t milliseconds) {
    Desktop& d = desk();
    const uint64_t end = d.now + milliseconds;
    for (;;) {
        auto next = std::min_element(d.timers.begin(), d.timers.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == d.timers.end() || next->due > end) break;
        d.now = next->due;
        // Moved on before the call, because the procedure may change the list and leave next
        // invalid.
        next->due += next->period;
        const Timer fired = *next;  // the procedure may kill or add timers
        if (fired.procedure)
            fired.procedure(fired.window, WM_TIMER, fired.id, static_cast<uint32_t>(d.now));
        else
            sendMessage(fired.window, WM_TIMER, fired.id, 0);
    }
    d.now = end;
}

uint64_t virtualTime() { return desk().now; }

// Every call counts, including those that return S_FALSE, so each needs its own oleUninitialize.
int32_t oleInitialize() { return desk().oleCount++ == 0 ? S_OK : S_FALSE; }
void oleUninitialize() {
    if (desk().oleCount > 0) --desk().oleCount;
}
int oleInitializeCount() { return desk().oleCount; }

// A window holds at most one target, and the registration owns one reference. revokeDragDrop or
// destroyWindow gives it back.
int32_t registerDragDrop(WindowId window, DropTarget* target) {
    Desktop& d = desk();
    if (d.failDragDrop) {
        d.failDragDrop = false;
        return E_OUTOFMEMORY;
    }
    if (!find(window) || !target) return DRAGDROP_E_INVALIDHWND;
    if (d.dropTargets.count(window)) return DRAGDROP_E_ALREADYREGISTERED;
    target->AddRef();
    d.dropTargets[window] = target;
    return S_OK;
}

int32_t revokeDragDrop(WindowId window) {
    Desktop& d = desk();
    auto found = d.dropTargets.find(window);
    if (found == d.dropTargets.end()) return DRAGDROP_E_NOTREGISTERED;
    DropTarget* target = found->second;
    // Erased and cleared from the drag before Release, since that call may destroy the target.
    d.dropTargets.erase(found);
    if (d.dragWindow == window) d.dragTarget = nullptr, d.dragWindow = 0;
    target->Release();
    return S_OK;
}

void failNextDragDrop() { desk().failDragDrop = true; }

// The previous target is told to leave before a new one is entered. The hovering data carries no
// file list, so a target learns the paths only at the drop.
DragAnswer dragEnter(Point point) {
    Desktop& d = desk();
    if (d.dragTarget) d.dragTarget->DragLeave(), d.dragTarget = nullptr, d.dragWindow = 0;
    WindowId window = dropWindowAt(point);
    if (!window) return DragAnswer::noTarget;
    d.dragWindow = window;
    d.dragTarget = d.dropTargets[window];
    FileDrop data(nullptr);
    // Starts as copy, the only effect on offer; the target may change it through the pointer.
    uint32_t effect = DROPEFFECT_COPY;
    return answerOf(d.dragTarget->DragEnter(&data, 0, point, &effect), effect);
}

// Turns plain movement into the right call: leaving when no window takes the point, entering when
// the window has changed, and DragOver only while it stays the same.
DragAnswer dragOver(Point point) {
    Desktop& d = desk();
    WindowId window = dropWindowAt(point);
    if (window == 0) return dragLeave(), DragAnswer::noTarget;
    if (window != d.dragWindow) return dragEnter(point);
    if (!d.dragTarget) return DragAnswer::noTarget;
    uint32_t effect = DROPEFFECT_COPY;
    return answerOf(d.dragTarget->DragOver(0, point, &effect), effect);
}

DragAnswer dragLeave() {
    Desktop& d = desk();
    if (!d.dragTarget) return DragAnswer::noTarget;
    // The drag is cleared before the target is called, so a target that starts or ends something
    // in DragLeave finds no drag in progress.
    DropTarget* target = d.dragTarget;
    d.dragTarget = nullptr;
    d.dragWindow = 0;
    target->DragLeave();
    return DragAnswer::none;
}

DragAnswer drop(Point point, const std::vector<std::string>* paths) {
    Desktop& d = desk();
    FileDrop data(paths);
    WindowId window = dropWindowAt(point);
    // The drop may land elsewhere than the last hover, or come with no hover at all. The old
    // target is then told to leave and the new one gets DragEnter, here with the real paths,
    // before its Drop.
    if (window == 0 || window != d.dragWindow) {
        if (d.dragTarget) d.dragTarget->DragLeave();
        d.dragTarget = nullptr;
        d.dragWindow = 0;
        if (!window) return DragAnswer::noTarget;
        uint32_t effect = DROPEFFECT_COPY;
        d.dropTargets[window]->DragEnter(&data, 0, point, &effect);
        // DragEnter may have destroyed the window or revoked its registration, and then nothing is
        // left to drop on.
        if (!find(window) || !d.dropTargets.count(window)) return DragAnswer::none;
    }
    DropTarget* target = d.dropTargets[window];
    d.dragTarget = nullptr;
    d.dragWindow = 0;
    target->AddRef();  // held across the call, as OLE does
    uint32_t effect = DROPEFFECT_COPY;
    DragAnswer answer = answerOf(target->Drop(&data, 0, point, &effect), effect);
    target->Release();
    return answer;
}

void debugOutput(const std::string& text) {
    std::cerr << text;
    std::cerr.flush();
}

// Borrows the C library's text for the closest errno value. Any status not listed gives an empty
// string.
std::string statusText(int32_t status) {
    switch (status) {
    case S_OK: return std::strerror(0);
    case E_OUTOFMEMORY: return std::strerror(ENOMEM);
    case DRAGDROP_E_INVALIDHWND: return std::strerror(EBADF);
    default: return "";
    }
}

void setEventSource(EventSource source) { desk().source = source; }
bool hasEventSource() { return desk().source != nullptr; }

bool getMessage(Message& message) {
    Desktop& d = desk();
    // The flag is cleared as it is reported, so one quit request ends one loop and a later loop
    // can run.
    if (d.quit) {
        d.quit = false;
        return false;
    }
    // A missing source or one with nothing more to give ends the loop just as a quit does.
    if (!d.source || !d.source(message)) return false;
    if (d.quit) {  // the source's command posted it
        d.quit = false;
        return false;
    }
    return message.message != WM_QUIT;
}

void postQuitMessage() { desk().quit = true; }
bool quitPending() { return desk().quit; }
intptr_t dispatchMessage(const Message& message) {
    return sendMessage(message.window, message.message, message.wParam, message.lParam);
}
void setControlKeyDown(bool down) { desk().control = down; }
bool controlKeyDown() { return desk().control; }

// Sorts the windows into three groups: layered ones become overlays, the preferences window
// becomes one prefs object with its controls, and the rest are listed as windows. Empty
// foreground, active and prefs are written as null, not as 0.
std::string stateJson() {
    Desktop& d = desk();
    nlohmann::json windows = nlohmann::json::array(), overlays = nlohmann::json::array(),
                   timers = nlohmann::json::array(), targets = nlohmann::json::array();
    nlohmann::json prefs = nullptr;
    for (const auto& [id, w] : d.windows) {
        if (w.layered) {
            nlohmann::json overlay{{"id", id},
                                   {"rect", rectJson(clientRectOnScreen(id))},
                                   {"alpha", w.alpha},
                                   {"topmost", w.topmost},
                                   {"shown", w.visible}};
            overlay["color"] = w.painted ? nlohmann::json(hexColor(w.fill)) : nlohmann::json(nullptr);
            overlay["border"] = w.painted && w.hasOutline;
            overlays.push_back(overlay);
            continue;
        }
        // Descendants of the preferences window are skipped here. Its direct children appear among
        // its controls instead.
        const Window* root = find(rootWindow(id));
        if (root->className == "ZEV_PrefsWindow") {
            if (root->id != id) continue;
            const WindowId tree = childWithId(id, 2);
            nlohmann::json controls = nlohmann::json::array();
            for (WindowId child : childWindows(id)) {
                const Window& c = *find(child);
                controls.push_back({{"id", c.controlId},
                                    {"class", c.className},
                                    {"rect", rectJson(c.rect)},
                                    {"text", utf8Of(c.title)},
                                    {"checked", c.checked}});
            }
            prefs = {{"id", id},
                     {"title", utf8Of(w.title)},
                     {"client", {{"w", w.rect.width()}, {"h", w.rect.height()}}},
                     {"visible", w.visible},
                     {"topmost", w.topmost},
                     {"view", isChecked(childWithId(id, 202)) ? "zev" : "fm"},
                     {"controls", controls},
                     {"tree", tree ? treeJson(*find(tree), 0) : nlohmann::json::array()}};
            continue;
        }
        // A child's rectangle is given relative to its parent, a top-level one on the screen. The
        // chain value counts only subclasses, so an untouched window reports 0.
        windows.push_back({{"id", id},
                           {"rect", rectJson(w.parent ? w.rect : clientRectOnScreen(id))},
                           {"visible", w.visible},
                           {"class", w.className},
                           {"parent", w.parent ? nlohmann::json(w.parent) : nlohmann::json(nullptr)},
                           {"ours", w.ours},
                           {"chain", w.procedures.size() - 1}});
    }
    for (const Timer& t : d.timers)
        timers.push_back({{"window", t.window}, {"id", t.id}, {"period", t.period}, {"due", t.due}});
    for (const auto& [window, target] : d.dropTargets) {
        // AddRef returns the new count, so taking one off gives the references held apart from
        // this probe. The Release that follows restores the count.
        const uint32_t references = target->AddRef() - 1;
        target->Release();
        targets.push_back({{"window", window}, {"references", references}});
    }
    nlohmann::json state{{"time", d.now},
                         {"foreground", d.foreground ? nlohmann::json(d.foreground) : nlohmann::json(nullptr)},
                         {"active", d.active ? nlohmann::json(d.active) : nlohmann::json(nullptr)},
                         {"ole", d.oleCount},
                         {"windows", windows},
                         {"overlays", overlays},
                         {"timers", timers},
                         {"dropTargets", targets},
                         {"prefs", prefs}};
    return state.dump();
}

// Lists each code address the desktop still holds and could call, with a text saying who holds it:
// procedure chains, timers, drop targets and window classes. A timer without a procedure is listed
// with a null address.
std::vector<CodeReference> codeReferences() {
    Desktop& d = desk();
    std::vector<CodeReference> found;
    auto name = [](WindowId id) {
        const Window* w = find(id);
        return "window " + std::to_string(id) + (w && !w->className.empty() ? " (" + w->className + ")" : "");
    };
    for (const auto& [id, w] : d.windows)
        for (size_t k = 0; k < w.procedures.size(); ++k)
            found.push_back({reinterpret_cast<const void*>(w.procedures[k]),
                             (k == 0 ? "window procedure of " : "subclassed handler of ") + name(id)});
    for (const Timer& t : d.timers)
        found.push_back({reinterpret_cast<const void*>(t.procedure),
                         "timer " + std::to_string(t.id) + " on " + (t.window ? name(t.window) : "the thread")});
    // Takes the first word of the object, which in the common C++ ABIs is its virtual table
    // pointer. That leads to the code behind the target, while the object's own address would only
    // show where its data lies.
    for (const auto& [window, target] : d.dropTargets)
        found.push_back({*reinterpret_cast<void* const*>(target), "drop target of " + name(window)});
    for (const auto& [className, procedure] : d.classes)
        found.push_back({reinterpret_cast<const void*>(procedure), "window class " + className});
    return found;
}

}  // namespace zevdesktop
