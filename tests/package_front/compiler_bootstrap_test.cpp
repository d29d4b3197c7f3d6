// ZEVcompiler carries the bootstrap package as the plug-in does: a source that uses it compiles; the first
// stage, which compiles the bootstrap package itself, has none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

int compileWith(const std::string& compiler, const fs::path& dir) {
  const std::string command = "cd '" + dir.string() + "' && APPDATA='" + (dir / "appdata").string() + "' '" +
                              compiler + "' -i uses.zev -f TM > out.txt 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CompilerBootstrap, SourcesUsingTheBootstrapPackageCompile) {
  const fs::path dir = fs::path(ZEV_BINARY_DIR) / ("compiler_bootstrap_" + std::to_string(getpid()));
  fs::create_directories(dir / "appdata");
  std::ofstream(dir / "uses.zev") << "package uses;\nuse bootstrap;\nfunction check(string n)\n  return "
                                     "AddMod10(n);\nend\n";
  EXPECT_EQ(compileWith(ZEV_BINARY_DIR "/compiler/ZEVcompiler", dir), 0);
  EXPECT_TRUE(fs::exists(dir / "uses.Lunq"));
  fs::remove(dir / "uses.Lunq");
  EXPECT_EQ(compileWith(ZEV_BINARY_DIR "/compiler/ZEVcompiler_stage1", dir), 1);
  EXPECT_FALSE(fs::exists(dir / "uses.Lunq"));
  fs::remove_all(dir);
}

}  // namespace
