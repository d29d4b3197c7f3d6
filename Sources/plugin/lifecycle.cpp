// Init's and shutdown's calls into the subsystems that own the state. Each step is one line calling its owner;
// a step whose owner is not in this build yet does nothing.
#include "plugin/lifecycle.h"

#include "common/console_output.h"
#include "core/fm/package_registration.h"
#include "plugin/bootstrap_package.h"
#include "plugin/builtin_functions.h"
#include "plugin/call_machines.h"
#include "plugin/drop_zone.h"
#include "plugin/preferences_window.h"
#include "plugin/window_observer_exports.h"
#include "plugin/host_services_fm.h"
#include "vm/runtime_tables.h"
#include "plugin/package_front.h"

#include <exception>

namespace {
// A failing step must not keep the others from running, nor leave FMExternCallProc.
template <typename Step>
void runStep(Step step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}
}  // namespace

void bootstrapStep() {
  packageFunctionCallback = zuzoFunctionCallback;
  installFileMakerHost();
  installBootstrapPackage();
}

void unregisterPackageFunctionsStep() { unregisterPackageFunctions(); }

void clearRuntimeTablesStep() { clearRuntimeTables(); }

void releaseHostResourcesStep() {
  // Nothing of the plug-in's code may stay reachable from the host once it is unloaded.
  runStep(releaseDropZone);
  runStep(ZEV_StopObservingFrontWindow);
  runStep(releasePreferencesWindow);
}

void showPreferences() {
  const std::string information = stringResourceUtf8(1) + "\nVersion " + stringResourceUtf8(3) +
                                  "\n\nThe installed packages and their functions are listed below. Double-click an "
                                  "entry, or select it and press Ctrl+C, to copy it to the clipboard.\n";
  PrefsWindow(packageRows(), information);
}

void shutdownCleanup() {
  runStep(unregisterPackageFunctionsStep);
  runStep(clearRuntimeTablesStep);
  releaseCallSlots();
  runStep(releaseHostResourcesStep);
  removeFileMakerHost();
  clearConsoleOutput();
}
