#pragma once
// The preferences window: an information text over a tree of the installed packages and their functions,
// shown in the FileMaker call form or the language's form. Its own message loop runs until it is closed.
#include <string>
#include <vector>

struct FunctionRow {
    std::string name;          // as written
    std::string languageForm;  // languageSignature
    std::string fileMakerForm; // fmSignature, with its line end
};

struct PackageRow {
    std::string name;
    std::vector<FunctionRow> functions;
};

// One row per installed package, in the order of loadedPackages.
std::vector<PackageRow> packageRows();
// Shows the window and returns when it has been destroyed, or when the quit message came (the window then
// stays open and the quit is posted again for the host's own loop).
void PrefsWindow(const std::vector<PackageRow>& rows, const std::string& informationText);
// Shut-down: a window that a quit left open is destroyed, and the window class goes.
void releasePreferencesWindow();
