// The real main window for in-process GUI tests: built once per process, as
// start-up builds it, with every test on a fresh TAVO_ROOT.
#pragma once

#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <memory>

// Loads the pictures and builds the main window the first time it is called
// in this process; later calls do nothing. True only on the call that built
// the window: a suite hooks its own once-per-process additions (a signal on
// a main window widget, a window installed next to it) on that.
bool build_main_window_once();

// Empties the exposure, gain and gamma entries with their "changed" handlers
// blocked. At the real start they are empty, so start-up's texts raise the
// handlers; this undoes what an earlier test left without raising them.
void clear_live_entries();

// Fixture for tests on the main window. SetUpTestSuite builds the window
// (build_main_window_once); SetUp gives the test a fresh TempRoot in root_,
// puts the shared flags back as at start (reset_shared_flags) and runs what
// is pending. A suite's own SetUp calls this one first.
class MainWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { build_main_window_once(); }
    void SetUp() override;

    std::unique_ptr<TempRoot> root_;
};
