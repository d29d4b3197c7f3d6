#pragma once
// Exported for other code in the host process: follow the front window's client rectangle.

// x, y (screen position of the client area), width, height, scale (always 1.0).
using FrontWindowCallback = void (*)(double x, double y, double width, double height, double scale);

extern "C" {
// 1 when observing started, 0 otherwise.
int ZEV_StartObservingFrontWindow(FrontWindowCallback callback);
// Always 0.
int ZEV_StopObservingFrontWindow();
// Stop, then start again with the stored callback; answers what starting answers.
int ZEV_RebindToCurrentFrontWindow();
}
