// Init's and shutdown's calls into the subsystems that own the state. Each step is one line calling its owner;
// a step whose owner is not in this build yet does nothing.
#include "plugin/lifecycle.h"

#include "common/console_output.h"
#include "core/fm/package_registration.h"
#include "plugin/bootstrap_package.h"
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
  // Drop zone and front-window observer: release their windows, timers and subclassing.
}

void showPreferences() {
  // Preferences window: rows of the installed packages, the modal window, the rows released.
}

void shutdownCleanup() {
  runStep(unregisterPackageFunctionsStep);
  runStep(clearRuntimeTablesStep);
  runStep(releaseHostResourcesStep);
  removeFileMakerHost();
  clearConsoleOutput();
}
