#pragma once
// Drives the plug-in's entry point and helpers against a fresh host.
#include "common/gcc_false_positives.h"
#include "platform/fmsdk/fmhost.h"
#include "plugin/plugin_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fmhost::resetHost();
    record = FMExternCallRecord{};
    record.startScript = fmhost::startScript;
    liveAtStart = fmhost::liveObjectCount();
  }
  void TearDown() override {
    if (pluginRegistered) send(kFMCallShutdown);
    EXPECT_EQ(fmhost::liveObjectCount(), liveAtStart) << fmhost::liveObjectSummary();
    fmhost::resetHost();
  }

  int64_t send(FMExternCallKind kind, uint16_t extensionVersion = 65) {
    record.callKind = kind;
    record.extensionVersion = extensionVersion;
    record.result = 0;
    FMExternCallProc(&record);
    return record.result;
  }

  // The registry log as "+id" for registrations and "-id" for unregistrations.
  static std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    // GCC 12's -Wrestrict is a false positive on this std::string concatenation (GCC bugs 105329, 105651).
    ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
    for (const auto& event : fmhost::registryLog())
      lines.push_back((event.registration ? "+" : "-") + std::to_string(event.id) + (event.code ? "!" : ""));
    ZEV_RESTRICT_FALSE_POSITIVE_END
    return lines;
  }

  FMExternCallRecord record{};
  int64_t liveAtStart = 0;
};
