// The drop zone on the screen: the overlay window over the zone's rectangle, the tracker that keeps it there,
// the drop target that takes dragged files and hands the accepted paths to the zone's FileMaker script.
#include "plugin/drop_zone.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/wide_text.h"
#include "plugin/call_helpers.h"
#include "plugin/fm_objects.h"
#include "plugin/package_front.h"

namespace dz = zevdesktop;

namespace {

// Puts the zone on the screen and turns a drop on it into a script call. RegisterDropZone fills
// the shared dropZone state first, because window creation, painting and positioning all read it;
// then it creates the overlay, registers the drop target on it and starts a timer on the owner
// window. Each tick recomputes the rectangle from the owner's current position, so the overlay
// follows it. A drop passes from the target through PathAccepted and deliver to
// ZEV_PerformScript_UTF8. UnregisterDropZone_NoLock undoes these steps and resets the state, and
// releaseDropZone also drops the window class.
constexpr uintptr_t ownerTrackerId = 41935;
constexpr uint32_t ownerTrackerPeriodMs = 120;
constexpr const char* overlayClassName = "ZEV_DropOverlayWindow";

// Outlives a single zone: removing a zone leaves the class registered for the next one, and
// releaseDropZone clears the flag.
std::atomic<bool> overlayClassRegistered{false};
// Selects dragOpacity over opacity in currentAlpha. It stays false during a drag when the
// highlight option is off.
std::atomic<bool> dragInside{false};
// Holds the windows whose drop registration succeeded, so that removal revokes exactly those.
std::vector<dz::WindowId> registeredWindows;
class ZEV_DZ_DropTarget;
// Owns the reference the target is born with; it is given back with Release, not delete.
ZEV_DZ_DropTarget* dropTarget = nullptr;

// One trace line when the zone's debug option is on, cut at 1023 bytes.
__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
    if (!dropZone.options.debug) return;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    consoleWriteLine(line);
}

