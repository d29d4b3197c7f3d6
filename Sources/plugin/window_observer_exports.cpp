// The front-window observer exports: code loaded beside the plug-in follows FileMaker's front window through
// them. The window is subclassed; its moves, sizes and DPI changes are reported before it handles them.
#include "plugin/window_observer_exports.h"

#include "platform/desktop/desktop.h"

namespace dz = zevdesktop;

namespace {

FrontWindowCallback observerCallback = nullptr;
dz::WindowId observedWindow = 0;
dz::WindowProc previousProcedure = nullptr;

dz::WindowId frontWindowOfThisProcess() {
    const dz::WindowId foreground = dz::foregroundWindow();
    if (foreground != 0 && dz::isOurs(foreground)) return foreground;
    return dz::activeWindow();
}

void reportRectangle(dz::WindowId window) {
    if (!observerCallback || !window) return;
    const dz::Rect r = dz::clientRectOnScreen(window);
    observerCallback(r.left, r.top, r.width(), r.height(), 1.0);
}

intptr_t observerWindowProc(dz::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case dz::WM_MOVE:
    case dz::WM_SIZE:
    case dz::WM_WINDOWPOSCHANGED:
    case dz::WM_SIZING:
    case dz::WM_MOVING:
    case dz::WM_DPICHANGED: reportRectangle(window); break;
    default: break;
    }
    dz::WindowProc previous = previousProcedure;
    return previous ? previous(window, message, wParam, lParam) : dz::defaultWindowProc(window, message, wParam, lParam);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ZEV_StartObservingFrontWindow(FrontWindowCallback callback) {
    // A second start first undoes the subclass, so the observer never becomes its own previous procedure.
    if (observedWindow != 0 && previousProcedure != nullptr) ZEV_StopObservingFrontWindow();
    observerCallback = callback;
    observedWindow = frontWindowOfThisProcess();
    if (observedWindow == 0) return 0;
    previousProcedure = dz::setWindowProcedure(observedWindow, observerWindowProc);
    if (previousProcedure == nullptr) return 0;
    reportRectangle(observedWindow);
    return 1;
}

extern "C" __attribute__((visibility("default"))) int ZEV_StopObservingFrontWindow() {
    if (observedWindow != 0 && previousProcedure != nullptr && dz::isWindow(observedWindow))
        dz::setWindowProcedure(observedWindow, previousProcedure);
    observedWindow = 0;
    previousProcedure = nullptr;
    observerCallback = nullptr;
    return 0;
}

extern "C" __attribute__((visibility("default"))) int ZEV_RebindToCurrentFrontWindow() {
    const FrontWindowCallback callback = observerCallback;
    ZEV_StopObservingFrontWindow();
    return ZEV_StartObservingFrontWindow(callback);
}
