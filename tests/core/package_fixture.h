/*
 * Resets shared package, host and console state before and after each test; tests that loop over
 * cases also call reset themselves to start each case from an empty list.
 */
#pragma once
// A clean package list, registry and console around each test.
#include <gtest/gtest.h>

#include "common/console_output.h"
#include "core/fm/package_registration.h"
#include "core/loaded_package.h"
#include "platform/fmsdk/fmhost.h"

class InstalledPackagesTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        unregisterPackageFunctions();
        fmhost::resetHost();
        fmhost::clearRegistryLog();
        clearConsoleOutput();
        // Restores the flag after a test that cleared it to see progress output.
        packageTmFormat = true;
    }
    static std::string console() { return consoleOutput.str(); }
};