std::string rectText(const dz::Rect& r) {
    char text[160];
    std::snprintf(text, sizeof text, "{L=%d T=%d R=%d B=%d W=%d H=%d}", r.left, r.top, r.right, r.bottom,
                  r.width(), r.height());
    return text;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int32_t clamped(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Maps 0..1 to 0..255, rounding to nearest: 0.48 gives 122.4, plus 0.5 is 122.9, cut to 122.
int channel(double value) { return std::clamp(static_cast<int>(value * 255.0 + 0.5), 0, 255); }

// Answers null for a number not in the table, which makes overlayWindowProc trace the bare number
// instead.
const char* knownMessageName(uint32_t message) {
    static const struct {
        uint32_t number;
        const char* name;
    } names[] = {{dz::WM_NULL, "WM_NULL"}, {dz::WM_CREATE, "WM_CREATE"}, {dz::WM_DESTROY, "WM_DESTROY"},
                 {dz::WM_MOVE, "WM_MOVE"}, {dz::WM_SIZE, "WM_SIZE"}, {dz::WM_PAINT, "WM_PAINT"},
                 {dz::WM_ERASEBKGND, "WM_ERASEBKGND"}, {dz::WM_SETTINGCHANGE, "WM_SETTINGCHANGE"},
                 {dz::WM_SETCURSOR, "WM_SETCURSOR"}, {dz::WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
                 {dz::WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"}, {dz::WM_DISPLAYCHANGE, "WM_DISPLAYCHANGE"},
                 {dz::WM_NCHITTEST, "WM_NCHITTEST"}, {dz::WM_TIMER, "WM_TIMER"},
                 {dz::WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {dz::WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
                 {dz::WM_LBUTTONUP, "WM_LBUTTONUP"}, {dz::WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
                 {dz::WM_ENTERSIZEMOVE, "WM_ENTERSIZEMOVE"}, {dz::WM_EXITSIZEMOVE, "WM_EXITSIZEMOVE"},
                 {dz::WM_MOUSELEAVE, "WM_MOUSELEAVE"}};
    for (const auto& entry : names)
        if (entry.number == message) return entry.name;
    return nullptr;
}

const char* hitTestName(intptr_t code) {
    switch (code) {
    case dz::HTNOWHERE: return "HTNOWHERE";
    case dz::HTCLIENT: return "HTCLIENT";
    case dz::HTCAPTION: return "HTCAPTION";
    case dz::HTTRANSPARENT: return "HTTRANSPARENT";
    default: return "?";
    }
}

intptr_t overlayWindowProc(dz::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (const char* name = knownMessageName(message))
        trace("OWP %s (%u)", name, message);
    else
        trace("OWP %u (0x%04X)", message, message);
    switch (message) {
    case dz::WM_PAINT: {
        // The colour is read at paint time, so a changed option shows after the next invalidation.
        const uint32_t color = zoneColor();
        dz::paintFill(window, color);
        if (dropZone.options.border) dz::paintOutline(window, color);
        return 0;
    }
    // Answering 1 tells the system the background is done, so nothing is drawn before WM_PAINT
    // fills the window.
    case dz::WM_ERASEBKGND: return 1;
    // The whole surface counts as client area; the default handler is not asked.
    case dz::WM_NCHITTEST:
        trace("WM_NCHITTEST -> %s (%ld)", hitTestName(dz::HTCLIENT), static_cast<long>(dz::HTCLIENT));
        return dz::HTCLIENT;
    default: return dz::defaultWindowProc(window, message, wParam, lParam);
    }
}

void ownerTrackerProc(dz::WindowId, uint32_t, uintptr_t, uint32_t) { RepositionOverlay(); }

// Must follow each change of dragInside, since the window keeps its old alpha until it is set
// again. Does nothing without an overlay.
void refreshOverlay() {
    if (!dropZone.overlayWindow) return;
    dz::setLayeredAlpha(dropZone.overlayWindow, static_cast<uint8_t>(currentAlpha()));
    dz::invalidateWindow(dropZone.overlayWindow);
}

// Takes screen coordinates and works the rectangle out afresh, so it holds even between two
// tracker ticks. Right and bottom edges are outside: with left 100 and right 300, x 299 is in and
// 300 is out.
bool pointInOverlay(dz::Point point) {
    const dz::Rect r = computeOverlayRect();
    trace("PIOS: r=%s, pt={X=%d Y=%d}", rectText(r).c_str(), point.x, point.y);
    return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
}

// The root locale keeps the mapping independent of the user's language, so a Turkish system does
// not turn "I" into a dotless i. Lower-casing can change the length, hence the size is taken from
// the result.
std::u16string lowerCased(const std::u16string& text) {
    icu::UnicodeString unicode(text.data(), static_cast<int32_t>(text.size()));
    unicode.toLower(icu::Locale::getRoot());
    return std::u16string(unicode.getBuffer(), static_cast<size_t>(unicode.length()));
}

void deliver(const std::vector<std::u16string>& accepted) {
    std::vector<std::string> paths;
    for (const std::u16string& path : accepted) paths.push_back(utf16ToUtf8Skipping(path));
    if (dropZone.options.debug) {
        trace("Delivering dropped paths to FileMaker script:");
        for (const std::string& path : paths) dz::debugOutput("  " + path + "\n");
    }
    ZEV_PerformScript_UTF8(dropZone.scriptName, dropZone.fileName, paths);
}

// Counts its own references and deletes itself when the last is released; the private destructor
// keeps other code from deleting it directly.
class ZEV_DZ_DropTarget final : public dz::DropTarget {
  public:
    int32_t QueryInterface(dz::InterfaceId id, void** object) override {
        if (!object) return dz::E_NOINTERFACE;
        if (id == dz::InterfaceId::unknown || id == dz::InterfaceId::dropTarget) {
            // The caller receives a reference of its own and has to release it.
            AddRef();
            *object = this;
            return dz::S_OK;
        }
        *object = nullptr;
        return dz::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references_); }
    uint32_t Release() override {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const int32_t left = --references_;
        if (left == 0) delete this;
        return static_cast<uint32_t>(left);
    }
    int32_t DragEnter(const dz::DataObject*, uint32_t, dz::Point point, uint32_t* effect) override {
        trace("DragEnter");
        const bool inside = pointInOverlay(point);
        trace("DragEnter (%ld,%ld) inside=%d", static_cast<long>(point.x), static_cast<long>(point.y), inside);
        // Highlight governs the look alone: with it off, a drag inside the zone is still offered
        // the copy effect.
        dragInside = dropZone.options.highlight && inside;
        refreshOverlay();
        if (effect) *effect = inside ? dz::DROPEFFECT_COPY : dz::DROPEFFECT_NONE;
        return dz::S_OK;
    }
    int32_t DragOver(uint32_t, dz::Point, uint32_t* effect) override {
        trace("DragOver");
        if (effect) *effect = dz::DROPEFFECT_COPY;
        return dz::S_OK;
    }
    int32_t DragLeave() override {
        trace("DragLeave");
        dragInside = false;
        refreshOverlay();
        return dz::S_OK;
    }
    int32_t Drop(const dz::DataObject* data, uint32_t, dz::Point point, uint32_t* effect) override {
        trace("Drop");
        const bool inside = pointInOverlay(point);
        // A drag that ends in Drop gets no DragLeave, so the highlight has to be cleared here.
        // Doing it first restores the resting look before the script is started.
        dragInside = false;
        refreshOverlay();
        // A drop outside the zone is answered with no effect, not with an error.
        if (!inside) {
            if (effect) *effect = dz::DROPEFFECT_NONE;
            return dz::S_OK;
        }
        // Exceptions must not escape into the drag-and-drop system that calls this method.
        try {
            std::vector<std::u16string> dropped;
            if (data && data->fileList(dropped)) {
                std::vector<std::u16string> accepted;
                for (const std::u16string& path : dropped)
                    if (PathAccepted(path)) accepted.push_back(path);
                // When the filter leaves no path, the script is not started at all.
                if (!accepted.empty()) deliver(accepted);
            }
        } catch (...) {
            // Building the script's texts failed: the delivery ends here, the drop still answers copy.
        }
        // Copy, as opposed to move, tells the source to keep its files.
        if (effect) *effect = dz::DROPEFFECT_COPY;
        return dz::S_OK;
    }

  private:
    ~ZEV_DZ_DropTarget() = default;
    std::atomic<int32_t> references_{1};
};

void EnsureClassRegistered() {
    trace("EnsureClassRegistered");
    bool expected = false;
    // The exchange lets one caller through; later calls find the flag set and skip the
    // registration.
    if (overlayClassRegistered.compare_exchange_strong(expected, true))
        dz::registerWindowClass(overlayClassName, overlayWindowProc);
}

dz::WindowId CreateOverlayWindow() {
    trace("CreateOverlayWindow");
    EnsureClassRegistered();
    dz::NewWindow window;
    window.className = overlayClassName;
    // A placeholder size; RepositionOverlay sets the real rectangle before the window is shown.
    window.rect = dz::Rect{0, 0, 10, 10};
    window.layered = true;
    window.topmost = true;
    const dz::WindowId overlay = dz::createWindow(window);
    if (!overlay) return 0;
    // Has to be stored before RepositionOverlay, which returns at once while this field is zero.
    dropZone.overlayWindow = overlay;
    dz::setLayeredAlpha(overlay, static_cast<uint8_t>(currentAlpha()));
    RepositionOverlay();
    dz::showWindow(overlay, true);
    return overlay;
}

void StartOwnerTracker() {
    trace("StartOwnerTracker");
    // The timer belongs to the owner window, so stopping it takes the same window and id.
    dz::setTimer(dropZone.ownerWindow, ownerTrackerId, ownerTrackerPeriodMs, ownerTrackerProc);
}

}  // namespace

// Multiplies the opacity in force by the colour's alpha. With the defaults, 0.12 gives 31 at rest
// and 0.25 gives 64 during a drag.
int currentAlpha() {
    double opacity = dragInside ? dropZone.options.dragOpacity : dropZone.options.opacity;
    opacity *= dropZone.options.highlightColor[3];
    opacity = std::min(opacity, 1.0);
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(opacity >= 0)) opacity = 0;
    return channel(opacity);
}

// The default colour 0, 0.48, 1 becomes 0x007AFF. Its alpha is left out here, as currentAlpha
// applies it.
uint32_t zoneColor() {
    const auto& c = dropZone.options.highlightColor;
    return static_cast<uint32_t>(channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]));
}

// Measures how much of the owner's top is covered by wide, low child windows stacked from the
// upper edge. Strips at 0..40, 41..70 and 200..230 give 70: the second starts within 2 pixels of
// the first, the third lies beyond the gap and ends the walk.
int computeTopInset(dz::WindowId owner) {
    const dz::Rect client = dz::clientRectOnScreen(owner);
    const int minimumWidth = client.width() * 7 / 10;
    std::vector<dz::Rect> candidates;
    std::vector<dz::WindowId> pending = dz::childWindows(owner);
    while (!pending.empty()) {
        const dz::WindowId child = pending.back();
        pending.pop_back();
        // Skipping a hidden window skips its whole subtree, because its children are not queued.
        if (!dz::isVisible(child)) continue;
        for (dz::WindowId grandchild : dz::childWindows(child)) pending.push_back(grandchild);
        dz::Rect r = dz::clientRectOnScreen(child);
        // Converts from screen coordinates to the owner's client area, which the limits below
        // assume.
        r = dz::Rect{r.left - client.left, r.top - client.top, r.right - client.left, r.bottom - client.top};
        // In a client area 1000 wide, a strip needs at least 700. The height limit of 200 keeps
        // tall content windows out.
        if (r.width() >= minimumWidth && r.height() >= 8 && r.height() <= 200 && r.top >= 0 && r.top <= 299) {
            trace("INSET CAND: class='%s' rc={L=%d T=%d R=%d B=%d} w=%d h=%d", dz::windowClass(child).c_str(),
                  r.left, r.top, r.right, r.bottom, r.width(), r.height());
            candidates.push_back(r);
        }
    }
    if (candidates.empty()) return 0;
    // The walk below relies on ascending tops; unsorted, a lower strip could end it too early.
    std::sort(candidates.begin(), candidates.end(), [](const dz::Rect& a, const dz::Rect& b) {
        return a.top != b.top ? a.top < b.top : a.bottom < b.bottom;
    });
    int reach = 0;
    for (const dz::Rect& r : candidates) {
        // Also applies to the first strip: if it starts below 2, the inset is 0.
        if (r.top > reach + 2) break;
        reach = std::max(reach, r.bottom);
    }
    reach = std::clamp(reach, 0, 400);
    trace("INSET RESULT: %d", reach);
    return reach;
}

// Gives screen coordinates: client origin plus zone offset, with the inset pushing the top down.
// Each number is truncated on its own, so x 10.7 and width 5.6 span 10 to 15 from the client's
// left edge. Sums are 64-bit, so they are clamped before they could wrap.
dz::Rect computeOverlayRect() {
    const dz::Rect client = dz::clientRectOnScreen(dropZone.ownerWindow);
    const int inset = computeTopInset(dropZone.ownerWindow);
    const auto whole = [](double value) { return static_cast<int64_t>(std::trunc(value)); };
    const int64_t left = int64_t{client.left} + whole(dropZone.x);
    const int64_t top = int64_t{client.top} + whole(dropZone.y) + inset;
    dz::Rect r{clamped(left), clamped(top), clamped(left + whole(dropZone.width)),
               clamped(top + whole(dropZone.height))};
    trace("CORS: r=%s, cs=%s, inset=%d", rectText(r).c_str(), rectText(client).c_str(), inset);
    return r;
}

// Runs on every tick, and places the overlay among the topmost windows again each time. The early
// return makes a tick without an overlay harmless.
void RepositionOverlay() {
    if (!dropZone.overlayWindow) return;
    trace("RepositionOverlay");
    const dz::Rect r = computeOverlayRect();
    dz::setWindowPos(dropZone.overlayWindow, &r, dz::kTopmost, true);
    refreshOverlay();
}

int RegisterDropZone(dz::WindowId owner, const std::string& scriptName, const DropZoneOptions& options, double x,
                     double y, double width, double height) {
    // A process has one zone, so the old one is removed in full, its OLE initialisation included,
    // before the new values go in.
    if (dropZone.handle != 0) UnregisterDropZone_NoLock();
    dropZone.ownerWindow = owner;
    // Drag-and-drop registration needs OLE on this thread. The failure path below or
    // UnregisterDropZone_NoLock balances the call.
    dz::oleInitialize();
    dropZone.handle = 1;
    dropZone.scriptName = scriptName;
    dropZone.options = options;
    dropZone.x = x;
    dropZone.y = y;
    dropZone.width = width;
    dropZone.height = height;
    dragInside = false;

    if (const dz::WindowId overlay = CreateOverlayWindow()) {
        dropTarget = new ZEV_DZ_DropTarget();
        const dz::WindowId root = dz::rootWindow(owner);
        trace("DnD register: owner=0x%016llX root=0x%016llX ownerTid=%lu curTid=%lu",
              static_cast<unsigned long long>(owner), static_cast<unsigned long long>(root),
              dz::windowThreadId(root), dz::currentThreadId());
        const int32_t status = dz::registerDragDrop(overlay, dropTarget);
        if (status == dz::S_OK) registeredWindows.push_back(overlay);
        trace("%s hr=0x%08X %s", "RegisterDragDrop(Overlay)", static_cast<unsigned>(status),
              dz::statusText(status).substr(0, 511).c_str());
        // The list was empty before this call, so an entry means the registration just succeeded.
        if (!registeredWindows.empty()) {
            StartOwnerTracker();
            trace("RegisterDropZone: overlay created");
            return dropZone.handle;
        }
        // The tracker has not started yet, so undoing takes just the target, the window and OLE.
        dropTarget->Release();
        dropTarget = nullptr;
        dz::destroyWindow(overlay);
    }
    dz::oleUninitialize();
    dropZone = DropZone{};
    return 0;
}

// Call it only for a registered zone, as both callers here check, because it ends with the OLE
// call that pairs with RegisterDropZone. Registrations are revoked while their windows still
// exist, and dropZone is reset only after its window ids have been used.
void UnregisterDropZone_NoLock() {
    for (dz::WindowId window : registeredWindows) dz::revokeDragDrop(window);
    registeredWindows.clear();
    if (dropTarget) {
        dropTarget->Release();
        dropTarget = nullptr;
    }
    // Either window may already have been destroyed, for instance when the user closed the owner.
    if (dz::isWindow(dropZone.overlayWindow)) dz::destroyWindow(dropZone.overlayWindow);
    if (dz::isWindow(dropZone.ownerWindow)) dz::killTimer(dropZone.ownerWindow, ownerTrackerId);
    dropZone = DropZone{};
    dragInside = false;
    dz::oleUninitialize();
}

// Directories are decided by allowDirectories alone, whatever their extension. A path that cannot
// be examined counts as a file, since the error is swallowed and is_directory answers false.
bool PathAccepted(const std::u16string& path) {
    trace("PathAccepted");
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::path(utf16ToUtf8Skipping(path)), error))
        return dropZone.options.allowDirectories;
    if (dropZone.options.extensions.empty()) return true;
    const std::u16string lowerPath = lowerCased(path);
    for (const std::string& extension : dropZone.options.extensions) {
        std::u16string suffix = utf8ToWide(extension);
        // The dot makes "pdf" match "Report.PDF" but not "mypdf". As whole endings are compared,
        // "tar.gz" works too.
        if (suffix.empty() || suffix[0] != u'.') suffix.insert(suffix.begin(), u'.');
        suffix = lowerCased(suffix);
        if (lowerPath.size() >= suffix.size() &&
            lowerPath.compare(lowerPath.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

uint16_t ZEV_PerformScript_UTF8(const std::string& scriptName, const std::string& fileName,
                                const std::vector<std::string>& paths) {
    std::string joined;
    // Newlines stand between the paths, with none at the end, so a single path arrives unchanged.
    for (size_t i = 0; i < paths.size(); ++i) joined += (i ? "\n" : "") + paths[i];
    consoleWriteLine("ZEV_PerformScript_UTF8:\nScriptName: " + scriptName + "\nFile: " + fileName +
                     "\nParameters:" + joined);
    FmData parameter;
    setTextResult(joined, parameter.get());
    return performScript(scriptName, fileName, parameter.get());
}

// The zone goes first because a window class cannot be unregistered while one of its windows
// exists. A second call finds nothing left to do.
void releaseDropZone() {
    if (dropZone.handle != 0) UnregisterDropZone_NoLock();
    if (overlayClassRegistered.exchange(false)) dz::unregisterWindowClass(overlayClassName);
}
