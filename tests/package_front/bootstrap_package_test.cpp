// The embedded bootstrap package: name, description and every function with its id, parameters and result.
#include <gtest/gtest.h>

#include "core/fm/package_registration.h"
#include "core/loaded_package.h"
#include "plugin/bootstrap_package.h"

namespace {

// Empties the list of installed packages, installs the bootstrap package into it and compares what
// was loaded with a table written out by hand. Row i is held against function i, so the rows have
// to stand in the order in which the package lists its functions. Package name, description and
// the absence of globals and links are checked before the functions, and the list is emptied again
// at the end.
struct Row {
  const char* name;
  int16_t id;
  std::vector<var_types> parameters;
  var_types result;
};

TEST(BootstrapPackage, FunctionsIdsParametersAndResults) {
  clearInstalledPackages();
  installBootstrapPackage();
  // Stops the test here when the count is wrong, since the next line reads element 0.
  ASSERT_EQ(loadedPackages.size(), 1u);
  // A reference into loadedPackages, so it is used only before the list is cleared at the end.
  const LoadedPackage& package = loadedPackages[0];
  EXPECT_EQ(package.name, "bootstrap");
  EXPECT_EQ(package.description, "Functions to faciltate load and save source and binary files\r\r- Require "
                                 "ZEV_Plugin ver 1.7.8.3 as minimum.\r\r");
  EXPECT_TRUE(package.globals.empty());
  EXPECT_TRUE(package.links.empty());
  const var_types S = STRING, I = INTEGER, D = DOUBLE;
  // The order is the package's, not that of the ids: 229 stands between 204 and 205. The ids are
  // no unique key either, as the first and the last row both have 0.
  const Row rows[] = {
      {"bootstrap_AreWeLoaded", 0, {}, S},
      {"LoadFile", 200, {S}, S},
      {"SaveFile", 201, {S, S}, I},
      {"SelectAndGetFile", 202, {S, S}, S},
      {"SelectFolder", 203, {S}, S},
      {"DirectoryExists", 204, {S}, BOOL},
      {"FileExists", 229, {S}, BOOL},
      {"GetFilenameFromPath", 205, {S}, S},
      {"GetDirectoriesFromPath", 206, {S}, S},
      {"GetExtentionFromPath", 207, {S}, S},
      {"SelectFileOnly", 208, {S, S}, S},
      {"SaveFileDialogue", 209, {S, S, S}, S},
      {"OpenOutputFile", 210, {S}, I},
      {"WriteOutputMacFileUTF8", 211, {I, S}, S},
      {"WriteOutputWinFileIso8859_1", 212, {I, S}, S},
      {"CloseFile", 213, {I}, S},
      {"WriteOutputWinFileUTF8", 214, {I, S}, S},
      {"NumFormat", 230, {D, S}, S},
      {"NumFormatDec", 237, {D, S, I}, S},
      {"KVDT_SaveDocumentDesktop", 231, {S, S, S}, S},
      {"GetPlatformString", 232, {S, S}, S},
      {"GetPlatformStringFull", 238, {S, S, S, S}, S},
      {"Save_Logg", 233, {S, S}, S},
      {"Append_Logg", 234, {S, S}, S},
      {"AddMod10", 235, {S}, S},
      {"AddMod11", 236, {S}, S},
      {"find_in_array", 0, {ARRAY, S}, I},
  };
  // Has to end the test on a mismatch, because the loop indexes package.functions by row number.
  ASSERT_EQ(package.functions.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const label& f = package.functions[i];
    EXPECT_EQ(f.nameCS, rows[i].name);
    EXPECT_EQ(f.FunctionID, rows[i].id) << rows[i].name;
    EXPECT_EQ(f.parameter_types, rows[i].parameters) << rows[i].name;
    EXPECT_EQ(f.return_type, rows[i].result) << rows[i].name;
  }
  // The rows hold parameter types only; this is the one check of a parameter's name,
  // text_filename, and of the ZUZO_ prefix put before LoadFile, which is function 1.
  EXPECT_EQ(buildFileMakerPrototype(package.functions[1]), "ZUZO_LoadFile( text_filename )");
  clearInstalledPackages();
}

}  // namespace
