// The plug-in's string table, compiled in (Linux has no module resources).
#include "plugin/builtin_functions.h"

#include "common/plugin_version.h"

#include "plugin/fm_objects.h"
#include "plugin/call_helpers.h"

#include <algorithm>
#include <string_view>

namespace {

struct StringResource {
  unsigned id;
  std::u16string_view text;
};

const StringResource stringTable[] = {
#include "resources/string_table.inc"
};

// Linear search in which the first entry with the id wins. An unknown id gives an empty view,
// which callers cannot tell from an entry whose text is empty.
std::u16string_view findResource(unsigned id) {
  for (const auto& entry : stringTable)
    if (entry.id == id) return entry.text;
  return {};
}

}  // namespace

// The capacity includes the closing NUL, the returned count does not: "Hello" into a capacity of 4
// stores "Hel" and a NUL and returns 3. An unknown id stores an empty string and returns 0.
int loadStringResource(char16_t* buffer, int capacity, unsigned id) {
  if (!buffer || capacity <= 0) return 0;
  std::u16string_view text = findResource(id);
  size_t count = std::min<size_t>(text.size(), static_cast<size_t>(capacity) - 1);
  std::copy_n(text.data(), count, buffer);
  buffer[count] = 0;
  return static_cast<int>(count);
}

int loadStringResource(unsigned id, int capacity, char16_t* buffer) {
  return loadStringResource(buffer, capacity, id);
}

void loadFunctionText(unsigned resourceId, FMText* text, bool cut) {
  constexpr int kCapacity = 1024;
  char16_t buffer[kCapacity] = {};
  int count = loadStringResource(buffer, kCapacity, resourceId);
  std::u16string_view loaded(buffer, static_cast<size_t>(count));
  // Without a '(' find gives npos, and substr then keeps the whole text.
  if (cut) loaded = loaded.substr(0, loaded.find(u'('));
  fmCall(FM_Text_AssignUnicodeWithLength, text, loaded.data(), static_cast<uint32_t>(loaded.size()));
}

// Reads the table directly, so the 1023-unit limit of loadFunctionText does not apply here.
std::string stringResourceUtf8(unsigned id) {
  FmText text(findResource(id));
  return fmTextToUtf8(text);
}
