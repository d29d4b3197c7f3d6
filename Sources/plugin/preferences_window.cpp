// The preferences window on the desktop: its controls, their layout, the function tree in two views, copying
// an entry to the clipboard, and the modal loop.
#include "plugin/preferences_window.h"

#include <algorithm>

#include "common/wide_text.h"
#include "core/loaded_package.h"
#include "platform/desktop/desktop.h"
#include "plugin/builtin_functions.h"
#include "plugin/function_signatures.h"

namespace dz = zevdesktop;

namespace {

// Shows the loaded packages and their functions in a tree, in FileMaker form or language form, and
// copies the selected entry to the clipboard. The caller passes the rows to PrefsWindow, which
// copies them into a heap state attached to the main window; the window procedure finds that state
// again on later messages. Tree items carry package and function indexes into those rows, so
// filling, copying and switching views share one numbering. The window procedure frees the state
// on WM_DESTROY, and the modal loop ends once the window is gone.
constexpr const char* prefsClassName = "ZEV_PrefsWindow";
constexpr uint32_t informationId = 1, treeId = 2, closeId = 100, fileMakerViewId = 201, languageViewId = 202;
constexpr int initialWidth = 740, initialHeight = 560;

// Created by PrefsWindow and owned by the main window until WM_DESTROY deletes it. The tree's item
// data index into rows, so rows must not change while the tree shows them.
struct PrefsWindowState {
    std::vector<PackageRow> rows;
    std::u16string information;
    bool fileMakerView = true;
    dz::WindowId main = 0, edit = 0, tree = 0, close = 0, fileMakerButton = 0, languageButton = 0;
};

dz::WindowId openWindow = 0;  // the one window, while it exists

// The state is attached after createWindow returns and detached on WM_DESTROY, so message handlers
// test the pointer before using it.
PrefsWindowState* stateOf(dz::WindowId window) { return static_cast<PrefsWindowState*>(dz::userData(window)); }

void place(dz::WindowId control, int x, int y, int width, int height) {
    const dz::Rect r{x, y, x + width, y + height};
    dz::setWindowPos(control, &r, dz::kKeepZOrder, false);
}

// Keeps a 12 unit margin and ties the buttons to the bottom edge. At 740 by 560 the edit is 716
// wide, the tree runs from y 144 to 508, and Close sits at x 648, y 520. In a window lower than
// 196 the tree height stops at 0 instead of going negative.
void layout(const PrefsWindowState& state, int width, int height) {
    place(state.edit, 12, 12, width - 24, 120);
    place(state.tree, 12, 144, width - 24, std::max(height - 196, 0));
    place(state.close, width - 92, height - 40, 80, 28);
    place(state.fileMakerButton, 12, height - 38, 50, 24);
    place(state.languageButton, 68, height - 38, 60, 24);
}

const std::string& formOf(const PrefsWindowState& state, const FunctionRow& row) {
    return state.fileMakerView ? row.fileMakerForm : row.languageForm;
}

// Rebuilds the whole tree in the current view. Item data holds the package index in the high 16
// bits and the function index plus one in the low 16 bits; a low half of 0 marks a package row.
// The first function of the second package gets 1 << 16 | 1, which is 65537, and its package row
// gets 65536.
void fillFunctionTree(const PrefsWindowState& state) {
    dz::treeDeleteAll(state.tree);
    for (size_t i = 0; i < state.rows.size(); ++i) {
        const PackageRow& package = state.rows[i];
        const dz::TreeItem root =
            dz::treeInsert(state.tree, 0, utf8ToWide(package.name), static_cast<uint32_t>(i) << 16);
        for (size_t j = 0; j < package.functions.size(); ++j) {
            const FunctionRow& function = package.functions[j];
            const std::string& form = formOf(state, function);
            std::string text = function.name;
            // The arrow joins two non-empty parts; with one of them empty, the other stands alone.
            if (!function.name.empty() && !form.empty()) text += " -> ";
            text += form;
            dz::treeInsert(state.tree, root, utf8ToWide(text),
                           static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(j + 1));
        }
    }
}

// Decodes the item data written by fillFunctionTree and checks both indexes against the rows
// before use. A package row gives its name; a function row gives the form of the current view, or
// its name when that form is empty.
void copySelectedItem(const PrefsWindowState& state) {
    const dz::TreeItem item = dz::treeSelection(state.tree);
    if (!item) return;
    const uint32_t data = dz::treeItemData(state.tree, item);
    const size_t package = data >> 16, function = data & 0xFFFF;
    if (package >= state.rows.size()) return;
    std::string text;
    if (function != 0) {
        if (function - 1 >= state.rows[package].functions.size()) return;
        const FunctionRow& row = state.rows[package].functions[function - 1];
        text = formOf(state, row).empty() ? row.name : formOf(state, row);
    } else {
        text = state.rows[package].name;
    }
    if (text.empty()) return;
    std::u16string block = utf8ToWide(text);
    // The terminating zero is made part of the block handed to the clipboard.
    block.push_back(u'\0');
    dz::setClipboardText(block);
}

void switchView(PrefsWindowState& state, bool fileMakerView) {
    if (state.fileMakerView == fileMakerView) return;
    // Refilling deletes the tree items, so expanded packages are remembered by index, not by item,
    // and looked up again by their data afterwards.
    std::vector<size_t> expanded;
    for (dz::TreeItem root : dz::treeChildren(state.tree, 0)) {
        const uint32_t data = dz::treeItemData(state.tree, root);
        if ((data & 0xFFFF) == 0 && (data >> 16) < state.rows.size() && dz::treeIsExpanded(state.tree, root))
            expanded.push_back(data >> 16);
    }
    // The flag must change before the refill, because formOf reads it to choose the text.
    state.fileMakerView = fileMakerView;
    fillFunctionTree(state);
    for (size_t package : expanded)
        dz::treeExpand(state.tree, dz::treeFindData(state.tree, static_cast<uint32_t>(package) << 16), true);
}

intptr_t prefsWindowProc(dz::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PrefsWindowState* state = stateOf(window);
    switch (message) {
    case dz::WM_CREATE: return 0;
    case dz::WM_SIZE:
        // The low 16 bits of lParam are the new width, the next 16 the height.
        if (state) layout(*state, static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
        return 0;
    case dz::WM_ACTIVATEAPP:
        // The window stays above others while its application is active and gives that up when
        // another one comes forward.
        dz::setWindowPos(window, nullptr, wParam ? dz::kTopmost : dz::kNotTopmost, false);
        return 0;
    case dz::WM_NOTIFY:
        if (state && wParam == treeId && lParam == dz::NM_DBLCLK) {
            copySelectedItem(*state);
            return 0;
        }
        break;
    case dz::WM_KEYDOWN:
        if (wParam == dz::VK_RETURN || wParam == dz::VK_ESCAPE) {
            dz::destroyWindow(window);
            return 0;
        }
        if (wParam == 'C' && dz::controlKeyDown()) {
            if (state) copySelectedItem(*state);
            return 0;
        }
        break;
    case dz::WM_COMMAND:
        switch (wParam & 0xFFFF) {
        case closeId: dz::destroyWindow(window); return 0;
        case fileMakerViewId:
            if (state) switchView(*state, true);
            return 0;
        case languageViewId:
            if (state) switchView(*state, false);
            return 0;
        default: break;
        }
        break;
    case dz::WM_CLOSE: dz::destroyWindow(window); return 0;
    case dz::WM_DESTROY:
        dz::setWindowPos(window, nullptr, dz::kNotTopmost, false);
        // Frees the state, then clears the window's pointer so that a later message finds null
        // instead of freed memory.
        delete state;
        dz::setUserData(window, nullptr);
        if (openWindow == window) openWindow = 0;
        return 0;
    default: break;
    }
    return dz::defaultWindowProc(window, message, wParam, lParam);
}

dz::WindowId makeControl(dz::WindowId parent, const char* className, uint32_t id, const std::u16string& text) {
    dz::NewWindow window;
    window.className = className;
    window.parent = parent;
    window.controlId = id;
    window.title = text;
    window.visible = true;
    return dz::createWindow(window);
}

// Bare line feeds become CR LF; CR LF pairs stay.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Looks back at the input, not at the output: "a\nb" gains a CR, "a\r\nb" is unchanged.
        // The test for i == 0 keeps the look back inside the text.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

// Copies names and signatures out of loadedPackages, so the window works on a snapshot. The
// signature functions are called with the same package and function positions that the loops
// count.
std::vector<PackageRow> packageRows() {
    std::vector<PackageRow> rows;
    for (size_t i = 0; i < loadedPackages.size(); ++i) {
        PackageRow row{loadedPackages[i].name, {}};
        for (size_t j = 0; j < loadedPackages[i].functions.size(); ++j)
            row.functions.push_back(FunctionRow{loadedPackages[i].functions[j].nameCS,
                                                languageSignature(static_cast<int32_t>(i), static_cast<int32_t>(j)),
                                                fmSignature(static_cast<int32_t>(i), static_cast<int32_t>(j))});
        rows.push_back(std::move(row));
    }
    return rows;
}

// Builds the window and its controls, then runs its own message loop and returns when the window
// is destroyed or a quit arrives.
void PrefsWindow(const std::vector<PackageRow>& rows, const std::string& informationText) {
    dz::registerWindowClass(prefsClassName, prefsWindowProc);  // fails when registered already: that is fine
    dz::NewWindow window;
    window.className = prefsClassName;
    window.title = utf8ToWide(stringResourceUtf8(1) + " Preferences");
    window.rect = dz::Rect{100, 100, 100 + initialWidth, 100 + initialHeight};
    const dz::WindowId main = dz::createWindow(window);
    if (!main) return;
    openWindow = main;
    dz::setWindowPos(main, nullptr, dz::kTopmost, false);

    auto* state = new PrefsWindowState;
    state->rows = rows;
    state->information = utf8ToWide(withCrLf(informationText));
    state->main = main;
    // From here the window procedure owns the state. Once the window is destroyed, this pointer
    // must not be used again.
    dz::setUserData(main, state);
    state->edit = makeControl(main, "EDIT", informationId, state->information);
    state->tree = makeControl(main, "SysTreeView32", treeId, u"");
    state->close = makeControl(main, "BUTTON", closeId, u"Close");
    state->fileMakerButton = makeControl(main, "BUTTON", fileMakerViewId, u"FM");
    state->languageButton = makeControl(main, "BUTTON", languageViewId, u"ZEV");
    // Matches the initial fileMakerView of true, so the button and the first fill of the tree
    // agree.
    dz::setChecked(state->fileMakerButton, true);

    fillFunctionTree(*state);
    // The controls were created without a rectangle; this gives them their first positions.
    layout(*state, initialWidth, initialHeight);
    dz::showWindow(main, true);
    if (!dz::hasEventSource()) {  // nobody drives this desktop: nothing may wait, so the window closes
        dz::destroyWindow(main);
        return;
    }

    // Close, Return and Escape destroy the window inside dispatchMessage, which makes this test
    // fail and ends the loop.
    while (dz::isWindow(main)) {
        dz::Message message;
        if (!dz::getMessage(message)) {
            dz::postQuitMessage();  // the host's own loop ends too
            break;
        }
        dz::dispatchMessage(message);
    }
}

// Destroys a window that is still open, which also frees its state, before its class is
// unregistered. With no window open, just the class is released.
void releasePreferencesWindow() {
    if (openWindow && dz::isWindow(openWindow)) dz::destroyWindow(openWindow);
    openWindow = 0;
    dz::unregisterWindowClass(prefsClassName);
}
