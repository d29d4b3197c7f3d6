#pragma once
// The plug-in's entry point and its message handlers: init, idle, shutdown, preferences, get string.
#include "platform/fmsdk/fmsdk.h"

#include <cstdint>

// The record of the most recent FMExternCallProc call; callbacks reach the host's start-script call through it.
extern FMExternCallRecord* currentExternCall;
// Set when init has registered every built-in function; cleared at shutdown.
extern bool pluginRegistered;
// Re-entry guard of the preferences window.
extern bool preferencesOpen;

// The extension version the plug-in implements and the range of versions it accepts.
constexpr int kPluginExtensionVersion = 65;
constexpr int kLowestExtensionVersion = 50;
constexpr int kHighestExtensionVersion = 255;

// -1 for an unsupported extension version, -2 when a registration was refused, else 65.
int handleInit(uint16_t extensionVersion);
void handleIdle(uint8_t idleLevel);
void handleShutdown();
void handlePreferences();
// 128 the name, 129 the description, 131 the options string; anything else leaves the buffer as it is.
// Never writes more than `capacity` units.
void handleGetString(uint8_t stringId, uint32_t capacity, char16_t* buffer);

// The options string: plug-in id QZRT, then FileMaker's option characters.
inline constexpr char16_t kPluginOptions[] = u"QZRT1YnYYnn";
