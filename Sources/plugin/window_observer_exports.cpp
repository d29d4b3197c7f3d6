// The front-window observer exports: code loaded beside the plug-in follows FileMaker's front window through
// them. The headless desktop has no front window to observe yet, so starting never succeeds.
#include "plugin/window_observer_exports.h"

extern "C" __attribute__((visibility("default"))) int ZEV_StartObservingFrontWindow(FrontWindowCallback) {
  return 0;
}

extern "C" __attribute__((visibility("default"))) int ZEV_StopObservingFrontWindow() { return 0; }

extern "C" __attribute__((visibility("default"))) int ZEV_RebindToCurrentFrontWindow() { return 0; }
