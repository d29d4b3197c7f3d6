#pragma once
// --update-pos: the folder's POT template merged into each of its PO files, each saved safely and optionally
// compiled to MO. One PO file that fails does not stop the others.
#include <optional>
#include <string>
#include <vector>

struct MergeOptions {
    bool extractedComments;
    bool references;
    bool unused;
};

// The exit code: 1 only when the update ends before any PO file is touched.
int updatePos(const std::string& folder, const std::optional<std::vector<std::string>>& languageFilter,
              MergeOptions mergeOptions, const std::string& apiKeyReference, bool createMo);
// Whether the PO file is one of the filter's languages ("<lang>.po" or "..._<lang>.po", letter case ignored);
// without a filter every file is.
bool matchesLanguageFilter(const std::optional<std::vector<std::string>>& languageFilter, const std::string& path);
