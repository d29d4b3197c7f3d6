// FMExternCallProc: the one entry FileMaker calls for every message.
#include "plugin/plugin_entry.h"

#include "plugin/builtin_functions.h"
#include "plugin/lifecycle.h"

#include <algorithm>
#include <exception>

// Routes a FileMaker message by its call kind to one handler and stops exceptions from unwinding
// into the host. Init runs the bootstrap step, then registers the built-in functions; shutdown
// unregisters them before the general cleanup. Answers travel back through the record: init stores
// its code in the result field, while get-string reads a buffer address from that same field.
FMExternCallRecord* currentExternCall = nullptr;
bool pluginRegistered = false;
bool preferencesOpen = false;

int handleInit(uint16_t extensionVersion) {
  if (extensionVersion < kLowestExtensionVersion || extensionVersion > kHighestExtensionVersion) return -1;
  try {
    bootstrapStep();
  } catch (const std::exception&) {
    // A bootstrap package that does not install leaves its messages on the console; init goes on.
  }
  // A refused registration runs the shutdown cleanup here, and pluginRegistered stays false.
  if (!registerBuiltinFunctions()) {
    shutdownCleanup();
    return -2;
  }
  pluginRegistered = true;
  return kPluginExtensionVersion;
}

void handleIdle(uint8_t) {}

void handleShutdown() {
  pluginRegistered = false;
  unregisterBuiltinFunctions();
  shutdownCleanup();
}

void handlePreferences() {
  // The modal loop inside showPreferences dispatches messages, so a second request can arrive
  // before the first returns; it is dropped.
  if (preferencesOpen) return;
  preferencesOpen = true;
  try {
    showPreferences();
  } catch (const std::exception&) {
  }
  preferencesOpen = false;
}

void handleGetString(uint8_t stringId, uint32_t capacity, char16_t* buffer) {
  if (!buffer) return;
  int room = static_cast<int>(std::min<uint32_t>(capacity, 0x7FFFFFFF));
  switch (stringId) {
    case 128: loadStringResource(buffer, room, 1); break;
    case 129: loadStringResource(buffer, room, 2); break;
    case 131: {
      // The options string and its terminator, cut to the buffer's capacity.
      if (capacity == 0) return;
      // Capacity 5 copies 4 units, "QZRT", and the terminator fills the fifth. The zero check
      // above keeps capacity - 1 from wrapping.
      size_t count = std::min<size_t>(std::size(kPluginOptions) - 1, capacity - 1);
      std::copy_n(kPluginOptions, count, buffer);
      buffer[count] = 0;
      break;
    }
    default: break;
  }
}

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(FMExternCallRecord* record) {
  if (!record) return;
  currentExternCall = record;
  try {
    switch (record->callKind) {
      case kFMCallInit: record->result = static_cast<int64_t>(handleInit(record->extensionVersion)); break;
      case kFMCallIdle: handleIdle(record->parameter1); break;
      case kFMCallShutdown: handleShutdown(); break;
      case kFMCallPreferences: handlePreferences(); break;
      case kFMCallGetString:
        handleGetString(record->parameter1, record->parameter2,
                        reinterpret_cast<char16_t*>(static_cast<intptr_t>(record->result)));
        break;
      default: break;
    }
  } catch (...) {
    // Nothing may unwind into FileMaker.
  }
}
