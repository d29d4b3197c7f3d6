#pragma once
// The drop zone: a rectangle of FileMaker's front window where dropped files and folders start a FileMaker
// script with their paths. One zone per process. The FileMaker functions and the options live in drop_zone.cpp,
// the overlay window, its tracker and the drop target in drop_zone_window.cpp.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/fmsdk/fmsdk.h"

struct DropZoneOptions {
    std::vector<std::string> accept;      // shown in the log only
    std::vector<std::string> extensions;  // lower case, no dot; empty accepts every file
    bool allowDirectories = false;
    bool copyOnDrop = true;  // shown in the log only
    bool highlight = true;
    double opacity = 0.12;
    double dragOpacity = 0.25;
    bool border = true;
    bool debug = false;
    std::array<double, 4> highlightColor{0.0, 0.48, 1.0, 1.0};  // red, green, blue, alpha
};

struct DropZone {
    int32_t handle = 0;  // 1 while a zone exists
    std::string scriptName;
    std::string fileName;
    DropZoneOptions options;
    double x = 0, y = 0, width = 0, height = 0;  // relative to the owner's content area
    zevdesktop::WindowId ownerWindow = 0;
    zevdesktop::WindowId overlayWindow = 0;
};

extern DropZone dropZone;

// " %lf %lf %lf %lf ": left, top, right, bottom. False for fewer than four numbers, a negative, infinite or NaN
// width or height, or a number or extent outside the 32-bit integer range.
bool parseDropZoneRect(const std::string& text, double& x, double& y, double& width, double& height);
// Never fails: the first error keeps what was applied before it.
DropZoneOptions parseDropZoneOptions(const std::string& text);
std::string dropZoneOptionsText(const DropZoneOptions& options);

// 1 on success; -1 bad coordinates; -2 no foreground window; 0 when the window or its registration failed.
int defineDropZone(const std::string& coordinates, const std::string& scriptName, const std::string& options);
void removeDropZone(int32_t handle);

// The window side (drop_zone_window.cpp).
int RegisterDropZone(zevdesktop::WindowId owner, const std::string& scriptName, const DropZoneOptions& options,
                     double x, double y, double width, double height);
void UnregisterDropZone_NoLock();
void RepositionOverlay();
zevdesktop::Rect computeOverlayRect();
int computeTopInset(zevdesktop::WindowId owner);
// 0..255 from the opacity in force and the colour's alpha; the colour as 0xRRGGBB.
int currentAlpha();
uint32_t zoneColor();
bool PathAccepted(const std::u16string& path);
uint16_t ZEV_PerformScript_UTF8(const std::string& scriptName, const std::string& fileName,
                                const std::vector<std::string>& paths);
// Shut-down: the zone goes, and the overlay's window class with it.
void releaseDropZone();

FMErrorCode ZEV_DefineDragAndDrop(int16_t, const FMExprEnv*, const FMDataVect*, FMData*);
FMErrorCode ZEV_UpdateDragAndDrop(int16_t, const FMExprEnv*, const FMDataVect*, FMData*);
FMErrorCode ZEV_RemoveDragAndDrop(int16_t, const FMExprEnv*, const FMDataVect*, FMData*);
