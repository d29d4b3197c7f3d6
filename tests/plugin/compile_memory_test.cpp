// What a compile in the plug-in costs in memory, measured in a child process of its own: the answer and the
// console of a few kB of source that multiplies through macros stay a few MB, and after a large compile the
// plug-in gives back what it held (FileMaker keeps the plug-in loaded for the whole session).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fm_call_support.h"
#include "plugin_test_support.h"

#include "common/console_output.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes allocated and not freed (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
  return -1;
}

// The bytes the process holds allocated (not freed), from the allocator in use.
long heldKib() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}

struct Figures {
  long answerKib = -1;
  long consoleKib = -1;
  long peakGrowthKib = -1;   // above what was resident when the work began
  long heldGrowthKib = -1;   // allocated after the work, above what was allocated before
  long residentGrowthKib = -1;
};

// Runs the work in a child; the figures it fills come back through a pipe.
template <typename Work>
Figures inChild(Work work) {
  Figures figures;
  int channel[2];
  if (pipe(channel) != 0) return figures;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Figures measured;
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
    const long residentBefore = statusKib("VmRSS:");
    const long heldBefore = heldKib();
    try {
      work(measured);
      measured.peakGrowthKib = statusKib("VmHWM:") - residentBefore;
      measured.heldGrowthKib = heldKib() - heldBefore;
      measured.residentGrowthKib = statusKib("VmRSS:") - residentBefore;
    } catch (...) {
    }
    (void)!write(channel[1], &measured, sizeof measured);
    _exit(0);
  }
  close(channel[1]);
  if (read(channel[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures = Figures{};
  close(channel[0]);
  waitpid(child, nullptr, 0);
  return figures;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += piece;
  return out;
}

// m0 holds one statement; each m(i) uses m(i-1) twice, up to m10; then uses of m10.
std::string doublingSource(const std::string& firstName, const std::string& firstBody, int uses) {
  std::string source = "package grows;\nfunction f()\nstring t;\nmacro " + firstName + "()\n" + firstBody + "\nendmacro\n";
  for (int k = 1; k <= 10; ++k) {
    const std::string inner = (k == 1 ? firstName : "m" + std::to_string(k - 1)) + "();";
    source += "macro m" + std::to_string(k) + "()\n" + inner + " " + inner + "\nendmacro\n";
  }
  return source + repeated("m10();\n", uses) + "end\n";
}

class CompileMemory : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_EQ(send(kFMCallInit), 65);
    clearConsoleOutput();
  }
};

// A 5.6 kB source whose literal of 5,000 bytes is listed at each of 25,600 uses once answered 42 MB at a 339 MB
// peak; a 60 kB one whose macro name of 20,000 letters was traced at each use, a console of 101 MB. Both are
// refused by the bytes their uses read in, and what comes back stays a few MB.
TEST_F(CompileMemory, MacroUsesOfLongTokensAnswerAFewMegabytes) {
  struct Case {
    const char* name;
    std::string source;
  } cases[] = {
      {"a long literal", doublingSource("m0", "t = \"" + std::string(5000, 'x') + "\";", 25)},
      {"a long name", doublingSource(std::string(20000, 'q'), "t = \"a\";", 5)},
  };
  for (const Case& c : cases) {
    const Figures figures = inChild([&](Figures& measured) {
      const zevtest::FmAnswer answer = zevtest::callFm("ZEV_Compile", {zevtest::fmText(c.source), zevtest::fmNumber(1)});
      if (answer.text.rfind("Compilation errors: 1\n\n", 0) != 0) throw std::runtime_error("not refused");
      measured.answerKib = static_cast<long>(answer.text.size() / 1024);
      measured.consoleKib = static_cast<long>(zevtest::callFm("ZEV_GetConsolleOutput").text.size() / 1024);
    });
    ASSERT_GE(figures.answerKib, 0) << c.name;
    EXPECT_LT(figures.answerKib, 6 * 1024) << c.name;
    EXPECT_LT(figures.consoleKib, 6 * 1024) << c.name;
    EXPECT_LT(figures.peakGrowthKib, 200 * 1024) << c.name;
  }
}

// After a compile of 1 MB the plug-in held its tokens (the spare vector kept the largest source's), its
// console buffer and its free heap until FileMaker quit. Once the console is read, what stays allocated is
// what an ordinary compile keeps, and (without the sanitizer's allocator, which keeps freed memory itself) the
// resident memory comes down near where it began.
TEST_F(CompileMemory, ALargeCompileGivesItsMemoryBack) {
  std::string source = "package large;\n";
  for (int k = 0; source.size() < 1024 * 1024; ++k)
    source += "function f" + std::to_string(k) + "(int a)\nint i;\ni = a + " + std::to_string(k) + ";\nreturn i * 2;\nend\n";
  const Figures figures = inChild([&](Figures& measured) {
    const zevtest::FmAnswer answer = zevtest::callFm("ZEV_Compile", {zevtest::fmText(source)});
    if (answer.text.rfind("Compilation errors: ", 0) != 0) throw std::runtime_error("compiled");
    measured.consoleKib = static_cast<long>(zevtest::callFm("ZEV_GetConsolleOutput").text.size() / 1024);
  });
  ASSERT_GE(figures.heldGrowthKib, -1024 * 1024);
  EXPECT_GT(figures.peakGrowthKib, 10 * 1024);  // the compile did hold much
  EXPECT_LT(figures.heldGrowthKib, 4 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(figures.residentGrowthKib, figures.peakGrowthKib / 2) << figures.peakGrowthKib;
#endif
}

}  // namespace
