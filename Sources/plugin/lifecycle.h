#pragma once
// The steps of init and shutdown that belong to other subsystems. Each step is one call into its owner.

// Init: the package loader installs the embedded bootstrap package (its success is not examined).
void bootstrapStep();
// Shutdown, and the undo of a failed init, in this order: every ZUZO_ function unregistered and the package
// list emptied; the open files and FileMaker SQL queries closed; whatever the plug-in left in the host (drop
// zone, front-window observer) released; the console emptied.
void shutdownCleanup();
// The preferences window: returns when the user has closed it.
void showPreferences();

// The individual steps of shutdownCleanup.
void unregisterPackageFunctionsStep();
void clearRuntimeTablesStep();
void releaseHostResourcesStep();
